// The decoder's kernels in each form it has: the long-block inverse transform of several
// channels at once, the channel step's sums, the 16-bit output conversion and interleaving.
// Every form gives the plain form's bytes (each value passes through the same operations in
// the same order; no fused multiply-add), as the kernel checks confirm on random input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/cpu_features.h"

namespace l2dec_ac3 {

// The form of a kernel to run: the AVX2 form where this build has one and the processor runs
// it (the platform's processor check), else the SSE2 form (the x86-64 baseline) where the
// build has one, else the plain form. Pass L2AD_SSE2(f) and L2AD_AVX2(f) for the forms.
template <class Fn>
Fn fastest_form(Fn plain, Fn sse2, Fn avx2) {
  if (avx2 && zandu::cpu::processor_has_avx2()) return avx2;
  return sse2 ? sse2 : plain;
}
#if defined(__SSE2__)
#define L2AD_SSE2(f) f
#else
#define L2AD_SSE2(f) nullptr
#endif
#if defined(ZANDU_L2AD_AVX2)
#define L2AD_AVX2(f) f
#else
#define L2AD_AVX2(f) nullptr
#endif

// The long-block inverse transform of `count` channels: channel c gives what
// inverse_transform(coef[c], false, delay[c], out[c], gain[c]) gives, bit for bit.
using LongBlocksFn = void (*)(const double* const coef[], double* const delay[], double* const out[],
                              const double gain[], int count);
void long_blocks_plain(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                       int count);
#if defined(__SSE2__)
// Two channels a step, one in each lane of a register (the rest as the plain form does).
void long_blocks_sse2(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                      int count);
#endif
#if defined(ZANDU_L2AD_AVX2)
// Four channels a step (three with a spare lane), two in one register. Run only where
// the processor has AVX2.
void long_blocks_avx2(const double* const coef[], double* const delay[], double* const out[], const double gain[],
                      int count);
#endif
// The fastest form this processor runs (chosen once).
LongBlocksFn long_blocks();

// 256 samples src[n] x scale, clipped to -1 .. 0.999999999 and rounded to 16 bits:
// floor(x 32768 + 0.5), 32767 above, -32768 below -32767.
using Convert16Fn = void (*)(const double* src, double scale, int16_t* dst);
void convert16_plain(const double* src, double scale, int16_t* dst);
#if defined(__SSE2__)
void convert16_sse2(const double* src, double scale, int16_t* dst);
#endif
#if defined(ZANDU_L2AD_AVX2)
void convert16_avx2(const double* src, double scale, int16_t* dst);
#endif

// The 16-bit samples of `nout` (1..6) positions, 1536 each, interleaved into `out`
// (little-endian).
using Interleave16Fn = void (*)(const int16_t* const pos[], int nout, uint8_t* out);
void interleave16_plain(const int16_t* const pos[], int nout, uint8_t* out);
#if defined(__SSE2__)
// Two and six positions eight sample times a step; the other counts as the plain form.
void interleave16_sse2(const int16_t* const pos[], int nout, uint8_t* out);
#endif

// The channel step's sums: slot s of `out` is the sum over channels i of m[s][i] x in[i] in
// channel order, onto zero (the first term is added to the zero as it is stored; a slot
// without channels is zero), for the slots s in the mask `slots` (bit s); the others are left
// as they are. `in` and `out` do not overlap.
using MixRowsFn = void (*)(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots);
void mix_rows_plain(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots);
#if defined(ZANDU_L2AD_AVX2)
void mix_rows_avx2(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots);
#endif
MixRowsFn mix_rows();  // the fastest form this processor runs (chosen once)

// The sums themselves, inline so that each form's file compiles them for its own
// instructions (each sample's operations stay the same).
inline void mix_rows_body(const double m[6][6], const double in[6][256], double out[6][256], unsigned slots) {
  for (int s = 0; s < 6; ++s) {
    if (!(slots >> s & 1u)) continue;
    double* __restrict o = out[s];
    bool first = true;
    for (int i = 0; i < 6; ++i) {
      if (m[s][i] == 0.0) continue;
      const double k = m[s][i];
      const double* __restrict x = in[i];
      if (first) {
        for (int n = 0; n < 256; ++n) o[n] = 0.0 + k * x[n];
        first = false;
      } else {
        for (int n = 0; n < 256; ++n) o[n] += k * x[n];
      }
    }
    if (first)
      for (int n = 0; n < 256; ++n) o[n] = 0.0;
  }
}

}  // namespace l2dec_ac3
