#include "ac3_transform.h"

#include <cmath>
#include <complex>

#include "ac3_tables.h"

namespace l2dec_ac3 {

namespace {

using cd = std::complex<double>;

// Twiddles of one DCT-IV size: pre (e^{-i pi (k + 1/4) / m}), post (e^{-i pi n / m}) and the
// FFT's roots of its m/2 points.
struct Dct4Plan {
  int m = 0;
  cd pre[128], post[128], root[64];
  int rev[128];
  explicit Dct4Plan(int size) : m(size) {
    const int h = m / 2;
    for (int k = 0; k < h; ++k) {
      pre[k] = std::polar(1.0, -M_PI * (k + 0.25) / m);
      post[k] = std::polar(1.0, -M_PI * k / m);
    }
    for (int k = 0; k < h / 2; ++k) root[k] = std::polar(1.0, -2.0 * M_PI * k / h);
    int bits = 0;
    while ((1 << bits) < h) ++bits;
    for (int i = 0; i < h; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      rev[i] = r;
    }
  }
};

const Dct4Plan& plan(int m) {
  static const Dct4Plan k256(256), k128(128);
  return m == 256 ? k256 : k128;
}

// In-place radix-2 forward FFT of h points (bit-reversed input order handled here).
void fft(cd* a, const Dct4Plan& p) {
  const int h = p.m / 2;
  for (int i = 0; i < h; ++i)
    if (i < p.rev[i]) std::swap(a[i], a[p.rev[i]]);
  for (int len = 2; len <= h; len <<= 1) {
    const int step = h / len;
    for (int i = 0; i < h; i += len) {
      for (int j = 0; j < len / 2; ++j) {
        const cd t = a[i + j + len / 2] * p.root[j * step];
        a[i + j + len / 2] = a[i + j] - t;
        a[i + j] += t;
      }
    }
  }
}

// The 512-point window: w[n] rising over the first half, mirrored over the second.
inline double win(int n) {
  const double* w = window();
  return n < 256 ? w[n] : w[511 - n];
}

// Builds the 512 windowed samples of a block from the DCT-IV outputs and overlaps them.
void finish(const double* x, double* delay, double* out) {
  for (int n = 0; n < 256; ++n) {
    out[n] = -2.0 * (x[n] * win(n) + delay[n]);
    delay[n] = x[256 + n] * win(256 + n);
  }
}

// Unfolds DCT-IV outputs into the transform outputs (see the README for the index mapping).
void unfold_long(const double* u, double* x) {
  for (int n = 0; n < 512; ++n) {
    const int m = n + 128;
    x[n] = m < 256 ? u[m] : (m < 512 ? -u[511 - m] : -u[m - 512]);
  }
}
void unfold_short(const double* u1, const double* u2, double* x) {
  for (int n = 0; n < 256; ++n) x[n] = n < 128 ? u1[n] : -u1[255 - n];
  for (int n = 0; n < 256; ++n) {
    const int m = n + 128;
    x[256 + n] = m < 256 ? -u2[255 - m] : -u2[m - 256];
  }
}

}  // namespace

void dct4(const double* in, double* out, int m) {
  const Dct4Plan& p = plan(m);
  const int h = m / 2;
  cd z[128];
  for (int k = 0; k < h; ++k) z[k] = cd(in[2 * k], in[m - 1 - 2 * k]) * p.pre[k];
  fft(z, p);
  for (int n = 0; n < h; ++n) {
    const cd y = z[n] * p.post[n];
    out[2 * n] = y.real();
    out[m - 1 - 2 * n] = -y.imag();
  }
}

void inverse_transform(const double* coef, bool short_blocks, double* delay, double* out) {
  double x[512];
  if (!short_blocks) {
    double u[256];
    dct4(coef, u, 256);
    unfold_long(u, x);
  } else {
    double c1[128], c2[128], u1[128], u2[128];
    for (int k = 0; k < 128; ++k) {
      c1[k] = coef[2 * k];
      c2[k] = coef[2 * k + 1];
    }
    dct4(c1, u1, 128);
    dct4(c2, u2, 128);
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
