// Opening any bytes (through caller_reads) and reading every record back.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmx_fuzz::Memory m{data, size};
  mpgdmux* d = dmx_fuzz::open_memory(&m);
  if (!d) return 0;
  for (auto [p, s] : dmx_fuzz::listed_streams(d, 64)) {
    stream_info_struct si{};
    if (mpegDemuxGetStreamInfo(d, &si, p, s) == 0 && si.descriptor_length) {
      volatile uint8_t x = si.descriptors[si.descriptor_length - 1];
      (void)x;
    }
  }
  mpegDemuxFree(d);
  return 0;
}
