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

// The same for two channels at once (rings of both, one position), writing channel 0 to
// out[0], out[stride], ... and channel 1 to out[1], out[1 + stride], ...; the samples equal
// two calls of synthesize.
void synthesize_pair(double ring0[512], double ring1[512], int32_t pos, const double sb0[32], const double sb1[32],
                     int16_t* out, int stride);

// A frame's blocks: for each block b, moves `*pos` back by 32 (mod 512) and filters
// sb0[b] (and sb1[b] with two channels) into out + 32 channels b, as synthesize and
// synthesize_pair do, in the fastest form this processor runs. The AVX2 form takes the
// transforms of two stereo blocks or four mono blocks in one register; `blocks` is a multiple
// of 4 (12 in Layer I, 36 in Layer II) there, any count in the plain form.
void synthesize_frame(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                      const double (*sb1)[32], int blocks, int channels, int16_t* out);
void synthesize_frame_plain(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                            const double (*sb1)[32], int blocks, int channels, int16_t* out);
void synthesize_frame_avx2(double ring0[512], double ring1[512], int32_t* pos, const double (*sb0)[32],
                           const double (*sb1)[32], int blocks, int channels, int16_t* out);

// The window step alone: the last 16 transforms of `ring` (the newest at `pos`) windowed into
// 32 samples. The plain form states the order of the additions; the SIMD forms keep it in
// every lane, so all give the same samples (the kernel checks compare them).
void window_plain(const double ring[512], int32_t pos, int16_t* out, int stride);
void window_sse2(const double ring[512], int32_t pos, int16_t* out, int stride);
void window_avx2(const double ring[512], int32_t pos, int16_t* out, int stride);

// The window with the matrixing signs folded in (512 entries and four zeros), and the
// rounding of a filter output to a 16-bit sample; shared by the window forms.
const double* synthesis_signed_window();
int16_t synthesis_round(double v);

// The standard's filter computed directly (1,024-entry vector, 64 x 32 matrixing); the
// reference the tests compare the fast form with. `v` is the channel's 1,024-entry vector.
void synthesize_reference(double v[1024], const double sb[32], int16_t* out, int stride);

}  // namespace mpgadec
