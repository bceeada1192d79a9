// IFO images: any bytes as VTS_01_0.IFO beside a small fixed title (two VOBUs).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_common.h"
#include "zandu_test/fuzz_scratch.h"

namespace {

// Feeds fuzz bytes to the DVD open path. A scratch folder is filled once per process with a fixed
// four-sector VOB; each input then overwrites the IFO beside it, which is opened by name. If that
// works, one parser pushes stream 0 of program 0 into a counting output.
const std::string& folder() {
  static std::string dir = [] {
    const std::string d = zandu_test::fuzz_scratch_dir("mpgdmux_ifo_fuzz");
    // Two VOBUs: a pack with a navigation PCI, then a pack with a video PES.
    std::vector<uint8_t> vob(4 * 2048, 0);
    const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    for (int s = 0; s < 4; ++s) {
      uint8_t* b = &vob[size_t(s) * 2048];
      memcpy(b, pack, 14);
      // Even sectors carry stream id 0xBF, odd ones 0xE0, so sectors 0 and 2 are navigation and 1
      // and 3 are video.
      const uint8_t head[6] = {0, 0, 1, uint8_t(s % 2 ? 0xE0 : 0xBF), 0x07, 0xEA};
      memcpy(b + 14, head, 6);
      if (s % 2) b[20] = 0x80;
    }
    FILE* f = fopen((d + "/VTS_01_1.VOB").c_str(), "wb");
    if (f) {
      fwrite(vob.data(), 1, vob.size(), f);
      fclose(f);
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ifo = folder() + "/VTS_01_0.IFO";
  FILE* f = fopen(ifo.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  mpgdmux_settings s{};
  // The last input byte also picks the angle, 1 to 3: a byte of 5 gives 1 + 5 % 3 = 3. Empty input
  // has no last byte and uses angle 1.
  s.angle_number = size ? 1 + data[size - 1] % 3 : 1;
  mpgdmux* d = mpegDemuxNew(dmx_fuzz::lookup, nullptr, &s);
  if (mpegDemuxOpen(d, 0, ifo.c_str()) == 0) {
    mpgdmux_parser_settings ps{};
    int parser = mpegDemuxNewParser(d, &ps);
    dmx_fuzz::CountingOutput out;
    mpgdmux_stream_settings ss{0, 0, &out.bs};
    if (parser > 0 && mpegDemuxAddStream(d, parser, &ss) == 0)
      for (int i = 0; i < 10000 && mpegDemuxPush(d, parser) > 0; ++i) {}
  }
  mpegDemuxFree(d);
  return 0;
}
