// The synthesis window four samples a step (AVX2, no fused multiply-add: every lane adds its
// products in the plain form's order, so the samples are the same bytes).
#include <immintrin.h>

#include "synthesis.h"

namespace mpgadec {

void window_avx2(const double ring[512], int32_t pos, int16_t* out, int stride) {
  const double* w = synthesis_signed_window();
  // Samples 0-15 in a[0..3], 17-31 in b[0..3] (the last lane of b[3] is unused), 16 alone.
  __m256d a[4], b[4];
  for (int i = 0; i < 4; i++) a[i] = b[i] = _mm256_setzero_pd();
  double a16 = 0;
  const auto reversed = [](const double* p) {  // (p[3], p[2], p[1], p[0])
    return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1B);
  };
  const auto mac = [](__m256d acc, const double* c, __m256d v) {
    return _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(c), v));
  };
  const int slot0 = pos / 32;
  for (int q = 0; q < 16; q += 2) {
    const double* x = ring + ((slot0 + q) & 15) * 32;
    const double* c = w + 32 * q;
    // V[j] = X[16 + j] for j < 16; -X[48 - j] for j > 16 (signs in the window).
    for (int i = 0; i < 4; i++) a[i] = mac(a[i], c + 4 * i, _mm256_loadu_pd(x + 16 + 4 * i));
    for (int i = 0; i < 4; i++) b[i] = mac(b[i], c + 17 + 4 * i, reversed(x + 28 - 4 * i));
    const double* y = ring + ((slot0 + q + 1) & 15) * 32;
    const double* d = c + 32;
    // V[32 + j] = -X[16 - j] for j <= 16, -X[j - 16] for j > 16.
    for (int i = 0; i < 4; i++) a[i] = mac(a[i], d + 4 * i, reversed(y + 13 - 4 * i));
    a16 += d[16] * y[0];
    for (int i = 0; i < 4; i++) b[i] = mac(b[i], d + 17 + 4 * i, _mm256_loadu_pd(y + 1 + 4 * i));
  }
  // floor(v 32768 + 0.5), clipped to 16 bits: the plain rounding's operations.
  const __m256d scale = _mm256_set1_pd(32768.0), half = _mm256_set1_pd(0.5);
  const __m256d lo = _mm256_set1_pd(-32768.0), hi = _mm256_set1_pd(32767.0);
  const auto round = [&](__m256d v) {
    const __m256d s = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, scale), half));
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(s, lo), hi));
  };
  alignas(16) int32_t pcm[36];
  for (int i = 0; i < 4; i++) {
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 4 * i), round(a[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 17 + 4 * i), round(b[i]));
  }
  pcm[16] = synthesis_round(a16);
  for (int j = 0; j < 32; j++) out[j * stride] = int16_t(pcm[j]);
}

}  // namespace mpgadec
