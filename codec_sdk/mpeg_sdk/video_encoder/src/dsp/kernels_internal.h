// The forms of the encoder's pixel, transform and quantisation kernels. Every entry of the
// kernel table has a plain form (the reference) and an SSE2 form, which serves the table of
// the MMX bit and is installed only when the processor runs SSE2 (venc_simd_forms_usable).
#pragma once

#include <cstdint>

#include "kernels.h"

namespace venc_kernels {

// ---- Pixel and block kernels --------------------------------------------------------------

uint8_t* frame_average_8x16_plain(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                  uint16_t* scratch);
void field_permute_blocks_plain(int16_t* a, int16_t* b);
int32_t block_energy_plain(const int16_t* block);
void block_variance_8x8_plain(const uint8_t* pixels, int32_t stride, int32_t out[2]);
void block_deviation_16_plain(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t value, int32_t* out_max,
                              int32_t* out_sum);
void add_block_plain(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                     const int16_t* residual);
void put_block_plain(uint8_t* dst, int32_t dst_stride, const int16_t* residual);
void diff_block_plain(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                      int16_t* block);
void get_block_plain(const uint8_t* src, int32_t src_stride, int16_t* block);

int32_t sad_packed_16_plain(const uint8_t* picture, const block_cost_args* args);
void halfpel_planes_plain(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows);
void sad_four_positions_plain(const uint8_t* ref, const block_cost_args* args, int32_t out[4]);
int32_t sad_halfpel_16_plain(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args);
int32_t sad_16x8_plain(const uint8_t* ref, const block_cost_args* args);
int32_t sad_16x16_plain(const uint8_t* ref, const block_cost_args* args);
int32_t sse_halfpel_16_plain(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                             int32_t rows);
int32_t sad_bidir_16_plain(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                           int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);
int32_t sse_bidir_16_plain(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                           int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);

uint8_t* frame_average_8x16_sse2(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                 uint16_t* scratch);
void field_permute_blocks_sse2(int16_t* a, int16_t* b);
int32_t block_energy_sse2(const int16_t* block);
void block_variance_8x8_sse2(const uint8_t* pixels, int32_t stride, int32_t out[2]);
void block_deviation_16_sse2(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t value, int32_t* out_max,
                             int32_t* out_sum);
void add_block_sse2(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                    const int16_t* residual);
void put_block_sse2(uint8_t* dst, int32_t dst_stride, const int16_t* residual);
void diff_block_sse2(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                     int16_t* block);
void get_block_sse2(const uint8_t* src, int32_t src_stride, int16_t* block);

int32_t sad_packed_16_sse2(const uint8_t* picture, const block_cost_args* args);
void halfpel_planes_sse2(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows);
void sad_four_positions_sse2(const uint8_t* ref, const block_cost_args* args, int32_t out[4]);
int32_t sad_halfpel_16_sse2(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args);
int32_t sad_sparse_16x8_sse2(const uint8_t* ref, const block_cost_args* args);
int32_t sad_sparse_16x16_sse2(const uint8_t* ref, const block_cost_args* args);
int32_t sad_16x8_sse2(const uint8_t* ref, const block_cost_args* args);
int32_t sad_16x16_sse2(const uint8_t* ref, const block_cost_args* args);
int32_t sse_halfpel_16_sse2(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                            int32_t rows);
int32_t sad_bidir_16_sse2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);
int32_t sse_bidir_16_sse2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);

// AVX2 forms (two rows per instruction): each returns what its SSE2 form returns.
int32_t sad_packed_16_avx2(const uint8_t* picture, const block_cost_args* args);
void halfpel_planes_avx2(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows);
void sad_four_positions_avx2(const uint8_t* ref, const block_cost_args* args, int32_t out[4]);
int32_t sad_halfpel_16_avx2(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args);
int32_t sad_16x8_avx2(const uint8_t* ref, const block_cost_args* args);
int32_t sad_16x16_avx2(const uint8_t* ref, const block_cost_args* args);
int32_t sse_halfpel_16_avx2(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                            int32_t rows);
int32_t sad_bidir_16_avx2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);
int32_t sse_bidir_16_avx2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);

// AVX2 block kernels (two or four rows per register): each returns what its SSE2 form returns.
uint8_t* frame_average_8x16_avx2(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                 uint16_t* scratch);
void block_variance_8x8_avx2(const uint8_t* pixels, int32_t stride, int32_t out[2]);
void add_block_avx2(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                    const int16_t* residual);
void diff_block_avx2(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                     int16_t* block);

// Two-block forms: the plain and SSE2 forms call the single-block forms on each block; the
// AVX2 forms hold both blocks in one register and return what the SSE2 forms return.
void block_variance_16x8_plain(const uint8_t* pixels, int32_t stride, int32_t out[2][2]);
void block_variance_16x8_sse2(const uint8_t* pixels, int32_t stride, int32_t out[2][2]);
void block_variance_16x8_avx2(const uint8_t* pixels, int32_t stride, int32_t out[2][2]);
void diff_fdct_pair_plain(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                          const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b);
void diff_fdct_pair_sse2(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                         const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b);
void diff_fdct_pair_avx2(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                         const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b);

// ---- Transforms ---------------------------------------------------------------------------

void fdct_plain(int16_t* block);
void fdct_sse2(int16_t* block);
void idct_plain(int16_t* block);
void idct_sse2(int16_t* block);

// The plain transforms with the SSE2 forms' saturation in place of wrapping (the SSE2
// forms' own arithmetic, for checking them where the two differ).
void fdct_saturating_model(int16_t* block);
void idct_saturating_model(int16_t* block);

// ---- Quantisers ---------------------------------------------------------------------------

int32_t venc_quantise_mpeg1(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
int32_t venc_quantise_mpeg2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
void iquant_intra_mpeg1_plain(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                              int32_t q);
void iquant_intra_mpeg2_plain(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                              int32_t q);
void iquant_non_intra_mpeg1_plain(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q);
void iquant_non_intra_mpeg2_plain(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q);

int32_t quantise_mpeg1_sse2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
int32_t quantise_mpeg2_sse2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
void iquant_intra_mpeg1_sse2(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                             int32_t q);
void iquant_intra_mpeg2_sse2(int16_t* const* blocks, int32_t count, int32_t dc_precision, const uint16_t* matrix,
                             int32_t q);
void iquant_non_intra_mpeg1_sse2(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q);
void iquant_non_intra_mpeg2_sse2(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q);

// AVX2 forward quantisers: the SSE2 forms' values, sixteen coefficients at once.
int32_t quantise_mpeg1_avx2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
int32_t quantise_mpeg2_avx2(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);

// ---- Member sets ----------------------------------------------------------------------------

// True when this processor runs the SSE2 forms (always on x86-64; never elsewhere).
bool venc_simd_forms_usable();
// True when it also runs the AVX2 forms (the platform's processor check).
bool venc_avx2_forms_usable();

// Fill a member set with the SSE2 forms or the plain forms of every entry 1 to 25 (the plain
// set has no quarter-sampled SAD; those two entries stay empty).
void fill_simd_members(kernel_member_set* set);
void fill_plain_members(kernel_member_set* set);
// The SSE2 set with the AVX2 forms in the entries that have one.
void fill_avx2_members(kernel_member_set* set);

}  // namespace venc_kernels
