// SSE2 forms of the block output kernels: packuswb clamps to 0..255, paddsw adds the
// residual with 16-bit saturation before the clamp. The coefficient block is 16-byte aligned;
// destinations are written 4 or 8 bytes at a time and need no alignment.
#include <emmintrin.h>

#include <cstring>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

// The aligned load faults on an address that is not a multiple of 16. Steps of 8 coefficients are
// 16 bytes, so an aligned block keeps every row aligned.
inline __m128i row(const int16_t* block, int r) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
}
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// Exactly four bytes are written, so pixels to the right of a 4-wide block stay untouched; memcpy
// also avoids any alignment demand on p.
inline void store4(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load4(const uint8_t* p) {
  int32_t x;
  std::memcpy(&x, p, 4);
  return _mm_cvtsi32_si128(x);
}

void store_8x8(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; r += 2) {
    // One pack clamps two rows: row r lands in the low 8 bytes and row r + 1 in the high 8, which
    // unpackhi then moves down for store8.
    const __m128i v = _mm_packus_epi16(row(block, r), row(block, r + 1));
    store8(dst + r * stride, v);
    store8(dst + (r + 1) * stride, _mm_unpackhi_epi64(v, v));
  }
}

void add_8x8(const int16_t* block, uint8_t* dst, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    uint8_t* d = dst + r * stride;
    // Pixels are zero-extended to 16 bits first. Saturation matters at the extremes: 255 + 32767
    // stays 32767 and packs to 255, as in the plain form, while a wrapping add would turn negative
    // and pack to 0.
    const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(load8(d), zero), row(block, r));
    store8(d, _mm_packus_epi16(sum, sum));
  }
}

void clear(int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int i = 0; i < 8; ++i) _mm_store_si128(p + i, zero);
}

void store_pair_4x8(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r) {
    // Columns 0..3 of both blocks side by side.
    const __m128i v = _mm_unpacklo_epi64(row(block, r), row(block + 64, r));
    // Only the low half of the pack is stored, so the second operand is a filler.
    store8(dst + r * stride, _mm_packus_epi16(v, v));
  }
}

void store_4x8(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r) {
    // All eight coefficients of the row are loaded and clamped, but store4 keeps just the first
    // four.
    const __m128i v = row(block, r);
    store4(dst + r * stride, _mm_packus_epi16(v, v));
  }
}

void add_4x8(const int16_t* block, uint8_t* dst, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    uint8_t* d = dst + r * stride;
    // load4 zeroes the upper lanes, so lanes 4..7 hold bare residual; store4 drops them.
    const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(load4(d), zero), row(block, r));
    store4(d, _mm_packus_epi16(sum, sum));
  }
}

}  // namespace

void block_fill_sse2(block_kernels* k) {
  k->store_8x8 = store_8x8;
  k->add_8x8 = add_8x8;
  k->clear = clear;
  k->store_pair_4x8 = store_pair_4x8;
  k->store_4x8 = store_4x8;
  k->add_4x8 = add_4x8;
}

}  // namespace zandu::mpgvdec::detail
