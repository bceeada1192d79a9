// Inverse transforms, residual adds and DC transforms against models written from the
// standard's equations (64-bit intermediates, rounding at the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "avcdec_internal.h"
#include "avcdec_kernels.h"
#include "test_util.h"

namespace {

using namespace zandu::avcdec;
using avcdec_test::plane;
using avcdec_test::rng;

void model_1d4(const int64_t* d, int64_t* o) {
  const int64_t e = d[0] + d[2], f = d[0] - d[2], g = (d[1] >> 1) - d[3], h = d[1] + (d[3] >> 1);
  o[0] = e + h;
  o[1] = f + g;
  o[2] = f - g;
  o[3] = e - h;
}

void model_1d8(const int64_t* d, int64_t* o) {
  const int64_t e0 = d[0] + d[4], e1 = -d[3] + d[5] - d[7] - (d[7] >> 1), e2 = d[0] - d[4],
                e3 = d[1] + d[7] - d[3] - (d[3] >> 1), e4 = (d[2] >> 1) - d[6],
                e5 = -d[1] + d[7] + d[5] + (d[5] >> 1), e6 = d[2] + (d[6] >> 1), e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int64_t f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2), f4 = e2 - e4,
                f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  o[0] = f0 + f7;
  o[1] = f2 + f5;
  o[2] = f4 + f3;
  o[3] = f6 + f1;
  o[4] = f6 - f1;
  o[5] = f4 - f3;
  o[6] = f2 - f5;
  o[7] = f0 - f7;
}

// Coefficient (u, v) at N·u + v; residual (x, y) at N·y + x: rows first, then columns, then
// (r + 32) >> 6.
template <int N>
std::array<int64_t, N * N> model_idct(const int16_t* c) {
  int64_t mid[N][N], d[N], o[N];  // mid[x][v]
  for (int v = 0; v < N; ++v) {
    for (int u = 0; u < N; ++u) d[u] = c[N * u + v];
    N == 4 ? model_1d4(d, o) : model_1d8(d, o);
    for (int x = 0; x < N; ++x) mid[x][v] = o[x];
  }
  std::array<int64_t, N * N> r{};
  for (int x = 0; x < N; ++x) {
    N == 4 ? model_1d4(mid[x], o) : model_1d8(mid[x], o);
    for (int y = 0; y < N; ++y) r[N * y + x] = (o[y] + 32) >> 6;
  }
  return r;
}

template <int N>
void expect_model(transform_fn f, const int16_t* input, const char* what) {
  int16_t c[64];
  std::copy(input, input + N * N, c);
  f(c);
  const auto r = model_idct<N>(input);
  for (int i = 0; i < N * N; ++i) ASSERT_EQ(c[i], static_cast<int16_t>(r[i])) << what << " value " << i;
}

TEST(InverseTransform, PlainFormsEqualTheModel) {
  rng r(1);
  int16_t c[64];
  for (int i = 0; i < 3000; ++i) {
    const int limit = (i % 3 == 0) ? 32767 : (i % 3 == 1 ? 2048 : 64);
    for (int16_t& v : c) v = static_cast<int16_t>(r.range(-limit - (limit == 32767), limit));
    if (i % 5 == 0) std::fill(c + 1 + r.range(0, 10), c + 64, int16_t{0});
    expect_model<4>(avcdec_idct4x4, c, "4x4");
    expect_model<8>(avcdec_idct8x8, c, "8x8");
  }
}

// Within the range conforming streams keep, every tier's transform gives the plain values.
TEST(InverseTransform, TiersAgreeWithinTheStandardsRange) {
  const avcdec_tier_kernels& tier = avcdec_tier_forms();
  const transform_fn tiers4[] = {tier.idct4x4_mmx, detail::idct4x4_mmx_c};
  const transform_fn tiers8[] = {tier.idct8x8_mmx, detail::idct8x8_mmx_c};
  rng r(2);
  for (int i = 0; i < 3000; ++i) {
    int16_t c[64], p[64], t[64];
    for (int16_t& v : c) v = static_cast<int16_t>(r.range(-1800, 1800));
    for (transform_fn f : tiers4) {
      std::copy(c, c + 16, p);
      std::copy(c, c + 16, t);
      avcdec_idct4x4(p);
      f(t);
      ASSERT_TRUE(std::equal(p, p + 16, t));
    }
    for (int16_t& v : c) v = static_cast<int16_t>(r.range(-900, 900));
    for (transform_fn f : tiers8) {
      std::copy(c, c + 64, p);
      std::copy(c, c + 64, t);
      avcdec_idct8x8(p);
      f(t);
      ASSERT_TRUE(std::equal(p, p + 64, t));
    }
  }
}

// The MMX tier wraps in 16 bits: a DC of 32767 plus the rounding 32 wraps to -32737.
TEST(InverseTransform, MmxTierWrapsInSixteenBits) {
  for (transform_fn f : {avcdec_tier_forms().idct4x4_mmx, detail::idct4x4_mmx_c}) {
    int16_t c[16] = {32767};
    f(c);
    for (int16_t v : c) EXPECT_EQ(v, -32737 >> 6);
  }
  int16_t c[16] = {32767};
  avcdec_idct4x4(c);
  for (int16_t v : c) EXPECT_EQ(v, (32767 + 32) >> 6);  // the plain form rounds in 32 bits
}

TEST(InverseTransform, DcOnlyEqualsTheFullTransform) {
  struct dc_case {
    transform_fn full, dc;
    int n;
    int lo, hi;  // DC values where the pair must agree
  };
  const avcdec_tier_kernels& tier = avcdec_tier_forms();
  const dc_case cases[] = {
      {avcdec_idct4x4, avcdec_idct4x4_dc, 16, -32768, 32767},
      {avcdec_idct8x8, avcdec_idct8x8_dc, 64, -32768, 32767},
      {tier.idct4x4_mmx, tier.idct4x4_dc_isse, 16, -32768, 32767},  // both wrap the same way
      {tier.idct8x8_mmx, tier.idct8x8_dc_isse, 64, -32768, 32767},
      {avcdec_idct4x4, tier.idct4x4_dc_isse, 16, -32768, 32735},
      {avcdec_idct8x8, detail::idct8x8_dc_isse_c, 64, -32768, 32735},
  };
  for (const dc_case& k : cases) {
    for (int dc = k.lo; dc <= k.hi; dc += (dc > -40 && dc < 40) || dc > 32700 ? 1 : 97) {
      int16_t a[64] = {static_cast<int16_t>(dc)}, b[64] = {static_cast<int16_t>(dc)};
      k.full(a);
      k.dc(b);
      ASSERT_TRUE(std::equal(a, a + k.n, b)) << "DC " << dc;
      if (dc >= -32 && dc <= 31) {
        ASSERT_TRUE(std::all_of(a, a + k.n, [](int16_t v) { return v == 0; }));
      }
    }
  }
}

TEST(InverseTransform, VerticalFrequencyVariesByRow) {
  int16_t c[16] = {0, 64};  // horizontal frequency 0, vertical frequency 1
  avcdec_idct4x4(c);
  for (int y = 0; y < 4; ++y) {
    for (int x = 1; x < 4; ++x) EXPECT_EQ(c[4 * y + x], c[4 * y]);
  }
  EXPECT_NE(c[0], c[12]);
}

// ---- Residual adds ------------------------------------------------------------------------

struct add_shape {
  const char* name;
  residual_add_fn avcdec_residual_kernels::*member;
  int size;    // covered square
  int values;  // residual values consumed
};
constexpr add_shape kAdds[] = {
    {"4x4", &avcdec_residual_kernels::add4x4, 4, 16},
    {"8x8", &avcdec_residual_kernels::add8x8, 8, 64},
    {"16x16", &avcdec_residual_kernels::add16x16, 16, 256},
    {"chroma 8x8", &avcdec_residual_kernels::add_chroma8x8, 8, 64},
};

// Position of residual value i of a shape in its square.
void position(const add_shape& s, int i, int& x, int& y) {
  if (s.values == 256) {
    const int k = i / 16, j = i % 16;
    x = 4 * ((k & 1) | ((k >> 1) & 2)) + j % 4;
    y = 4 * (((k >> 1) & 1) | ((k >> 2) & 2)) + j / 4;
  } else if (s.size == 8 && s.member == &avcdec_residual_kernels::add_chroma8x8) {
    const int k = i / 16, j = i % 16;
    x = 4 * (k & 1) + j % 4;
    y = 4 * (k >> 1) + j / 4;
  } else {
    x = i % s.size;
    y = i / s.size;
  }
}

TEST(ResidualAdd, ClampsAndClearsExactlyWhatItConsumed) {
  const avcdec_residual_kernels* tiers[] = {&avcdec_residual_plain(), &avcdec_tier_forms().residual_mmx,
                                            &detail::residual_mmx_c};
  rng r(3);
  for (const avcdec_residual_kernels* t : tiers) {
    for (const add_shape& s : kAdds) {
      for (int it = 0; it < 200; ++it) {
        plane p(16, 16, 4);
        p.fill(r);
        const plane before = p;
        int16_t res[256 + 16];
        for (int16_t& v : res) v = static_cast<int16_t>(r.range(-600, 600));
        const std::vector<int16_t> input(res, res + 256 + 16);
        (t->*s.member)(p.at(0, 0), res, p.stride);
        std::vector<bool> covered(static_cast<size_t>(p.stride * 24), false);
        for (int i = 0; i < s.values; ++i) {
          int x, y;
          position(s, i, x, y);
          const int want = std::clamp(before.get(x, y) + input[static_cast<size_t>(i)], 0, 255);
          ASSERT_EQ(p.get(x, y), want) << s.name << " value " << i;
          ASSERT_EQ(res[i], 0) << s.name;
          covered[static_cast<size_t>((y + 4) * p.stride + x + 4)] = true;
        }
        for (int i = s.values; i < 256 + 16; ++i) ASSERT_EQ(res[i], input[static_cast<size_t>(i)]) << s.name;
        for (size_t k = 0; k < p.data.size(); ++k)
          if (!covered[k]) {
            ASSERT_EQ(p.data[k], before.data[k]) << s.name << " wrote outside at " << k;
          }
      }
    }
  }
}

TEST(ResidualAdd, MacroblockBlockPositions) {
  plane p(16, 16, 0);
  int16_t res[256] = {};
  res[16 * 2] = 7;  // block 2: columns 0..3, rows 4..7
  res[16 * 4] = 9;  // block 4: columns 8..11, rows 0..3
  avcdec_add_residual16x16(p.at(0, 0), res, p.stride);
  EXPECT_EQ(p.get(0, 4), 7);
  EXPECT_EQ(p.get(8, 0), 9);
  int nonzero = 0;
  for (uint8_t v : p.data) nonzero += v != 0;
  EXPECT_EQ(nonzero, 2);
}

// The MMX tier sums in 16 bits: 200 + 32767 wraps to a negative sum and stores 0.
TEST(ResidualAdd, MmxTierWrapsTheSum) {
  for (const avcdec_residual_kernels* t : {&avcdec_tier_forms().residual_mmx, &detail::residual_mmx_c}) {
    uint8_t dst[16];
    std::fill(dst, dst + 16, 200);
    int16_t res[16] = {32767, -32768, 100};
    t->add4x4(dst, res, 4);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 255);
  }
  uint8_t dst[16];
  std::fill(dst, dst + 16, 200);
  int16_t res[16] = {32767};
  avcdec_add_residual4x4(dst, res, 4);
  EXPECT_EQ(dst[0], 255);
}

// ---- Transforms fused with the adds ---------------------------------------------------------

// The separate steps the fused forms replace: each block by the slots' DC-only form when only
// its DC is nonzero, else by the full transform, then the slots' add.
void transform_then_add(const avcdec_kernel_slots& s, const add_shape& a, uint8_t* dst, int16_t* c, int32_t stride) {
  const int n = a.values == 64 && a.member == &avcdec_residual_kernels::add8x8 ? 64 : 16;
  for (int b = 0; b < a.values; b += n) {
    const bool dc = std::all_of(c + b + 1, c + b + n, [](int16_t v) { return v == 0; });
    if (n == 64) (dc ? s.idct8x8_dc : s.idct8x8)(c + b);
    else (dc ? s.idct4x4_dc : s.idct4x4)(c + b);
  }
  (s.residual.*a.member)(dst, c, stride);
}

// For every tier combination, each fused form gives the samples and the cleared coefficients
// of the separate steps: wrapping DCs (where the tiers' DC-only forms and full transforms part)
// and blocks of zeros among coded ones included.
TEST(TransformAdd, EveryTierEqualsTransformThenAdd) {
  rng r(9);
  for (uint32_t flags : {0u, 0x20u, 0x200u, 0x220u}) {
    avcdec_kernel_slots s;
    avcdec_set_kernels(&s, flags);
    avcdec_set_transform_kernels(&s, flags);
    for (int dc_quad = 0; dc_quad < 2; ++dc_quad) {
      for (const add_shape& a : kAdds) {
        if (dc_quad && a.member != &avcdec_residual_kernels::add_chroma8x8) continue;
        const residual_add_fn fused = dc_quad ? s.transform_add.dc_quad : s.transform_add.blocks.*a.member;
        const int n = a.member == &avcdec_residual_kernels::add8x8 ? 64 : 16;
        for (int it = 0; it < 300; ++it) {
          plane want(16, 16, 4);
          want.fill(r);
          plane got = want;
          int16_t c[256 + 16], d[256 + 16];
          for (int16_t& v : c) v = static_cast<int16_t>(r.range(-32768, 32767));
          for (int b = 0; b < a.values; b += n) {
            const int kind = dc_quad ? 1 : r.range(0, 3);
            if (kind == 0) continue;                                        // full range
            std::fill(c + b + (kind == 3 ? 0 : 1), c + b + n, int16_t{0});  // 1, 2: DC only; 3: zeros
            if (kind == 2) c[b] = static_cast<int16_t>(r.range(32730, 32767));
          }
          std::copy(c, c + 256 + 16, d);
          transform_then_add(s, a, want.at(0, 0), c, want.stride);
          fused(got.at(0, 0), d, got.stride);
          ASSERT_EQ(want.data, got.data) << "flags " << flags << " " << a.name << " dc " << dc_quad << " case " << it;
          ASSERT_TRUE(std::equal(c, c + 256 + 16, d)) << "flags " << flags << " " << a.name << " case " << it;
        }
      }
    }
  }
}

// ---- DC transforms ------------------------------------------------------------------------

TEST(DcTransform, LumaRoundingByQuantiser) {
  struct luma_case {
    int32_t q, s, level, want;  // a single DC level at c[0][0]: f = level everywhere
  };
  const luma_case cases[] = {
      {6, 10, 3, 30},           // q 6: multiply, no shift
      {7, 10, 3, 60},           // q 7: shift left by 1
      {5, 10, 3, (30 + 1) >> 1},  // q 5: add 1, shift by 1
      {0, 16, 5, (80 + 32) >> 6}, // q 0: add 32, shift by 6
      {0, 16, -3, (-48 + 32) >> 6},
  };
  for (const luma_case& k : cases) {
    int16_t c[256] = {};
    c[0] = static_cast<int16_t>(k.level);
    avcdec_luma_dc_transform(c, k.q, k.s);
    for (int b = 0; b < 16; ++b) ASSERT_EQ(c[16 * b], k.want) << "q " << k.q << " block " << b;
  }
}

TEST(DcTransform, LumaZigZagAndFieldPositionOne) {
  auto block_column = [](int k) { return (k & 1) | ((k >> 1) & 2); };
  auto block_row = [](int k) { return ((k >> 1) & 1) | ((k >> 2) & 2); };
  // Frame zig-zag position 1: row 0, column 1 of c, stored in the slot of the block at
  // column 0, row 1 (block 2).
  int16_t c[256] = {};
  c[16 * 2] = 5;
  avcdec_luma_dc_transform(c, 6, 1);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(c[16 * k], block_column(k) < 2 ? 5 : -5) << k;
  // Field scan position 1: row 1, column 0 of c, in the slot of the block at column 1, row 0.
  int16_t d[256] = {};
  d[16 * 1] = 5;
  avcdec_luma_dc_transform(d, 6, 1);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(d[16 * k], block_row(k) < 2 ? 5 : -5) << k;
}

TEST(DcTransform, ChromaTransformAndScaling) {
  int16_t c[64] = {};
  c[0] = 4;
  c[16] = 3;
  c[32] = 2;
  c[48] = 1;
  avcdec_chroma_dc_transform(c, 5, 1);  // q 5: no shift
  EXPECT_EQ(c[0], 10);
  EXPECT_EQ(c[16], 2);
  EXPECT_EQ(c[32], 4);
  EXPECT_EQ(c[48], 0);
  // q 4 shifts right by 1 toward minus infinity: f·s = -3 gives -2.
  int16_t d[64] = {};
  d[0] = -3;
  avcdec_chroma_dc_transform(d, 4, 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(d[16 * k], -2);
  int16_t e[64] = {};
  e[0] = 3;
  avcdec_chroma_dc_transform(e, 7, 2);  // q 7: shift left by 2
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e[16 * k], 24);
}

// Damaged quantisers and levels stay defined (the sanitizers watch).
TEST(DcTransform, DamagedInputStaysDefined) {
  int16_t c[256];
  std::fill(c, c + 256, int16_t{32767});
  avcdec_luma_dc_transform(c, 60, 1 << 20);
  avcdec_luma_dc_transform(c, -5, -7);
  avcdec_chroma_dc_transform(c, 60, 1 << 20);
  std::fill(c, c + 64, int16_t{32767});
  avcdec_chroma_dc_transform(c, -9, 3);  // taken as q 0
  EXPECT_EQ(c[0], static_cast<int16_t>((4 * 32767 * 3) >> 5));
  EXPECT_EQ(c[16], 0);
}

}  // namespace
