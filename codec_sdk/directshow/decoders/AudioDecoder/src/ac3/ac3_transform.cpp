#include "ac3_transform.h"

#include <cmath>
#include <complex>

#include "ac3_tables.h"

namespace l2dec_ac3 {

namespace {

// A complex value, multiplied without the library's checks for infinite parts: the inputs
// here are always finite and the products are computed as the library computes them.
struct Cx {
  double re, im;
};
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx polar(double angle) {
  const std::complex<double> z = std::polar(1.0, angle);
  return {z.real(), z.imag()};
}

// Twiddles of one DCT-IV size: pre (e^{-i pi (k + 1/4) / m}), post (e^{-i pi n / m}) and the
// FFT's roots of its m/2 points.
struct Dct4Plan {
  int m = 0;
  Cx pre[128], post[128], root[64];
  int rev[128];
  explicit Dct4Plan(int size) : m(size) {
    const int h = m / 2;
    for (int k = 0; k < h; ++k) {
      pre[k] = polar(-M_PI * (k + 0.25) / m);
      post[k] = polar(-M_PI * k / m);
    }
    for (int k = 0; k < h / 2; ++k) root[k] = polar(-2.0 * M_PI * k / h);
    int bits = 0;
    while ((1 << bits) < h) ++bits;
    for (int i = 0; i < h; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      rev[i] = r;
    }
  }
};

// The plans and the 512-point window (rising over the first half, mirrored over the second),
// built once.
struct Plans {
  Dct4Plan k256{256}, k128{128};
  double win[512];
  Plans() {
    const double* w = window();
    for (int n = 0; n < 256; ++n) {
      win[n] = w[n];
      win[511 - n] = w[n];
    }
  }
};
const Plans& plans() {
  static const Plans kPlans;
  return kPlans;
}

// In-place radix-2 forward FFT of h points (bit-reversed input order handled here).
void fft(Cx* a, const Dct4Plan& p) {
  const int h = p.m / 2;
  for (int i = 0; i < h; ++i)
    if (i < p.rev[i]) std::swap(a[i], a[p.rev[i]]);
  for (int len = 2; len <= h; len <<= 1) {
    const int step = h / len, half = len / 2;
    for (int i = 0; i < h; i += len) {
      Cx* lo = a + i;
      Cx* hi = a + i + half;
      for (int j = 0; j < half; ++j) {
        const Cx t = mul(hi[j], p.root[j * step]);
        hi[j] = {lo[j].re - t.re, lo[j].im - t.im};
        lo[j] = {lo[j].re + t.re, lo[j].im + t.im};
      }
    }
  }
}

void dct4_plan(const double* in, double* out, const Dct4Plan& p) {
  const int m = p.m, h = m / 2;
  Cx z[128];
  for (int k = 0; k < h; ++k) z[k] = mul({in[2 * k], in[m - 1 - 2 * k]}, p.pre[k]);
  fft(z, p);
  for (int n = 0; n < h; ++n) {
    const Cx y = mul(z[n], p.post[n]);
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

// Unfolds DCT-IV outputs into the transform outputs (see the README for the index mapping).
void unfold_long(const double* u, double* x) {
  for (int n = 0; n < 128; ++n) x[n] = u[n + 128];
  for (int n = 128; n < 384; ++n) x[n] = -u[383 - n];
  for (int n = 384; n < 512; ++n) x[n] = -u[n - 384];
}
void unfold_short(const double* u1, const double* u2, double* x) {
  for (int n = 0; n < 128; ++n) x[n] = u1[n];
  for (int n = 128; n < 256; ++n) x[n] = -u1[255 - n];
  for (int n = 0; n < 128; ++n) x[256 + n] = -u2[127 - n];
  for (int n = 128; n < 256; ++n) x[256 + n] = -u2[n - 128];
}

}  // namespace

void dct4(const double* in, double* out, int m) {
  const Plans& p = plans();
  dct4_plan(in, out, m == 256 ? p.k256 : p.k128);
}

void inverse_transform(const double* coef, bool short_blocks, double* delay, double* out) {
  const Plans& p = plans();
  double x[512];
  if (!short_blocks) {
    double u[256];
    dct4_plan(coef, u, p.k256);
    unfold_long(u, x);
  } else {
    double c1[128], c2[128], u1[128], u2[128];
    for (int k = 0; k < 128; ++k) {
      c1[k] = coef[2 * k];
      c2[k] = coef[2 * k + 1];
    }
    dct4_plan(c1, u1, p.k128);
    dct4_plan(c2, u2, p.k128);
    unfold_short(u1, u2, x);
  }
  finish(x, delay, out);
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
