// Polyphase analysis filterbank.
//
// The window is the cosine-modulated filterbank's 512-tap prototype lowpass, h[0] = 0 and
// h symmetric about tap 256: a Kaiser-windowed sinc (beta 10.8) whose cutoff is set so the
// response at pi/64 is 3 dB below DC (the power-complementary condition of adjacent bands),
// scaled for unit gain through the standard synthesis filterbank (centre tap 0.0357835).
// C[i] = h[i] (-1)^(i div 64) lets the matrixing use cos((2k + 1)(j - 16) pi / 64).
#include "filterbank.h"

#include <cmath>
#include <cstring>

namespace mpga {

namespace {
const double kPi = 3.14159265358979323846;

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    double f = x / (2.0 * k);
    term *= f * f;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

void design_prototype(double fc, double beta, double h[512]) {
  double norm = bessel_i0(beta);
  h[0] = 0.0;
  for (int n = 1; n < 512; ++n) {
    double m = n - 256.0;
    double s = (n == 256) ? 2.0 * fc : std::sin(2.0 * kPi * fc * m) / (kPi * m);
    double r = m / 256.0;
    h[n] = s * bessel_i0(beta * std::sqrt(1.0 - r * r)) / norm;
  }
}

double response(const double h[512], double w) {
  double re = 0.0, im = 0.0;
  for (int n = 0; n < 512; ++n) {
    re += h[n] * std::cos(w * n);
    im -= h[n] * std::sin(w * n);
  }
  return std::sqrt(re * re + im * im);
}
}  // namespace

void filterbank_build(FilterbankTables* t) {
  if (t->built) return;
  const double beta = 10.8;
  double h[512];
  double lo = 0.5 / 128.0, hi = 1.5 / 128.0;
  for (int it = 0; it < 50; ++it) {
    double fc = 0.5 * (lo + hi);
    design_prototype(fc, beta, h);
    if (response(h, kPi / 64.0) / response(h, 0.0) < std::sqrt(0.5)) lo = fc;
    else hi = fc;
  }
  design_prototype(0.5 * (lo + hi), beta, h);
  double sum = 0.0;
  for (double v : h) sum += v;
  const double gain = 2.002287313 / sum;
  for (int i = 0; i < 512; ++i) {
    double c = h[i] * gain * (((i / 64) & 1) ? -1.0 : 1.0);
    t->window[i] = c / 32768.0;
  }
  for (int k = 0; k < 32; ++k)
    for (int m = 0; m < 32; ++m) t->matrix[k][m] = std::cos((2 * k + 1) * m * kPi / 64.0);
  t->built = 1;
}

void filterbank_analyse(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step, double out[32]) {
  std::memmove(s->history, s->history + 32, (512 - 32) * sizeof(int16_t));
  for (int i = 0; i < 32; ++i) s->history[480 + i] = in[i * step];
  // Newest-first sample i is history[511 - i].
  double y[64];
  for (int j = 0; j < 64; ++j) {
    double acc = 0.0;
    for (int k = 0; k < 8; ++k) {
      int i = j + 64 * k;
      acc += t->window[i] * s->history[511 - i];
    }
    y[j] = acc;
  }
  // Fold the 64 partial sums onto 32 cosine terms (cos is even in j - 16, odd about 48).
  double f[32];
  f[0] = y[16];
  for (int m = 1; m <= 16; ++m) f[m] = y[16 + m] + y[16 - m];
  for (int m = 17; m < 32; ++m) f[m] = y[16 + m] - y[80 - m];
  for (int k = 0; k < 32; ++k) {
    const double* row = t->matrix[k];
    double acc = 0.0;
    for (int m = 0; m < 32; ++m) acc += row[m] * f[m];
    out[k] = acc;
  }
}

}  // namespace mpga
