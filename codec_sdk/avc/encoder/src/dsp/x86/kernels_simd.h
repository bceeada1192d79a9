// The SIMD members of the encoder's kernel tables. The integer-SSE sets are written in SSE2
// under their own names (this processor family always has it); every member returns what the
// plain member returns for the inputs its callers pass (row counts, widths and alignment as
// the tables' users keep them).
#pragma once

#include "dsp/pixel_kernels.h"

namespace avcenc {

const avcenc_cost_kernels& avcenc_sad_isse();
const avcenc_cost_kernels& avcenc_sad_sse2();
const avcenc_cost_kernels& avcenc_satd_isse();
const avcenc_cost_kernels& avcenc_satd_sse2();
const avcenc_cost_kernels& avcenc_ssd_isse();  // the SSE2 tier keeps it
const avcenc_sub8_kernels& avcenc_sub8_isse();  // the SSE2 tier keeps it
const avcenc_satd_fixed_kernels& avcenc_satd_fixed_sse2();
// The AVX2 tier (dsp/x86/cost_avx2.cpp): every distortion width and form, the sub-8 SADs (the
// sum bounds stay the SSE2 member).
const avcenc_cost_kernels& avcenc_sad_avx2();
const avcenc_cost_kernels& avcenc_satd_avx2();
const avcenc_cost_kernels& avcenc_ssd_avx2();
const avcenc_sub8_kernels& avcenc_sub8_avx2();
const avcenc_satd_fixed_kernels& avcenc_satd_fixed_avx2();
// The plain intra table with the Intra 16x16 modes and the chroma plane in SSE2 lanes and the
// nine Intra 4x4 and 8x8 predictions at once in byte shuffles (dsp/x86/intra_avx2.cpp).
const avcenc_intra_kernels& avcenc_intra_avx2();
extern const avcenc_activity_fn avcenc_activity_isse[3];
extern const avcenc_activity_fn avcenc_activity_sse2[3];
extern const avcenc_activity_fn avcenc_activity_avx2[3];
int32_t avcenc_sad_const_isse(const uint8_t* samples, int32_t value, int32_t count);
int32_t avcenc_sad_const_sse2(const uint8_t* samples, int32_t value, int32_t count);
// Weight and rounding within 16 signed bits.
void avcenc_weight_row_isse(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                            int32_t shift, int32_t count);
void avcenc_weight_row_sse2(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                            int32_t shift, int32_t count);

const avcenc_pixel_kernels& avcenc_pixel_isse();
const avcenc_pixel_kernels& avcenc_pixel_sse2();
const avcenc_weight_block_kernels& avcenc_weight_block_isse();  // width 4 plain; the SSE2 tier keeps it
// Interpolation over the decoder's integer-SSE set (its SSE2 code), under both tiers' names.
const avcenc_mc_kernels& avcenc_mc_isse();
const avcenc_mc_kernels& avcenc_mc_sse2();
// The SSE2 interpolation table with the AVX2 half-sample planes (dsp/x86/mc_avx2.cpp).
const avcenc_mc_kernels& avcenc_mc_avx2();
// The window builder in SSE2, under both tiers' names.
void avcenc_halfpel_isse(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride);
void avcenc_halfpel_sse2(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride);

// Block copy: 64-byte chunks (the MMX member), 128- then 16-byte chunks (the SSE member), the
// rest byte by byte.
void avcenc_block_copy_mmx(void* dst, const void* src, size_t count);
void avcenc_block_copy_sse(void* dst, const void* src, size_t count);

}  // namespace avcenc
