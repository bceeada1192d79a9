// The plain kernels: the worked values of their descriptions in one table, and every mode,
// position and fraction against a naive model of the standard's equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/pixel_kernels.h"

namespace {

using namespace avcenc;

// Tests the plain sample kernels in two ways: fixed inputs with known results, and random or
// extreme inputs compared sample by sample with slow models written out in the tests. Kernels are
// reached through tables of function pointers, where the index picks a block width, a prediction
// mode or a fractional position. The tests share no mutable state, and those that use random data
// seed their own generator with a constant, so a failing run repeats. Several output buffers are
// filled with a marker byte first, so that a write outside the block shows up. The two small
// helpers here supply the clip and the filter of the interpolation and plane models.
inline int clip255(int v) { return std::clamp(v, 0, 255); }
// The weights add up to 32, so one pass is normalised with (v + 16) >> 5 and two passes with (v +
// 512) >> 10. The half position lies between c and d.
inline int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// ---- Worked values ------------------------------------------------------------------------

struct worked {
  // Printed when the row fails, since the rows share one EXPECT line.
  const char* what;
  // Evaluated only in the loop at the end of the test. The entries capture locals by reference, so
  // they must run before the test body returns.
  std::function<int64_t()> value;
  int64_t want;
};

// A 4x4 luma neighbourhood (T[-1..7], L[-1..3]) of one value and its predictions.
std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Entry w[i] of a cost table serves blocks 4 << i samples wide; the packed form takes contiguous
// blocks, 16 bytes for w[0] and 256 for w[2].
TEST(EncoderKernels, WorkedValues) {
  const avcenc_cost_kernels& sad = avcenc_sad_plain();
  const avcenc_cost_kernels& satd = avcenc_satd_plain();
  const avcenc_cost_kernels& ssd = avcenc_ssd_plain();
  const auto white = filled(256, 255), black = filled(256, 0);
  // Two flat blocks that differ by d at raster index at. For SATD the result is 25 * |d| at any
  // position: each column of the 4x4 transform has absolute values adding up to 5, and the sample
  // passes through one column in each direction. So -7 gives 175 and 3 gives 75.
  auto one_diff = [](int d, int at, const avcenc_cost_kernels& k) {
    std::vector<uint8_t> a(16, 100), b(16, 100);
    b[static_cast<size_t>(at)] = static_cast<uint8_t>(100 + d);
    return int64_t{k.w[0].packed(a.data(), b.data())};
  };
  // Luma 6-tap at one half position of a row of six samples.
  auto half_b = [](std::vector<int> row) {
    // Zeros surround the six samples, so only those six contribute to the value under test.
    std::vector<uint8_t> plane(64 * 24, 0);
    // The same six samples go into columns 8 to 13 of every row, so the result doesn't depend on
    // which row is filtered.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 6; ++x) plane[static_cast<size_t>(y * 64 + 8 + x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
    alignas(16) uint8_t out[16 * 16], scratch[256];
    // The source points at column 10, the third of the six samples, so the taps cover columns 8 to
    // 13. For 10 20 30 40 50 60 the sum is 10 - 100 + 600 + 800 - 250 + 60 = 1120, and (1120 + 16)
    // >> 5 = 35.
    avcenc_mc_plain().luma[2](out, plane.data() + 8 * 64 + 10, scratch, 4, 64, 0, 0);
    return int64_t{out[0]};
  };
  // Bilinear value of a 2x2 quad given as top left, top right, bottom left, bottom right. With dx
  // 4, dy 0 and samples 10 and 21 it is (32 * 10 + 32 * 21 + 32) >> 6 = 16.
  auto chroma_at = [](int dx, int dy, std::vector<uint8_t> quad) {
    // Two rows are needed for one row of output, because the model for a fraction in y also reads
    // the row below.
    uint8_t plane[2 * 16] = {};
    plane[0] = quad[0], plane[1] = quad[1], plane[16] = quad[2], plane[17] = quad[3];
    uint8_t out[8 * 8] = {};
    avcenc_mc_plain().chroma[0](out, plane, 1, 16, dx, dy);
    return int64_t{out[0]};
  };
  // Weights a flat block in place. The trailing 16 and 5 are the rounding term and the shift, so a
  // weight of 32 is unity: 255 * 127 gives 1012 after the shift, and with the offset 127 it clips
  // to 255.
  auto weight = [](int sample, int w, int o) {
    uint8_t b[4 * 16];
    std::memset(b, sample, sizeof b);
    avcenc_weight_block_plain().w[0](b, 4, 16, w, o, 16, 5);
    return int64_t{b[0]};
  };
  // Rounds halves up: (255 + 0 + 1) >> 1 = 128 and (1 + 2 + 1) >> 1 = 2.
  auto average = [](uint8_t a, uint8_t b) {
    uint8_t x[16], y[16], d[16];
    std::memset(x, a, 16);
    std::memset(y, b, 16);
    avcenc_pixel_plain().w[0].average(d, x, y, 4, 4, 4);
    return int64_t{d[0]};
  };
  // Row form with separate source and destination. The cases fix the order of offset and clip: 200
  // at weight 64 and offset -128 is 400 - 128 = 272, clipped to 255, whereas clipping 400 first
  // would give 127.
  auto weight_row = [](int sample, int w, int o) {
    uint8_t s[8], d[8];
    std::memset(s, sample, 8);
    avcenc_weight_row_plain(s, d, w, o, 16, 5, 8);
    return int64_t{d[0]};
  };
  // Left eight columns 0, right eight 255, in rows of 16. The 4x4 and 8x8 entries see only the
  // flat left part and give 0. Over 16x16 the mean is 127.5, and whether it is rounded up or down
  // the absolute deviations add up to 128 * 128 + 128 * 127 = 32640.
  auto halves_block = [] {
    std::vector<uint8_t> b(256);
    for (int i = 0; i < 256; ++i) b[static_cast<size_t>(i)] = (i & 15) < 8 ? 0 : 255;
    return b;
  };
  // Folds three checks into one number: -1 means the inverse did not restore 128, -2 means a
  // coefficient other than the first was nonzero, and otherwise the first coefficient itself is
  // returned.
  auto dct_dc = [] {
    uint8_t flat[64];
    std::memset(flat, 128, 64);
    int16_t c[64];
    avcenc_fdct8(flat, c, 8);
    // Absolute values are summed so that positive and negative coefficients cannot cancel.
    int64_t ac = 0;
    for (int i = 1; i < 64; ++i) ac += std::abs(c[i]);
    uint8_t back[64];
    avcenc_idct8(back, c, 8);
    for (uint8_t v : back)
      if (v != 128) return int64_t{-1};
    return ac == 0 ? int64_t{c[0]} : int64_t{-2};
  };
  // Largest SATD of a sub-block: signs + - + -, - + + +, + - - -, + - - - (by rows) times 255.
  auto satd_max = [&satd] {
    // With these signs the absolute transform coefficients add up to 18 + 32 + 18 + 38 = 106 over
    // the four rows, hence the expected 106 * 255 = 27030.
    static constexpr int kSigns[4][4] = {{1, -1, 1, -1}, {-1, 1, 1, 1}, {1, -1, -1, -1}, {1, -1, -1, -1}};
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i) {
      a[i] = kSigns[i / 4][i % 4] > 0 ? 255 : 0;
      b[i] = static_cast<uint8_t>(255 - a[i]);
    }
    // A difference of ±255 needs a = 255, b = 0 or the reverse.
    for (int i = 0; i < 16; ++i) b[i] = a[i] ? 0 : 255;
    return int64_t{satd.w[0].packed(a, b)};
  };
  // The reference differs from the source by 9 at row 12, column 13, which lies in the bottom
  // right 8x8 quarter. The four sums are packed as decimal digits, and a wrong total adds
  // 1000000000, so the result 9 means quarters 0 0 0 9 and a total of 9.
  auto quarters = [] {
    // The source is a packed 16x16 block, while the reference has a pitch of 40.
    std::vector<uint8_t> src(256, 40), ref(16 * 40, 40);
    ref[static_cast<size_t>(12 * 40 + 13)] = 49;
    uint16_t q[4];
    const int32_t total = avcenc_sub8_plain().whole(src.data(), ref.data(), 40, q);
    return int64_t{q[0]} * 1000000 + q[1] * 10000 + q[2] * 100 + q[3] + (total == 9 ? 0 : 1000000000);
  };
  const worked table[] = {
      // Block distortion.
      {"SAD 255 against 0", [&] { return int64_t{sad.w[2].packed(white.data(), black.data())}; }, 65280},
      {"SSD 255 against 0", [&] { return int64_t{ssd.w[2].packed(white.data(), black.data())}; }, 256 * 255 * 255},
      {"SATD 255 against 0", [&] { return int64_t{satd.w[2].packed(white.data(), black.data())}; }, 65280},
      {"SAD one sample -7", [&] { return one_diff(-7, 9, sad); }, 7},
      {"SSD one sample -7", [&] { return one_diff(-7, 9, ssd); }, 49},
      {"SATD one sample -7 at 9", [&] { return one_diff(-7, 9, satd); }, 25 * 7},
      {"SATD one sample 3 at 0", [&] { return one_diff(3, 0, satd); }, 75},
      {"SATD difference 1 everywhere",
       [&] {
         // A constant difference leaves only the DC coefficient, 16 samples times 1. The expected
         // 16 therefore also shows that the SATD sum is not scaled down.
         std::vector<uint8_t> a(16, 10), b(16, 11);
         return int64_t{satd.w[0].packed(a.data(), b.data())};
       },
       16},
      {"SATD largest sub-block", satd_max, 27030},
      {"averaged 10 and 11 against 11",
       [&] {
         // The prediction (10 + 11 + 1) >> 1 = 11 equals the source. A truncating average would
         // give 10 and a cost of 64.
         std::vector<uint8_t> a(64, 11), b1(64, 10), b2(64, 11);
         return int64_t{sad.w[1].averaged(a.data(), b1.data(), b2.data(), 8, 8, 8)};
       },
       0},
      {"SATD 8x4 is its two halves",
       [&] {
         // 64 bytes serve as four rows at a pitch of 16; the products wrap modulo 256 to give
         // uneven data.
         std::vector<uint8_t> a(64), b(64);
         for (int i = 0; i < 64; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37), b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 11);
         // SATD is a sum over 4x4 sub-blocks, so an 8x4 block minus its left and right halves must
         // leave exactly 0.
         return int64_t{satd.w[1].strided(a.data(), b.data(), 16, 16, 4)} -
                satd.w[0].strided(a.data(), b.data(), 16, 16, 4) - satd.w[0].strided(a.data() + 4, b.data() + 4, 16, 16, 4);
       },
       0},
      {"SSD entry 4 over 2n rows of 8 is the run's SSD",
       [&] {
         // Six rows of eight with a pitch of 8 are one run of 48 samples, so the strided result
         // must equal the plain sum built up in want.
         std::vector<uint8_t> a(48), b(48);
         int64_t want = 0;
         for (int i = 0; i < 48; ++i) {
           a[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 29), b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
           want += (a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) * (a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]);
         }
         return int64_t{ssd.w[1].strided(a.data(), b.data(), 8, 8, 6)} - want;
       },
       0},
      {"strided SAD of 0 rows", [&] { return int64_t{sad.w[1].strided(white.data(), black.data(), 8, 8, 0)}; }, 0},
      // Activity, sub-8 SAD, row kernels.
      {"activity of halves, 4x4", [&] { return int64_t{avcenc_activity_plain[0](halves_block().data())}; }, 0},
      {"activity of halves, 8x8", [&] { return int64_t{avcenc_activity_plain[1](halves_block().data())}; }, 0},
      {"activity of halves, 16x16", [&] { return int64_t{avcenc_activity_plain[2](halves_block().data())}; }, 32640},
      {"activity of rows 0 0 0 1",
       [&] {
         // Column 3 is 1 in four rows: 4 of 16 samples, a mean that goes to 0, and deviations
         // adding up to 4.
         std::vector<uint8_t> b(256, 0);
         for (int y = 0; y < 4; ++y) b[static_cast<size_t>(16 * y + 3)] = 1;
         return int64_t{avcenc_activity_plain[0](b.data())};
       },
       4},
      {"sub-8 quarters 0 0 0 9", quarters, 9},
      {"SAD against 0 is the sum", [&] { return int64_t{avcenc_sad_const_plain(white.data(), 0, 8)}; }, 8 * 255},
      {"weight row 32 copies", [&] { return weight_row(77, 32, 0); }, 77},
      {"weight row 64 -128 on 200", [&] { return weight_row(200, 64, -128); }, 255},
      {"weight row 64 -128 on 40", [&] { return weight_row(40, 64, -128); }, 0},
      // Pixel blocks.
      {"average of 255 and 0", [&] { return average(255, 0); }, 128},
      {"average of 1 and 2", [&] { return average(1, 2); }, 2},
      {"weight 0 offset 10", [&] { return weight(200, 0, 10); }, 10},
      {"weight 127 offset 127 on 255", [&] { return weight(255, 127, 127); }, 255},
      {"weight -128 offset 0 on 200", [&] { return weight(200, -128, 0); }, 0},
      // Interpolation.
      {"b of 10 20 30 40 50 60", [&] { return half_b({10, 20, 30, 40, 50, 60}); }, 35},
      {"b of 0 0 255 255 0 0", [&] { return half_b({0, 0, 255, 255, 0, 0}); }, 255},
      {"b of 255 255 0 0 255 255", [&] { return half_b({255, 255, 0, 0, 255, 255}); }, 0},
      {"chroma dx 4 of 10 and 21", [&] { return chroma_at(4, 0, {10, 21, 0, 0}); }, 16},
      {"chroma dx dy 4 of 10 20 30 41", [&] { return chroma_at(4, 4, {10, 20, 30, 41}); }, 25},
      {"chroma dx 7 of 0 and 255", [&] { return chroma_at(7, 0, {0, 255, 0, 0}); }, 223},
      {"chroma dx dy 0 copies", [&] { return chroma_at(0, 0, {99, 3, 4, 5}); }, 99},
      // The private transform pair.
      {"flat 128 transforms to 910 and back", dct_dc, 910},
  };
  // EXPECT rather than ASSERT, so one wrong row doesn't hide the results of the rows after it.
  for (const worked& w : table) EXPECT_EQ(w.value(), w.want) << w.what;
}

TEST(EncoderKernels, CentreSampleComesFromTheUnroundedSums) {
  // Top and bottom rows 0 0 255 255 0 0, the four middle rows 0: j = 20 (16 from the clipped
  // half samples).
  std::vector<uint8_t> plane(64 * 32, 0);
  // Rows 8 and 13 carry the outer taps of weight 1. The horizontal sum of such a row is 40 * 255 =
  // 10200, so the centre is (2 * 10200 + 512) >> 10 = 20. Clipping each row to 255 first would
  // give (510 + 16) >> 5 = 16.
  for (int row : {8, 13})
    for (int x : {10, 11}) plane[static_cast<size_t>(row * 64 + x)] = 255;
  // The centre between rows 10 and 11, columns 10 and 11: taps rows 8..13, columns 8..13.
  alignas(16) uint8_t out[16 * 16], scratch[256];
  // Entry 8 of the luma table is the position that is half in both directions.
  avcenc_mc_plain().luma[8](out, plane.data() + 10 * 64 + 10, scratch, 4, 64, 0, 0);
  EXPECT_EQ(out[0], 20);
  // The window's centre plane gives the same value at that position.
  alignas(16) uint8_t window[kHalfpelPitch * 12];
  // The window holds four planes side by side, at column offsets 0, 32, 64 and 96: the source,
  // then the horizontal, vertical and centre half samples.
  alignas(16) int16_t ws[384];
  avcenc_halfpel_plain(plane.data() + 10 * 64 + 10, window, ws, 4, 4, 64);
  // Window row 3, column 1 stands for the sample that the source pointer addresses, since the
  // window starts three rows above and one column to the left.
  EXPECT_EQ(window[3 * kHalfpelPitch + 96 + 1], 20);
}

// Pattern 0 is flat, 1 alternates by rows and 2 by columns.
TEST(EncoderKernels, HalfSampleWindowsOfFlatAndAlternatingSources) {
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<uint8_t> plane(64 * 40);
    for (int i = 0; i < static_cast<int>(plane.size()); ++i) {
      const int x = i % 64, y = i / 64;
      plane[static_cast<size_t>(i)] = pattern == 0 ? 77 : pattern == 1 ? ((y & 1) ? 255 : 0) : ((x & 1) ? 255 : 0);
    }
    // 22 rows are the 16 of the block plus three above and three below, the reach of the vertical
    // six-tap filter.
    alignas(16) uint8_t window[kHalfpelPitch * 22];
    alignas(16) int16_t ws[384];
    // The marker makes it possible to tell rows that were left alone from rows that were written.
    std::memset(window, 0xA5, sizeof window);
    // Starting at row 8, column 8 leaves room for the samples the filters read above and to the
    // left of the block.
    const uint8_t* src = plane.data() + 8 * 64 + 8;
    avcenc_halfpel_plain(src, window, ws, 16, 16, 64);
    for (int r = 0; r < 22; ++r)
      for (int c = 0; c <= 17; ++c) {
        const uint8_t* row = window + r * kHalfpelPitch;
        // Maps window coordinates to the source: row 0 is source row -3 and column 0 is source
        // column -1.
        const int sy = r - 3, sx = c - 1;
        EXPECT_EQ(row[c], src[sy * 64 + sx]);
        if (pattern == 0) {
          EXPECT_EQ(row[32 + c], 77);
          // Rows 2 to 18 stand for source rows -1 to 15, the 17 half rows that lie above, inside
          // and below a block of 16 rows.
          if (r >= 2 && r <= 18) {
            EXPECT_EQ(row[64 + c], 77);
            EXPECT_EQ(row[96 + c], 77);
          }
        } else if (pattern == 1 && r >= 2 && r <= 18) {
          // Alternating rows: every vertical half sample is 16 × 255 / 32 rounded, 128.
          EXPECT_EQ(row[64 + c], 128) << r << " " << c;
        } else if (pattern == 2) {
          // The 255 samples fall either on taps 1, 20, -5 or on -5, 20, 1. Both add up to 16, so
          // both phases give (16 * 255 + 16) >> 5 = 128.
          EXPECT_EQ(row[32 + c], 128);  // likewise across alternating columns
        }
        if (r < 2 || r > 18) {
          EXPECT_EQ(row[64 + c], 0xA5);  // rows the vertical and centre planes do not use
        }
      }
  }
}

// ---- Naive models -------------------------------------------------------------------------

TEST(EncoderKernels, CostsMatchTheirDefinitions) {
  std::mt19937 rng(5);
  std::vector<uint8_t> a(64 * 40), b1(64 * 40), b2(64 * 40);
  // This order fixes the meaning of m in the model: 0 absolute, 1 squared, 2 transformed
  // differences.
  const avcenc_cost_kernels* tables[3] = {&avcenc_sad_plain(), &avcenc_ssd_plain(), &avcenc_satd_plain()};
  for (int rep = 0; rep < 200; ++rep) {
    // Odd rounds use the full sample range, and even rounds stay within 120 to 135, where the
    // differences are small.
    for (auto* v : {&a, &b1, &b2})
      for (auto& x : *v) x = static_cast<uint8_t>(rep % 2 ? rng() : 120 + rng() % 16);
    for (int m = 0; m < 3; ++m)
      for (int wc = 0; wc < 3; ++wc) {
        // The row count is a multiple of four because SATD works in 4x4 sub-blocks: 4 or 8 rows
        // for width 4, and 4 to 16 for the wider blocks.
        const int w = 4 << wc, rows = 4 * (1 + static_cast<int>(rng() % (w == 4 ? 2 : 4)));
        // The two pitches are drawn separately, so a kernel that mixed them up would read other
        // samples than the model. With a pitch of at most 47 and 16 rows the reads stay inside the
        // 2560 bytes.
        const int sa = 16 + static_cast<int>(rng() % 32), sb = 16 + static_cast<int>(rng() % 32);
        // Computes the cost from its definition, for a single prediction or for the rounded
        // average of two that share the pitch sb.
        auto model = [&](bool avg) {
          int64_t sum = 0;
          std::vector<int> d(static_cast<size_t>(w * rows));
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
              const int bv = avg ? (b1[static_cast<size_t>(y * sb + x)] + b2[static_cast<size_t>(y * sb + x)] + 1) >> 1
                                 : b1[static_cast<size_t>(y * sb + x)];
              d[static_cast<size_t>(y * w + x)] = a[static_cast<size_t>(y * sa + x)] - bv;
            }
          if (m < 2) {
            for (int v : d) sum += m == 0 ? std::abs(v) : v * v;
            return sum;
          }
          // Rows of the 4x4 integer transform. The model takes C * D * C-transposed for each
          // sub-block and adds up the absolute coefficients, with no normalisation.
          static constexpr int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
          for (int by = 0; by < rows; by += 4)
            for (int bx = 0; bx < w; bx += 4)
              for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                  // One coefficient as a direct double sum over the sub-block, without the
                  // butterflies a fast version would use.
                  int64_t y = 0;
                  for (int k = 0; k < 4; ++k)
                    for (int l = 0; l < 4; ++l) y += C[i][k] * d[static_cast<size_t>((by + k) * w + bx + l)] * C[j][l];
                  sum += std::abs(y);
                }
          return sum;
        };
        EXPECT_EQ(tables[m]->w[wc].strided(a.data(), b1.data(), sa, sb, rows), model(false));
        EXPECT_EQ(tables[m]->w[wc].averaged(a.data(), b1.data(), b2.data(), sa, sb, rows), model(true));
      }
  }
}

// Intra prediction of every mode against the standard's equations.
int naive_dir(int n, int mode, int x, int y, const int* t, const int* l) {
  // t and l point just past the corner, so t[-1] and l[-1] are both the corner sample. For n = 4
  // or 8 the modes reach up to t[2n - 1] and l[n - 1].
  auto f3 = [](int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; };
  auto a2 = [](int a, int b) { return (a + b + 1) >> 1; };
  switch (mode) {
    case 0: return t[x];
    case 1: return l[y];
    case 2: {
      int s = 0;
      for (int i = 0; i < n; ++i) s += t[i] + l[i];
      // The sum covers 2n samples, so adding n before the division rounds to nearest.
      return (s + n) / (2 * n);
    }
    // The bottom right sample would need t[2n], which lies beyond the row above, so the last
    // sample is used again, giving it a weight of 3.
    case 3: return x == n - 1 && y == n - 1 ? (t[2 * n - 2] + 3 * t[2 * n - 1] + 2) >> 2 : f3(t[x + y], t[x + y + 1], t[x + y + 2]);
    case 4: return x > y ? f3(t[x - y - 2], t[x - y - 1], t[x - y]) : x < y ? f3(l[y - x - 2], l[y - x - 1], l[y - x]) : f3(t[0], t[-1], l[0]);
    case 5: {
      // z tells which edge the direction meets. Even values from 0 up average two top samples, odd
      // positive ones filter three, -1 is the corner, and lower values run down the left edge. At
      // x = 0, y = 2 the result is f3(l[1], l[0], l[-1]).
      const int z = 2 * x - y;
      if (z >= 0 && !(z & 1)) return a2(t[x - (y >> 1) - 1], t[x - (y >> 1)]);
      if (z > 0) return f3(t[x - (y >> 1) - 2], t[x - (y >> 1) - 1], t[x - (y >> 1)]);
      if (z == -1) return f3(l[0], l[-1], t[0]);
      return f3(l[y - 2 * x - 1], l[y - 2 * x - 2], l[y - 2 * x - 3]);
    }
    case 6: {
      // Mode 5 mirrored: x and y change places, and so do the top and left arrays.
      const int z = 2 * y - x;
      if (z >= 0 && !(z & 1)) return a2(l[y - (x >> 1) - 1], l[y - (x >> 1)]);
      if (z > 0) return f3(l[y - (x >> 1) - 2], l[y - (x >> 1) - 1], l[y - (x >> 1)]);
      if (z == -1) return f3(l[0], l[-1], t[0]);
      return f3(t[x - 2 * y - 1], t[x - 2 * y - 2], t[x - 2 * y - 3]);
    }
    // Even rows average two samples and odd rows filter three; each pair of rows moves one sample
    // further to the right.
    case 7: return (y & 1) ? f3(t[x + (y >> 1)], t[x + (y >> 1) + 1], t[x + (y >> 1) + 2]) : a2(t[x + (y >> 1)], t[x + (y >> 1) + 1]);
    default: {
      // Predicts from the left edge alone, which ends at l[n - 1]. For n = 4, z = 5 would need
      // l[4], so the last sample counts three times, and beyond that the prediction is constant.
      const int z = x + 2 * y;
      if (z > 2 * n - 3) return l[n - 1];
      if (z == 2 * n - 3) return (l[n - 2] + 3 * l[n - 1] + 2) >> 2;
      if (z & 1) return f3(l[y + (x >> 1)], l[y + (x >> 1) + 1], l[y + (x >> 1) + 2]);
      return a2(l[y + (x >> 1)], l[y + (x >> 1) + 1]);
    }
  }
}

TEST(EncoderKernels, IntraPredictionOfEveryMode) {
  std::mt19937 rng(9);
  const avcenc_intra_kernels& k = avcenc_intra_plain();
  for (int rep = 0; rep < 60; ++rep) {
    // Two entries in front of each array leave room for the corner at index -1 once the pointers
    // are moved up.
    uint8_t tb[40], lb[24];
    // Every third round uses only 0 and 255, the extremes that strain rounding and clipping.
    for (auto& v : tb) v = static_cast<uint8_t>(rep % 3 == 0 ? (rng() & 1) * 255 : rng());
    for (auto& v : lb) v = static_cast<uint8_t>(rep % 3 == 0 ? (rng() & 1) * 255 : rng());
    // Opposed ramps give large gradients of opposite sign, which drive the plane mode into its
    // clip.
    if (rep % 4 == 1) {  // steep: top rising, left falling
      for (int i = 0; i < 40; ++i) tb[i] = static_cast<uint8_t>(std::min(255, 16 * i));
      for (int i = 0; i < 24; ++i) lb[i] = static_cast<uint8_t>(std::max(0, 255 - 16 * i));
    }
    // The corner exists in both arrays and must be equal in them, because a mode may read it
    // through either one.
    lb[1] = tb[1];  // the corner
    const uint8_t* t = tb + 2;
    const uint8_t* l = lb + 2;
    int ti[40], li[24];
    // The model indexes int copies; ti + 2 and li + 2 line up with t and l.
    for (int i = 0; i < 38; ++i) ti[i] = tb[i];
    for (int i = 0; i < 22; ++i) li[i] = lb[i];
    alignas(16) uint8_t out[256];
    for (int n : {4, 8})
      for (int mode = 0; mode < 9; ++mode) {
        (n == 4 ? k.intra4x4 : k.intra8x8)[mode](out, t, l);
        // The output is packed with a pitch of n, so a 4x4 block occupies the first 16 bytes.
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x)
            ASSERT_EQ(out[n * y + x], naive_dir(n, mode, x, y, ti + 2, li + 2)) << n << " mode " << mode;
      }
    // 16x16 and chroma: vertical, horizontal, DC, plane.
    for (int n : {16, 8}) {
      // The two tables order their modes differently: vertical is entry 0 for 16x16 but entry 2
      // for chroma, where entry 0 is DC. Horizontal and plane have the same index in both.
      const avcenc_intra_fn* row = n == 16 ? k.intra16 : k.chroma;
      const int vert = n == 16 ? 0 : 2, horiz = 1, plane = 3;
      row[vert](out, t, l);
      for (int i = 0; i < n * n; ++i) ASSERT_EQ(out[i], t[i % n]);
      row[horiz](out, t, l);
      for (int i = 0; i < n * n; ++i) ASSERT_EQ(out[i], l[i / n]);
      row[plane](out, t, l);
      // The slope factor is 5 for the 16x16 block and 34 for the 8x8 chroma block; the rounding
      // and the shift are shared.
      const int half = n / 2, f = n == 16 ? 5 : 34;
      int h = 0, v = 0;
      for (int i = 0; i < half; ++i) {
        // Samples are paired around the middle with growing weight. In the last step for n = 16, i
        // = 7 and the term is 8 * (t[15] - t[-1]), so the corner takes part.
        h += (i + 1) * (ti[2 + half + i] - ti[2 + half - 2 - i]);
        v += (i + 1) * (li[2 + half + i] - li[2 + half - 2 - i]);
      }
      // a comes from the far ends of both edges. The plane is centred on sample half - 1 in each
      // direction, where b and c contribute nothing.
      const int b = (f * h + 32) >> 6, c = (f * v + 32) >> 6, a = 16 * (l[n - 1] + t[n - 1]);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          ASSERT_EQ(out[n * y + x], clip255((a + b * (x - half + 1) + c * (y - half + 1) + 16) >> 5)) << "plane " << n;
    }
    // DC of 16x16 over both arrays, and one array passed twice.
    k.intra16[2](out, t, l);
    int s = 0;
    for (int i = 0; i < 16; ++i) s += t[i] + l[i];
    EXPECT_EQ(out[77], (s + 16) >> 5);
    // Passing the top array for both edges gives (2s + 16) >> 5, which equals (s + 8) >> 4, the
    // mean of that edge alone.
    k.intra16[2](out, t, t);
    s = 0;
    for (int i = 0; i < 16; ++i) s += t[i];
    EXPECT_EQ(out[200], (s + 8) >> 4);
    // Chroma DC fills the four quarters.
    const uint8_t upper[2] = {1, 2}, lower[2] = {3, 4};
    // upper holds the two values for the top quarters and lower those for the bottom ones. The
    // check takes one corner sample from each 4x4 quarter.
    k.chroma[0](out, upper, lower);
    EXPECT_EQ(out[0] + out[7] + out[63] + out[56], 1 + 2 + 4 + 3);
  }
}

TEST(EncoderKernels, ReferenceFilterFollowsItsMasks) {
  // Index 0 is the corner, followed by 16 samples above or 8 on the left.
  uint8_t tb[17], lb[9];
  for (int i = 0; i < 17; ++i) tb[i] = static_cast<uint8_t>(10 * i);
  for (int i = 0; i < 9; ++i) lb[i] = static_cast<uint8_t>(200 - 20 * i);
  lb[0] = tb[0] = 90;
  uint8_t t[17], l[9];
  // The filter works in place, so each run starts from fresh copies. The masks are -1 for an
  // available edge and 0 for a missing one.
  auto run = [&](int corner, int top, int left) {
    std::memcpy(t, tb, sizeof t);
    std::memcpy(l, lb, sizeof l);
    avcenc_intra_plain().ref_filter(t + 1, l + 1, corner, top, left);
  };
  run(-1, 0, 0);  // the corner alone: nothing changes
  EXPECT_EQ(0, std::memcmp(t, tb, sizeof t));
  EXPECT_EQ(0, std::memcmp(l, lb, sizeof l));
  run(0, -1, -1);  // no corner: the (3x + inner + 2) >> 2 forms, the corner keeps its value
  // With no corner the first sample takes its place: (3 * 10 + 20 + 2) >> 2 = 13.
  EXPECT_EQ(t[1], (3 * tb[1] + tb[2] + 2) >> 2);
  EXPECT_EQ(l[1], (3 * lb[1] + lb[2] + 2) >> 2);
  EXPECT_EQ(t[0], 90);
  // The last top sample has no right neighbour and is repeated: (150 + 480 + 2) >> 2 = 158.
  EXPECT_EQ(t[16], (tb[15] + 3 * tb[16] + 2) >> 2);
  run(-1, -1, -1);
  // With both edges present the corner is filtered across them: (10 + 180 + 180 + 2) >> 2 = 93.
  EXPECT_EQ(t[0], (tb[1] + 2 * 90 + lb[1] + 2) >> 2);
  EXPECT_EQ(l[0], t[0]);
  EXPECT_EQ(t[5], (tb[4] + 2 * tb[5] + tb[6] + 2) >> 2);
  run(-1, -1, 0);
  // The missing left neighbour is replaced by the corner itself: (270 + 10 + 2) >> 2 = 70. The
  // comparison of the left array starts after its corner entry.
  EXPECT_EQ(t[0], (3 * 90 + tb[1] + 2) >> 2);
  EXPECT_EQ(0, std::memcmp(l + 1, lb + 1, 8));
}

TEST(EncoderKernels, InterpolationOfEveryPositionAndFraction) {
  std::mt19937 rng(21);
  const int stride = 48;
  std::vector<uint8_t> plane(static_cast<size_t>(stride * 40));
  for (int rep = 0; rep < 8; ++rep) {
    for (auto& v : plane) v = static_cast<uint8_t>(rep % 2 ? (rng() & 1) * 255 : rng());
    // Twelve rows and columns of margin keep the filter taps inside the plane.
    const uint8_t* src = plane.data() + 12 * stride + 12;
    auto R = [&](int u, int v) { return static_cast<int>(src[v * stride + u]); };
    // Left unrounded and unclipped, because j needs the raw sums; b rounds the same value for its
    // own use.
    auto th = [&](int u, int v) { return tap6(R(u - 2, v), R(u - 1, v), R(u, v), R(u + 1, v), R(u + 2, v), R(u + 3, v)); };
    auto b = [&](int u, int v) { return clip255((th(u, v) + 16) >> 5); };
    auto h = [&](int u, int v) {
      return clip255((tap6(R(u, v - 2), R(u, v - 1), R(u, v), R(u, v + 1), R(u, v + 2), R(u, v + 3)) + 16) >> 5);
    };
    // Filters the raw horizontal sums vertically and rounds once. The two passes scale by 32 * 32
    // = 1024, hence the shift by 10.
    auto j = [&](int u, int v) {
      return clip255((tap6(th(u, v - 2), th(u, v - 1), th(u, v), th(u, v + 1), th(u, v + 2), th(u, v + 3)) + 512) >> 10);
    };
    auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
    for (int fy = 0; fy < 4; ++fy)
      for (int fx = 0; fx < 4; ++fx) {
        // Folds sixteen fractions onto nine entries: a fraction of 3 becomes 1 plus a step of one
        // sample. So fx = 3, fy = 1 gives cs = 1, rs = 0 and entry 4, the average of b in this row
        // and h one column to the right.
        const int cs = fx == 3, rs = fy == 3, cls = 3 * (fy - 2 * rs) + (fx - 2 * cs);
        alignas(16) uint8_t out[16 * 16], scratch[256];
        std::memset(out, 0x5A, sizeof out);
        const int height = 16;
        avcenc_mc_plain().luma[cls](out, src, scratch, height, stride, cs, rs);
        for (int r = 0; r < height; ++r) {
          for (int i = 0; i < 8; ++i) {
            int want;
            // The entry is 3 * row class + column class, with classes 0 whole, 1 quarter and 2
            // half. Quarter positions average their two nearest whole or half samples, already
            // rounded and clipped.
            switch (cls) {
              case 0: want = R(i, r); break;
              case 1: want = avg(b(i, r), R(i + cs, r)); break;
              case 2: want = b(i, r); break;
              case 3: want = avg(h(i, r), R(i, r + rs)); break;
              case 4: want = avg(b(i, r + rs), h(i + cs, r)); break;
              case 5: want = avg(j(i, r), b(i, r + rs)); break;
              case 6: want = h(i, r); break;
              case 7: want = avg(j(i, r), h(i + cs, r)); break;
              default: want = j(i, r); break;
            }
            ASSERT_EQ(out[16 * r + i], want) << "fx " << fx << " fy " << fy;
          }
          for (int i = 8; i < 16; ++i) ASSERT_EQ(out[16 * r + i], 0x5A);  // the other half of the row
        }
      }
    for (int e = 0; e < 3; ++e)
      for (int dx = 0; dx < 8; ++dx)
        for (int dy = 0; dy < 8; ++dy) {
          uint8_t out[64];
          std::memset(out, 0x5A, sizeof out);
          avcenc_mc_plain().chroma[e](out, src, 8, stride, dx, dy);
          // The three chroma entries write 2, 4 and 8 columns at a pitch of 8; columns beyond the
          // width must still hold the marker.
          const int w = 2 << e;
          for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 8; ++i) {
              // The four weights add up to 64, so at dx = dy = 0 the sample comes back unchanged.
              const int want = i < w ? ((8 - dx) * (8 - dy) * R(i, r) + dx * (8 - dy) * R(i + 1, r) +
                                        (8 - dx) * dy * R(i, r + 1) + dx * dy * R(i + 1, r + 1) + 32) >> 6
                                     : 0x5A;
              ASSERT_EQ(out[8 * r + i], want) << "width " << w << " dx " << dx << " dy " << dy;
            }
        }
    // The window against the same model: full, b, h and j planes.
    alignas(16) uint8_t window[kHalfpelPitch * 22];
    alignas(16) int16_t ws[384];
    // A width of 18 yields 20 window columns, from one to the left of the block to one past its
    // right edge.
    avcenc_halfpel_plain(src, window, ws, 18, 16, stride);
    for (int r = 0; r < 22; ++r)
      for (int c = 0; c <= 19; ++c) {
        const uint8_t* row = window + r * kHalfpelPitch;
        ASSERT_EQ(row[c], R(c - 1, r - 3));
        ASSERT_EQ(row[32 + c], b(c - 1, r - 3));
        if (r >= 2 && r <= 18) {
          ASSERT_EQ(row[64 + c], h(c - 1, r - 3));
          ASSERT_EQ(row[96 + c], j(c - 1, r - 3));
        }
      }
  }
}

TEST(EncoderKernels, PrivateTransformRoundTripAndPrefilter) {
  std::mt19937 rng(4);
  for (int rep = 0; rep < 200; ++rep) {
    uint8_t block[64], back[64];
    for (auto& v : block) v = static_cast<uint8_t>(rep % 2 ? rng() : 100 + rng() % 20);
    int16_t c[64];
    avcenc_fdct8(block, c, 8);
    avcenc_idct8(back, c, 8);
    // The round trip is allowed an error of one per sample, for noise over the full range as well
    // as for a narrow one.
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(back[i] - block[i]), 1) << rep << " " << i;
  }
  // The prefilter keeps a flat block and smooths a noisy one towards its mean.
  uint8_t flat[64];
  std::memset(flat, 128, sizeof flat);
  avcenc_dct_denoise8(flat, 8, 50);
  for (uint8_t v : flat) EXPECT_EQ(v, 128);
  // The 8x8 block sits in the left half of rows 16 wide, so the right half can show whether the
  // filter stays within its columns.
  uint8_t noisy[8 * 16];
  int64_t before = 0, after = 0;
  // Noise between 124 and 132 around a centre of 128.
  for (int i = 0; i < 128; ++i) noisy[i] = static_cast<uint8_t>(128 + static_cast<int>(rng() % 9) - 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) before += std::abs(noisy[16 * y + x] - 128);
  avcenc_dct_denoise8(noisy, 16, 1000);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) after += std::abs(noisy[16 * y + x] - 128);
  // Compares the summed distance from 128 before and after, over the 64 samples of the block only.
  EXPECT_LT(after, before);
  for (int i = 8; i < 16; ++i) EXPECT_GE(noisy[i], 124);  // the columns right of the block stay as they were
}

TEST(EncoderKernels, CopiesMoveExactlyTheirBytes) {
  std::vector<uint8_t> src(300), dst(300, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  // A length of zero must leave the destination untouched.
  avcenc_block_copy_plain(dst.data(), src.data(), 0);
  EXPECT_EQ(dst[0], 0xEE);
  // Different pitches, 16 for the destination and 37 for the source, show that each pointer
  // advances by its own. The marker at column 8 shows that a row ends after eight bytes.
  avcenc_copy_rows(8, 4, dst.data(), src.data(), 16, 37);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(0, std::memcmp(dst.data() + 16 * y, src.data() + 37 * y, 8));
    EXPECT_EQ(dst[static_cast<size_t>(16 * y + 8)], 0xEE);
  }
  std::vector<uint8_t> packed(256);
  // The packed copy of width entry 2 moves a whole 16x16 block as 256 consecutive bytes.
  avcenc_pixel_plain().w[2].packed(packed.data(), src.data());
  EXPECT_EQ(0, std::memcmp(packed.data(), src.data(), 256));
}

}  // namespace
