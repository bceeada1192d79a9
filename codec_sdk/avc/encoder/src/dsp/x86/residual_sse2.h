// The SIMD tier of residual coding: blocks are quantised in raster order with SSE2 and
// reordered into scan order only when they hold a level; blocks without levels skip the
// inverse side and take the prediction; the inverse transforms and adds are the decoder's
// SIMD tier. Levels, flags and pixels equal the plain tier's; level entries of blocks
// without a level are left unwritten (the writers read only coded blocks).
#pragma once

#include <cstdint>

#include "dsp/residual.h"

namespace avcenc {

// Quantises n raster coefficients (n a multiple of 8) in place with multipliers at
// mf[x + mf_pitch·y] (row width w), offsets in raster order and the shift; returns nonzero
// when a level is nonzero.
uint32_t avcenc_quant_raster_sse2(int16_t* coef, const uint16_t* mf, const uint32_t* bias, int32_t shift, int w,
                                  int mf_pitch);
// The same sixteen at a time (dsp/x86/residual_avx2.cpp; processors with AVX2 only).
uint32_t avcenc_quant_raster_avx2(int16_t* coef, const uint16_t* mf, const uint32_t* bias, int32_t shift, int w,
                                  int mf_pitch);
// Residual and forward 4x4 transform of a grid of blocks `across` (2 or 4) by `down` (2 or
// 4) at pitch p, raster blocks out in raster order of the grid (dsp/x86/residual_avx2.cpp;
// processors with AVX2 only).
void avcenc_fdct4x4_grid_avx2(const uint8_t* src, const uint8_t* pred, int32_t p, int across, int down, int16_t* out);
// A raster 4x4 block's 16 levels into scan order (dsp/x86/residual_avx2.cpp; processors with
// AVX2 only).
void avcenc_scan4x4_avx2(const int16_t* raster, int16_t* out, bool field);

// Five of the six routines in AVX2 whole (dsp/x86/residual_avx2.cpp; processors with AVX2
// only): up to four 4x4 blocks or two 8x8 blocks a pass from the residual to the
// reconstruction. Contexts whose qp_per lies outside 0..8 (none that avcenc_quant_ctx_set
// makes) go to the SSE2 tier's routines over the AVX2 kernels.
int32_t avcenc_code_inter4x4_avx2(avcenc_job_inter* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_inter8x8_avx2(avcenc_job_inter* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_chroma_avx2(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp);
int32_t avcenc_code_i16x16_avx2(avcenc_job_i16x16* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_i8x8_avx2(avcenc_job_block* job, const avcenc_quant_ctx* q);

// The SIMD tier's six routines, under the integer-SSE and the SSE2 names (the integer-SSE set
// is written in SSE2).
const avcenc_resid_kernels& avcenc_resid_isse();
const avcenc_resid_kernels& avcenc_resid_sse2();
// The SSE2 tier's routines over the AVX2 quantiser and transform grid, and the AVX2 tier: the
// routines above, with that tier's Intra 4x4.
const avcenc_resid_kernels& avcenc_resid_avx2_parts();
const avcenc_resid_kernels& avcenc_resid_avx2();

}  // namespace avcenc
