#include "ac3_transform.h"

#include <cmath>
#include <complex>

#include "ac3_kernels.h"
#include "ac3_tables.h"
#include "ac3_transform_plan.h"

namespace l2dec_ac3 {

namespace {

// Multiplied without the library's checks for infinite parts: the inputs here are always
// finite and the products are computed as the library computes them.
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx polar(double angle) {
  const std::complex<double> z = std::polar(1.0, angle);
  return {z.real(), z.imag()};
}

const TransformPlans& plans() { return transform_plans(); }

// In-place radix-2 forward FFT of h points held as separate real and imaginary parts, input
// already in bit-reversed order. Each butterfly's operations are those of the complex form.
// One group of `half` butterflies: the halves of a group never overlap, so the loop runs on
// pairs of lanes.
inline void butterflies(double* __restrict lr, double* __restrict li, double* __restrict hr, double* __restrict hi,
                        const double* __restrict wr, const double* __restrict wi, int half) {
  for (int j = 0; j < half; ++j) {
    const double tr = hr[j] * wr[j] - hi[j] * wi[j];
    const double ti = hr[j] * wi[j] + hi[j] * wr[j];
    hr[j] = lr[j] - tr;
    hi[j] = li[j] - ti;
    lr[j] = lr[j] + tr;
    li[j] = li[j] + ti;
  }
}

// One butterfly of the elements `lo` and `hi` with the root wr + i wi.
inline void butterfly(double* re, double* im, int lo, int hi, double wr, double wi) {
  const double tr = re[hi] * wr - im[hi] * wi;
  const double ti = re[hi] * wi + im[hi] * wr;
  re[hi] = re[lo] - tr;
  im[hi] = im[lo] - ti;
  re[lo] = re[lo] + tr;
  im[lo] = im[lo] + ti;
}

void fft(double* re, double* im, const Dct4Plan& p) {
  const int h = p.m / 2;
  // The first two stages as straight runs over their groups (same operations, roots and
  // order as the general loop below).
  for (int i = 0; i < h; i += 2) butterfly(re, im, i, i + 1, p.stage_re[0], p.stage_im[0]);
  for (int i = 0; i < h; i += 4) {
    butterfly(re, im, i, i + 2, p.stage_re[1], p.stage_im[1]);
    butterfly(re, im, i + 1, i + 3, p.stage_re[2], p.stage_im[2]);
  }
  for (int half = 4; half < h; half <<= 1) {
    const double* wr = p.stage_re + half - 1;
    const double* wi = p.stage_im + half - 1;
    for (int i = 0; i < h; i += 2 * half) butterflies(re + i, im + i, re + i + half, im + i + half, wr, wi, half);
  }
}

// `gain` scales each input as it is read.
void dct4_plan(const double* in, double* out, const Dct4Plan& p, double gain = 1.0) {
  const int m = p.m, h = m / 2;
  alignas(16) double re[128], im[128];
  for (int k = 0; k < h; ++k) {
    const Cx z = mul({in[2 * k] * gain, in[m - 1 - 2 * k] * gain}, p.pre[k]);
    re[p.rev[k]] = z.re;
    im[p.rev[k]] = z.im;
  }
  fft(re, im, p);
  for (int n = 0; n < h; ++n) {
    const Cx y = mul({re[n], im[n]}, p.post[n]);
    out[2 * n] = y.re;
    out[m - 1 - 2 * n] = -y.im;
  }
}

// Builds the 512 windowed samples of a block from the DCT-IV outputs and overlaps them.
void finish(const double* x, double* delay, double* out) {
  const double* w = plans().win;
  for (int n = 0; n < 256; ++n) {
    out[n] = -2.0 * (x[n] * w[n] + delay[n]);
    delay[n] = x[256 + n] * w[256 + n];
  }
}

void unfold_short(const double* u1, const double* u2, double* x) {
  for (int n = 0; n < 128; ++n) x[n] = u1[n];
  for (int n = 128; n < 256; ++n) x[n] = -u1[255 - n];
  for (int n = 0; n < 128; ++n) x[256 + n] = -u2[127 - n];
  for (int n = 128; n < 256; ++n) x[256 + n] = -u2[n - 128];
}

}  // namespace

Dct4Plan::Dct4Plan(int size) : m(size) {
  const int h = m / 2;
  Cx root[64];
  for (int k = 0; k < h; ++k) {
    pre[k] = polar(-M_PI * (k + 0.25) / m);
    post[k] = polar(-M_PI * k / m);
  }
  for (int k = 0; k < h / 2; ++k) root[k] = polar(-2.0 * M_PI * k / h);
  for (int half = 1; half < h; half <<= 1) {
    const int step = h / (2 * half);
    for (int j = 0; j < half; ++j) {
      stage_re[half - 1 + j] = root[j * step].re;
      stage_im[half - 1 + j] = root[j * step].im;
      pair_re[2 * (half - 1 + j)] = pair_re[2 * (half - 1 + j) + 1] = root[j * step].re;
      pair_im[2 * (half - 1 + j)] = pair_im[2 * (half - 1 + j) + 1] = root[j * step].im;
    }
  }
  int bits = 0;
  while ((1 << bits) < h) ++bits;
  for (int i = 0; i < h; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    rev[i] = r;
  }
}

TransformPlans::TransformPlans() {
  const double* w = window();
  for (int n = 0; n < 256; ++n) {
    win[n] = w[n];
    win[511 - n] = w[n];
  }
}

const TransformPlans& transform_plans() {
  static const TransformPlans kPlans;
  return kPlans;
}

void dct4(const double* in, double* out, int m) {
  const TransformPlans& p = plans();
  dct4_plan(in, out, m == 256 ? p.k256 : p.k128);
}

void inverse_transform(const double* coef, bool short_blocks, double* delay, double* out, double gain) {
  const TransformPlans& p = plans();
  if (!short_blocks) {
    double u[256];
    dct4_plan(coef, u, p.k256, gain);
    finish_long(u, delay, out, p.win);
    return;
  }
  double c1[128], c2[128], u1[128], u2[128], x[512];
  for (int k = 0; k < 128; ++k) {
    c1[k] = coef[2 * k] * gain;
    c2[k] = coef[2 * k + 1] * gain;
  }
  dct4_plan(c1, u1, p.k128);
  dct4_plan(c2, u2, p.k128);
  unfold_short(u1, u2, x);
  finish(x, delay, out);
}

void long_blocks_plain(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                       int count) {
  for (int c = 0; c < count; ++c) inverse_transform(coef[c], false, delay[c], out[c], gain[c]);
}

LongBlocksFn long_blocks() {
  static const LongBlocksFn kChosen =
      fastest_form<LongBlocksFn>(long_blocks_plain, L2AD_SSE2(long_blocks_sse2), L2AD_AVX2(long_blocks_avx2));
  return kChosen;
}

void inverse_transform_reference(const double* coef, bool short_blocks, double* delay, double* out) {
  double x[512];
  if (!short_blocks) {
    for (int n = 0; n < 512; ++n) {
      double s = 0;
      for (int k = 0; k < 256; ++k)
        s += coef[k] * std::cos(2.0 * M_PI / 2048.0 * (2 * n + 1) * (2 * k + 1) + M_PI / 4.0 * (2 * k + 1));
      x[n] = s;
    }
  } else {
    for (int half = 0; half < 2; ++half) {
      const double alpha = half == 0 ? -1.0 : 1.0;
      for (int n = 0; n < 256; ++n) {
        double s = 0;
        for (int k = 0; k < 128; ++k)
          s += coef[2 * k + half] *
               std::cos(2.0 * M_PI / 1024.0 * (2 * n + 1) * (2 * k + 1) + M_PI / 4.0 * (2 * k + 1) * (1 + alpha));
        x[256 * half + n] = s;
      }
    }
  }
  finish(x, delay, out);
}

}  // namespace l2dec_ac3
