// Synthesis subband filter of MPEG-1 audio Layer I/II.
#include "synthesis.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "win32/cpu_features.h"
#include "mpga_window.h"
#include "synthesis_dct.h"
#include "tables.h"

namespace mpgadec {

using detail::dct;
using detail::dct_tables;

// Turns blocks of 32 subband samples into 32 PCM samples each. A block's cosine transform is
// stored in its channel's ring at `pos`, then a window function sums products over all 16 stored
// transforms and rounds the sums. The frame functions step the position back before each block,
// while synthesize and synthesize_pair expect a position already moved. Tables and the choice of
// window function sit in function-local statics, so the first use builds them unless init_tables
// has done so.
const detail::DctTables& detail::dct_tables() {
  static const DctTables t;
  return t;
}

namespace {

#if defined(__SSE2__)
// Lane type for dct<32>, which needs just +, - and multiplication by a double from it.
struct Pair {
  __m128d v;
};
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, double f) { return {_mm_mul_pd(a.v, _mm_set1_pd(f))}; }
#endif

// Halves round upwards: 1.5 steps give 2, -1.5 steps give -1. Clipping comes before the cast
// because converting an out-of-range double to int16_t is undefined.
inline int16_t to_pcm(double v) {
  const double s = std::floor(v * 32768.0 + 0.5);
  if (s >= 32767.0) return 32767;
  if (s <= -32768.0) return -32768;
  return static_cast<int16_t>(s);
}

// The window with the signs of the matrixed values folded in (see synthesize).
struct SignedWindow {
  double w[512 + 4] = {};  // four zeros past the end: the AVX2 window reads a lane beyond 511
  SignedWindow() {
    const double* d = mpga_synthesis_window();
    for (int q = 0; q < 16; q++)
      for (int j = 0; j < 32; j++) {
        double sign;
        // The signs come from cos((64 - m) t) = -cos(m t) for t = (2k + 1) pi / 64. For j = 20 the
        // matrix row is X[36] = -X[28], which is -X[48 - j]; at j = 16 it is X[32], a cosine of
        // odd multiples of pi / 2, hence 0.
        if (q % 2 == 0) sign = j < 16 ? 1.0 : (j == 16 ? 0.0 : -1.0);
        else sign = -1.0;
        w[32 * q + j] = sign * d[32 * q + j];
      }
  }
};

const double* signed_window() {
  static const SignedWindow t;
  return t.w;
}

struct CosMatrix {
  double n[64][32];
  CosMatrix() {
    for (int i = 0; i < 64; i++)
      for (int k = 0; k < 32; k++) n[i][k] = std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0);
  }
};

}  // namespace

// Each call only forces a static to be built; alloc_table(0) builds all four allocation tables, as
// they share one object.
void init_tables() {
  dct_tables();
  signed_window();
  mpga_synthesis_window();
  scale_factors();
  alloc_table(0);
}

void dct32(const double in[32], double out[32]) { dct<32>(in, out, dct_tables()); }

// This and synthesis_round let the AVX2 source share the table and rounding used here.
const double* synthesis_signed_window() { return signed_window(); }

int16_t synthesis_round(double v) { return to_pcm(v); }

void window_plain(const double ring[512], int32_t pos, int16_t* out, int stride) {
  const double* w = signed_window();
  double acc[32] = {};
  // Ring slot (pos / 32 + q) mod 16 holds the transform q blocks back; even q supply V[j],
  // odd q supply V[32 + j], weighted by window entries 32 q + j (signs folded in):
  // V[j] = X[16 + j] (j < 16), 0 (j = 16), -X[48 - j] (j > 16);
  // V[32 + j] = -X[16 - j] (j <= 16), -X[j - 16] (j > 16).
  // Every sample adds its products in this order, whatever the instructions: the SIMD forms
  // give the same bytes.
  const int slot0 = pos / 32;
  // Positions move downwards, so older blocks lie at higher slots. With pos = 480, slot0 is 15, q
  // = 0 reads slot 15 and q = 1 wraps to slot 0.
  for (int q = 0; q < 16; q += 2) {
    const double* x = ring + ((slot0 + q) & 15) * 32;
    const double* c = w + 32 * q;
    for (int j = 0; j < 16; j++) acc[j] += c[j] * x[16 + j];
    // Starts at 17 because j = 16 would read x[32], beyond this slot; its weight is 0 anyway.
    for (int j = 17; j < 32; j++) acc[j] += c[j] * x[48 - j];
    const double* y = ring + ((slot0 + q + 1) & 15) * 32;
    const double* d = c + 32;
    for (int j = 0; j <= 16; j++) acc[j] += d[j] * y[16 - j];
    for (int j = 17; j < 32; j++) acc[j] += d[j] * y[j - 16];
  }
  for (int j = 0; j < 32; j++) out[j * stride] = to_pcm(acc[j]);
}

#if defined(__SSE2__)
void window_sse2(const double ring[512], int32_t pos, int16_t* out, int stride) {
  const double* w = signed_window();
  double acc[32] = {};
  const int slot0 = pos / 32;
  // Two samples a step; reversed runs load a pair and swap it.
  const auto mac = [&acc](int j, __m128d w2, __m128d v2) {
    _mm_storeu_pd(acc + j, _mm_add_pd(_mm_loadu_pd(acc + j), _mm_mul_pd(w2, v2)));
  };
  const auto reversed = [](const double* p) {  // (p[1], p[0])
    const __m128d v = _mm_loadu_pd(p);
    return _mm_shuffle_pd(v, v, 1);
  };
  for (int q = 0; q < 16; q += 2) {
    const double* x = ring + ((slot0 + q) & 15) * 32;
    const double* c = w + 32 * q;
    for (int j = 0; j < 16; j += 2) mac(j, _mm_loadu_pd(c + j), _mm_loadu_pd(x + 16 + j));
    // For j = 17 this loads x[30], x[31] and swaps them, matching x[48 - j]. Seven pairs reach j =
    // 30, leaving 31 for a scalar step.
    for (int j = 17; j < 31; j += 2) mac(j, _mm_loadu_pd(c + j), reversed(x + 47 - j));
    acc[31] += c[31] * x[17];
    const double* y = ring + ((slot0 + q + 1) & 15) * 32;
    const double* d = c + 32;
    for (int j = 0; j < 16; j += 2) mac(j, _mm_loadu_pd(d + j), reversed(y + 15 - j));
    // Scalar because the pair for 16 and 17 would need y[0] and y[1], where the index changes
    // direction.
    acc[16] += d[16] * y[0];
    for (int j = 17; j < 31; j += 2) mac(j, _mm_loadu_pd(d + j), _mm_loadu_pd(y + j - 16));
    acc[31] += d[31] * y[15];
  }
  for (int j = 0; j < 32; j++) out[j * stride] = to_pcm(acc[j]);
}
#endif

namespace {

using window_fn = void (*)(const double*, int32_t, int16_t*, int);

// AVX2 is tested at run time, SSE2 at compile time.
window_fn choose_window() {
#if defined(ZANDU_MPGADEC_AVX2)
  if (zandu::cpu::processor_has_avx2()) return window_avx2;
#endif
#if defined(__SSE2__)
  return window_sse2;
#else
  return window_plain;
#endif
}

window_fn window_form() {
  static const window_fn f = choose_window();
  return f;
}

}  // namespace

// `pos` must be a multiple of 32 from 0 to 480. The new transform overwrites the oldest one, so it
// must be stored before windowing.
void synthesize(double ring[512], int32_t pos, const double sb[32], int16_t* out, int stride) {
  dct32(sb, ring + pos);
  window_form()(ring, pos, out, stride);
}

void synthesize_pair(double ring0[512], double ring1[512], int32_t pos, const double sb0[32], const double sb1[32],
                     int16_t* out, int stride) {
#if defined(__SSE2__)
  // Both channels' transforms at once, one channel in each lane.
  Pair in[32], x[32];
  // _mm_set_pd takes the high lane first, so channel 0 is in the low lane, which _mm_storel_pd
  // writes to ring0 below.
  for (int k = 0; k < 32; k++) in[k].v = _mm_set_pd(sb1[k], sb0[k]);
  dct<32>(in, x, dct_tables());
  for (int m = 0; m < 32; m++) {
    _mm_storel_pd(ring0 + pos + m, x[m].v);
    _mm_storeh_pd(ring1 + pos + m, x[m].v);
  }
#else
  dct32(sb0, ring0 + pos);
  dct32(sb1, ring1 + pos);
#endif
  const window_fn window = window_form();
  window(ring0, pos, out, stride);
  window(ring1, pos, out + 1, stride);
}

void synthesize_frame_plain(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                            const double (*sb1)[32], int blocks, int channels, int16_t* out) {
  // The mask wraps the position: from 0, (0 - 32) & 511 gives 480. The updated value stays with
  // the caller for the next frame.
  for (int b = 0; b < blocks; b++) {
    *pos = (*pos - 32) & 511;
    // A stereo block fills 64 interleaved samples. Otherwise ring1 and sb1 are not touched.
    if (channels == 2) synthesize_pair(ring0, ring1, *pos, sb0[b], sb1[b], out + 64 * b, 2);
    else synthesize(ring0, *pos, sb0[b], out + 32 * b, 1);
  }
}

void synthesize_frame(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                      const double (*sb1)[32], int blocks, int channels, int16_t* out) {
#if defined(ZANDU_MPGADEC_AVX2)
  static const bool avx2 = zandu::cpu::processor_has_avx2();
  if (avx2) {
    synthesize_frame_avx2(ring0, ring1, pos, sb0, sb1, blocks, channels, out);
    return;
  }
#endif
  synthesize_frame_plain(ring0, ring1, pos, sb0, sb1, blocks, channels, out);
}

void synthesize_reference(double v[1024], const double sb[32], int16_t* out, int stride) {
  static const CosMatrix m;
  // The ranges overlap, so memcpy would not do. The oldest 64 values drop out and v[0..63] is
  // freed for the new block.
  std::memmove(v + 64, v, 960 * sizeof(double));
  for (int i = 0; i < 64; i++) {
    double s = 0;
    for (int k = 0; k < 32; k++) s += m.n[i][k] * sb[k];
    v[i] = s;
  }
  double u[512];
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 32; j++) {
      // Takes the first half of each even block and the second half of each odd one: i = 1 copies
      // v[128..159] and v[224..255].
      u[i * 64 + j] = v[i * 128 + j];
      u[i * 64 + 32 + j] = v[i * 128 + 96 + j];
    }
  const double* d = mpga_synthesis_window();
  for (int j = 0; j < 32; j++) {
    double s = 0;
    // Uses the unsigned window, since the full matrix already yields signed values.
    for (int i = 0; i < 16; i++) s += u[j + 32 * i] * d[j + 32 * i];
    out[j * stride] = to_pcm(s);
  }
}

}  // namespace mpgadec
