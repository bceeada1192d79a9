// Pull delivery of each listed stream over any bytes.
#include "fuzz_common.h"

// Opens the input from memory and pulls up to 100000 records from each of at most four streams,
// one parser per stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmx_fuzz::Memory m{data, size};
  mpgdmux* d = dmx_fuzz::open_memory(&m);
  if (!d) return 0;
  for (auto [p, s] : dmx_fuzz::listed_streams(d, 4)) {
    mpgdmux_parser_settings ps{};
    int parser = mpegDemuxNewParser(d, &ps);
    if (parser <= 0) break;
    bufstream out{};
    // A chunk size of 0 asks for pull delivery; adding the stream then supplies the auxinfo called
    // below.
    out.chunk_size = [](bufstream*) -> uint32_t { return 0; };
    mpgdmux_stream_settings ss{uint32_t(p), uint32_t(s), &out};
    if (mpegDemuxAddStream(d, parser, &ss) == 0) {
      for (int i = 0; i < 100000; ++i) {
        demux_packet_info r{};
        if (out.auxinfo(&out, 0, MPGDMUX_AUX_PACKET, &r, sizeof r) != 0 || r.end_of_data) break;
        if (r.length) {
          // Reading both ends makes a wrong pointer or length show up as a bad access.
          volatile uint8_t x = r.data[0] ^ r.data[r.length - 1];
          (void)x;
        }
      }
    }
    // Freed while the output still exists, because freeing writes to a pull output.
    mpegDemuxFreeParser(d, parser);
  }
  mpegDemuxFree(d);
  return 0;
}
