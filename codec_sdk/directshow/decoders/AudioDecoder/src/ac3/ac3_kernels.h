// The decoder's kernels in each form it has: the long-block inverse transform of several
// channels at once and the 16-bit output conversion. Every form gives the plain form's bytes
// (each value passes through the same operations in the same order; no fused multiply-add),
// as the kernel checks confirm on random input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace l2dec_ac3 {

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

}  // namespace l2dec_ac3
