// Synthesis subband filter: 32 subband samples of one channel in, 32 PCM samples out.
// The 64 matrixed values of the standard's filter follow from a 32-point cosine transform
// (they are symmetric), so each channel keeps a ring of the last 16 transforms (512 doubles)
// instead of the standard's 1,024-entry vector.
#pragma once

#include <cstdint>

namespace mpgadec {

// X[m] = sum_k in[k] cos(m (2k + 1) pi / 64), m = 0..31, by the fast even/odd split.
void dct32(const double in[32], double out[32]);

// Builds the process-wide tables (cosines, window, scale factors) once.
void init_tables();

// One block of one channel: moves `*pos` back by 32 (mod 512) when `advance` is set, stores
// the transform of `sb` in the ring at the new position, windows the last 16 transforms and
// writes 32 samples to out[0], out[stride], ... rounded and clipped to 16 bits.
void synthesize(double ring[512], int32_t pos, const double sb[32], int16_t* out, int stride);

// The standard's filter computed directly (1,024-entry vector, 64 x 32 matrixing); the
// reference the tests compare the fast form with. `v` is the channel's 1,024-entry vector.
void synthesize_reference(double v[1024], const double sb[32], int16_t* out, int stride);

}  // namespace mpgadec
