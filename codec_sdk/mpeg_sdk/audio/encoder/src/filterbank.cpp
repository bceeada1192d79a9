// Polyphase analysis filterbank.
//
// The window is the standard's analysis window C[i] = D[i] / 32 (D the synthesis window the
// decoder uses), stored in reverse order against the oldest-first history and divided by
// 32,768, so that 16-bit samples enter unscaled. C carries the prototype's sign pattern,
// which lets the matrixing use cos((2k + 1)(j - 16) pi / 64) directly.
#include "filterbank.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpga_window.h"
#include "psy_model.h"
#include "win32/cpu_features.h"

namespace mpga {

namespace {
const double kPi = 3.14159265358979323846;
}  // namespace

void filterbank_build(FilterbankTables* t) {
  if (t->built) return;
  const double* d = mpga_synthesis_window();
  for (int i = 0; i < 512; ++i) t->window[511 - i] = d[i] / 32.0 / 32768.0;
  for (int k = 0; k < 32; ++k)
    for (int m = 0; m < 32; ++m) t->matrix_by_term[m][k] = t->matrix[k][m] = std::cos((2 * k + 1) * m * kPi / 64.0);
  t->built = 1;
}

void filterbank_analyse_plain(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step,
                              double out[32]) {
  std::memmove(s->history, s->history + 32, (512 - 32) * sizeof(int16_t));
  for (int i = 0; i < 32; ++i) s->history[480 + i] = in[i * step];
  // Tap i of the window meets the i-th newest sample, history[511 - i].
  double y[64];
  for (int j = 0; j < 64; ++j) {
    double acc = 0.0;
    for (int k = 0; k < 8; ++k) {
      int h = 511 - j - 64 * k;
      acc += t->window[h] * s->history[h];
    }
    y[j] = acc;
  }
  // Fold the 64 partial sums onto 32 cosine terms (cos is even in j - 16, odd about 48).
  double f[32];
  f[0] = y[16];
  for (int m = 1; m <= 16; ++m) f[m] = y[16 + m] + y[16 - m];
  for (int m = 17; m < 32; ++m) f[m] = y[16 + m] - y[80 - m];
#if defined(__SSE2__)
  // Two outputs a step, each lane adding its products in the plain form's order (separate
  // multiply and add), so every output is the same.
  for (int k = 0; k < 32; k += 2) {
    __m128d acc = _mm_setzero_pd();
    for (int m = 0; m < 32; ++m)
      acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(&t->matrix_by_term[m][k]), _mm_set1_pd(f[m])));
    _mm_storeu_pd(out + k, acc);
  }
#else
  for (int k = 0; k < 32; ++k) {
    const double* row = t->matrix[k];
    double acc = 0.0;
    for (int m = 0; m < 32; ++m) acc += row[m] * f[m];
    out[k] = acc;
  }
#endif
}

void filterbank_analyse(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step, double out[32]) {
  static const bool use_avx2 = avx2_built() && zandu::cpu::processor_has_avx2();
  if (use_avx2) filterbank_analyse_avx2(t, s, in, step, out);
  else filterbank_analyse_plain(t, s, in, step, out);
}

#if !defined(ZANDU_MPGAOUT_AVX2)
void filterbank_analyse_avx2(const FilterbankTables* t, FilterbankState* s, const int16_t* in, int step,
                             double out[32]) {
  filterbank_analyse_plain(t, s, in, step, out);
}
#endif

}  // namespace mpga
