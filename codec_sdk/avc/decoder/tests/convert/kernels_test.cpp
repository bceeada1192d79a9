// The row kernels of the output conversion on worked values, in every tier and form, and their
// properties on random rows: a row passed twice (four times) gives the one-row output, the
// order of the rows does not matter, the tiers agree but where their roundings differ.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert.h"
#include "kernel_model.h"
#include "kernels.h"

namespace zandu::avcdec {
namespace {

using bytes = std::vector<uint8_t>;

// Listed in the order the kernel tables use. The name table below is indexed by the format value
// itself, so its first two slots stay empty, while the kernel arrays are indexed through idx().
constexpr int kFormats[6] = {kCvtUYVY, kCvtYUY2, kCvtBGR4, kCvtBGR3, kCvtR565, kCvtR555};
constexpr int kRgbFormats[4] = {kCvtBGR4, kCvtBGR3, kCvtR565, kCvtR555};
const char* const kFormatName[8] = {"", "", "uyvy", "yuy2", "bgr4", "bgr3", "r565", "r555"};

uint32_t bpp(int format) { return format == kCvtBGR4 ? 4 : format == kCvtBGR3 ? 3 : 2; }
uint32_t row_bytes(int format, uint32_t width) {
  // YUY2 and UYVY: an odd last pixel takes its luma and one chroma byte.
  return width * bpp(format);
}

// The forms this processor runs.
std::vector<cvt_form> forms() {
  // The plain form comes first and needs no check, so each test has at least one form to run. The
  // other two are added only when reported available, because running SSE2 or AVX2 code on a
  // processor without it would fault.
  std::vector<cvt_form> f{cvt_form::plain};
  if (avcdec_cvt_form_available(cvt_form::sse2)) f.push_back(cvt_form::sse2);
  if (avcdec_cvt_form_available(cvt_form::avx2)) f.push_back(cvt_form::avx2);
  return f;
}

// A destination row with guard bytes on both sides; `out()` checks them.
class dest {
 public:
  // The whole buffer, row included, starts as 0xA5. A byte the kernel leaves unwritten therefore
  // normally shows up as 0xA5 when the row is compared.
  explicit dest(size_t n) : buf_(n + 2 * kGuard, 0xA5), n_(n) {}
  uint8_t* data() { return buf_.data() + kGuard; }
  // Uses EXPECT rather than ASSERT because ASSERT can only return from a void function. An overrun
  // is reported and the row is still handed back for the caller's own comparison.
  bytes out() const {
    for (size_t i = 0; i < kGuard; ++i) {
      EXPECT_EQ(buf_[i], 0xA5) << "before the row";
      EXPECT_EQ(buf_[kGuard + n_ + i], 0xA5) << "after the row";
    }
    return bytes(buf_.begin() + kGuard, buf_.begin() + ptrdiff_t(kGuard + n_));
  }

 private:
  // 32 bytes is the width of one AVX2 register, so a full-register store that starts right at the
  // end of the row still lands inside the guard.
  static constexpr size_t kGuard = 32;
  bytes buf_;
  size_t n_;
};

const avcdec_cvt_row_table& table(int tier, cvt_form form) { return avcdec_cvt_row_kernels_form(tier, form); }
// The row arrays of a kernel table start at UYVY, so that format maps to slot 0. A format value
// below kCvtUYVY would wrap to a huge index.
size_t idx(int format) { return size_t(format - kCvtUYVY); }

// Runs a one-row kernel. The width comes from the luma row alone, so the caller must size the
// chroma rows to match: half the width, rounded up.
bytes run1(const avcdec_cvt_row_table& t, int f, const bytes& y, const bytes& u, const bytes& v) {
  const uint32_t w = uint32_t(y.size());
  dest d(row_bytes(f, w));
  const avcdec_row1_args a{y.data(), u.data(), v.data(), d.data(), w};
  t.row1[idx(f)](&a);
  return d.out();
}
// Runs a two-row kernel. Each argument points to two rows, and the width is taken from the first
// luma row, so the second has to be just as long.
bytes run2(const avcdec_cvt_row_table& t, int f, const bytes* y, const bytes* u, const bytes* v) {
  const uint32_t w = uint32_t(y[0].size());
  dest d(row_bytes(f, w));
  const avcdec_row2_args a{{y[0].data(), y[1].data()}, {u[0].data(), u[1].data()}, {v[0].data(), v[1].data()}, d.data(), w};
  t.row2[idx(f)](&a);
  return d.out();
}
// Runs a four-row kernel, which takes four rows of luma and four of each chroma plane. Only the
// first four elements behind each pointer are read, so a longer array may be passed.
bytes run4(const avcdec_cvt_row_table& t, int f, const bytes* y, const bytes* u, const bytes* v) {
  const uint32_t w = uint32_t(y[0].size());
  dest d(row_bytes(f, w));
  avcdec_row4_args a{};
  for (int k = 0; k < 4; ++k) a.y[k] = y[k].data(), a.u[k] = u[k].data(), a.v[k] = v[k].data();
  a.dst = d.data(), a.width = w;
  t.row4[idx(f)](&a);
  return d.out();
}
// Runs a six-row kernel: a single luma row with six rows of each chroma plane, since only the
// chroma is filtered vertically. The coefficient set is passed by address and must stay alive for
// the call.
bytes run6(const avcdec_cvt_row_table& t, int f, const bytes& y, const bytes* u, const bytes* v,
           const avcdec_chroma_coef& coef) {
  const uint32_t w = uint32_t(y.size());
  dest d(row_bytes(f, w));
  avcdec_row6_args a{};
  for (int k = 0; k < 6; ++k) a.u[k] = u[k].data(), a.v[k] = v[k].data();
  a.y = y.data(), a.coef = &coef, a.dst = d.data(), a.width = w;
  t.row6[idx(f)](&a);
  return d.out();
}

// The bytes of `n` pixels of `pixel` repeated.
bytes repeat(const bytes& pixel, size_t n) {
  bytes r;
  for (size_t i = 0; i < n; ++i) r.insert(r.end(), pixel.begin(), pixel.end());
  return r;
}
// Low byte first, as the 16-bit pixels lie in memory: 0x8410 becomes 0x10, 0x84.
bytes word(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }

// The pixel of (Y, Cb, Cr) in an RGB format, from the colour table's columns.
struct rgb_pixel {
  // Bytes in the order blue, green, red, 255. The three-byte format is expected to be the same
  // pixel without its last byte, so it needs no field of its own.
  uint8_t bgr4[4];
  uint16_t r565, r555;
  // Meant for the formats in kRgbFormats only. Anything that is not one of the three named cases
  // falls through to the 555 word.
  bytes of(int f) const {
    switch (f) {
      case kCvtBGR4: return bytes(bgr4, bgr4 + 4);
      case kCvtBGR3: return bytes(bgr4, bgr4 + 3);
      case kCvtR565: return word(r565);
      default: return word(r555);
    }
  }
};

// Widths that take the SIMD steps and the scalar rest.
constexpr uint32_t kFlatWidth = 38;

// Each case fills a whole row with one colour, so every output pixel must equal the expected one,
// whether it came from a SIMD step or from the scalar rest.
TEST(AvcdecCvtKernels, ColourStepWorkedValues) {
  struct Case {
    uint8_t y, cb, cr;
    rgb_pixel px;
  };
  // The 16-bit values are the 8-bit channels with their low bits cut off, not rounded. For grey
  // 0x80, 565 holds 16, 32, 16, which packs to 0x8410, and 555 holds 16, 16, 16, which packs to
  // 0x4210. Green 0x87 in the all-zero case gives 33 in six bits (0x0420) and 16 in five (0x0200).
  const Case cases[] = {
      {16, 128, 128, {{0, 0, 0, 255}, 0x0000, 0x0000}},
      {235, 128, 128, {{0xFF, 0xFE, 0xFE, 0xFF}, 0xFFFF, 0x7FFF}},
      {126, 128, 128, {{0x80, 0x80, 0x80, 0xFF}, 0x8410, 0x4210}},
      {128, 128, 128, {{0x82, 0x82, 0x82, 0xFF}, 0x8410, 0x4210}},
      {81, 90, 240, {{0, 0, 0xFE, 0xFF}, 0xF800, 0x7C00}},
      {145, 54, 34, {{0, 0xFF, 0, 0xFF}, 0x07E0, 0x03E0}},
      {41, 240, 110, {{0xFF, 0, 0, 0xFF}, 0x001F, 0x001F}},
      {210, 16, 146, {{0, 0xFF, 0xFE, 0xFF}, 0xFFE0, 0x7FE0}},
      {255, 255, 255, {{0xFF, 0x7D, 0xFF, 0xFF}, 0xFBFF, 0x7DFF}},
      {0, 0, 0, {{0, 0x87, 0, 0xFF}, 0x0420, 0x0200}},
      {22, 128, 128, {{6, 6, 6, 0xFF}, 0x0020, 0x0000}},  // 6.986 rounds down to 6
  };
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier)
      for (const Case& c : cases)
        for (int f : kRgbFormats) {
          // The samples are cast to int because a uint8_t would be streamed as a character.
          SCOPED_TRACE(testing::Message() << "tier " << tier << " form " << int(form) << " " << kFormatName[f] << " "
                                          << int(c.y) << "," << int(c.cb) << "," << int(c.cr));
          const bytes y(kFlatWidth, c.y), u(kFlatWidth / 2, c.cb), v(kFlatWidth / 2, c.cr);
          EXPECT_EQ(run1(table(tier, form), f, y, u, v), repeat(c.px.of(f), kFlatWidth));
        }
}

// Flat rows cannot show a kernel that uses one luma for both pixels of a pair or swaps them.
// Alternating two lumas over a single chroma value does.
TEST(AvcdecCvtKernels, PixelsSharingChromaKeepTheirOwnColour) {
  // Luma 60 and 120 with Cb 150, Cr 128: (51, 42, 95) and (121, 112, 165).
  const rgb_pixel first{{0x5F, 0x2A, 0x33, 0xFF}, 0x314B, 0x18AB}, second{{0xA5, 0x70, 0x79, 0xFF}, 0x7B94, 0x3DD4};
  bytes y;
  for (uint32_t i = 0; i < kFlatWidth / 2; ++i) y.insert(y.end(), {60, 120});
  const bytes u(kFlatWidth / 2, 150), v(kFlatWidth / 2, 128);
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier)
      for (int f : kRgbFormats) {
        // The expected pattern is one pixel pair, first colour then second, repeated 19 times to
        // fill the 38 pixels.
        bytes pair = first.of(f);
        const bytes s = second.of(f);
        pair.insert(pair.end(), s.begin(), s.end());
        EXPECT_EQ(run1(table(tier, form), f, y, u, v), repeat(pair, kFlatWidth / 2))
            << "tier " << tier << " " << kFormatName[f];
      }
}

TEST(AvcdecCvtKernels, PlaneCopyAndAverages) {
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      // Compares the function's address: plane copying uses the same function in every tier and
      // form.
      EXPECT_EQ(t.copy_row, &avcdec_copy_row);
      // Covers a long row, a multiple of 16 and a few very short lengths, where there may be
      // nothing but a rest to copy.
      for (int32_t length : {100, 48, 4, 1, 3}) {
        bytes src(static_cast<size_t>(length));
        // Because 7 is odd, the ramp does not repeat a byte value within 256 positions, so a
        // shifted or repeated stretch of the copy cannot pass for the right one.
        for (int32_t i = 0; i < length; ++i) src[size_t(i)] = uint8_t(7 * i + 1);
        dest d{static_cast<size_t>(length)};
        const avcdec_copy_row_args a{src.data(), d.data(), length};
        t.copy_row(&a);
        EXPECT_EQ(d.out(), src) << length;
      }
      // The two roundings of (a + b) / 2. They part only when the exact half lies above an odd
      // number: 1 and 2 average 1.5, giving 1 to odd and 2 up, while 2 and 3 average 2.5, giving 3
      // both ways.
      struct Avg {
        uint8_t a, b, odd, up;
      };
      for (const Avg& c : {Avg{0, 1, 1, 1}, Avg{1, 2, 1, 2}, Avg{2, 3, 3, 3}, Avg{3, 4, 3, 4}, Avg{0, 255, 127, 128},
                           Avg{254, 255, 255, 255}, Avg{77, 77, 77, 77}, Avg{101, 102, 101, 102}, Avg{16, 235, 125, 126}}) {
        // For planes, tier 0 rounds to odd and the other two round up. The chroma reduction from
        // 4:2:2 to 4:2:0 follows the same rule as the luma average.
        const uint8_t want = tier == 0 ? c.odd : c.up;
        for (bool chroma : {false, true}) {
          // 37 is neither a multiple of 16 nor of 32, so the row also ends in a partial step.
          const bytes a(37, c.a), b(37, c.b);
          dest d(37);
          const avcdec_copy_row2_args r{a.data(), b.data(), d.data(), 37};
          (chroma ? t.chroma422_to_420 : t.copy_row2)(&r);
          EXPECT_EQ(d.out(), bytes(37, want)) << "tier " << tier << " " << int(c.a) << "+" << int(c.b);
        }
      }
    }
}

// The four-row interpolation's worked values (all tiers alike).
struct Interp {
  uint8_t r[4], out;
};
// The values all fit (5 * (r1 + r2) - (r0 + r3)) >> 3, held to 0..255. For 16, 100, 120, 16 that
// is (1100 - 32) >> 3 = 133, the fraction dropped. 255, 0, 0, 255 goes negative and gives 0, and
// 0, 255, 255, 0 reaches 318 and gives 255.
const Interp kInterp[] = {
    {{255, 0, 0, 255}, 0},    {{0, 255, 255, 0}, 255},  {{10, 20, 30, 40}, 25},  {{0, 0, 1, 0}, 0},
    {{0, 0, 255, 255}, 127},  {{100, 100, 100, 100}, 100}, {{7, 7, 7, 8}, 6},    {{101, 101, 102, 102}, 101},
    {{200, 50, 60, 10}, 42},  {{0, 128, 128, 255}, 128}, {{16, 235, 235, 16}, 255}, {{10, 11, 11, 10}, 11},
    {{0, 1, 2, 3}, 1},        {{16, 100, 120, 16}, 133}, {{128, 235, 16, 128}, 124}, {{0, 200, 200, 0}, 250},
    {{255, 40, 30, 0}, 11},   {{16, 16, 16, 16}, 16},   {{0, 100, 100, 0}, 125}, {{100, 110, 120, 130}, 115},
    {{0, 1, 2, 0}, 1},        {{50, 200, 210, 60}, 242},
};

TEST(AvcdecCvtKernels, FourRowInterpolation) {
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      for (const Interp& c : kInterp) {
        SCOPED_TRACE(testing::Message() << "tier " << tier << " " << int(c.r[0]) << "," << int(c.r[1]) << ","
                                        << int(c.r[2]) << "," << int(c.r[3]));
        bytes rows[4], chroma[4];
        // The chroma rows carry the same values as the luma rows, at 19 samples for 37 pixels, so
        // the last chroma sample serves a single pixel.
        for (int k = 0; k < 4; ++k) rows[k].assign(37, c.r[k]), chroma[k].assign(19, c.r[k]);
        dest d(37);
        const avcdec_copy_row4_args a{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), d.data(), 37};
        t.copy_row4(&a);
        EXPECT_EQ(d.out(), bytes(37, c.out));
        // Luma and both chroma planes alike, in the packed kinds.
        EXPECT_EQ(run4(t, kCvtYUY2, rows, chroma, chroma), bytes(74, c.out));
      }
      // Luma (16, 120, 130, 16), U (128, 100, 110, 128), V (128, 160, 170, 128): Y' 152, U' 99,
      // V' 174, so R 231, G 132, B 99.
      const rgb_pixel px{{0x63, 0x84, 0xE7, 0xFF}, 0xE42C, 0x720C};
      bytes y[4], u[4], v[4];
      const uint8_t ly[4] = {16, 120, 130, 16}, lu[4] = {128, 100, 110, 128}, lv[4] = {128, 160, 170, 128};
      for (int k = 0; k < 4; ++k) y[k].assign(kFlatWidth, ly[k]), u[k].assign(19, lu[k]), v[k].assign(19, lv[k]);
      // The three planes now differ, so a kernel that mixes them up fails here. The samples are
      // interpolated to whole bytes before the colour step.
      for (int f : kRgbFormats) EXPECT_EQ(run4(t, f, y, u, v), repeat(px.of(f), kFlatWidth)) << kFormatName[f];
      // Luma 10, 20, 30, 40, U 120, 130, 130, 120, V 128: Y 25, U 132, V 128, so R 10, G 8, B 18.
      const rgb_pixel px2{{0x12, 0x08, 0x0A, 0xFF}, 0x0842, 0x0422};
      const uint8_t my[4] = {10, 20, 30, 40}, mu[4] = {120, 130, 130, 120};
      for (int k = 0; k < 4; ++k) y[k].assign(kFlatWidth, my[k]), u[k].assign(19, mu[k]), v[k].assign(19, 128);
      for (int f : kRgbFormats) EXPECT_EQ(run4(t, f, y, u, v), repeat(px2.of(f), kFlatWidth)) << kFormatName[f];
    }
}

TEST(AvcdecCvtKernels, TwoRowRoundingsOfEachTier) {
  // Luma pairs with equal chroma: the averaged luma each tier converts (RGB: tier 0 rounds to
  // odd, tiers 1 and 2 up).
  struct Pair {
    uint8_t a, b, odd, up;
  };
  // The sums 3, 255 and 7 leave 3 when divided by 4 and tell the two roundings apart. 5 and 201
  // leave 1, where both must give the same upper value.
  const Pair pairs[] = {{1, 2, 1, 2}, {0, 255, 127, 128}, {2, 3, 3, 3}, {100, 101, 101, 101}, {3, 4, 3, 4}};
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      for (const Pair& c : pairs)
        for (int f : kFormats) {
          // The rounding depends on the format as well as on the tier, so it is asked of the model
          // for each pair. In tier 2, for instance, the packed YUV formats round to odd while the
          // RGB formats round up.
          const bool odd = cvt_model::row2_rounding(tier, f) == cvt_model::round_odd;
          const bytes y[2] = {bytes(kFlatWidth, c.a), bytes(kFlatWidth, c.b)};
          // Both chroma rows are 128, which averages exactly under either rounding, so only the
          // luma rounding can change the result.
          const bytes u[2] = {bytes(19, 128), bytes(19, 128)};
          // The expected row comes from the one-row kernel fed with the already averaged luma.
          // This isolates the averaging from the colour conversion, which has its own worked
          // values.
          const bytes want = run1(t, f, bytes(kFlatWidth, odd ? c.odd : c.up), u[0], u[0]);
          EXPECT_EQ(run2(t, f, y, u, u), want) << "tier " << tier << " " << kFormatName[f] << " " << int(c.a);
        }
      // Luma 100 and 103, U 90 and 91, V 200 and 201: Y 102, U 91, V 201 rounding up, so R 216,
      // G 55, B 25 (tier 0: Y 101).
      const bytes y[2] = {bytes(kFlatWidth, 100), bytes(kFlatWidth, 103)};
      const bytes u[2] = {bytes(19, 90), bytes(19, 91)}, v[2] = {bytes(19, 200), bytes(19, 201)};
      const rgb_pixel px{{25, 55, 216, 255}, 0xD9A3, 0x6CC3};
      for (int f : kRgbFormats) {
        if (tier == 0) {
          // Only the luma moves in tier 0. 100 + 103 = 203 leaves 3 when divided by 4, so it gives
          // 101 instead of 102, but 181 and 401 leave 1, so both roundings give 91 and 201, the
          // second chroma rows.
          EXPECT_EQ(run2(t, f, y, u, v), run1(t, f, bytes(kFlatWidth, 101), u[1], v[1]));
        } else {
          EXPECT_EQ(run2(t, f, y, u, v), repeat(px.of(f), kFlatWidth)) << kFormatName[f];
        }
      }
    }
}

TEST(AvcdecCvtKernels, PackedYuvByteTables) {
  // One-row: luma 0x10.., U 0x80.., V 0xC0..; an odd ninth pixel ends with its luma and Cb.
  bytes y, u, v;
  // Each plane has its own range of rising values, so every output byte tells which plane and
  // which column it came from.
  for (int i = 0; i < 9; ++i) y.push_back(uint8_t(0x10 + i));
  for (int i = 0; i < 5; ++i) u.push_back(uint8_t(0x80 + i)), v.push_back(uint8_t(0xC0 + i));
  const bytes yuy2 = {0x10, 0x80, 0x11, 0xC0, 0x12, 0x81, 0x13, 0xC1, 0x14, 0x82, 0x15, 0xC2, 0x16, 0x83, 0x17, 0xC3};
  const bytes uyvy = {0x80, 0x10, 0xC0, 0x11, 0x81, 0x12, 0xC1, 0x13, 0x82, 0x14, 0xC2, 0x15, 0x83, 0x16, 0xC3, 0x17};
  // Two-row sums: (a, b, tier 0 and tier 2, tier 1).
  struct Avg {
    uint8_t a, b, odd, up;
  };
  const Avg avgs[] = {{0, 1, 1, 1},     {1, 2, 1, 2},     {2, 3, 3, 3},     {3, 4, 3, 4},     {100, 101, 101, 101},
                      {101, 102, 101, 102}, {100, 103, 101, 102}, {16, 235, 125, 126}, {254, 255, 255, 255}, {255, 255, 255, 255}};
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      // The first eight pixels with their four chroma samples form the even-width case. The full
      // vectors, nine pixels with five chroma samples, form the odd one.
      const bytes y8(y.begin(), y.begin() + 8), u4(u.begin(), u.begin() + 4), v4(v.begin(), v.begin() + 4);
      EXPECT_EQ(run1(t, kCvtYUY2, y8, u4, v4), yuy2);
      EXPECT_EQ(run1(t, kCvtUYVY, y8, u4, v4), uyvy);
      bytes odd_yuy2 = yuy2, odd_uyvy = uyvy;
      // The lone ninth pixel has room for two bytes only, so its Cr is not written. The order
      // follows the format: luma then Cb here, Cb then luma for UYVY.
      odd_yuy2.insert(odd_yuy2.end(), {0x18, 0x84});
      odd_uyvy.insert(odd_uyvy.end(), {0x84, 0x18});
      EXPECT_EQ(run1(t, kCvtYUY2, y, u, v), odd_yuy2);
      EXPECT_EQ(run1(t, kCvtUYVY, y, u, v), odd_uyvy);
      for (const Avg& c : avgs) {
        // This differs from the plane average, where tier 2 rounds up: in the packed formats only
        // tier 1 does. 1 and 2 give 2 in tier 1, and 1 in tiers 0 and 2.
        const uint8_t want = tier == 1 ? c.up : c.odd;
        const bytes ry[2] = {bytes(kFlatWidth, c.a), bytes(kFlatWidth, c.b)};
        const bytes rc[2] = {bytes(19, c.a), bytes(19, c.b)};
        for (int f : {kCvtYUY2, kCvtUYVY})
          EXPECT_EQ(run2(t, f, ry, rc, rc), bytes(2 * kFlatWidth, want)) << "tier " << tier << " " << int(c.a);
      }
    }
}

const avcdec_chroma_coef* const kSets[3] = {&avcdec_chroma_coef_frame, &avcdec_chroma_coef_field_a,
                                            &avcdec_chroma_coef_field_b};

// The U byte the six-row YUY2 kernels give for a chroma column (and the V byte alike).
uint8_t filtered(const avcdec_cvt_row_table& t, const uint8_t (&r)[6], const avcdec_chroma_coef& coef) {
  bytes u[6];
  for (int k = 0; k < 6; ++k) u[k].assign(19, r[k]);
  // The luma value does not matter, as only the chroma bytes of the result are looked at.
  const bytes out = run6(t, kCvtYUY2, bytes(kFlatWidth, 128), u, u, coef);
  // In YUY2 the odd offsets hold U and V in turn. Both planes were given the same rows, so all of
  // these bytes must agree before one can stand for the whole row.
  for (size_t i = 1; i < out.size(); i += 2) EXPECT_EQ(out[i], out[1]) << i;
  return out[1];
}

TEST(AvcdecCvtKernels, SixRowChromaFilter) {
  struct Six {
    uint8_t r[6], frame, a, b;
  };
  // Flat rows come out one higher, 128 giving 129, except that 255 stays at 255. The same offset
  // shows in the steps: the results for 0 to 255 and 255 to 0 add up to 256 in each set, 202 + 54,
  // 232 + 24 and 90 + 166.
  const Six sets[] = {{{0, 0, 0, 0, 0, 0}, 1, 1, 1},
                      {{16, 16, 16, 16, 16, 16}, 17, 17, 17},
                      {{128, 128, 128, 128, 128, 128}, 129, 129, 129},
                      {{240, 240, 240, 240, 240, 240}, 241, 241, 241},
                      {{255, 255, 255, 255, 255, 255}, 255, 255, 255},
                      {{100, 120, 140, 160, 180, 200}, 156, 158, 148},
                      {{128, 128, 64, 192, 128, 128}, 169, 183, 108},
                      {{0, 0, 0, 255, 255, 255}, 202, 232, 90},
                      {{255, 255, 255, 0, 0, 0}, 54, 24, 166},
                      {{0, 255, 0, 255, 0, 0}, 227, 248, 110}};
  // The frame set: each partial sum held at 0 on its own (67 not 35, 51 not 46).
  struct Frame {
    uint8_t r[6], out;
  };
  const Frame frame[] = {{{254, 254, 254, 254, 254, 254}, 255}, {{0, 0, 255, 0, 255, 0}, 67},
                         {{10, 200, 30, 90, 250, 60}, 51},     {{200, 0, 200, 200, 0, 200}, 238}};
  for (cvt_form form : forms())
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      // Every coefficient set runs in every tier, since the set is an argument and not a property
      // of the tier.
      for (const Six& c : sets) {
        SCOPED_TRACE(testing::Message() << "tier " << tier << " " << int(c.r[0]) << "," << int(c.r[1]));
        EXPECT_EQ(filtered(t, c.r, *kSets[0]), c.frame);
        EXPECT_EQ(filtered(t, c.r, *kSets[1]), c.a);
        EXPECT_EQ(filtered(t, c.r, *kSets[2]), c.b);
      }
      for (const Frame& c : frame) EXPECT_EQ(filtered(t, c.r, *kSets[0]), c.out) << int(c.r[0]);
      // Flat grey: chroma 129 gives blue 132, green 129, red 132.
      bytes g[6];
      for (auto& r : g) r.assign(19, 128);
      // The offset of one in the filter reaches the colours. Luma 128 with chroma exactly 128
      // would give 130 in all three channels, as in the one-row worked values.
      for (const avcdec_chroma_coef* s : kSets)
        EXPECT_EQ(run6(t, kCvtBGR4, bytes(kFlatWidth, 128), g, g, *s), repeat({132, 129, 132, 255}, kFlatWidth));
    }
}

// Random rows of every width class, samples biased towards the edges now and then.
bytes random_row(std::mt19937& rng, size_t n) {
  static const uint8_t edges[] = {0, 16, 235, 240, 255};
  bytes r(n);
  // About one sample in eight is taken from the edge list, so clamping at both ends is met often
  // enough even in short rows.
  for (auto& b : r) b = rng() % 8 == 0 ? edges[rng() % 5] : uint8_t(rng());
  return r;
}

TEST(AvcdecCvtKernels, PropertiesOnRandomRows) {
  // The seed is fixed, so a failure comes back with the same rows on the next run.
  std::mt19937 rng(97);
  for (uint32_t w : {1u, 2u, 15u, 33u, 64u, 350u, 1366u}) {
    // Rounded up, so an odd last pixel still has a chroma sample: width 15 needs 8.
    const uint32_t cw = (w + 1) / 2;
    bytes y[4], u[6], v[6];
    for (int k = 0; k < 4; ++k) y[k] = random_row(rng, w);
    for (int k = 0; k < 6; ++k) u[k] = random_row(rng, cw), v[k] = random_row(rng, cw);
    for (cvt_form form : forms())
      for (int f : kFormats) {
        SCOPED_TRACE(testing::Message() << "width " << w << " " << kFormatName[f] << " form " << int(form));
        bytes one[3], four[3], six[3];
        for (int tier = 0; tier < 3; ++tier) {
          const avcdec_cvt_row_table& t = table(tier, form);
          one[tier] = run1(t, f, y[0], u[0], v[0]);
          // A row passed twice or four times gives the one-row output.
          const bytes y2[2] = {y[0], y[0]}, u2[2] = {u[0], u[0]}, v2[2] = {v[0], v[0]};
          // Holds under both roundings, since the average of a value with itself is exact and
          // leaves nothing to round.
          EXPECT_EQ(run2(t, f, y2, u2, v2), one[tier]);
          const bytes y4[4] = {y[0], y[0], y[0], y[0]}, u4[4] = {u[0], u[0], u[0], u[0]}, v4[4] = {v[0], v[0], v[0], v[0]};
          // Holds because the four weights add up to one: for a value x, (10x - 2x) >> 3 is x
          // again.
          EXPECT_EQ(run4(t, f, y4, u4, v4), one[tier]);
          // Swapping a pair, or reversing four rows, changes nothing.
          const bytes ya[2] = {y[0], y[1]}, yb[2] = {y[1], y[0]}, ua[2] = {u[0], u[1]}, ub[2] = {u[1], u[0]};
          const bytes va[2] = {v[0], v[1]}, vb[2] = {v[1], v[0]};
          EXPECT_EQ(run2(t, f, ya, ua, va), run2(t, f, yb, ub, vb));
          const bytes yr[4] = {y[3], y[2], y[1], y[0]}, ur[4] = {u[3], u[2], u[1], u[0]}, vr[4] = {v[3], v[2], v[1], v[0]};
          // Passes the six-row chroma arrays, of which the kernel takes the first four. The
          // reversed arrays above are built from the same four.
          four[tier] = run4(t, f, y, u, v);
          EXPECT_EQ(run4(t, f, yr, ur, vr), four[tier]);
          six[tier] = run6(t, f, y[0], u, v, *kSets[tier]);
        }
        // The one-, four- and six-row kernels agree across tiers.
        for (int tier = 1; tier < 3; ++tier) {
          // The two-row results are left out of this comparison, because their rounding differs
          // between tiers.
          EXPECT_EQ(one[tier], one[0]);
          EXPECT_EQ(four[tier], four[0]);
          // Both sides must use the same coefficient set, since different sets give different
          // chroma from the same rows.
          EXPECT_EQ(run6(table(tier, form), f, y[0], u, v, *kSets[0]), run6(table(0, form), f, y[0], u, v, *kSets[0]));
        }
      }
  }
}

TEST(AvcdecCvtKernels, TwoRowTiersDifferWhereTheirRoundingsDo) {
  // Every byte pair (a, b): rounding to odd gives one less than rounding up exactly where
  // a + b leaves 3 divided by 4.
  constexpr int32_t n = 65536;
  bytes a(n), b(n);
  // The low byte of the index goes to a and the high byte to b, so 65536 columns hold each pair
  // exactly once.
  for (int32_t i = 0; i < n; ++i) a[size_t(i)] = uint8_t(i), b[size_t(i)] = uint8_t(i >> 8);
  for (cvt_form form : forms()) {
    bytes plane[3], chroma[3], yuy2[3], bgr4_luma[3];
    for (int tier = 0; tier < 3; ++tier) {
      const avcdec_cvt_row_table& t = table(tier, form);
      dest d(n), c(n);
      const avcdec_copy_row2_args pa{a.data(), b.data(), d.data(), n}, pc{a.data(), b.data(), c.data(), n};
      t.copy_row2(&pa);
      t.chroma422_to_420(&pc);
      plane[tier] = d.out();
      chroma[tier] = c.out();
      const bytes ry[2] = {a, b}, rc[2] = {bytes(n / 2, 128), bytes(n / 2, 128)};
      const bytes packed = run2(t, kCvtYUY2, ry, rc, rc);
      // Keeps the even offsets, which are the luma bytes in YUY2.
      for (int32_t i = 0; i < n; ++i) yuy2[tier].push_back(packed[2 * size_t(i)]);
    }
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t s = uint32_t(a[size_t(i)]) + b[size_t(i)];
      // For 1 + 2 = 3, up is 2 and odd is 1. For 2 + 3 = 5 the remainder is 1 and both are 3.
      const uint8_t up = uint8_t((s + 1) >> 1), odd = uint8_t(up - (s % 4 == 3 ? 1 : 0));
      // ASSERT stops at the first wrong pair instead of reporting up to 65536 of them.
      ASSERT_EQ(plane[0][size_t(i)], odd) << s;
      ASSERT_EQ(plane[1][size_t(i)], up) << s;
      ASSERT_EQ(plane[2][size_t(i)], up) << s;
      ASSERT_EQ(chroma[0][size_t(i)], odd) << s;
      ASSERT_EQ(chroma[1][size_t(i)], up) << s;
      ASSERT_EQ(chroma[2][size_t(i)], up) << s;
      ASSERT_EQ(yuy2[0][size_t(i)], odd) << s;
      ASSERT_EQ(yuy2[1][size_t(i)], up) << s;
      // Tier 2 rounds to odd in the packed row although its plane average, checked above, rounds
      // up.
      ASSERT_EQ(yuy2[2][size_t(i)], odd) << s;
    }
    // The RGB kernels: tiers 1 and 2 alike, tier 0 apart only where some sum leaves 3.
    const bytes ry[2] = {a, b}, rc[2] = {bytes(n / 2, 128), bytes(n / 2, 128)};
    EXPECT_EQ(run2(table(1, form), kCvtBGR4, ry, rc, rc), run2(table(2, form), kCvtBGR4, ry, rc, rc));
    const bytes r0 = run2(table(0, form), kCvtBGR4, ry, rc, rc), r1 = run2(table(1, form), kCvtBGR4, ry, rc, rc);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t s = uint32_t(a[size_t(i)]) + b[size_t(i)];
      // Sums that leave 3 are passed over: the averaged lumas differ by one there, so the pixels
      // may differ too.
      if (s % 4 != 3) {
        ASSERT_EQ(0, memcmp(&r0[4 * size_t(i)], &r1[4 * size_t(i)], 4)) << s;
      }
    }
  }
}

}  // namespace
}  // namespace zandu::avcdec
