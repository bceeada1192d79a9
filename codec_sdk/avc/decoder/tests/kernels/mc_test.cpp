// Luma and chroma interpolation and weighted prediction against models written from the
// standard's equations, for both kernel sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "avcdec_internal.h"
#include "avcdec_kernels.h"
#include "test_util.h"

namespace {

using namespace zandu::avcdec;
using avcdec_test::plane;
using avcdec_test::rng;

// Takes 64 bits so that the two-pass sums of j1 reach the clamp without being narrowed first.
int clip(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 255)); }

// ---- Luma model ---------------------------------------------------------------------------
struct luma_model {
  // Held by reference: the model reads the plane's current samples and must not outlive it.
  const plane& p;
  int G(int x, int y) const { return p.get(x, y); }
  // Unrounded 6-tap sum over columns x - 2 to x + 3. The taps add up to 32, hence the + 16 and >>
  // 5 in b: a flat 77 gives 2464, and 2480 >> 5 is 77 again.
  int b1(int x, int y) const {
    return G(x - 2, y) - 5 * G(x - 1, y) + 20 * G(x, y) + 20 * G(x + 1, y) - 5 * G(x + 2, y) + G(x + 3, y);
  }
  int h1(int x, int y) const {
    return G(x, y - 2) - 5 * G(x, y - 1) + 20 * G(x, y) + 20 * G(x, y + 1) - 5 * G(x, y + 2) + G(x, y + 3);
  }
  // Runs the vertical taps over unrounded b1 sums, not over clipped b values, so rounding happens
  // once, in j. The combined gain is 32 * 32 = 1024, hence + 512 and >> 10. It reads rows y - 2 to
  // y + 3, so a source plane needs at least three samples of margin past the block.
  int64_t j1(int x, int y) const {
    return int64_t{b1(x, y - 2)} - 5 * b1(x, y - 1) + 20 * b1(x, y) + 20 * b1(x, y + 1) - 5 * b1(x, y + 2) +
           b1(x, y + 3);
  }
  int b(int x, int y) const { return clip((b1(x, y) + 16) >> 5); }
  int h(int x, int y) const { return clip((h1(x, y) + 16) >> 5); }
  int j(int x, int y) const { return clip((j1(x, y) + 512) >> 10); }
  // Halves round up: 10 and 11 give 11.
  static int avg(int u, int v) { return (u + v + 1) >> 1; }
  // pos is 4 * (vertical quarter) + (horizontal quarter). For example, 7 is three quarters right
  // and one quarter down, so it averages b with the vertical half sample of the next column, h(x +
  // 1, y). Position 15 takes the default branch.
  int sample(int pos, int x, int y) const {
    switch (pos) {
      case 0: return G(x, y);
      case 1: return avg(G(x, y), b(x, y));
      case 2: return b(x, y);
      case 3: return avg(b(x, y), G(x + 1, y));
      case 4: return avg(G(x, y), h(x, y));
      case 5: return avg(b(x, y), h(x, y));
      case 6: return avg(b(x, y), j(x, y));
      case 7: return avg(b(x, y), h(x + 1, y));
      case 8: return h(x, y);
      case 9: return avg(h(x, y), j(x, y));
      case 10: return j(x, y);
      case 11: return avg(j(x, y), h(x + 1, y));
      case 12: return avg(h(x, y), G(x, y + 1));
      case 13: return avg(h(x, y), b(x, y + 1));
      case 14: return avg(j(x, y), b(x, y + 1));
      default: return avg(h(x + 1, y), b(x, y + 1));
    }
  }
};

// Fills the source: random, extremes, or the 6-tap extreme rows.
void fill_source(plane& p, rng& r, int kind) {
  // 255 stands under the positive taps (1, 20, 20, 1) and 0 under the two -5 taps, giving the
  // largest sum, 42 * 255 = 10710. The complement gives the smallest, -10 * 255 = -2550.
  static constexpr uint8_t kRow[6] = {255, 0, 255, 255, 0, 255};
  // Marks the rows that fall under the vertical -5 taps. They hold the complement, so their
  // negative sums add to the two-pass result instead of reducing it.
  static constexpr bool kSecond[6] = {false, true, false, false, true, false};
  // Random phases move the pattern against the block, so the extreme sums fall on different
  // samples from case to case.
  const int ph = r.range(0, 5), pv = r.range(0, 5);
  // The row bound is recovered from the buffer size, and the margins are filled too because the
  // filters read beyond the block.
  for (int y = -p.pad; y < static_cast<int>(p.data.size()) / p.stride - p.pad; ++y)
    for (int x = -p.pad; x < p.stride - p.pad; ++x) {
      uint8_t v = r.byte();
      if (kind == 1) v = (v & 1) ? 255 : 0;
      // Adding 60, a multiple of 6, keeps the remainder non-negative in the margins without
      // changing the phase.
      if (kind == 2) v = kSecond[(y + 60 + pv) % 6] ? 255 - kRow[(x + 60 + ph) % 6] : kRow[(x + 60 + ph) % 6];
      *p.at(x, y) = v;
    }
}

TEST(LumaInterpolation, EveryKernelEqualsTheModel) {
  rng r(11);
  const avcdec_kernel_set* sets[] = {&avcdec_plain_set(), &avcdec_isse_set()};
  for (const avcdec_kernel_set* set : sets) {
    for (int g = 0; g < 3; ++g) {
      // Widths 16, 8 and 4. The kernel tables keep 16 positions per width, which is why the call
      // indexes 16 * g + pos.
      const int w = 16 >> g;
      for (int h : {4, 8, 16}) {
        for (int pos = 0; pos < 16; ++pos) {
          for (int it = 0; it < 3; ++it) {
            plane src(w, h, 8), dst(w, h, 4);
            fill_source(src, r, it);
            const luma_model m{src};
            for (int avg = 0; avg < 2; ++avg) {
              // Refilled before each call: the averaging form reads these samples, and the copy
              // taken next is the reference for both the blend and the margin.
              dst.fill(r);
              const plane before = dst;
              (avg ? set->luma_avg : set->luma_put)[16 * g + pos](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, h);
              // The loop takes in the 4-sample margin, where the old value is expected, so a write
              // outside the block fails as well.
              for (int y = -4; y < h + 4; ++y)
                for (int x = -4; x < w + 4; ++x) {
                  int want = before.get(x, y);
                  if (x >= 0 && y >= 0 && x < w && y < h) {
                    want = m.sample(pos, x, y);
                    if (avg) want = (before.get(x, y) + want + 1) >> 1;
                  }
                  ASSERT_EQ(dst.get(x, y), want) << "w " << w << " h " << h << " pos " << pos << " avg " << avg
                                                 << " at " << x << "," << y;
                }
            }
          }
        }
      }
    }
  }
}

TEST(LumaInterpolation, ExtremePatterns) {
  struct row_case {
    uint8_t row[6];
    // b1 is the raw filter sum at column 0, b the sample after rounding and clipping: 10200
    // becomes 319 and then 255.
    int b1, b;
  };
  const row_case rows[] = {
      {{0, 0, 255, 255, 0, 0}, 10200, 255},
      {{255, 255, 0, 0, 255, 255}, -2040, 0},
      {{255, 0, 255, 255, 0, 255}, 10710, 255},
      {{0, 255, 0, 0, 255, 0}, -2550, 0},
  };
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    for (const row_case& c : rows) {
      plane src(4, 4, 8), dst(4, 4, 0);
      // Only columns -2 to 3 are set, just what the filter reads for x = 0, so only sample (0, 0)
      // is compared. The rows are identical.
      for (int y = -8; y < 12; ++y)
        for (int x = -2; x < 4; ++x) *src.at(x, y) = c.row[x + 2];
      EXPECT_EQ(luma_model{src}.b1(0, 0), c.b1);
      // 32 selects the 4-wide group and 2 the horizontal half position; 32 + 10 below is the
      // centre position j.
      set->luma_put[32 + 2](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, 4);
      EXPECT_EQ(dst.get(0, 0), c.b);
    }
    // Rows y-2, y, y+1, y+3 hold the first 6-tap pattern, rows y-1, y+2 the second: j1 = 475320;
    // the reverse arrangement gives -214200.
    for (int reverse = 0; reverse < 2; ++reverse) {
      static constexpr uint8_t kP[6] = {255, 0, 255, 255, 0, 255};
      static constexpr bool kSecond[6] = {false, true, false, false, true, false};
      plane src(4, 4, 8), dst(4, 4, 0);
      for (int y = -2; y < 4; ++y)
        for (int x = -2; x < 4; ++x) {
          // The inequality acts as an exclusive or: reverse swaps which rows get the complement.
          const bool second = kSecond[y + 2] != (reverse != 0);
          *src.at(x, y) = second ? 255 - kP[x + 2] : kP[x + 2];
        }
      // 42 * 10710 + 10 * 2550 = 475320, and reversed 42 * -2550 - 10 * 10710 = -214200. Neither
      // fits in 16 bits, so a kernel that keeps the full-precision sum there would go wrong.
      EXPECT_EQ(luma_model{src}.j1(0, 0), reverse ? -214200 : 475320);
      set->luma_put[32 + 10](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, 1);
      EXPECT_EQ(dst.get(0, 0), reverse ? 0 : 255);
    }
  }
}

TEST(LumaInterpolation, UniformAreaAndAverageOfItself) {
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    for (int pos = 0; pos < 16; ++pos) {
      plane src(16, 16, 8), dst(16, 16, 0);
      std::fill(src.data.begin(), src.data.end(), uint8_t{77});
      set->luma_put[pos](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, 16);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(dst.get(x, y), 77) << pos;
      rng r(pos);
      src.fill(r);
      set->luma_put[pos](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, 16);
      const plane put = dst;
      // dst still holds the put result, and (p + p + 1) >> 1 is p, so averaging must change
      // nothing.
      set->luma_avg[pos](dst.at(0, 0), src.at(0, 0), dst.stride, src.stride, 16);
      ASSERT_EQ(put.data, dst.data) << "average of the put result, position " << pos;
    }
  }
}

// ---- Chroma model -------------------------------------------------------------------------
TEST(ChromaInterpolation, EveryKernelEqualsTheModel) {
  rng r(12);
  for (const avcdec_kernel_set* set : {&avcdec_plain_set(), &avcdec_isse_set()}) {
    for (int e = 0; e < 3; ++e) {
      const int w = 8 >> e;
      for (int h : {2, 4, 8}) {
        // d packs both eighth-sample offsets: 10 is dx 2, dy 1.
        for (int d = 0; d < 64; ++d) {
          const int dx = d & 7, dy = d >> 3;
          plane cb(w, h, 4), cr(w, h, 4), ocb(w, h, 4), ocr(w, h, 4);
          cb.fill(r);
          cr.fill(r);
          for (int avg = 0; avg < 2; ++avg) {
            ocb.fill(r);
            ocr.fill(r);
            const plane bcb = ocb, bcr = ocr;
            (avg ? set->chroma_avg : set->chroma_put)[e](ocb.at(0, 0), ocr.at(0, 0), cb.at(0, 0), cr.at(0, 0),
                                                        ocb.stride, cb.stride, h, dx, dy);
            // One kernel call writes both chroma planes, so each is checked against its own source
            // and its own earlier content.
            for (int c = 0; c < 2; ++c) {
              const plane& src = c ? cr : cb;
              const plane& out = c ? ocr : ocb;
              const plane& before = c ? bcr : bcb;
              for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x) {
                  int want = before.get(x, y);
                  if (x >= 0 && y >= 0 && x < w && y < h) {
                    // The four weights add up to 64, hence + 32 and >> 6: dx 3, dy 2 gives 30 + 18
                    // + 10 + 6. The right and lower neighbours come from the margin at the block's
                    // edge.
                    want = ((8 - dx) * (8 - dy) * src.get(x, y) + dx * (8 - dy) * src.get(x + 1, y) +
                            (8 - dx) * dy * src.get(x, y + 1) + dx * dy * src.get(x + 1, y + 1) + 32) >> 6;
                    if (avg) want = (before.get(x, y) + want + 1) >> 1;
                  }
                  ASSERT_EQ(out.get(x, y), want) << "w " << w << " h " << h << " dx " << dx << " dy " << dy;
                }
            }
          }
        }
      }
    }
  }
}

// ---- Weighted prediction model ------------------------------------------------------------
int model_one(int x, int lwd, int w, int o) {
  // logWD 0 needs its own branch because the rounding term would shift by -1. The offset is added
  // after the shift, before the only clip.
  return lwd >= 1 ? clip(((x * w + (1 << (lwd - 1))) >> lwd) + o) : clip(x * w + o);
}
int model_two(int x0, int x1, int lwd, int w0, int w1, int o0, int o1) {
  // The shift is one more than logWD because two weighted samples are summed. With 10, 21, logWD 5
  // and weights 32, (992 + 32) >> 6 is 16.
  return clip(((x0 * w0 + x1 * w1 + (1 << lwd)) >> (lwd + 1)) + ((o0 + o1 + 1) >> 1));
}

TEST(WeightedPrediction, EveryTierEqualsTheModelWithinTheStandardsLimits) {
  rng r(13);
  struct tier {
    const char* name;
    // Plain pointers to the first entry let the separate tables and the kernel set's members be
    // indexed alike.
    const weighted_fn* one;
    const bipred_fn* two;
  };
  const tier tiers[] = {{"plain", detail::weighted_plain.data(), detail::bipred_plain.data()},
                        {"isse c", detail::weighted_isse_c.data(), detail::bipred_isse_c.data()},
                        {"isse", avcdec_isse_set().weighted, avcdec_isse_set().bipred}};
  for (const tier& t : tiers) {
    for (int e = 0; e < 10; ++e) {
      const int bw = detail::kWeightedWidth[e], bh = detail::kWeightedHeight[e];
      for (int it = 0; it < 300; ++it) {
        const int lwd = it % 8;
        const bool implicit = it % 5 == 0;
        int w0 = r.range(-128, 127), w1 = r.range(-128, 127), o0 = r.range(-128, 127), o1 = r.range(-128, 127);
        if (implicit) {
          // Implicit weights add up to 64. The fixed choices hit both ends, 128 with -64 and -64
          // with 128; offsets are 0 and logWD is 5.
          w1 = it % 3 == 0 ? 128 : (it % 3 == 1 ? -64 : r.range(-64, 128));
          w0 = 64 - w1;
          o0 = o1 = 0;
        }
        const int l = implicit ? 5 : lwd;
        // w1 is at most 127, so w0 is at least 1 here and the reduced w1 stays within 0 to 126:
        // 100 and 60 become 100 and 27.
        if (!implicit && l == 7 && w0 + w1 > 127) w1 = 127 - w0;  // the standard's limit at logWD 7
        plane a(bw, bh, 2), b(bw, bh, 2);
        a.fill(r);
        b.fill(r);
        const plane before = a;
        if (it & 1) {
          // The result replaces a, so the model reads the first source from the copy. The kernel
          // receives the raw offset sum, while the model halves it with rounding.
          t.two[e](a.at(0, 0), b.at(0, 0), a.stride, b.stride, l, w0, w1, o0 + o1);
        } else {
          t.one[e](a.at(0, 0), a.stride, l, w0, o0);
        }
        for (int y = -2; y < bh + 2; ++y)
          for (int x = -2; x < bw + 2; ++x) {
            int want = before.get(x, y);
            if (x >= 0 && y >= 0 && x < bw && y < bh)
              want = (it & 1) ? model_two(before.get(x, y), b.get(x, y), l, w0, w1, o0, o1)
                              : model_one(before.get(x, y), l, w0, o0);
            ASSERT_EQ(a.get(x, y), want) << t.name << " entry " << e << " logWD " << l << " w0 " << w0 << " w1 " << w1
                                         << " o0 " << o0 << " o1 " << o1;
          }
      }
    }
  }
}

TEST(WeightedPrediction, RulesTable) {
  struct one_case {
    int x, lwd, w, o, want;
  };
  // The fifth row checks the lower clamp after the offset: 100 * 2 - 250 = -50, stored as 0.
  const one_case ones[] = {
      {100, 0, 1, 0, 100},      {100, 3, 8, 0, 100},     {255, 7, -128, -128, 0},
      {255, 0, 127, 127, 255},  {100, 0, 2, -250, 0},    {255, 7, 127, 127, 255},
  };
  for (const weighted_fn* table : {detail::weighted_plain.data(), avcdec_isse_set().weighted}) {
    for (const one_case& c : ones) {
      uint8_t v[4];
      std::fill(v, v + 4, static_cast<uint8_t>(c.x));
      // Entry 9 runs on four bytes with stride 2, a 2x2 block without margin.
      table[9](v, 2, c.lwd, c.w, c.o);
      for (uint8_t s : v) EXPECT_EQ(s, c.want) << c.x << " " << c.lwd << " " << c.w << " " << c.o;
    }
  }
  struct two_case {
    // o is the sum of the two offsets. Halving rounds up, so 1 adds 1 while -1 adds 0.
    int x0, x1, lwd, w0, w1, o, want;
  };
  const two_case twos[] = {
      {10, 21, 5, 32, 32, 0, 16},  // plain average
      {10, 20, 5, 32, 32, 1, 16},  // odd offset sum adds 1
      {10, 20, 5, 32, 32, -1, 15},
  };
  for (const bipred_fn* table : {detail::bipred_plain.data(), avcdec_isse_set().bipred}) {
    for (const two_case& c : twos) {
      uint8_t a[4], b[4];
      std::fill(a, a + 4, static_cast<uint8_t>(c.x0));
      std::fill(b, b + 4, static_cast<uint8_t>(c.x1));
      table[9](a, b, 2, 2, c.lwd, c.w0, c.w1, c.o);
      for (uint8_t s : a) EXPECT_EQ(s, c.want);
    }
  }
  // Weights the standard forbids: the integer-SSE tier saturates in 16 bits (127), the plain
  // form computes the blend exactly (253).
  const bipred_fn forbidden[] = {detail::bipred_isse_c[9], avcdec_isse_set().bipred[9], detail::bipred_plain[9]};
  // In the same order as the kernels above. 2 * 255 * 127 = 64770 exceeds 32767, and 32767 >> 8 is
  // 127; exactly, (64770 + 128) >> 8 is 253.
  const int want[] = {127, 127, 253};
  for (int i = 0; i < 3; ++i) {
    uint8_t a[4] = {255, 255, 255, 255}, b[4] = {255, 255, 255, 255};
    forbidden[i](a, b, 2, 2, 7, 127, 127, 0);
    EXPECT_EQ(a[0], want[i]) << i;
  }
}

}  // namespace
