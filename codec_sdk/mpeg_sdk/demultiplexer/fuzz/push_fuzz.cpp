// Push delivery of every listed stream over any bytes, with a seek into the middle.
#include <memory>

#include "fuzz_common.h"

// Opens the input from memory, binds up to eight streams to one parser and pushes twice: from the
// start, then from the middle byte after a seek. The outputs check record lengths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmx_fuzz::Memory m{data, size};
  mpgdmux* d = dmx_fuzz::open_memory(&m);
  if (!d) return 0;
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(d, &ps);
  std::vector<std::unique_ptr<dmx_fuzz::CountingOutput>> outs;
  for (auto [p, s] : dmx_fuzz::listed_streams(d)) {
    // Allocated singly because bs.state points back at its output, so growing the vector must not
    // move it.
    outs.push_back(std::make_unique<dmx_fuzz::CountingOutput>());
    mpgdmux_stream_settings ss{uint32_t(p), uint32_t(s), &outs.back()->bs};
    mpegDemuxAddStream(d, parser, &ss);
  }
  for (int pass = 0; pass < 2 && parser > 0; ++pass) {
    for (int i = 0; i < 100000 && mpegDemuxPush(d, parser) > 0; ++i) {}
    if (size > 2) mpegDemuxSeek(d, parser, uint32_t(size / 2), 0);
  }
  mpegDemuxFree(d);
  return 0;
}
