// QPL text: any bytes as a list beside one small transport stream part ("p.ts").
#include <cstdio>
#include <string>

#include "fuzz_common.h"
#include "zandu_test/fuzz_scratch.h"

namespace {

const std::string& folder() {
  static std::string dir = [] {
    const std::string d = zandu_test::fuzz_scratch_dir("mpgdmux_qpl_fuzz");
    // A transport stream without tables: one video PES per packet on PID 0x100.
    std::vector<uint8_t> ts;
    for (int i = 0; i < 8; ++i) {
      uint8_t p[188];
      memset(p, 0xAB, sizeof p);
      const uint8_t head[4] = {0x47, 0x41, 0x00, uint8_t(0x10 | i)};
      memcpy(p, head, 4);
      const uint8_t pes[14] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, uint8_t(1 + 2 * i)};
      memcpy(p + 4, pes, sizeof pes);
      ts.insert(ts.end(), p, p + 188);
    }
    FILE* f = fopen((d + "/p.ts").c_str(), "wb");
    if (f) {
      fwrite(ts.data(), 1, ts.size(), f);
      fclose(f);
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string list = folder() + "/l.qpl";
  FILE* f = fopen(list.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  mpgdmux_settings s{};
  mpgdmux* d = mpegDemuxNew(dmx_fuzz::lookup, nullptr, &s);
  mpegDemuxOpen(d, 0, list.c_str());
  mpegDemuxFree(d);
  return 0;
}
