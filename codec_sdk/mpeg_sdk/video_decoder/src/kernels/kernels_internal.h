// Declarations shared by the kernel files: the plain forms, the constants of the inverse
// DCT and the per-tier initialisers of the SIMD forms.
#pragma once

#include <cstdint>

#include "vdec_kernels.h"

namespace zandu::mpgvdec::detail {

// Row weights w_k(j) = round(2^15 cos(k pi/16) cos(j pi/16)), j = 0..7, per row class;
// row r uses class kRowClass[r].
extern const int16_t kRowWeights[4][8];
constexpr int kRowClass[8] = {0, 1, 2, 3, 0, 3, 2, 1};  // classes k = 4, 1, 2, 3
// Column constants.
constexpr int16_t kT1 = 13036;    // 2^16 tan(pi/16)
constexpr int16_t kT2 = 27146;    // 2^16 tan(2pi/16)
constexpr int16_t kT3 = -21746;   // 2^16 (tan(3pi/16) - 1)
constexpr int16_t kC4 = 23170;    // 2^15 cos(pi/4)
constexpr int16_t kC4M = -19195;  // 2^16 (cos(pi/4) - 1)
// Row biases of the half-width row pass (shift 11).
extern const int32_t kHalfRowBias[8];

// Plain inverse DCT members.
void idct_8x8_mmx_c(int16_t* block);
void idct_8x8_3dnow_c(int16_t* block);
void idct_8x8_sse2_c(int16_t* block);
void idct_half_width_c(int16_t* block);

// SIMD forms (null when not built for this target).
idct_fn idct_simd_sse2(idct_member m);
idct_fn idct_simd_avx2(idct_member m);  // null where a member has no AVX2 form

// Motion-compensation tables.
void mc_fill_plain(mc_tier t, mc_kernel_table* table);
void mc_fill_sse2(mc_tier t, mc_kernel_table* table);  // overrides entries with SSE2 forms
void mc_fill_avx2(mc_tier t, mc_kernel_table* table);  // overrides 16-wide entries with AVX2 forms

// Block output kernels.
void block_fill_plain(block_kernels* k);
void block_fill_sse2(block_kernels* k);

bool sse2_built();  // SSE2 forms compiled into this library
bool avx2_built();  // AVX2 forms compiled into this library

}  // namespace zandu::mpgvdec::detail
