// Golden streams: each row codes the same small moving, noisy picture sequence through the
// exports under a preset and compares the MD5 of the bytes. Work on the kernels and the searches
// must leave every byte as it was; a row whose bytes change on purpose gets its new hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "zandu_test/md5.h"

namespace {

using namespace avcapi;

// A textured picture moving by (3, -2) samples a frame, a disc moving the other way, and
// deterministic noise: every search range and partition shape has something to find.
std::vector<uint8_t> moving_frame(int w, int h, int t) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2);
  uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(t + 1);
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 28) - 8;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int u = x + 3 * t, v = y - 2 * t;
      int value = ((u * 7) ^ (v * 5)) & 0xFF;
      value = (value + ((u / 8 + v / 8) & 1) * 64) / 2 + 40;
      const int dx = x - (w - 20 - 4 * t), dy = y - (h / 2 + t);
      if (dx * dx + dy * dy < 100) value = 220 - (dx * dx + dy * dy);
      f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(value + noise(), 0, 255));
    }
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x)
        f[static_cast<size_t>(w) * h + static_cast<size_t>(k) * (w / 2) * (h / 2) + static_cast<size_t>(y) * (w / 2) + x] =
            static_cast<uint8_t>(128 + (k ? 20 : -20) + (((x + 2 * t) / 4 + (y - t) / 4) & 7) * 4 + noise() / 4);
  return f;
}

struct golden_row {
  const char* name;
  int preset;
  int entropy;      // -1 the preset's own, 0 CAVLC, 1 CABAC
  bool progressive;
  const char* md5;
};

std::string code(library& lib, const golden_row& row, int threads) {
  constexpr int kW = 112, kH = 64, kFrames = 7;
  avc_v_settings s;
  lib.defaults(&s, row.preset, 1);
  s.def_horizontal_size = kW;
  s.def_vertical_size = kH;
  if (row.entropy >= 0) s.entropy_coding_mode = row.entropy;
  if (row.progressive) s.interlace_mode = 0;
  s.bit_rate = 600'000;
  s.max_bit_rate = 1'200'000;
  s.num_threads = threads;
  avcenc_instance* e = lib.create(lookup, &s);
  if (!e || e == AVC_V_NEW_REFUSED) return "refused";
  capture out;
  std::string hash = "init failed";
  if (lib.init(e, &out.bs, 0, nullptr) == 0) {
    for (int t = 0; t < kFrames; ++t) {
      const std::vector<uint8_t> f = moving_frame(kW, kH, t);
      lib.put(e, f.data(), kW, kW, kH, avc_v_fourcc("I420"), 0, nullptr);
    }
    lib.done(e, 0);
    hash = zandu_test::md5_hex(out.bytes);
  }
  lib.release(e);
  return hash;
}

TEST(AvcGoldens, StreamsKeepTheirBytes) {
  library lib;
  ASSERT_TRUE(lib.complete());
  const golden_row rows[] = {
      {"1 baseline CAVLC, P", 1, -1, false, "2b4358c3236f8d6ac33c083157dc07e0"},
      {"2 main CABAC, B", 2, -1, false, "0a4203a3b20f6e9c8f7d436e0787cf86"},
      {"2 main CAVLC, B", 2, 0, false, "a06ea172aa190205c4c9662602002a52"},
      {"11 high CBR CABAC", 11, -1, false, "890b5d61f567f1f5c04332b031118fdf"},
      {"5 high progressive", 5, -1, true, "29d65a1fee53eff1e29f1cff471c846a"},
  };
  for (const golden_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string one = code(lib, row, 1);
    EXPECT_EQ(one, row.md5);
    // More workers code the same bytes.
    EXPECT_EQ(code(lib, row, 3), one);
  }
}

}  // namespace
