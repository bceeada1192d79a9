// Weighted prediction, SSE2 code of the integer-SSE tier: 16-bit multiplies, saturating
// 16-bit sums, arithmetic shifts and unsigned saturation to bytes, eight samples per step.
#include <utility>

#include "avcdec_internal.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

// Samples 0..7 (half 0) or 8..15 (half 1) of a row of W, widened.
template <int W>
inline __m128i widen_group(const uint8_t* p, int half) {
  const __m128i v = load_w<W>(p);
  // Only W == 16 is asked for half 1; narrower rows fit in the low eight lanes.
  return half ? widen_hi(v) : widen_lo(v);
}

template <int E>
void weighted(uint8_t* dst, int32_t stride, int32_t log_wd, int32_t w, int32_t o) {
  constexpr int W = kWeightedWidth[E], H = kWeightedHeight[E];
  log_wd &= 7;
  // The offset is scaled up by log_wd so the single shift later serves both it and the rounding:
  // log_wd 5 and o 3 give 96 + 16 = 112. At log_wd 0 the rounding term is 0. Shifting as unsigned
  // keeps a negative o well defined.
  const __m128i k = _mm_set1_epi16(static_cast<int16_t>((static_cast<uint32_t>(o) << log_wd) + ((1u << log_wd) >> 1)));
  const __m128i wv = _mm_set1_epi16(static_cast<int16_t>(w));
  const __m128i shift = _mm_cvtsi32_si128(log_wd);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = dst + y * stride;
    __m128i r[2];
    for (int half = 0; half < (W == 16 ? 2 : 1); ++half) {
      const __m128i p = widen_group<W>(row, half);
      // With that k and w 40, a sample of 100 gives (4000 + 112) >> 5 = 128.
      r[half] = _mm_sra_epi16(_mm_adds_epi16(_mm_mullo_epi16(p, wv), k), shift);
    }
    // Both halves of a 16-wide row are read before this in-place store. Narrower rows leave r[1]
    // unset, so r[0] is packed twice.
    store_w<W>(row, _mm_packus_epi16(r[0], W == 16 ? r[1] : r[0]));
  }
}

template <int E>
void bipred(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t log_wd, int32_t w0, int32_t w1,
            int32_t o) {
  constexpr int W = kWeightedWidth[E], H = kWeightedHeight[E];
  log_wd &= 7;
  const __m128i round = _mm_set1_epi16(static_cast<int16_t>(1 << log_wd));
  // Halved with rounding up, in 64 bits so o + 1 cannot overflow: 5 gives 3, -3 gives -1.
  const __m128i h = _mm_set1_epi16(static_cast<int16_t>((int64_t{o} + 1) >> 1));
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(w0)), b = _mm_set1_epi16(static_cast<int16_t>(w1));
  const __m128i shift = _mm_cvtsi32_si128(log_wd + 1);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = dst + y * ds;
    __m128i r[2];
    for (int half = 0; half < (W == 16 ? 2 : 1); ++half) {
      const __m128i p0 = widen_group<W>(row, half), p1 = widen_group<W>(src + y * ss, half);
      // The order of the sums matters because each one saturates: rounding joins the first product
      // before the second product is added, as in bipred_isse of the plain file.
      const __m128i t = _mm_adds_epi16(_mm_adds_epi16(_mm_mullo_epi16(p0, a), round), _mm_mullo_epi16(p1, b));
      // The offset is added after the shift, so it is not scaled by log_wd as in weighted.
      r[half] = _mm_adds_epi16(_mm_sra_epi16(t, shift), h);
    }
    store_w<W>(row, _mm_packus_epi16(r[0], W == 16 ? r[1] : r[0]));
  }
}

template <int... E>
constexpr weighted_table make_weighted(std::integer_sequence<int, E...>) { return {weighted<E>...}; }
template <int... E>
constexpr bipred_table make_bipred(std::integer_sequence<int, E...>) { return {bipred<E>...}; }

}  // namespace

// Entry E must keep its block size: the AVX2 kernels index this table with their own E for the
// sizes they hand over.
extern const weighted_table weighted_isse_sse2 = make_weighted(std::make_integer_sequence<int, 10>());
extern const bipred_table bipred_isse_sse2 = make_bipred(std::make_integer_sequence<int, 10>());

}  // namespace zandu::avcdec::detail
