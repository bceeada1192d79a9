// Load and store helpers of the SSE2 kernel files: loads of exactly the bytes named, so
// kernels read no sample beyond the ones their formulas use.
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

}  // namespace zandu::avcdec::detail
