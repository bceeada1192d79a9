// Index building with picture analysis over any bytes that open as a transport stream.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmx_fuzz::Memory m{data, size};
  mpgdmux* d = dmx_fuzz::open_memory(&m);
  if (!d) return 0;
  if (mpegDemuxCreateIndex(d, 1) == 0) {
    for (auto [p, s] : dmx_fuzz::listed_streams(d, 64)) {
      uint32_t n = mpegDemuxGetIndexCount(d, p, s);
      mpgdmux_index_entry e{};
      if (n) mpegDemuxGetIndexEntry(d, p, s, &e, n - 1);
    }
  }
  mpegDemuxFree(d);
  return 0;
}
