// Loads and stores of exactly the bytes named for the AVX2 kernel files. They have internal
// linkage: an inline helper shared with the SSE2 files and compiled for AVX2 in one of these
// files could be the one copy the linker keeps for all of them (in unoptimised builds), and
// run AVX2 code on a processor without it.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace zandu::avcdec::detail {
namespace {

inline int32_t read32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int64_t read64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void write32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void write64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }

// W bytes (2, 4, 8 or 16) at p in the low bytes of a register, and back.
template <int W>
inline __m128i load_bytes(const uint8_t* p) {
  if constexpr (W == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return _mm_cvtsi32_si128(v);
  } else if constexpr (W == 4) {
    return _mm_cvtsi32_si128(read32(p));
  } else if constexpr (W == 8) {
    return _mm_cvtsi64_si128(read64(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}
template <int W>
inline void store_bytes(uint8_t* p, __m128i v) {
  if constexpr (W == 2) {
    const uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, 2);
  } else if constexpr (W == 4) {
    write32(p, _mm_cvtsi128_si32(v));
  } else if constexpr (W == 8) {
    write64(p, _mm_cvtsi128_si64(v));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

}  // namespace
}  // namespace zandu::avcdec::detail
