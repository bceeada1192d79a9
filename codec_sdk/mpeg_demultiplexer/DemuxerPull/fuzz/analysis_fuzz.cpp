// Arbitrary bytes (see nav_fuzz_input.h for the input's layout, here at most 4 KiB: the
// analysers' logic rather than the parsers' depth, which the navigation target covers) through
// the stream analysers in Normal mode: the beginning, the ten point scans and the end windows,
// the end of the first half again, then the registry's bit-rate rules in the init mode the seed
// picks. Every input must end without a fault.
#include "nav_fuzz_input.h"
#include "no_entropic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  navfuzz::Input in(data, size, 4096);
  if (in.root.empty()) return 0;
  EConfig normal;
  DMX::NavAnalyzeStream(&in.wiring.parser).Scan(&in.root, in.Length(), normal);
  DMX::NavAnalyzeStream(&in.wiring.parser).ScanEndOnly(&in.root, in.Length() / 2, normal);
  if (in.seed & 4) normal.initMode = INIT_SIMPLE;
  in.root.CalculateBitrate(in.Length(), normal);
  return 0;
}
