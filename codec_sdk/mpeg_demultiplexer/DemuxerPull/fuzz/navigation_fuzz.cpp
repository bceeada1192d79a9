// Arbitrary bytes through the navigation: the first byte picks the container (program stream,
// transport stream, MPEG video or H.264 elementary stream) and five seek times; the rest is the
// input, read through an in-memory reader. Streams are detected over the input, its start and
// end are analysed by the stream analysers (the whole input, then its first half's end), then
// five seeks by time run. Every input must end (the scans are bounded)
// without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NavAnalyze.h"
#include "nav_scan_window.h"
#include "sync_reader.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const navtest::Kind kKinds[] = {navtest::Kind::PS, navtest::Kind::TS188, navtest::Kind::VES, navtest::Kind::H264};
  const navtest::Kind kind = kKinds[data[0] & 3];
  const uint8_t seed = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + std::min<size_t>(size, 1 << 20));
  MemoryReader upstream(bytes);
  navtest::Wiring w(&upstream, bytes, kind);
  DMX::SRRoot root(nullptr);
  DMX::SRStream* video = navtest::AddStreams(root, w);
  if (navtest::IsElementary(kind) && !video) {
    SPL_VES::VESStreamDetector ves;
    SPL_H264::H264StreamDescriptor h264;
    if (kind == navtest::Kind::VES && ves.Detect(bytes.data(), uint32_t(bytes.size())))
      root.AddStream(new DMX::SRStreamVES(SPL::StreamID(), ves.seqHdr.bitRate, ves.seqHdr.frameDuration, ves));
    if (kind == navtest::Kind::H264 && h264.Detect(bytes.data(), uint32_t(bytes.size())))
      root.AddStream(new DMX::SRStreamH264(SPL::StreamID(), 0, h264));
  }
  if (root.empty()) return 0;
  root.m_Nav.m_bPtsAvailable = navtest::IsElementary(kind) ? 0 : 1;
  root.m_Nav.m_eNavigationMethod = navtest::IsElementary(kind) ? 0 : 1;
  root.m_Nav.m_dwBitrate = uint32_t(bytes.size() * 8 / 4 + 1);
  w.parser.SetActive(true);
  root.m_Nav.m_eStreamType = kind == navtest::Kind::H264 ? 8 : 0;
  DMX::NavAnalyzeStream(&w.parser).Scan(&root, int64_t(bytes.size()), EConfig());
  DMX::NavAnalyzeStream(&w.parser).ScanEndOnly(&root, int64_t(bytes.size()) / 2, EConfig());
  for (DMX::SRProgram* p : root) {
    for (DMX::SRStream* s : *p)
      if (s->m_rtFirstTime == DMX::kUndefined && !s->GetCollection().empty()) s->m_rtFirstTime = 0;
    p->UpdateBaseTime();
  }
  for (int i = 0; i < 5; ++i) {
    root.ResetStreamTimes();
    DMX::NavScanerProcessor proc(&root, &w.parser);
    DMX::NavSeekPosition pos;
    pos.Set(TIME_FORMAT_MEDIA_TIME, int64_t((seed * 2654435761u) >> (i * 3)) % 100000000);
    pos.m_llPosition = int64_t(bytes.size()) * i / 5;
    proc.Seek(&pos);
  }
  return 0;
}
