// The AVX2 forms: the long-block transforms (four channels a step, or two) and the 16-bit
// conversion. Compiled for AVX2 alone (no FMA, no contraction: products and sums stay
// separate, as in the plain forms) and run only where the processor has it.
#include "ac3_kernels.h"

#include "ac3_transform_lanes.h"

namespace l2dec_ac3 {

namespace {

// The doubled roots of two consecutive butterflies (each for both channels).
struct PairRoots {
  static __m256d get(const double*, const double* pair, int index) { return _mm256_loadu_pd(pair + 2 * index); }
};

// Two channels in one AVX register, as two elements of each: the stages whose groups span two
// elements or more run two butterflies a register; the first stage, the twiddles and the
// transposes two lanes at a time.
struct PairFft {
  static void run(double* re, double* im, const Dct4Plan& p) {
    const __m128d w0r = _mm_set1_pd(p.stage_re[0]), w0i = _mm_set1_pd(p.stage_im[0]);
    for (int i = 0; i < 128; i += 2) {
      __m128d lr = _mm_load_pd(re + 2 * i), li = _mm_load_pd(im + 2 * i);
      __m128d hr = _mm_load_pd(re + 2 * i + 2), hi = _mm_load_pd(im + 2 * i + 2);
      butterfly<Sse2Lanes>(lr, li, hr, hi, w0r, w0i);
      _mm_store_pd(re + 2 * i, lr);
      _mm_store_pd(im + 2 * i, li);
      _mm_store_pd(re + 2 * i + 2, hr);
      _mm_store_pd(im + 2 * i + 2, hi);
    }
    fft_stages<AvxLanes, 2, 2, PairRoots>(re, im, p, 2);
  }
};

}  // namespace

void long_blocks_avx2(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                      int count) {
  int c = 0;
  for (; c + 4 <= count; c += 4) long_blocks_lanes<AvxLanes>(coef + c, delay + c, out + c, gain + c);
  if (count - c == 3) {
    // The fourth lane transforms a copy of the third channel into scratch.
    alignas(32) double spare_delay[256] = {}, spare_out[256];
    const double* cf[4] = {coef[c], coef[c + 1], coef[c + 2], coef[c + 2]};
    double* const dl[4] = {delay[c], delay[c + 1], delay[c + 2], spare_delay};
    double* const ot[4] = {out[c], out[c + 1], out[c + 2], spare_out};
    const double g[4] = {gain[c], gain[c + 1], gain[c + 2], gain[c + 2]};
    long_blocks_lanes<AvxLanes>(cf, dl, ot, g);
    return;
  }
  if (count - c == 2) long_blocks_lanes<Sse2Lanes, PairFft>(coef + c, delay + c, out + c, gain + c);
  else if (count - c == 1) long_blocks_plain(coef + c, delay + c, out + c, gain + c, 1);
}

// Four samples a register: the clamp as max then min (NaN kept), the floor by rounding
// towards minus infinity (exact for these bounded values), the clipping by the saturating
// pack (below -32767 gives -32768); a NaN converts to -32768 as in the plain form.
void convert16_avx2(const double* src, double scale, int16_t* dst) {
  const __m256d k_scale = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-1.0), hi = _mm256_set1_pd(0.999999999);
  const __m256d full = _mm256_set1_pd(32768.0), half = _mm256_set1_pd(0.5);
  for (int n = 0; n < 256; n += 8) {
    __m128i v[2];
    for (int k = 0; k < 2; ++k) {
      __m256d x = _mm256_mul_pd(_mm256_loadu_pd(src + n + 4 * k), k_scale);
      x = _mm256_min_pd(hi, _mm256_max_pd(lo, x));
      const __m256d y = _mm256_add_pd(_mm256_mul_pd(x, full), half);
      v[k] = _mm256_cvttpd_epi32(_mm256_round_pd(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), _mm_packs_epi32(v[0], v[1]));
  }
}

}  // namespace l2dec_ac3
