// AVX2 interpolation: the half-sample planes of a reference, 32 positions a step, and the
// chroma of widths 4 and 8 two rows a step. Built with AVX2 code generation for this file
// alone; installed only where the processor runs AVX2 (see kernel_table.cpp). The rest of the
// table is the SSE2 tier's.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "dsp/mc.h"
#include "dsp/x86/kernels_simd.h"

namespace avcenc {

namespace {

inline __m256i widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m256i pair(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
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
// Two runs of sixteen 16-bit lanes (positions 0..15 and 16..31), clipped to samples, stored in
// order.
inline void store_samples(uint8_t* dst, __m256i lo, __m256i hi) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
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
  auto across = [&](int32_t at) {
    const uint8_t* p = s + at;
    return round5(tap6(widen(p - 2), widen(p - 1), widen(p), widen(p + 1), widen(p + 2), widen(p + 3)));
  };
  store_samples(b + x, across(x), across(x + 16));
  store_samples(h + x, round5(load16(v + 2)), round5(load16(v + 18)));
  store_samples(j + x, centre(v), centre(v + 16));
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

// The chroma of one plane by byte multiplies: a row's sample pairs (x, x + 1) interleaved and
// weighted (8 - dx)(8 - dy), dx(8 - dy) as the upper row, (8 - dx)dy, dx·dy as the lower one.
// No weighted pair exceeds 64·255, so the 16-bit sums are exact. Output rows 8 bytes apart
// (two rows one store 8 wide); reads columns 0..W and rows 0..height only.
template <int W>
inline __m128i sample_pairs(const uint8_t* p) {
  if constexpr (W == 8) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)));
  } else {
    int32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 1, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
  }
}
template <int W>
void chroma(uint8_t* dst, const uint8_t* src, int32_t height, int32_t stride, int32_t dx, int32_t dy) {
  static_assert(W == 4 || W == 8);
  const int32_t wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy), wc = (8 - dx) * dy, wd = dx * dy;
  const __m256i upper = _mm256_set1_epi16(static_cast<int16_t>(wa | wb << 8));
  const __m256i lower = _mm256_set1_epi16(static_cast<int16_t>(wc | wd << 8));
  const __m256i round = _mm256_set1_epi16(32);
  const __m128i upper1 = _mm256_castsi256_si128(upper), lower1 = _mm256_castsi256_si128(lower);
  const __m128i round1 = _mm256_castsi256_si128(round);
  const ptrdiff_t s = stride;
  __m128i above = sample_pairs<W>(src);
  int32_t y = 0;
  for (; y + 2 <= height; y += 2) {
    const __m128i mid = sample_pairs<W>(src + (y + 1) * s), below = sample_pairs<W>(src + (y + 2) * s);
    if constexpr (W == 8) {
      // Rows y and y + 1 in the two halves.
      const __m256i v = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pair(above, mid), upper),
                                            _mm256_maddubs_epi16(pair(mid, below), lower)),
                           round),
          6);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * y), _mm256_castsi256_si128(packed));
    } else {
      // Rows y and y + 1 in the two 64-bit halves.
      const __m128i v = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi64(above, mid), upper1),
                                      _mm_maddubs_epi16(_mm_unpacklo_epi64(mid, below), lower1)),
                        round1),
          6);
      const __m128i packed = _mm_packus_epi16(v, v);
      const int32_t r0 = _mm_cvtsi128_si32(packed), r1 = _mm_extract_epi32(packed, 1);
      std::memcpy(dst + 8 * y, &r0, 4);
      std::memcpy(dst + 8 * (y + 1), &r1, 4);
    }
    above = below;
  }
  if (y < height) {
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(above, upper1),
                                                                 _mm_maddubs_epi16(sample_pairs<W>(src + (y + 1) * s), lower1)),
                                                   round1),
                                     6);
    const __m128i packed = _mm_packus_epi16(v, v);
    if constexpr (W == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * y), packed);
    } else {
      const int32_t r0 = _mm_cvtsi128_si32(packed);
      std::memcpy(dst + 8 * y, &r0, 4);
    }
  }
}

}  // namespace

const avcenc_mc_kernels& avcenc_mc_avx2() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k = [] {
    avcenc_mc_kernels t =
        avcenc_mc_over_t<avcdec_isse_set, avcdec_chroma_plane_isse, avcdec_chroma_plane_isse>(half_rows);
    t.chroma[1] = chroma<4>;
    t.chroma[2] = chroma<8>;
    return t;
  }();
  return k;
}

}  // namespace avcenc
