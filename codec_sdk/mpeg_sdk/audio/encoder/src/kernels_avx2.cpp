// AVX2 forms of the encoder's FFT and analysis filterbank: four butterflies, window sums or
// matrix outputs a step, compiled without fused multiply-add, every lane doing the plain
// form's operations in its order, so every value is the same bit for bit.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "filterbank.h"
#include "psy_model.h"

namespace mpga {

bool avx2_built() { return true; }

void fft_run_avx2(const Fft* f, double* re, double* im) {
  const int n = f->n;
  fft_reorder(f, re, im);
  // One butterfly of four lanes: a, b and the twiddle in, the new a and b out.
  const auto butterfly = [](__m256d& a_r, __m256d& a_i, __m256d& b_r, __m256d& b_i, __m256d wr, __m256d wi) {
    const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(b_r, wr), _mm256_mul_pd(b_i, wi));
    const __m256d ti = _mm256_add_pd(_mm256_mul_pd(b_r, wi), _mm256_mul_pd(b_i, wr));
    b_r = _mm256_sub_pd(a_r, tr);
    b_i = _mm256_sub_pd(a_i, ti);
    a_r = _mm256_add_pd(a_r, tr);
    a_i = _mm256_add_pd(a_i, ti);
  };
  // Groups of two: pairs (0,1) (2,3) (4,5) (6,7) of eight values, one twiddle.
  {
    const __m256d wr = _mm256_set1_pd(f->stage_cos[0]), wi = _mm256_set1_pd(f->stage_sin[0]);
    for (int i = 0; i < n; i += 8) {
      const __m256d xr = _mm256_loadu_pd(re + i), yr = _mm256_loadu_pd(re + i + 4);
      const __m256d xi = _mm256_loadu_pd(im + i), yi = _mm256_loadu_pd(im + i + 4);
      __m256d ar = _mm256_unpacklo_pd(xr, yr), br = _mm256_unpackhi_pd(xr, yr);
      __m256d ai = _mm256_unpacklo_pd(xi, yi), bi = _mm256_unpackhi_pd(xi, yi);
      butterfly(ar, ai, br, bi, wr, wi);
      _mm256_storeu_pd(re + i, _mm256_unpacklo_pd(ar, br));
      _mm256_storeu_pd(re + i + 4, _mm256_unpackhi_pd(ar, br));
      _mm256_storeu_pd(im + i, _mm256_unpacklo_pd(ai, bi));
      _mm256_storeu_pd(im + i + 4, _mm256_unpackhi_pd(ai, bi));
    }
  }
  // Groups of four: pairs (0,2) (1,3) (4,6) (5,7), twiddles w0 w1 w0 w1.
  {
    const __m256d wr = _mm256_setr_pd(f->stage_cos[1], f->stage_cos[2], f->stage_cos[1], f->stage_cos[2]);
    const __m256d wi = _mm256_setr_pd(f->stage_sin[1], f->stage_sin[2], f->stage_sin[1], f->stage_sin[2]);
    for (int i = 0; i < n; i += 8) {
      const __m256d xr = _mm256_loadu_pd(re + i), yr = _mm256_loadu_pd(re + i + 4);
      const __m256d xi = _mm256_loadu_pd(im + i), yi = _mm256_loadu_pd(im + i + 4);
      __m256d ar = _mm256_permute2f128_pd(xr, yr, 0x20), br = _mm256_permute2f128_pd(xr, yr, 0x31);
      __m256d ai = _mm256_permute2f128_pd(xi, yi, 0x20), bi = _mm256_permute2f128_pd(xi, yi, 0x31);
      butterfly(ar, ai, br, bi, wr, wi);
      _mm256_storeu_pd(re + i, _mm256_permute2f128_pd(ar, br, 0x20));
      _mm256_storeu_pd(re + i + 4, _mm256_permute2f128_pd(ar, br, 0x31));
      _mm256_storeu_pd(im + i, _mm256_permute2f128_pd(ai, bi, 0x20));
      _mm256_storeu_pd(im + i + 4, _mm256_permute2f128_pd(ai, bi, 0x31));
    }
  }
  for (int len = 8; len <= n; len <<= 1) {
    const int half = len >> 1;
    const double* wr_of = f->stage_cos + half - 1;
    const double* wi_of = f->stage_sin + half - 1;
    for (int base = 0; base < n; base += len) {
      double* ra = re + base;
      double* ia = im + base;
      double* rb = ra + half;
      double* ib = ia + half;
      for (int j = 0; j < half; j += 4) {
        __m256d ar = _mm256_loadu_pd(ra + j), ai = _mm256_loadu_pd(ia + j);
        __m256d br = _mm256_loadu_pd(rb + j), bi = _mm256_loadu_pd(ib + j);
        butterfly(ar, ai, br, bi, _mm256_loadu_pd(wr_of + j), _mm256_loadu_pd(wi_of + j));
        _mm256_storeu_pd(ra + j, ar);
        _mm256_storeu_pd(ia + j, ai);
        _mm256_storeu_pd(rb + j, br);
        _mm256_storeu_pd(ib + j, bi);
      }
    }
  }
}

void filterbank_analyse_avx2(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step,
                             double out[32]) {
  std::memmove(s->history, s->history + 32, (512 - 32) * sizeof(int16_t));
  for (int i = 0; i < 32; ++i) s->history[480 + i] = in[i * step];
  // y[j] sums window[h] * history[h] over h = 511 - j - 64 k, k = 0..7. Lanes take four
  // neighbouring h, h0 - 3 .. h0, i.e. y[j0 + 3] .. y[j0].
  double y[64];
  for (int j0 = 0; j0 < 64; j0 += 4) {
    __m256d acc = _mm256_setzero_pd();
    for (int k = 0; k < 8; ++k) {
      const int h = 511 - j0 - 64 * k - 3;
      int64_t raw;
      std::memcpy(&raw, s->history + h, sizeof raw);
      const __m256d x = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_cvtsi64_si128(raw)));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(t->window + h), x));
    }
    _mm256_storeu_pd(y + j0, _mm256_permute4x64_pd(acc, 0x1B));
  }
  double f[32];
  f[0] = y[16];
  for (int m = 1; m <= 16; ++m) f[m] = y[16 + m] + y[16 - m];
  for (int m = 17; m < 32; ++m) f[m] = y[16 + m] - y[80 - m];
  for (int k = 0; k < 32; k += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
    for (int m = 0; m < 32; ++m) {
      const __m256d fm = _mm256_set1_pd(f[m]);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(&t->matrix_by_term[m][k]), fm));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(&t->matrix_by_term[m][k + 4]), fm));
    }
    _mm256_storeu_pd(out + k, a0);
    _mm256_storeu_pd(out + k + 4, a1);
  }
}

void model2_lines_avx2(const Model2Lines& l) {
  alignas(32) double rp[512], denom[512], cf[512], sf[512], cfp[512], sfp[512];
  const __m256d two = _mm256_set1_pd(2.0), sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
  for (int k = 0; k < 512; k += 4) {
    const __m256d x = _mm256_loadu_pd(l.re + k), y = _mm256_loadu_pd(l.im + k);
    const __m256d e = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
    const __m256d r = _mm256_sqrt_pd(e);
    const __m256d p = _mm256_sub_pd(_mm256_mul_pd(two, _mm256_loadu_pd(l.r_old + k)), _mm256_loadu_pd(l.r_oldest + k));
    _mm256_storeu_pd(l.energy + k, e);
    _mm256_storeu_pd(l.r_new + k, r);
    _mm256_store_pd(rp + k, p);
    _mm256_store_pd(denom + k, _mm256_add_pd(r, _mm256_andnot_pd(sign, p)));
  }
  // The phases and their sines and cosines, one line at a time through the library.
  for (int k = 0; k < 512; ++k) {
    // The new phases overwrite the oldest ones (one array): read before writing.
    const double fp = 2.0 * l.f_old[k] - l.f_oldest[k];
    const double f = (l.re[k] != 0.0 || l.im[k] != 0.0) ? std::atan2(l.im[k], l.re[k]) : 0.0;
    l.f_new[k] = f;
    if (denom[k] != 0.0) {
      cf[k] = std::cos(f);
      sf[k] = std::sin(f);
      cfp[k] = std::cos(fp);
      sfp[k] = std::sin(fp);
    } else {
      cf[k] = sf[k] = cfp[k] = sfp[k] = 0.0;
    }
  }
  for (int k = 0; k < 512; k += 4) {
    const __m256d r = _mm256_loadu_pd(l.r_new + k), p = _mm256_load_pd(rp + k), d = _mm256_load_pd(denom + k);
    const __m256d dx = _mm256_sub_pd(_mm256_mul_pd(r, _mm256_load_pd(cf + k)), _mm256_mul_pd(p, _mm256_load_pd(cfp + k)));
    const __m256d dy = _mm256_sub_pd(_mm256_mul_pd(r, _mm256_load_pd(sf + k)), _mm256_mul_pd(p, _mm256_load_pd(sfp + k)));
    const __m256d c = _mm256_div_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))), d);
    // A line with nothing to predict from has unpredictability 0 (the quotient there is 0 / 0).
    _mm256_storeu_pd(l.unpred + k, _mm256_blendv_pd(c, zero, _mm256_cmp_pd(d, zero, _CMP_EQ_OQ)));
  }
  model2_line(l, 512);
}

}  // namespace mpga
