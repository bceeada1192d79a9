// AVX2 interpolation: the half-sample planes of a reference, 32 positions a step. Built with
// AVX2 code generation for this file alone; installed only where the processor runs AVX2 (see
// kernel_table.cpp). The rest of the table is the SSE2 tier's.
#include <immintrin.h>

#include <cstddef>

#include "dsp/mc.h"
#include "dsp/x86/kernels_simd.h"

namespace avcenc {

namespace {

inline __m256i widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m256i load16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// (a + f) - 5 (b + e) + 20 (c + d) in 16-bit lanes (the sums of samples stay within -2550 ..
// 10710).
inline __m256i tap6(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
  const __m256i outer = _mm256_add_epi16(a, f), mid = _mm256_add_epi16(b, e), inner = _mm256_add_epi16(c, d);
  return _mm256_add_epi16(_mm256_sub_epi16(outer, _mm256_mullo_epi16(mid, _mm256_set1_epi16(5))),
                          _mm256_mullo_epi16(inner, _mm256_set1_epi16(20)));
}
// The vertical sums of 16 columns from `p` (rows two above to three below).
inline __m256i vertical(const uint8_t* p, ptrdiff_t stride) {
  return tap6(widen(p - 2 * stride), widen(p - stride), widen(p), widen(p + stride), widen(p + 2 * stride),
              widen(p + 3 * stride));
}
// Sixteen 16-bit lanes, clipped to samples, stored in order.
inline void store_samples(uint8_t* dst, __m256i v) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
}
// Clip((x + 16) >> 5) of 16-bit sums.
inline __m256i round5(__m256i x) { return _mm256_srai_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(16)), 5); }

// j of 16 positions from the vertical sums at columns -2 .. 18 around them (`v` at column -2):
// the 6-tap filter in 32 bits, (sum + 512) >> 10, clipped.
inline __m256i centre(const int16_t* v) {
  const __m256i outer = _mm256_add_epi16(load16(v), load16(v + 5));     // at most 21420
  const __m256i mid = _mm256_add_epi16(load16(v + 1), load16(v + 4));
  const __m256i inner = _mm256_add_epi16(load16(v + 2), load16(v + 3));
  const __m256i taps = _mm256_setr_epi16(1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5, 1, -5);
  const __m256i twenty = _mm256_setr_epi16(20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0);
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(512);
  __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(outer, mid), taps),
                                _mm256_madd_epi16(_mm256_unpacklo_epi16(inner, zero), twenty));
  __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(outer, mid), taps),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(inner, zero), twenty));
  lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), 10);
  hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), 10);
  return _mm256_packs_epi32(lo, hi);  // the unpacks' order restored; saturation keeps the clip
}

// Positions x .. x + 31 of one row, from the vertical sums of columns x - 2 .. x + 34 in
// v[0..36]. v[0..15] are computed when `first`, else the step before left them. With
// `hand_on` (a full step follows) the sums of columns x + 30 .. x + 45 go to v[32..47] for it;
// without, only columns up to x + 34 are read (v[21..36] from x + 19, overlapping).
inline void step32(const uint8_t* s, ptrdiff_t stride, uint8_t* b, uint8_t* h, uint8_t* j, int32_t x, int16_t* v,
                   bool first, bool hand_on) {
  if (first) _mm256_store_si256(reinterpret_cast<__m256i*>(v), vertical(s + x - 2, stride));
  _mm256_store_si256(reinterpret_cast<__m256i*>(v + 16), vertical(s + x + 14, stride));
  if (hand_on) _mm256_store_si256(reinterpret_cast<__m256i*>(v + 32), vertical(s + x + 30, stride));
  else _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 21), vertical(s + x + 19, stride));
  for (int half = 0; half < 2; ++half) {
    const int32_t at = x + 16 * half;
    const uint8_t* p = s + at;
    store_samples(b + at, round5(tap6(widen(p - 2), widen(p - 1), widen(p), widen(p + 1), widen(p + 2), widen(p + 3))));
    store_samples(h + at, round5(load16(v + 16 * half + 2)));
    store_samples(j + at, centre(v + 16 * half));
  }
}

void half_rows(const uint8_t* src, int32_t stride, uint8_t* b, uint8_t* h, uint8_t* j, int32_t width, int32_t rows) {
  alignas(32) int16_t v[48];
  for (int32_t y = 0; y < rows; ++y) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
    // Full steps hand their last vertical sums on; the last step overlaps the one before so
    // every step writes 32 positions, and starts its sums afresh.
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
      const bool hand_on = x + 64 <= width;
      step32(src + row, stride, b + row, h + row, j + row, x, v, x == 0, hand_on);
      if (hand_on)
        _mm256_store_si256(reinterpret_cast<__m256i*>(v), _mm256_load_si256(reinterpret_cast<const __m256i*>(v + 32)));
    }
    if (x < width) step32(src + row, stride, b + row, h + row, j + row, width - 32, v, true, false);
  }
}

}  // namespace

const avcenc_mc_kernels& avcenc_mc_avx2() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k =
      avcenc_mc_over_t<avcdec_isse_set, avcdec_chroma_plane_isse, avcdec_chroma_plane_isse>(half_rows);
  return k;
}

}  // namespace avcenc
