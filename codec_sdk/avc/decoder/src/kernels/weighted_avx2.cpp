// Weighted prediction, AVX2 code of the integer-SSE tier: the SSE2 form's arithmetic (16-bit
// multiplies, saturating 16-bit sums, arithmetic shifts, unsigned saturation to bytes) on
// sixteen samples per register, so a register holds one row of 16, two rows of 8 or four rows
// of 4 and a small block costs a few steps instead of one step per row. Blocks 2 wide and
// 4x2 take the SSE2 code.
#include <immintrin.h>

#include <utility>

#include "avcdec_avx2.h"
#include "avcdec_internal.h"

namespace zandu::avcdec::detail {
namespace {

// The rows of one register: 16 samples of W-wide rows from p (rows `stride` apart), and back.
template <int W>
inline __m128i gather(const uint8_t* p, int32_t stride) {
  if constexpr (W == 16) {
    return load_bytes<16>(p);
  } else if constexpr (W == 8) {
    return _mm_insert_epi64(load_bytes<8>(p), read64(p + stride), 1);
  } else {
    __m128i v = load_bytes<4>(p);
    v = _mm_insert_epi32(v, read32(p + stride), 1);
    v = _mm_insert_epi32(v, read32(p + 2 * stride), 2);
    return _mm_insert_epi32(v, read32(p + 3 * stride), 3);
  }
}

template <int W>
inline void scatter(uint8_t* p, int32_t stride, __m128i v) {
  if constexpr (W == 16) {
    store_bytes<16>(p, v);
  } else if constexpr (W == 8) {
    store_bytes<8>(p, v);
    write64(p + stride, _mm_extract_epi64(v, 1));
  } else {
    store_bytes<4>(p, v);
    write32(p + stride, _mm_extract_epi32(v, 1));
    write32(p + 2 * stride, _mm_extract_epi32(v, 2));
    write32(p + 3 * stride, _mm_extract_epi32(v, 3));
  }
}

// The sixteen 16-bit values of v as bytes with unsigned saturation, in lane order.
inline __m128i pack(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

template <int E>
void weighted(uint8_t* dst, int32_t stride, int32_t log_wd, int32_t w, int32_t o) {
  constexpr int W = kWeightedWidth[E], H = kWeightedHeight[E], kRows = 16 / W;
  if constexpr (W == 2 || H < kRows) {
    weighted_isse_sse2[E](dst, stride, log_wd, w, o);
  } else {
    log_wd &= 7;
    const __m256i k =
        _mm256_set1_epi16(static_cast<int16_t>((static_cast<uint32_t>(o) << log_wd) + ((1u << log_wd) >> 1)));
    const __m256i wv = _mm256_set1_epi16(static_cast<int16_t>(w));
    const __m128i shift = _mm_cvtsi32_si128(log_wd);
    for (int y = 0; y < H; y += kRows) {
      uint8_t* row = dst + y * stride;
      const __m256i p = _mm256_cvtepu8_epi16(gather<W>(row, stride));
      scatter<W>(row, stride, pack(_mm256_sra_epi16(_mm256_adds_epi16(_mm256_mullo_epi16(p, wv), k), shift)));
    }
  }
}

template <int E>
void bipred(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t log_wd, int32_t w0, int32_t w1,
            int32_t o) {
  constexpr int W = kWeightedWidth[E], H = kWeightedHeight[E], kRows = 16 / W;
  if constexpr (W == 2 || H < kRows) {
    bipred_isse_sse2[E](dst, src, ds, ss, log_wd, w0, w1, o);
  } else {
    log_wd &= 7;
    const __m256i round = _mm256_set1_epi16(static_cast<int16_t>(1 << log_wd));
    const __m256i h = _mm256_set1_epi16(static_cast<int16_t>((int64_t{o} + 1) >> 1));
    const __m256i a = _mm256_set1_epi16(static_cast<int16_t>(w0)), b = _mm256_set1_epi16(static_cast<int16_t>(w1));
    const __m128i shift = _mm_cvtsi32_si128(log_wd + 1);
    for (int y = 0; y < H; y += kRows) {
      uint8_t* row = dst + y * ds;
      const __m256i p0 = _mm256_cvtepu8_epi16(gather<W>(row, ds));
      const __m256i p1 = _mm256_cvtepu8_epi16(gather<W>(src + y * ss, ss));
      const __m256i t =
          _mm256_adds_epi16(_mm256_adds_epi16(_mm256_mullo_epi16(p0, a), round), _mm256_mullo_epi16(p1, b));
      scatter<W>(row, ds, pack(_mm256_adds_epi16(_mm256_sra_epi16(t, shift), h)));
    }
  }
}

template <int... E>
constexpr weighted_table make_weighted(std::integer_sequence<int, E...>) { return {weighted<E>...}; }
template <int... E>
constexpr bipred_table make_bipred(std::integer_sequence<int, E...>) { return {bipred<E>...}; }

}  // namespace

extern const weighted_table weighted_isse_avx2 = make_weighted(std::make_integer_sequence<int, 10>());
extern const bipred_table bipred_isse_avx2 = make_bipred(std::make_integer_sequence<int, 10>());

}  // namespace zandu::avcdec::detail
