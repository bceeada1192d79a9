// Row converters: the worked values, every converter against a per-pixel model of its
// arithmetic over all 2^24 inputs of its three free bytes, and exact reads and writes for
// counts 0 to 40.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "row_converters.h"
#include "cases.h"

using namespace mpegin_scaler;

namespace {

// ---- per-pixel models, written from the fixed-point definitions with floor divisions -----

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// This models the high half of a 16-bit multiply, which rounds towards minus infinity: hi16(-1,
// 20530) is -1, where plain division would give 0. The 64-bit operands keep the product from
// overflowing.
int64_t hi16(int64_t a, int64_t c) { return floor_div(a * c, 65536); }
int clamp255(int64_t v) { return int(v < 0 ? 0 : v > 255 ? 255 : v); }

// The result is weighted luma at 64 units per step. Each product is floored on its own, as the
// order of rounding is part of the definition. White gives 9580 + 4880 + 1860 = 16320, which is
// exactly 255 * 64.
int64_t model_s(int b, int g, int r) { return hi16(g * 128, 19237) + hi16(r * 64, 19597) + hi16(b * 64, 7471); }
// The 528 is the video-range offset 16 * 32 plus 16 for rounding. White has s = 16320, so hi16
// gives 7008, and (7008 + 528) / 32 floors to 235.
int model_y(int64_t s) { return clamp255(floor_div(hi16(s, 28142) + 528, 32)); }
// The 4112 is 128 * 32 plus 16 for rounding, which centres chroma on 128. Pure red has s = 4880,
// so the difference 11440 scales to 3583, and 7695 / 32 floors to 240.
int model_v(int r, int64_t s) { return clamp255(floor_div(hi16(r * 64 - s, 20530) + 4112, 32)); }
int model_u(int b, int64_t s) { return clamp255(floor_div(hi16(b * 64 - s, 16244) + 4112, 32)); }
// Pair chroma: differences summed, divided by 64.
int model_pair_v(int r0, int r1, int64_t s0, int64_t s1) {
  // The sum of two differences has twice the scale, so the offset doubles to 8224 and the divisor
  // to 64. Rounding happens once for the pair instead of once per pixel.
  return clamp255(floor_div(hi16(r0 * 64 + r1 * 64 - s0 - s1, 20530) + 8224, 64));
}
int model_pair_u(int b0, int b1, int64_t s0, int64_t s1) {
  return clamp255(floor_div(hi16(b0 * 64 + b1 * 64 - s0 - s1, 16244) + 8224, 64));
}

struct rgb_model {
  int r, g, b;
};
// Luma below 16 is treated as 16. Red is computed at 32 units per step, green and blue at 64,
// which is why luma is doubled for those two. The 16 added to luma is the rounding half. For y, u,
// v all 0, green is (32 + 6659 + 3209) / 64 = 154, while red and blue go negative and clamp to 0.
rgb_model model_rgb(int y, int u, int v) {
  const int64_t l = hi16(int64_t(y < 16 ? 0 : y - 16) * 128, 19079) + 16;
  const int64_t cr = (v - 128) * 128, cb = (u - 128) * 128;
  int64_t t = 2 * l + 4 * hi16(cb, 16525);
  // This follows a saturating signed 16-bit addition. Luma and U both at 255 reach 34236, above
  // the limit; the cap still ends at 255, since 32767 / 64 is 511 before clamping.
  if (t > 32767) t = 32767;
  return {clamp255(floor_div(l + hi16(cr, 26150), 32)), clamp255(floor_div(2 * l + hi16(cr, -26639) - hi16(cb, 12836), 64)),
          clamp255(floor_div(t, 64))};
}
// Low bits are dropped, not rounded, and red takes the top bits. In the 555 form below, the
// highest bit stays clear.
uint16_t model_565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }
uint16_t model_555(int r, int g, int b) { return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); }

// The term table from its definition, in long double.
int64_t term_definition(int column, int c) {
  // The terms are fixed-point numbers with 23 fraction bits, and 8388608 is 2 to the 23rd. The two
  // weights are the BT.601 ones for red and blue, and green takes the remainder.
  const long double kr = 0.299L, kb = 0.114L, kg = 1 - kr - kb, d = c - 128, one = 8388608.0L;
  long double x = 0;
  switch (column) {
    // The rounding half is added here, once per pixel, so a finished sum only needs flooring.
    // Inputs 0 to 16 all give 0.5, stored as 4194304.
    case 0: x = ((c < 16 ? 0 : c - 16) * 255.0L / 219 + 0.5L); break;
    // Columns 1 and 3 are what U and V take away from green, so the caller subtracts them. Columns
    // 2 and 4 are added to blue and red.
    case 1: x = d * 2 * kb * (1 - kb) / kg * 255 / 224; break;
    case 2: x = d * 2 * (1 - kb) * 255 / 224; break;
    case 3: x = d * 2 * kr * (1 - kr) / kg * 255 / 224; break;
    default: x = d * 2 * (1 - kr) * 255 / 224; break;
  }
  // Adding a half and flooring rounds to nearest for negative terms too, where a plain cast would
  // truncate towards zero.
  return int64_t(floorl(x * one + 0.5L));
}
// The table is built on the first call and then only read, which keeps the long double arithmetic
// out of loops that run over millions of pixels.
int64_t term(int column, int c) {
  static const auto table = [] {
    std::vector<int64_t> t(256 * 5);
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 5; ++k) t[size_t(v) * 5 + size_t(k)] = term_definition(k, v);
    return t;
  }();
  return table[size_t(c) * 5 + size_t(column)];
}
int term_channel(int64_t sum) { return clamp255(floor_div(sum, 8388608)); }

// ---- exhaustive runs: 2^24 inputs in rows of 4096 pixels ---------------------------------

constexpr uint32_t kAll = 1u << 24;
// 4096 divides the 2^24 inputs evenly, so 4096 full rows cover each input exactly once and no
// short last row is needed.
constexpr int32_t kRow = 4096;

// A second input spread over the cube from the first (an odd multiplier is a bijection).
uint32_t partner(uint32_t i) { return (i * 2654435761u + 0x9E3779u) & 0xFFFFFF; }

// Runs `fn` over rows built by `fill` (bytes of pixel i) and checks each pixel with `check`.
void exhaustive(row_converter fn, int in_bytes, int out_bytes, int pixels_per_input,
                const std::function<void(uint32_t, uint8_t*)>& fill,
                const std::function<bool(uint32_t, const uint8_t*)>& check, const char* name) {
  // For 4:2:2 converters one input describes a pair, so the row has 8192 pixels and each callback
  // sees the bytes of both. The unit sizes below are therefore bytes per input, not per pixel.
  const int32_t n = kRow * pixels_per_input;
  std::vector<uint8_t> src(size_t(n) * in_bytes), dst(size_t(n) * out_bytes);
  const int in_unit = in_bytes * pixels_per_input, out_unit = out_bytes * pixels_per_input;
  uint32_t failures = 0;
  for (uint32_t base = 0; base < kAll; base += kRow) {
    for (int32_t j = 0; j < kRow; ++j) fill(base + uint32_t(j), &src[size_t(j) * in_unit]);
    fn(nullptr, dst.data(), src.data(), n);
    // The counter moves only when a check fails. The first five failures are reported with their
    // input, and the rest are only counted, so a broken converter does not flood the log.
    for (int32_t j = 0; j < kRow; ++j)
      if (!check(base + uint32_t(j), &dst[size_t(j) * out_unit]) && failures++ < 5)
        ADD_FAILURE() << name << " input 0x" << std::hex << base + uint32_t(j);
  }
  EXPECT_EQ(failures, 0u) << name;
}

uint8_t b0(uint32_t i) { return uint8_t(i); }
uint8_t b1(uint32_t i) { return uint8_t(i >> 8); }
uint8_t b2(uint32_t i) { return uint8_t(i >> 16); }

TEST(ScalerRowModel, BgraToVuyaOverAllInputs) {
  // Alpha varies with the input, so a converter that writes a constant or takes it from another
  // pixel fails.
  exhaustive(row_bgra_to_vuya, 4, 4, 1,
             [](uint32_t i, uint8_t* p) { p[0] = b0(i), p[1] = b1(i), p[2] = b2(i), p[3] = uint8_t(i * 7); },
             [](uint32_t i, const uint8_t* o) {
               const int64_t s = model_s(b0(i), b1(i), b2(i));
               return o[0] == model_v(b2(i), s) && o[1] == model_u(b0(i), s) && o[2] == model_y(s) &&
                      o[3] == uint8_t(i * 7);
             },
             "row_bgra_to_vuya");
}

// Pairs from BGRA: pixel 0 takes every input, pixel 1 its partner.
void bgra_pairs_check(row_converter fn, bool yuyv, const char* name) {
  // Four bytes in, two bytes out and two pixels per input: the fill callback writes eight bytes
  // and the check reads one four-byte group.
  exhaustive(fn, 4, 2, 2,
             [](uint32_t i, uint8_t* p) {
               const uint32_t q = partner(i);
               p[0] = b0(i), p[1] = b1(i), p[2] = b2(i), p[3] = 0;
               p[4] = b0(q), p[5] = b1(q), p[6] = b2(q), p[7] = 0;
             },
             [yuyv](uint32_t i, const uint8_t* o) {
               const uint32_t q = partner(i);
               // Each luma comes from its own pixel's sum, while both chroma values need the sums
               // of both pixels.
               const int64_t s0 = model_s(b0(i), b1(i), b2(i)), s1 = model_s(b0(q), b1(q), b2(q));
               const int y0 = model_y(s0), y1 = model_y(s1), u = model_pair_u(b0(i), b0(q), s0, s1),
                         v = model_pair_v(b2(i), b2(q), s0, s1);
               return yuyv ? o[0] == y0 && o[1] == u && o[2] == y1 && o[3] == v
                           : o[0] == u && o[1] == y0 && o[2] == v && o[3] == y1;
             },
             name);
}

TEST(ScalerRowModel, BgraToYuyvOverAllInputs) { bgra_pairs_check(row_bgra_to_yuyv, true, "row_bgra_to_yuyv"); }
TEST(ScalerRowModel, BgraToUyvyOverAllInputs) { bgra_pairs_check(row_bgra_to_uyvy, false, "row_bgra_to_uyvy"); }

enum class rgb_kind { bgra, bgr3, r565, r555 };
int rgb_bytes(rgb_kind k) { return k == rgb_kind::bgra ? 4 : k == rgb_kind::bgr3 ? 3 : 2; }
// Alpha is compared only for BGRA, the one layout here that stores it. The 16-bit words are read
// low byte first, whatever the byte order of the host.
bool rgb_matches(rgb_kind k, const uint8_t* o, rgb_model c, int alpha) {
  switch (k) {
    case rgb_kind::bgra: return o[0] == c.b && o[1] == c.g && o[2] == c.r && o[3] == alpha;
    case rgb_kind::bgr3: return o[0] == c.b && o[1] == c.g && o[2] == c.r;
    case rgb_kind::r565: return (o[0] | o[1] << 8) == model_565(c.r, c.g, c.b);
    default: return (o[0] | o[1] << 8) == model_555(c.r, c.g, c.b);
  }
}

struct vuya_case {
  row_converter fn;
  rgb_kind kind;
  // The name becomes the test's suffix, so it must be unique within the suite and contain only
  // letters, digits and underscores.
  const char* name;
};

class VuyaToRgbModel : public ::testing::TestWithParam<vuya_case> {};

TEST_P(VuyaToRgbModel, OverAllInputs) {
  const vuya_case c = GetParam();
  exhaustive(c.fn, 4, rgb_bytes(c.kind), 1,
             [](uint32_t i, uint8_t* p) { p[0] = b0(i), p[1] = b1(i), p[2] = b2(i), p[3] = uint8_t(i >> 3); },
             [c](uint32_t i, const uint8_t* o) {
               // The model takes y, u, v, while the bytes are stored as V, U, Y, hence the
               // reversed order of arguments.
               return rgb_matches(c.kind, o, model_rgb(b2(i), b1(i), b0(i)), uint8_t(i >> 3));
             },
             c.name);
}

INSTANTIATE_TEST_SUITE_P(Scaler, VuyaToRgbModel,
                         ::testing::Values(vuya_case{row_vuya_to_bgra, rgb_kind::bgra, "row_vuya_to_bgra"},
                                           vuya_case{row_vuya_to_bgr3, rgb_kind::bgr3, "row_vuya_to_bgr3"},
                                           vuya_case{row_vuya_to_r565, rgb_kind::r565, "row_vuya_to_r565"},
                                           vuya_case{row_vuya_to_r555, rgb_kind::r555, "row_vuya_to_r555"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct pairs_case {
  row_converter fn;
  bool yuyv;
  int kind;  // 0 BGRA, 1 BGR3, 2 ARGB by the term table, 3 VUYA
  const char* name;
};

class PairsModel : public ::testing::TestWithParam<pairs_case> {};

// Pairs in: (Y0, U, V) take every input, Y1 the partner's low byte.
TEST_P(PairsModel, OverAllInputs) {
  const pairs_case c = GetParam();
  // Only BGR3 has three bytes per pixel; the other kinds have four. The check steps by this amount
  // from the first pixel of a pair to the second.
  const int out = c.kind == 1 ? 3 : 4;
  exhaustive(c.fn, 2, out, 2,
             [c](uint32_t i, uint8_t* p) {
               const uint8_t y0 = b0(i), u = b1(i), v = b2(i), y1 = uint8_t(partner(i));
               if (c.yuyv) p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
               else p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
             },
             [c, out](uint32_t i, const uint8_t* o) {
               // Both pixels share one U and one V, so only luma changes between the two rounds of
               // the loop.
               const int y[2] = {b0(i), uint8_t(partner(i))}, u = b1(i), v = b2(i);
               for (int k = 0; k < 2; ++k, o += out) {
                 if (c.kind == 2) {
                   // Term-table output is stored as A, R, G, B. Luma brings the rounding half with
                   // it, and green subtracts both of its chroma terms before the single floor and
                   // clamp.
                   const int64_t ly = term(0, y[k]);
                   if (o[0] != 255 || o[1] != term_channel(ly + term(4, v)) ||
                       o[2] != term_channel(ly - term(1, u) - term(3, v)) || o[3] != term_channel(ly + term(2, u)))
                     return false;
                 } else if (c.kind == 3) {
                   // Going to VUYA does no arithmetic: the pair's chroma is copied to both pixels,
                   // and alpha is set to 255 because 4:2:2 has none.
                   if (o[0] != v || o[1] != u || o[2] != y[k] || o[3] != 255) return false;
                 } else if (!rgb_matches(c.kind == 0 ? rgb_kind::bgra : rgb_kind::bgr3, o, model_rgb(y[k], u, v), 255)) {
                   return false;
                 }
               }
               return true;
             },
             c.name);
}

INSTANTIATE_TEST_SUITE_P(Scaler, PairsModel,
                         ::testing::Values(pairs_case{row_yuyv_to_bgra, true, 0, "row_yuyv_to_bgra"},
                                           pairs_case{row_uyvy_to_bgra, false, 0, "row_uyvy_to_bgra"},
                                           pairs_case{row_yuyv_to_bgr3, true, 1, "row_yuyv_to_bgr3"},
                                           pairs_case{row_uyvy_to_bgr3, false, 1, "row_uyvy_to_bgr3"},
                                           pairs_case{row_yuyv_to_argb, true, 2, "row_yuyv_to_argb"},
                                           pairs_case{row_yuyv_to_vuya, true, 3, "row_yuyv_to_vuya"},
                                           pairs_case{row_uyvy_to_vuya, false, 3, "row_uyvy_to_vuya"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScalerRowModel, BgraTo16BitOverAllInputs) {
  for (bool r565 : {true, false}) {
    // The expected words come straight from the truncating models, with no dithering or rounding.
    // The alpha byte varies with the input and must not affect the word.
    exhaustive(r565 ? row_bgra_to_r565 : row_bgra_to_r555, 4, 2, 1,
               [](uint32_t i, uint8_t* p) { p[0] = b0(i), p[1] = b1(i), p[2] = b2(i), p[3] = uint8_t(i); },
               [r565](uint32_t i, const uint8_t* o) {
                 const int w = o[0] | o[1] << 8;
                 return w == (r565 ? model_565(b2(i), b1(i), b0(i)) : model_555(b2(i), b1(i), b0(i)));
               },
               r565 ? "row_bgra_to_r565" : "row_bgra_to_r555");
  }
}

// VUYA pairs into 4:2:2: (U0, U1, V0) take every input, V1 and the lumas the partner's bytes.
TEST(ScalerRowModel, VuyaToPairsOverAllInputs) {
  for (bool yuyv : {true, false}) {
    exhaustive(yuyv ? row_vuya_to_yuyv : row_vuya_to_uyvy, 4, 2, 2,
               [](uint32_t i, uint8_t* p) {
                 const uint32_t q = partner(i);
                 // The bytes are V, U, Y, alpha for each pixel. The two alphas differ and have no
                 // place in 4:2:2 output, so neither may show up in the result.
                 p[0] = b2(i), p[1] = b0(i), p[2] = b0(q), p[3] = 9;
                 p[4] = b2(q), p[5] = b1(i), p[6] = b1(q), p[7] = 1;
               },
               [yuyv](uint32_t i, const uint8_t* o) {
                 const uint32_t q = partner(i);
                 // Chroma averages round down: U values 20 and 25 give 22.
                 const int u = (b0(i) + b1(i)) >> 1, v = (b2(i) + b2(q)) >> 1;
                 return yuyv ? o[0] == b0(q) && o[1] == u && o[2] == b1(q) && o[3] == v
                             : o[0] == u && o[1] == b0(q) && o[2] == v && o[3] == b1(q);
               },
               yuyv ? "row_vuya_to_yuyv" : "row_vuya_to_uyvy");
  }
}

// Compositing: (upper byte, lower byte, alpha) take every input, in every channel place.
TEST(ScalerRowModel, BlendOverAllInputs) {
  for (bool over : {true, false}) {
    const int32_t n = kRow;
    std::vector<uint8_t> src(size_t(n) * 4), dst(size_t(n) * 4), before;
    uint32_t failures = 0;
    for (uint32_t base = 0; base < kAll; base += kRow) {
      for (int32_t j = 0; j < n; ++j) {
        const uint32_t i = base + uint32_t(j);
        // For blending over, the source is the upper layer and its alpha decides the mix; for
        // blending under, the destination is the upper layer and its alpha does.
        const uint8_t s = b0(i), d = b1(i), a = b2(i);
        uint8_t* ps = &src[size_t(j) * 4];
        uint8_t* pd = &dst[size_t(j) * 4];
        ps[0] = ps[1] = ps[2] = s;
        pd[0] = pd[1] = pd[2] = d;
        // The lower layer's alpha is its colour byte with some bits flipped. That mapping is one
        // to one, so every lower alpha still meets every upper alpha, yet a converter that
        // confuses colour with alpha is caught.
        ps[3] = over ? a : uint8_t(s ^ 0x5A);
        pd[3] = over ? uint8_t(d ^ 0xA5) : a;
      }
      // Blending writes in place, so the old destination must be copied before the call; the model
      // needs it as one of its two layers.
      before = dst;
      (over ? row_blend_over : row_blend_under)(nullptr, dst.data(), src.data(), n);
      for (int32_t j = 0; j < n; ++j) {
        const uint8_t* ps = &src[size_t(j) * 4];
        const uint8_t* pb = &before[size_t(j) * 4];
        const uint8_t* po = &dst[size_t(j) * 4];
        const uint8_t* up = over ? ps : pb;
        const uint8_t* lo = over ? pb : ps;
        const int a = up[3];
        bool ok = true;
        // Adding 255 before dividing by 256 keeps both ends exact: alpha 255 returns the upper
        // value and alpha 0 the lower one. In between, 10 over 200 at alpha 128 is (1280 + 25400 +
        // 255) / 256 = 105.
        for (int c = 0; c < 3; ++c) ok = ok && po[c] == (up[c] * a + lo[c] * (255 - a) + 255) / 256;
        // Alpha is mixed like a colour whose upper value is 255. Upper alpha 128 over lower alpha
        // 40 gives (32640 + 5080 + 255) / 256 = 148.
        ok = ok && po[3] == (255 * a + lo[3] * (255 - a) + 255) / 256;
        if (!ok && failures++ < 5) ADD_FAILURE() << (over ? "over" : "under") << " input " << base + uint32_t(j);
      }
    }
    EXPECT_EQ(failures, 0u);
  }
}

// ---- worked values -------------------------------------------------------------------------

}  // namespace

// The expected values are literal numbers, so they check the converters independently of the
// models above. The rows are white, black, mid grey and the three primaries.
void scaler_cases::rgb_to_yuv_values() {
  struct row {
    uint8_t b, g, r, y, u, v;
  } rows[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},  {128, 128, 128, 126, 128, 128},
              {0, 0, 255, 81, 90, 240},       {0, 255, 0, 145, 54, 34}, {255, 0, 0, 41, 240, 110}};
  for (const row& c : rows) {
    // Both pixels have the same colour, so the pair's chroma must equal the single-pixel value.
    // The first alpha, 77, has to survive into VUYA.
    const uint8_t in[8] = {c.b, c.g, c.r, 77, c.b, c.g, c.r, 0};
    uint8_t vuya[4], yuyv[4], uyvy[4];
    row_bgra_to_vuya(nullptr, vuya, in, 1);
    row_bgra_to_yuyv(nullptr, yuyv, in, 2);
    row_bgra_to_uyvy(nullptr, uyvy, in, 2);
    // Bytes are widened to int so that a failure prints numbers instead of characters. The extra
    // parentheses stop the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(std::vector<int>(vuya, vuya + 4), (std::vector<int>{c.v, c.u, c.y, 77}));
    EXPECT_EQ(std::vector<int>(yuyv, yuyv + 4), (std::vector<int>{c.y, c.u, c.y, c.v}));
    EXPECT_EQ(std::vector<int>(uyvy, uyvy + 4), (std::vector<int>{c.u, c.y, c.v, c.y}));
  }
  // Red then blue: the pair's chroma comes from both.
  const uint8_t rb[8] = {0, 0, 255, 0, 255, 0, 0, 0};
  uint8_t o[4];
  // The differences are summed before scaling. For U that is 16320 - 4880 - 1860 = 9580, which
  // scales to 2374, and (2374 + 8224) / 64 floors to 165.
  row_bgra_to_yuyv(nullptr, o, rb, 2);
  EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{81, 165, 41, 175}));
  row_bgra_to_uyvy(nullptr, o, rb, 2);
  EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{165, 81, 175, 41}));
}

namespace {

}  // namespace

void scaler_cases::yuv_to_rgb_values() {
  struct row {
    // The rows include luma and chroma outside the video range, which must clamp and not wrap. Red
    // at 81, 90, 240 comes back as 254: (2438 + 5720) / 32 is 254.9, and the floor drops the
    // fraction.
    uint8_t y, u, v, r, g, b;
  } rows[] = {{16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
              {81, 90, 240, 254, 0, 0},    {145, 54, 34, 0, 255, 1},       {41, 240, 110, 0, 0, 255},
              {0, 0, 0, 0, 154, 0},        {236, 255, 128, 255, 206, 255}, {255, 255, 255, 255, 125, 255}};
  for (const row& c : rows) {
    const uint8_t vuya[4] = {c.v, c.u, c.y, 33}, yuyv[4] = {c.y, c.u, c.y, c.v}, uyvy[4] = {c.u, c.y, c.v, c.y};
    uint8_t o[8];
    row_vuya_to_bgra(nullptr, o, vuya, 1);
    EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{c.b, c.g, c.r, 33})) << int(c.y);
    row_vuya_to_bgr3(nullptr, o, vuya, 1);
    EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{c.b, c.g, c.r}));
    row_vuya_to_r565(nullptr, o, vuya, 1);
    // The 16-bit result must match truncating the clamped 8-bit channels, so packing comes after
    // clamping.
    EXPECT_EQ(o[0] | o[1] << 8, model_565(c.r, c.g, c.b));
    row_vuya_to_r555(nullptr, o, vuya, 1);
    EXPECT_EQ(o[0] | o[1] << 8, model_555(c.r, c.g, c.b));
    for (auto fn : {row_yuyv_to_bgra, row_uyvy_to_bgra}) {
      // The loop variable is a function pointer, and comparing it picks the input whose byte order
      // suits the converter.
      fn(nullptr, o, fn == row_yuyv_to_bgra ? yuyv : uyvy, 2);
      EXPECT_EQ(std::vector<int>(o, o + 8), (std::vector<int>{c.b, c.g, c.r, 255, c.b, c.g, c.r, 255}));
    }
    for (auto fn : {row_yuyv_to_bgr3, row_uyvy_to_bgr3}) {
      fn(nullptr, o, fn == row_yuyv_to_bgr3 ? yuyv : uyvy, 2);
      EXPECT_EQ(std::vector<int>(o, o + 6), (std::vector<int>{c.b, c.g, c.r, c.b, c.g, c.r}));
    }
  }
  const uint8_t vuya[4] = {0, 0, 81, 0};
  uint8_t o[2];
  // The bytes are V, U, Y, alpha. Red converts to 254, not 255, but 254 >> 3 is still 31, so the
  // red field is full in both 16-bit forms.
  const uint8_t red[4] = {240, 90, 81, 0};
  row_vuya_to_r565(nullptr, o, red, 1);
  EXPECT_EQ(o[0] | o[1] << 8, 0xF800);
  row_vuya_to_r555(nullptr, o, red, 1);
  EXPECT_EQ(o[0] | o[1] << 8, 0x7C00);
  (void)vuya;
  // A black and a white pixel from one pair, in both orders.
  const uint8_t yuyv[4] = {16, 128, 235, 128}, uyvy[4] = {128, 16, 128, 235};
  uint8_t p[8];
  row_yuyv_to_bgra(nullptr, p, yuyv, 2);
  EXPECT_EQ(std::vector<int>(p, p + 8), (std::vector<int>{0, 0, 0, 255, 255, 255, 255, 255}));
  row_uyvy_to_bgra(nullptr, p, uyvy, 2);
  EXPECT_EQ(std::vector<int>(p, p + 8), (std::vector<int>{0, 0, 0, 255, 255, 255, 255, 255}));
}

namespace {

}  // namespace

void scaler_cases::term_table_values() {
  // The first number is the input byte and the other five are its columns. Entries such as
  // -2165986521 and 2338640489 do not fit in a signed 32-bit integer, so the terms need 64 bits.
  const int64_t rows[][6] = {{0, 4194304, -420651556, -2165986521, -872917364, -1713720712},
                             {16, 4194304, -368070111, -1895238205, -763802694, -1499505623},
                             {128, 1098160717, 0, 0, 0, 0},
                             {129, 1107928274, 3286340, 16921770, 6819667, 13388443},
                             {255, 2338640489, 417365216, 2149064751, 866097697, 1700332269}};
  for (const auto& r : rows)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(yuv_rgb_term_row(int(r[0]))[c], r[c + 1]) << r[0] << " column " << c;
  struct row {
    // Input 16, 16, 16 shows the signs at work: the luma term is 0.5 and subtracting the two
    // negative green terms adds about 43.9 and 91.1, so green floors to 135 while red and blue
    // clamp to 0.
    uint8_t y, u, v, r, g, b;
  } values[] = {{16, 128, 128, 0, 0, 0},      {235, 128, 128, 255, 255, 255}, {100, 128, 128, 98, 98, 98},
                {81, 90, 240, 254, 0, 0},     {145, 54, 34, 0, 255, 1},       {41, 240, 110, 0, 0, 255},
                {16, 16, 16, 0, 135, 0},      {200, 128, 240, 255, 123, 214}, {16, 0, 128, 0, 50, 0},
                {235, 0, 128, 255, 255, 0},   {200, 255, 128, 214, 164, 255}, {5, 128, 128, 0, 0, 0}};
  for (const row& c : values) {
    const uint8_t in[4] = {c.y, c.u, c.y, c.v};
    uint8_t o[8];
    row_yuyv_to_argb(nullptr, o, in, 2);
    EXPECT_EQ(std::vector<int>(o, o + 8), (std::vector<int>{255, c.r, c.g, c.b, 255, c.r, c.g, c.b})) << int(c.y);
  }
}

namespace {

}  // namespace

void scaler_cases::repack_and_blend_values() {
  struct row {
    // The row 8, 4, 8 sets the lowest kept bit of each 565 field. In 555 green keeps only five
    // bits, so 4 disappears and the word is 0x0401. The row 7, 3, 7 lies entirely in the dropped
    // bits.
    uint8_t b, g, r;
    uint16_t w565, w555;
  } words[] = {{255, 255, 255, 0xFFFF, 0x7FFF}, {0, 0, 255, 0xF800, 0x7C00}, {8, 4, 8, 0x0821, 0x0401}, {7, 3, 7, 0, 0}};
  for (const row& c : words) {
    const uint8_t in[4] = {c.b, c.g, c.r, 255};
    uint8_t o[2];
    row_bgra_to_r565(nullptr, o, in, 1);
    EXPECT_EQ(o[0] | o[1] << 8, c.w565);
    row_bgra_to_r555(nullptr, o, in, 1);
    EXPECT_EQ(o[0] | o[1] << 8, c.w555);
  }
  // U is (20 + 25) >> 1 = 22 and V is (10 + 11) >> 1 = 10. Both lumas pass through unchanged, and
  // the alphas 0 and 9 are dropped.
  const uint8_t vuya[8] = {10, 20, 30, 0, 11, 25, 40, 9};
  uint8_t o[8];
  row_vuya_to_uyvy(nullptr, o, vuya, 2);
  EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{22, 30, 10, 40}));
  row_vuya_to_yuyv(nullptr, o, vuya, 2);
  EXPECT_EQ(std::vector<int>(o, o + 4), (std::vector<int>{30, 22, 40, 10}));
  const uint8_t uyvy[4] = {22, 30, 10, 40};
  row_uyvy_to_vuya(nullptr, o, uyvy, 2);
  EXPECT_EQ(std::vector<int>(o, o + 8), (std::vector<int>{10, 22, 30, 255, 10, 22, 40, 255}));

  struct blend {
    bool over;
    // The field a is the source's alpha; the last four are the expected destination. In the under
    // rows the colour stays at 40, 50, 60 whatever the source alpha is, because the destination's
    // own alpha of 40 sets the mix. Only the resulting alpha changes.
    uint8_t a, b, g, r, alpha;
  } blends[] = {{true, 0, 200, 210, 220, 40},   {true, 255, 10, 20, 30, 255}, {true, 128, 105, 115, 125, 148},
                {false, 0, 40, 50, 60, 40},     {false, 255, 40, 50, 60, 255}, {false, 128, 40, 50, 60, 148}};
  for (const blend& c : blends) {
    const uint8_t s[4] = {10, 20, 30, c.a};
    // The destination is rebuilt for each case because the blend overwrites it.
    uint8_t d[4] = {200, 210, 220, 40};
    (c.over ? row_blend_over : row_blend_under)(nullptr, d, s, 1);
    EXPECT_EQ(std::vector<int>(d, d + 4), (std::vector<int>{c.b, c.g, c.r, c.alpha})) << int(c.a) << c.over;
  }
}

namespace {

// ---- exact reads and writes ----------------------------------------------------------------

struct shape {
  row_converter fn;
  // A 4:2:2 row of n pixels is exactly 2n bytes even when n is odd, so the last group is then cut
  // after two bytes.
  int in_bytes, out_bytes;  // per pixel (4:2:2 rows: 2)
  // Blends read the destination as a layer, so their output legitimately depends on what was there
  // before; the test uses this flag to give both runs the same starting row.
  bool reads_dst;
  const char* name;
};

const shape kShapes[] = {
    {row_bgra_to_vuya, 4, 4, false, "bgra_to_vuya"}, {row_bgra_to_yuyv, 4, 2, false, "bgra_to_yuyv"},
    {row_bgra_to_uyvy, 4, 2, false, "bgra_to_uyvy"}, {row_vuya_to_bgra, 4, 4, false, "vuya_to_bgra"},
    {row_vuya_to_bgr3, 4, 3, false, "vuya_to_bgr3"}, {row_vuya_to_r565, 4, 2, false, "vuya_to_r565"},
    {row_vuya_to_r555, 4, 2, false, "vuya_to_r555"}, {row_yuyv_to_bgra, 2, 4, false, "yuyv_to_bgra"},
    {row_uyvy_to_bgra, 2, 4, false, "uyvy_to_bgra"}, {row_yuyv_to_bgr3, 2, 3, false, "yuyv_to_bgr3"},
    {row_uyvy_to_bgr3, 2, 3, false, "uyvy_to_bgr3"}, {row_yuyv_to_argb, 2, 4, false, "yuyv_to_argb"},
    {row_bgra_to_r565, 4, 2, false, "bgra_to_r565"}, {row_bgra_to_r555, 4, 2, false, "bgra_to_r555"},
    {row_vuya_to_uyvy, 4, 2, false, "vuya_to_uyvy"}, {row_vuya_to_yuyv, 4, 2, false, "vuya_to_yuyv"},
    {row_uyvy_to_vuya, 2, 4, false, "uyvy_to_vuya"}, {row_yuyv_to_vuya, 2, 4, false, "yuyv_to_vuya"},
    {row_blend_over, 4, 4, true, "blend_over"},      {row_blend_under, 4, 4, true, "blend_under"},
};

// Sources are exactly n pixels long on the heap (a read past them is caught by the address
// sanitizer); destinations sit between guard bytes, and two runs over different prior
// contents give the same bytes, so every output byte is written from the row alone.
TEST(ScalerRowBounds, EveryConverterTouchesExactlyItsPixels) {
  constexpr size_t kGuard = 64;
  for (const shape& s : kShapes) {
    // Zero checks the empty row, odd counts check the cut 4:2:2 group, and the range up to 40 puts
    // the end of the row at many offsets within any block a converter may process at once.
    for (int32_t n = 0; n <= 40; ++n) {
      std::vector<uint8_t> src(size_t(n) * s.in_bytes);
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + n);
      const size_t out = size_t(n) * s.out_bytes;
      std::vector<uint8_t> first, second;
      // A skipped byte keeps its fill, 0x00 in one run and 0xFF in the other, so the two results
      // differ. With a single run, a skipped byte could match by chance.
      for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        std::vector<uint8_t> dst(out + 2 * kGuard, fill);
        // Only the row itself gets the fixed pattern; the guard bytes on either side keep the fill
        // value that is checked afterwards.
        if (s.reads_dst)
          for (size_t i = 0; i < out; ++i) dst[kGuard + i] = uint8_t(i * 11);
        // An empty row is passed with a null source, so a converter must not touch its input when
        // the count is zero.
        s.fn(nullptr, dst.data() + kGuard, src.empty() ? nullptr : src.data(), n);
        for (size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(dst[i], fill) << s.name << " n " << n << " wrote before the row";
          ASSERT_EQ(dst[kGuard + out + i], fill) << s.name << " n " << n << " wrote past the row";
        }
        (fill ? second : first).assign(dst.begin() + kGuard, dst.begin() + kGuard + long(out));
      }
      EXPECT_EQ(first, second) << s.name << " n " << n << " left output bytes unwritten";
    }
  }
}

// The lone last pixel of an odd row takes its partner from inside the row.
TEST(ScalerRowBounds, OddRowsTakeTheirPartnerFromTheRow) {
  // BGRA red alone: its own chroma.
  const uint8_t red[4] = {0, 0, 255, 0};
  // Two bytes are enough: a single 4:2:2 pixel is written as Y and U, and there is no room for V.
  uint8_t o[2];
  row_bgra_to_yuyv(nullptr, o, red, 1);
  EXPECT_EQ(o[0], 81);
  // The lone pixel acts as its own partner, so U is 90, the same as for a pair of red pixels.
  EXPECT_EQ(o[1], 90);
  // A one-pixel YUYV row has no V: 128.
  const uint8_t one[2] = {81, 128};
  uint8_t p[4];
  row_yuyv_to_vuya(nullptr, p, one, 1);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{128, 128, 81, 255}));
  // Three pixels: the last takes the first pair's V.
  const uint8_t three[6] = {16, 100, 16, 200, 50, 60};
  uint8_t q[12];
  row_yuyv_to_vuya(nullptr, q, three, 3);
  // The third pixel has its own luma 50 and U 60, but the row ends before its V. The value 200
  // comes from the preceding pair, and nothing past the sixth byte is read.
  EXPECT_EQ(std::vector<int>(q + 8, q + 12), (std::vector<int>{200, 60, 50, 255}));
}

}  // namespace
