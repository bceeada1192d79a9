// Arbitrary bytes through the navigation (see nav_fuzz_input.h for the input's layout): the
// stream analysers in Simple mode (the beginning and the end windows, then the end of the first
// half), then five seeks by time, by PTS, by GOP time codes (MPEG video elementary streams, as
// the seed picks) or by byte position. The ten point scans of Normal mode have a target of their
// own (analysis_fuzz.cpp), so this one stays fast. Every input must end (the scans are bounded)
// without a fault.
#include "nav_fuzz_input.h"
#include "no_entropic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  navfuzz::Input in(data, size, size_t(1) << 20);
  DMX::SRRoot& root = in.root;
  if (root.empty()) return 0;
  const bool elementary = navtest::IsElementary(in.kind);
  root.m_Nav.m_eNavigationMethod = !elementary ? 1 : in.kind == navtest::Kind::VES && (in.seed & 4) ? 2 : 0;
  root.m_Nav.m_dwBitrate = uint32_t(in.bytes.size() * 8 / 4 + 1);
  EConfig simple;
  simple.initMode = INIT_SIMPLE;
  DMX::NavAnalyzeStream(&in.wiring.parser).Scan(&root, in.Length(), simple);
  DMX::NavAnalyzeStream(&in.wiring.parser).ScanEndOnly(&root, in.Length() / 2, simple);
  for (DMX::SRProgram* p : root) {
    for (DMX::SRStream* s : *p)
      if (s->m_rtFirstTime == DMX::kUndefined && !s->GetCollection().empty()) s->m_rtFirstTime = 0;
    p->UpdateBaseTime();
  }
  for (int i = 0; i < 5; ++i) {
    root.ResetStreamTimes();
    DMX::NavScanerProcessor proc(&root, &in.wiring.parser);
    DMX::NavSeekPosition pos;
    pos.Set(TIME_FORMAT_MEDIA_TIME, int64_t((in.seed * 2654435761u) >> (i * 3)) % 100000000);
    pos.m_llPosition = in.Length() * i / 5;
    proc.Seek(&pos);
  }
  return 0;
}
