// Load and store helpers of the SSE2 kernel files (the AVC encoder's too): loads of exactly
// the bytes named, so kernels read no sample beyond the ones their formulas use; the 8x8
// transpose of 16-bit values.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace zandu::avcdec::detail {

inline __m128i load2(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}
inline __m128i load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store2(uint8_t* p, __m128i v) {
  const uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, 2);
}
inline void store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
inline void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// W bytes (2, 4, 8 or 16) as they stand in memory.
template <int W>
inline __m128i load_w(const uint8_t* p) {
  if constexpr (W == 2) return load2(p);
  else if constexpr (W == 4) return load4(p);
  else if constexpr (W == 8) return load8(p);
  else return load16(p);
}
template <int W>
inline void store_w(uint8_t* p, __m128i v) {
  if constexpr (W == 2) store2(p, v);
  else if constexpr (W == 4) store4(p, v);
  else if constexpr (W == 8) store8(p, v);
  else store16(p, v);
}
inline __m128i widen_lo(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
inline __m128i widen_hi(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

// Transposes eight rows of eight 16-bit values in place.
inline void transpose8(__m128i d[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(d[0], d[1]), a1 = _mm_unpackhi_epi16(d[0], d[1]);
  const __m128i a2 = _mm_unpacklo_epi16(d[2], d[3]), a3 = _mm_unpackhi_epi16(d[2], d[3]);
  const __m128i a4 = _mm_unpacklo_epi16(d[4], d[5]), a5 = _mm_unpackhi_epi16(d[4], d[5]);
  const __m128i a6 = _mm_unpacklo_epi16(d[6], d[7]), a7 = _mm_unpackhi_epi16(d[6], d[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  d[0] = _mm_unpacklo_epi64(b0, b4);
  d[1] = _mm_unpackhi_epi64(b0, b4);
  d[2] = _mm_unpacklo_epi64(b1, b5);
  d[3] = _mm_unpackhi_epi64(b1, b5);
  d[4] = _mm_unpacklo_epi64(b2, b6);
  d[5] = _mm_unpackhi_epi64(b2, b6);
  d[6] = _mm_unpacklo_epi64(b3, b7);
  d[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace zandu::avcdec::detail
