// The navigation fuzz targets' input: the first byte picks the container (program stream,
// transport stream, MPEG video or H.264 elementary stream) and seeds the targets' choices; the
// rest is the input, read through an in-memory reader (navtest::MemoryReader). Streams are
// detected over the input and entered in a registry as the stream detectors enter them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "NavAnalyze.h"
#include "nav_scan_window.h"
#include "sync_reader.h"

namespace navfuzz {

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
  navtest::MemoryReader upstream;
  navtest::Wiring wiring;
  DMX::SRRoot root;
};

}  // namespace navfuzz
