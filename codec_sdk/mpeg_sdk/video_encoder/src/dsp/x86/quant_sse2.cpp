// SSE2 forward and inverse quantisers. The forward quantiser works on magnitudes with
// unsigned multiply-high by the table value, so m + A never leaves its lane; the inverse
// quantisers form the full 32-bit product of magnitude and W x q from the low and high
// halves. Every member gives the plain member's values for every input.
#include <emmintrin.h>

#include "kernels_internal.h"
#include "quant_tables.h"

namespace venc_kernels {
namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Magnitude (as unsigned 16-bit) and sign mask (-1 for negative) of eight values.
inline __m128i magnitude(__m128i x, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(x, sign), sign); }
inline __m128i with_sign(__m128i m, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(m, sign), sign); }

int32_t quantise(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q, int16_t limit) {
  const auto* t = static_cast<const venc_quant_tables*>(ctx->tables);
  const int32_t i = quant_table_index(ctx->q_scale_type, q);
  const int32_t n = ctx->blocks;
  const __m128i lim = _mm_set1_epi16(limit);
  if (intra & 1) {
    const int32_t p = ctx->intra_dc_precision;
    const int16_t* a = t->quant_round_intra[i];
    const int16_t* c = t->quant_recip_intra[i];
    for (int32_t k = 0; k < n; ++k) {
      int16_t* b = blocks[k];
      const int32_t dc = b[0];
      for (int32_t j = 0; j < 64; j += 8) {
        const __m128i x = _mm_add_epi16(load(b + j), load(quant_bias + j));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i m = _mm_add_epi16(magnitude(x, sign), load(a + j));  // at most 65535
        const __m128i level = _mm_min_epi16(_mm_mulhi_epu16(m, load(c + j)), lim);
        store(b + j, with_sign(level, sign));
      }
      b[0] = static_cast<int16_t>((dc * 4096 + (4095 << p)) >> (19 - p));
    }
    return 0;
  }
  const int16_t* r = t->quant_recip_non_intra[i];
  int32_t pattern = 0;
  for (int32_t k = 0; k < n; ++k) {
    int16_t* b = blocks[k];
    __m128i any = _mm_setzero_si128();
    for (int32_t j = 0; j < 64; j += 8) {
      const __m128i x = _mm_add_epi16(load(b + j), load(quant_bias + j));
      const __m128i sign = _mm_srai_epi16(x, 15);
      const __m128i level = _mm_min_epi16(_mm_mulhi_epu16(magnitude(x, sign), load(r + j)), lim);
      any = _mm_or_si128(any, level);
      store(b + j, with_sign(level, sign));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) pattern |= 1 << (n - 1 - k);
  }
  return pattern;
}

// Eight matrix values times q (at most 255 x 112, so within 16 bits).
inline __m128i scaled_matrix(const uint16_t* matrix, int32_t q) {
  return _mm_mullo_epi16(load(matrix), _mm_set1_epi16(static_cast<int16_t>(q)));
}

// (m x w) >> shift for unsigned 16-bit m and w, packed back to 16 bits with saturation;
// with `odd_term`, ((2 m + 1) x w) >> shift, formed as (2 (m w) + w) >> shift.
template <bool OddTerm, int Shift>
inline __m128i scaled_product(__m128i m, __m128i w) {
  const __m128i lo = _mm_mullo_epi16(m, w), hi = _mm_mulhi_epu16(m, w);
  __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
  if (OddTerm) {
    const __m128i zero = _mm_setzero_si128();
    p0 = _mm_add_epi32(_mm_add_epi32(p0, p0), _mm_unpacklo_epi16(w, zero));
    p1 = _mm_add_epi32(_mm_add_epi32(p1, p1), _mm_unpackhi_epi16(w, zero));
  }
  return _mm_packs_epi32(_mm_srli_epi32(p0, Shift), _mm_srli_epi32(p1, Shift));
}

// An even non-zero magnitude moves one step towards zero (MPEG-1).
inline __m128i oddify(__m128i m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i even = _mm_cmpeq_epi16(_mm_and_si128(m, _mm_set1_epi16(1)), zero);
  const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi16(m, zero), _mm_set1_epi16(-1));
  return _mm_add_epi16(m, _mm_and_si128(even, nonzero));
}

// Magnitude limited to 2047 (positive) or 2048 (negative), then signed.
inline __m128i saturate_signed(__m128i m, __m128i sign) {
  return with_sign(_mm_min_epi16(m, _mm_sub_epi16(_mm_set1_epi16(2047), sign)), sign);
}

// MPEG-2 mismatch control: the parity of the sum is the parity of the low bits.
void mismatch_control(int16_t* b) {
  __m128i bits = _mm_setzero_si128();
  for (int32_t j = 0; j < 64; j += 8) bits = _mm_xor_si128(bits, load(b + j));
  bits = _mm_xor_si128(bits, _mm_srli_si128(bits, 8));
  bits = _mm_xor_si128(bits, _mm_srli_si128(bits, 4));
  bits = _mm_xor_si128(bits, _mm_srli_si128(bits, 2));
  if ((_mm_cvtsi128_si32(bits) & 1) == 0) b[63] = static_cast<int16_t>(b[63] ^ 1);
}

template <bool Mpeg2>
void iquant_intra(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix, int32_t q) {
  __m128i w[8];
  for (int32_t j = 0; j < 8; ++j) w[j] = scaled_matrix(matrix + 8 * j, q);
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    const int16_t dc = static_cast<int16_t>(b[0] * (1 << (3 - dc_precision)));
    for (int32_t j = 0; j < 8; ++j) {
      const __m128i l = load(b + 8 * j);
      const __m128i sign = _mm_srai_epi16(l, 15);
      __m128i v = scaled_product<false, 4>(magnitude(l, sign), w[j]);
      if (!Mpeg2) v = oddify(v);
      store(b + 8 * j, saturate_signed(v, sign));
    }
    b[0] = dc;
    if (Mpeg2) mismatch_control(b);
  }
}

template <bool Mpeg2>
void iquant_non_intra(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q) {
  __m128i w[8];
  for (int32_t j = 0; j < 8; ++j) w[j] = scaled_matrix(matrix + 8 * j, q);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t k = 0; k < count; ++k) {
    int16_t* b = blocks[k];
    for (int32_t j = 0; j < 8; ++j) {
      const __m128i l = load(b + 8 * j);
      const __m128i sign = _mm_srai_epi16(l, 15);
      __m128i v = scaled_product<true, 5>(magnitude(l, sign), w[j]);
      if (!Mpeg2) v = oddify(v);
      v = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), v);  // a zero level stays zero
      store(b + 8 * j, saturate_signed(v, sign));
    }
    if (Mpeg2) mismatch_control(b);
  }
}

}  // namespace

int32_t quantise_mpeg1_sse2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 255);
}
int32_t quantise_mpeg2_sse2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 2047);
}
void iquant_intra_mpeg1_sse2(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                             int32_t q) {
  iquant_intra<false>(blocks, count, dc_precision, matrix, q);
}
void iquant_intra_mpeg2_sse2(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                             int32_t q) {
  iquant_intra<true>(blocks, count, dc_precision, matrix, q);
}
void iquant_non_intra_mpeg1_sse2(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q) {
  iquant_non_intra<false>(blocks, count, matrix, q);
}
void iquant_non_intra_mpeg2_sse2(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q) {
  iquant_non_intra<true>(blocks, count, matrix, q);
}

}  // namespace venc_kernels
