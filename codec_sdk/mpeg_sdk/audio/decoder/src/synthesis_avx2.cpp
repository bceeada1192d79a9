// The synthesis window four samples a step (AVX2, no fused multiply-add: every lane adds its
// products in the plain form's order, so the samples are the same bytes).
#include <immintrin.h>

#include <cstring>

#include "synthesis.h"
#include "synthesis_dct.h"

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

namespace {

// Four blocks or channels, one in each lane.
struct Quad {
  __m256d v;
};
inline Quad operator+(Quad a, Quad b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Quad operator-(Quad a, Quad b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Quad operator*(Quad a, double f) { return {_mm256_mul_pd(a.v, _mm256_set1_pd(f))}; }

// Rows a, b, c, d of four doubles into columns (a[i], b[i], c[i], d[i]), i = 0..3.
inline void transpose4(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d ab_lo = _mm256_unpacklo_pd(a, b), ab_hi = _mm256_unpackhi_pd(a, b);  // a0 b0 a2 b2 | a1 b1 a3 b3
  const __m256d cd_lo = _mm256_unpacklo_pd(c, d), cd_hi = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20);
  b = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20);
  c = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31);
  d = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31);
}

// The transform inputs of four rows of 32 subband samples, row r in lane r.
inline void gather(const double* r0, const double* r1, const double* r2, const double* r3, Quad in[32]) {
  for (int k = 0; k < 32; k += 4) {
    __m256d a = _mm256_loadu_pd(r0 + k), b = _mm256_loadu_pd(r1 + k), c = _mm256_loadu_pd(r2 + k),
            d = _mm256_loadu_pd(r3 + k);
    transpose4(a, b, c, d);
    in[k].v = a;
    in[k + 1].v = b;
    in[k + 2].v = c;
    in[k + 3].v = d;
  }
}

// The 32 transforms of each lane as a row: lanes[r][m] = x[m] of lane r.
inline void scatter(const Quad x[32], double lanes[4][32]) {
  for (int m = 0; m < 32; m += 4) {
    __m256d a = x[m].v, b = x[m + 1].v, c = x[m + 2].v, d = x[m + 3].v;
    transpose4(a, b, c, d);
    _mm256_storeu_pd(lanes[0] + m, a);
    _mm256_storeu_pd(lanes[1] + m, b);
    _mm256_storeu_pd(lanes[2] + m, c);
    _mm256_storeu_pd(lanes[3] + m, d);
  }
}

}  // namespace

void synthesize_frame_avx2(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                           const double (*sb1)[32], int blocks, int channels, int16_t* out) {
  if (blocks % 4 != 0) {
    synthesize_frame_plain(ring0, ring1, pos, sb0, sb1, blocks, channels, out);
    return;
  }
  const detail::DctTables& t = detail::dct_tables();
  Quad in[32], x[32];
  double lanes[4][32];
  // A block's transform goes into the ring only after the block before it has been windowed:
  // that window still reads the slot the new transform takes.
  if (channels == 2) {
    for (int b = 0; b < blocks; b += 2) {
      gather(sb0[b], sb1[b], sb0[b + 1], sb1[b + 1], in);
      detail::dct<32>(in, x, t);
      scatter(x, lanes);
      for (int i = 0; i < 2; i++) {
        *pos = (*pos - 32) & 511;
        std::memcpy(ring0 + *pos, lanes[2 * i], sizeof lanes[0]);
        std::memcpy(ring1 + *pos, lanes[2 * i + 1], sizeof lanes[0]);
        window_avx2(ring0, *pos, out + 64 * (b + i), 2);
        window_avx2(ring1, *pos, out + 64 * (b + i) + 1, 2);
      }
    }
  } else {
    for (int b = 0; b < blocks; b += 4) {
      gather(sb0[b], sb0[b + 1], sb0[b + 2], sb0[b + 3], in);
      detail::dct<32>(in, x, t);
      scatter(x, lanes);
      for (int i = 0; i < 4; i++) {
        *pos = (*pos - 32) & 511;
        std::memcpy(ring0 + *pos, lanes[i], sizeof lanes[0]);
        window_avx2(ring0, *pos, out + 32 * (b + i), 1);
      }
    }
  }
}

}  // namespace mpgadec
