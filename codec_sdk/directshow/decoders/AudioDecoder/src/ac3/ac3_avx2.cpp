// The AVX2 forms: the long-block transforms (four channels a step, or two), the channel
// step's sums and the 16-bit conversion. Compiled for AVX2 alone (no FMA, no contraction:
// products and sums stay separate, as in the plain forms) and run only where the processor
// has it.
#include "ac3_kernels.h"

#include "ac3_transform_lanes.h"

namespace l2dec_ac3 {

namespace {

// The doubled roots of two consecutive butterflies (each for both channels).
struct PairRoots {
  static __m256d get(const double*, const double* pair, int index) { return _mm256_loadu_pd(pair + 2 * index); }
};

// Two channels in one AVX register, as two elements of each: the stages whose groups span two
// elements or more run two butterflies a register; the first stage two lanes at a time.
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

// Two channels: the twiddles read two values of both channels a register straight from the
// coefficients (pre) and write them back into each channel's DCT-IV outputs (post); each
// value keeps the plain form's operations. Element e of channel c at re/im[2 e + c].
void long_blocks_pair(const double* const coef[], double* const delay[], double* const out[], const double gain[]) {
  const TransformPlans& plans = transform_plans();
  const Dct4Plan& p = plans.k256;
  alignas(32) double re[256], im[256];
  const double* c0 = coef[0];
  const double* c1 = coef[1];
  const __m256d g = _mm256_setr_pd(gain[0], gain[1], gain[0], gain[1]);
  // k and k + 1: a = in[2k], b = in[255 - 2k] of both channels, scaled by their gains.
  for (int k = 0; k < 128; k += 2) {
    const __m256d a = _mm256_mul_pd(_mm256_unpacklo_pd(_mm256_loadu_pd(c0 + 2 * k), _mm256_loadu_pd(c1 + 2 * k)), g);
    const __m256d hb = _mm256_unpackhi_pd(_mm256_loadu_pd(c0 + 252 - 2 * k), _mm256_loadu_pd(c1 + 252 - 2 * k));
    const __m256d b = _mm256_mul_pd(_mm256_permute2f128_pd(hb, hb, 0x01), g);
    const __m256d w = _mm256_loadu_pd(&p.pre[k].re);
    const __m256d wr = _mm256_unpacklo_pd(w, w), wi = _mm256_unpackhi_pd(w, w);
    const __m256d zr = _mm256_sub_pd(_mm256_mul_pd(a, wr), _mm256_mul_pd(b, wi));
    const __m256d zi = _mm256_add_pd(_mm256_mul_pd(a, wi), _mm256_mul_pd(b, wr));
    _mm_store_pd(re + 2 * p.rev[k], _mm256_castpd256_pd128(zr));
    _mm_store_pd(re + 2 * p.rev[k + 1], _mm256_extractf128_pd(zr, 1));
    _mm_store_pd(im + 2 * p.rev[k], _mm256_castpd256_pd128(zi));
    _mm_store_pd(im + 2 * p.rev[k + 1], _mm256_extractf128_pd(zi, 1));
  }
  PairFft::run(re, im, p);
  // n and n + 1: y = z post[n]; u[2n] = y.re, u[255 - 2n] = -y.im.
  const __m256d sign = _mm256_set1_pd(-0.0);
  auto post = [&](int n, __m256d& yr, __m256d& yi_neg) {
    const __m256d r = _mm256_load_pd(re + 2 * n), i = _mm256_load_pd(im + 2 * n);
    const __m256d w = _mm256_loadu_pd(&p.post[n].re);
    const __m256d wr = _mm256_unpacklo_pd(w, w), wi = _mm256_unpackhi_pd(w, w);
    yr = _mm256_sub_pd(_mm256_mul_pd(r, wr), _mm256_mul_pd(i, wi));
    yi_neg = _mm256_xor_pd(_mm256_add_pd(_mm256_mul_pd(r, wi), _mm256_mul_pd(i, wr)), sign);
  };
  // Four outputs of each channel from the even values of one pair and the odd ones of another.
  alignas(32) double u[2][256];
  auto put = [&](int at, __m256d even, __m256d odd) {
    const __m256d o = _mm256_permute2f128_pd(odd, odd, 0x01);
    _mm256_store_pd(u[0] + at, _mm256_unpacklo_pd(even, o));
    _mm256_store_pd(u[1] + at, _mm256_unpackhi_pd(even, o));
  };
  for (int q = 0; q < 32; ++q) {
    __m256d ar, an, br, bn;
    post(2 * q, ar, an);
    post(126 - 2 * q, br, bn);
    put(4 * q, ar, bn);
    put(252 - 4 * q, br, an);
  }
  for (int c = 0; c < 2; ++c) finish_long(u[c], delay[c], out[c], plans.win);
}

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
  if (count - c == 2) long_blocks_pair(coef + c, delay + c, out + c, gain + c);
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

void mix_rows_avx2(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots) {
  mix_rows_body(m, in, out, slots);
}

}  // namespace l2dec_ac3
