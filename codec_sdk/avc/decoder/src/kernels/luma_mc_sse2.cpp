// Luma quarter-sample interpolation, SSE2 code of the integer-SSE tables: the plain bytes
// for every input. Filters run on 16-bit lanes; the centre sample keeps 16-bit intermediates
// through the rounding scheme below instead of widening to 32 bits. Blocks 8 and 4 wide make
// and average their rows in registers (luma_block); loads take exactly the columns and rows
// each position's formula uses.
#include <utility>

#include "avcdec_internal.h"
#include "avcdec_luma_positions.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

// The unrounded 6-tap sum of six registers of 16-bit samples (range -2550..10710).
inline __m128i tap6(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m128i t4, __m128i t5) {
  const __m128i c20 = _mm_set1_epi16(20), c5 = _mm_set1_epi16(5);
  const __m128i mid = _mm_mullo_epi16(_mm_add_epi16(t2, t3), c20);
  const __m128i near = _mm_mullo_epi16(_mm_add_epi16(t1, t4), c5);
  return _mm_add_epi16(_mm_sub_epi16(mid, near), _mm_add_epi16(t0, t5));
}
inline __m128i half_sample(__m128i sum) {
  return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16)), 5);
}

// Centre sample j from the horizontal sums s of rows y - 2 .. y + 3 (16-bit, -2550..10710):
// A = s(-2) + s(3), B = s(-1) + s(2), C = s(0) + s(1); u = ((A - B) >> 2) - B, u = (u +sat C)
// >> 2, j = (u + C + 32) >> 6. Before the last shift 16·(u + C + 32) lies within 15 below
// j1 + 512 and is a multiple of 16, so the shift by 6 gives (j1 + 512) >> 10; the saturating
// add saturates only where the exact result clamps to 0 or 255 anyway.
inline __m128i centre(__m128i s0, __m128i s1, __m128i s2, __m128i s3, __m128i s4, __m128i s5) {
  const __m128i a = _mm_add_epi16(s0, s5), b = _mm_add_epi16(s1, s4), c = _mm_add_epi16(s2, s3);
  __m128i u = _mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(a, b), 2), b);
  u = _mm_srai_epi16(_mm_adds_epi16(u, c), 2);
  return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(u, c), _mm_set1_epi16(32)), 6);
}

// The vector operations of luma_block for blocks 8 and 4 wide: one register of 16-bit values.
template <int W>
struct sse2_ops {
  using bytes = __m128i;
  using sums = __m128i;
  static bytes copy(const uint8_t* p) { return load_w<W>(p); }
  static void store(uint8_t* p, bytes v) { store_w<W>(p, v); }
  static bytes avg(bytes a, bytes b) { return _mm_avg_epu8(a, b); }
  static sums widen(const uint8_t* p) { return widen_lo(load_w<W>(p)); }
  static sums tap6(const sums t[6]) { return detail::tap6(t[0], t[1], t[2], t[3], t[4], t[5]); }
  static bytes half(const sums& s) {
    const __m128i v = half_sample(s);
    return _mm_packus_epi16(v, v);
  }
  static bytes centre(const sums s[6]) {
    const __m128i v = detail::centre(s[0], s[1], s[2], s[3], s[4], s[5]);
    return _mm_packus_epi16(v, v);
  }
};

// Blocks 16 wide, two registers per row, go by whole primitive blocks through 16x16 work
// blocks instead: the six-row windows of both halves would not fit the sixteen registers.
// The six taps of W samples at p - 2 * step .. p + 3 * step, widened to 16 bits: one
// register per 8 samples (lo, hi for W = 16).
struct taps {
  __m128i t[6][2];
};
template <int W>
inline void load_taps(taps& k, const uint8_t* p, int32_t step) {
  for (int i = 0; i < 6; ++i) {
    const __m128i v = load_w<W>(p + (i - 2) * step);
    k.t[i][0] = widen_lo(v);
    if constexpr (W == 16) k.t[i][1] = widen_hi(v);
  }
}
// The unrounded 6-tap sum of one register of taps (range -2550..10710).
inline __m128i tap6k(const taps& k, int half) {
  const __m128i c20 = _mm_set1_epi16(20), c5 = _mm_set1_epi16(5);
  const __m128i mid = _mm_mullo_epi16(_mm_add_epi16(k.t[2][half], k.t[3][half]), c20);
  const __m128i near = _mm_mullo_epi16(_mm_add_epi16(k.t[1][half], k.t[4][half]), c5);
  return _mm_add_epi16(_mm_sub_epi16(mid, near), _mm_add_epi16(k.t[0][half], k.t[5][half]));
}

// Block of W x h values at stride os (16 for the work blocks, or the destination's).
template <int W>
void copy_block(uint8_t* out, int32_t os, const uint8_t* src, int32_t ss, int h) {
  for (int y = 0; y < h; ++y) store_w<W>(out + os * y, load_w<W>(src + y * ss));
}

template <int W>
void half_block(uint8_t* out, int32_t os, const uint8_t* src, int h, int32_t step, int32_t advance) {
  taps k;
  for (int y = 0; y < h; ++y) {
    load_taps<W>(k, src + y * advance, step);
    const __m128i lo = half_sample(tap6k(k, 0));
    const __m128i hi = W == 16 ? half_sample(tap6k(k, 1)) : lo;
    store_w<W>(out + os * y, _mm_packus_epi16(lo, hi));
  }
}

template <int W>
void centre_block(uint8_t* out, int32_t os, const uint8_t* src, int32_t ss, int h) {
  constexpr int kHalves = W == 16 ? 2 : 1;
  alignas(16) __m128i sums[21][2];  // rows -2 .. h + 2
  taps k;
  for (int y = -2; y < h + 3; ++y) {
    load_taps<W>(k, src + y * ss, 1);
    for (int half = 0; half < kHalves; ++half) sums[y + 2][half] = tap6k(k, half);
  }
  for (int y = 0; y < h; ++y) {
    __m128i r[2];
    for (int half = 0; half < kHalves; ++half) {
      r[half] = centre(sums[y][half], sums[y + 1][half], sums[y + 2][half], sums[y + 3][half], sums[y + 4][half],
                       sums[y + 5][half]);
    }
    store_w<W>(out + os * y, _mm_packus_epi16(r[0], kHalves == 2 ? r[1] : r[0]));
  }
}

template <int W>
void primitive(int which, uint8_t* out, int32_t os, const uint8_t* src, int32_t ss, int h) {
  switch (which) {
    case kCopy: copy_block<W>(out, os, src, ss, h); break;
    case kHalfH: half_block<W>(out, os, src, h, 1, ss); break;
    case kHalfV: half_block<W>(out, os, src, h, ss, ss); break;
    default: centre_block<W>(out, os, src, ss, h); break;
  }
}

template <int W, int Pos, bool Avg>
void luma_mc_blocks(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h) {
  constexpr luma_position p = kLumaPositions[Pos];
  if constexpr (p.second < 0 && !Avg) {
    // One primitive and no averaging: straight into the destination.
    primitive<W>(p.first, dst, ds, src + p.first_dx + p.first_dy * ss, ss, h);
    return;
  }
  alignas(16) uint8_t a[16 * 16], b[16 * 16];
  primitive<W>(p.first, a, 16, src + p.first_dx + p.first_dy * ss, ss, h);
  if constexpr (p.second >= 0) primitive<W>(p.second, b, 16, src + p.second_dx + p.second_dy * ss, ss, h);
  for (int y = 0; y < h; ++y) {
    __m128i v = load_w<W>(a + 16 * y);
    if constexpr (p.second >= 0) v = _mm_avg_epu8(v, load_w<W>(b + 16 * y));
    if constexpr (Avg) v = _mm_avg_epu8(v, load_w<W>(dst + y * ds));
    store_w<W>(dst + y * ds, v);
  }
}

template <int W, int Pos, bool Avg>
void luma_mc(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h) {
  if constexpr (W == 16) luma_mc_blocks<W, Pos, Avg>(dst, src, ds, ss, h);
  else luma_block<sse2_ops<W>, Pos, Avg>(dst, src, ds, ss, h);
}

template <bool Avg, int... I>
constexpr luma_table make_table(std::integer_sequence<int, I...>) {
  return {luma_mc<16, I, Avg>..., luma_mc<8, I, Avg>..., luma_mc<4, I, Avg>...};
}

}  // namespace

extern const luma_table luma_put_sse2 = make_table<false>(std::make_integer_sequence<int, 16>());
extern const luma_table luma_avg_sse2 = make_table<true>(std::make_integer_sequence<int, 16>());

}  // namespace zandu::avcdec::detail
