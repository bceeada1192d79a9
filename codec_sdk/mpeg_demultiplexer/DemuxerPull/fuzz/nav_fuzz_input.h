// The navigation fuzz targets' input: the first byte picks the container (program stream,
// transport stream, MPEG video or H.264 elementary stream) and seeds the targets' choices; the
// rest is the input, read through an in-memory reader. Streams are detected over the input and
// entered in a registry as the stream detectors enter them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NavAnalyze.h"
#include "nav_scan_window.h"
#include "sync_reader.h"

namespace navfuzz {

// An IAsyncReader over a byte vector: only the synchronous reads and the length.
class MemoryReader : public navtest::SyncReaderBase {
 public:
  explicit MemoryReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0 || uint64_t(position) > m_Bytes.size()) return E_INVALIDARG;
    const size_t n = std::min<size_t>(size_t(length), m_Bytes.size() - size_t(position));
    if (n) std::memcpy(buffer, m_Bytes.data() + position, n);
    return n == size_t(length) ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = LONGLONG(m_Bytes.size());
    if (available) *available = LONGLONG(m_Bytes.size());
    return S_OK;
  }

 private:
  const std::vector<uint8_t>& m_Bytes;
};

inline navtest::Kind KindOf(uint8_t first) {
  static const navtest::Kind kKinds[] = {navtest::Kind::PS, navtest::Kind::TS188, navtest::Kind::VES, navtest::Kind::H264};
  return kKinds[first & 3];
}

// The input of at most `limit` bytes after the first, its wiring and its registry.
struct Input {
  Input(const uint8_t* data, size_t size, size_t limit)
      : kind(KindOf(data[0])),
        seed(data[0]),
        bytes(data + 1, data + std::min(size, limit + 1)),
        upstream(bytes),
        wiring(&upstream, bytes, kind),
        root(nullptr) {
    DMX::SRStream* video = navtest::AddStreams(root, wiring);
    if (navtest::IsElementary(kind) && !video) {
      SPL_VES::VESStreamDetector ves;
      SPL_H264::H264StreamDescriptor h264;
      if (kind == navtest::Kind::VES && ves.Detect(bytes.data(), uint32_t(bytes.size())))
        root.AddStream(new DMX::SRStreamVES(SPL::StreamID(), ves.seqHdr.bitRate, ves.seqHdr.frameDuration, ves));
      if (kind == navtest::Kind::H264 && h264.Detect(bytes.data(), uint32_t(bytes.size())))
        root.AddStream(new DMX::SRStreamH264(SPL::StreamID(), 0, h264));
    }
    root.m_Nav.m_bPtsAvailable = navtest::IsElementary(kind) ? 0 : 1;
    root.m_Nav.m_eStreamType = kind == navtest::Kind::H264 ? 8 : kind == navtest::Kind::VES ? 4 : 0;
    wiring.parser.SetActive(true);
  }
  int64_t Length() const { return int64_t(bytes.size()); }

  navtest::Kind kind;
  uint8_t seed;
  std::vector<uint8_t> bytes;
  MemoryReader upstream;
  navtest::Wiring wiring;
  DMX::SRRoot root;
};

}  // namespace navfuzz
