// AVX2 forward quantisers: the SSE2 forms' lane arithmetic on sixteen coefficients at once
// (unsigned multiply-high of the magnitude by the table value, the level limit, the sign put
// back), so every value equals the SSE2 form's.
#include <immintrin.h>

#include "kernels_internal.h"
#include "quant_tables.h"

namespace venc_kernels {
namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// A sign of 0 leaves the value alone; a sign of -1 negates it, so -5 becomes 4 after the xor and 5
// after the subtraction. -32768 comes out as 0x8000, which the unsigned multiply-high reads as
// 32768.
inline __m256i magnitude(__m256i x, __m256i sign) { return _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign); }
inline __m256i with_sign(__m256i m, __m256i sign) { return _mm256_sub_epi16(_mm256_xor_si256(m, sign), sign); }

int32_t quantise(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q, int16_t limit) {
  const auto* t = static_cast<const venc_quant_tables*>(ctx->tables);
  const int32_t i = quant_table_index(ctx->q_scale_type, q);
  const int32_t n = ctx->blocks;
  const __m256i lim = _mm256_set1_epi16(limit);
  if (intra & 1) {
    const int32_t p = ctx->intra_dc_precision;
    const int16_t* a = t->quant_round_intra[i];
    const int16_t* c = t->quant_recip_intra[i];
    for (int32_t k = 0; k < n; ++k) {
      int16_t* b = blocks[k];
      // The loop quantises position 0 along with the other coefficients and overwrites it, so the
      // unquantised DC has to be saved first.
      const int32_t dc = b[0];
      for (int32_t j = 0; j < 64; j += 16) {
        const __m256i x = _mm256_add_epi16(load(b + j), load(quant_bias + j));
        const __m256i sign = _mm256_srai_epi16(x, 15);
        const __m256i m = _mm256_add_epi16(magnitude(x, sign), load(a + j));
        const __m256i level = _mm256_min_epi16(_mm256_mulhi_epu16(m, load(c + j)), lim);
        store(b + j, with_sign(level, sign));
      }
      // DC bypasses the bias, the tables and the limit; its divisor is 128 >> p. A DC of 1024
      // gives 8 at p = 0 and 64 at p = 3.
      b[0] = static_cast<int16_t>((dc * 4096 + (4095 << p)) >> (19 - p));
    }
    // Intra blocks report no pattern, so this 0 does not mean that their levels are all zero.
    return 0;
  }
  const int16_t* r = t->quant_recip_non_intra[i];
  int32_t pattern = 0;
  for (int32_t k = 0; k < n; ++k) {
    int16_t* b = blocks[k];
    __m256i any = _mm256_setzero_si256();
    for (int32_t j = 0; j < 64; j += 16) {
      const __m256i x = _mm256_add_epi16(load(b + j), load(quant_bias + j));
      const __m256i sign = _mm256_srai_epi16(x, 15);
      const __m256i level = _mm256_min_epi16(_mm256_mulhi_epu16(magnitude(x, sign), load(r + j)), lim);
      any = _mm256_or_si256(any, level);
      store(b + j, with_sign(level, sign));
    }
    // The first block owns the highest of the n bits: with n = 6, a non-zero level in block 0 sets
    // 32 and one in block 5 sets 1.
    if (!_mm256_testz_si256(any, any)) pattern |= 1 << (n - 1 - k);
  }
  return pattern;
}

}  // namespace

int32_t quantise_mpeg1_avx2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 255);
}
int32_t quantise_mpeg2_avx2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q) {
  return quantise(ctx, blocks, intra, q, 2047);
}

}  // namespace venc_kernels
