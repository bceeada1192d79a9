// The encoder's kernel table: pixel, transform and quantisation routines in a SIMD and a
// plain member set, chosen per encoder by bit 0x20 of its feature word and, for the
// quantisers, by MPEG-1 or MPEG-2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "venc_printers.h"

struct venc_encoder;

// Argument block of the cost routines: the other pixel block (current block, or the block
// packed with a 16-byte pitch), the line stride, the rows and the early-exit limit.
struct block_cost_args {
  const uint8_t* block;
  int32_t stride;
  int32_t rows;
  int32_t limit;
};

// Context of the forward quantiser: block count (6, 8, 12), q_scale_type, intra_dc_precision.
struct quantise_context {
  int32_t blocks;
  int32_t q_scale_type;
  int32_t intra_dc_precision;
  const void* tables;  // the encoder's read-only quantiser tables
};

// Scratch of frame_average_8x16 for a picture `width` samples wide: 20 x width bytes, on a
// 16-byte boundary.
inline size_t frame_average_scratch_bytes(int32_t width) { return static_cast<size_t>(20) * static_cast<size_t>(width); }
using frame_average_8x16_fn = uint8_t* (*)(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width,
                                            int32_t height, uint16_t* scratch);
using field_permute_blocks_fn = void (*)(int16_t* a, int16_t* b);
using block_energy_fn = int32_t (*)(const int16_t* block);
using block_variance_8x8_fn = void (*)(const uint8_t* pixels, int32_t stride, int32_t out[2]);
using block_deviation_16_fn = void (*)(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t value,
                                       int32_t* out_max, int32_t* out_sum);
using add_block_fn = void (*)(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                              const int16_t* residual);
using put_block_fn = void (*)(uint8_t* dst, int32_t dst_stride, const int16_t* residual);
using diff_block_fn = void (*)(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                               int16_t* block);
using get_block_fn = void (*)(const uint8_t* src, int32_t src_stride, int16_t* block);
using fdct_fn = void (*)(int16_t* block);
using quantise_fn = int32_t (*)(const quantise_context* ctx, int16_t* const* blocks, int32_t intra, int32_t q);
using idct_fn = void (*)(int16_t* block);
using iquant_intra_fn = void (*)(int16_t* const* blocks, int32_t count, int32_t dc_precision,
                                 const uint16_t* matrix, int32_t q);
using iquant_non_intra_fn = void (*)(int16_t* const* blocks, int32_t count, const uint16_t* matrix, int32_t q);
using sad_packed_16_fn = int32_t (*)(const uint8_t* picture, const block_cost_args* args);
using halfpel_planes_fn = void (*)(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows);
using sad_four_positions_fn = void (*)(const uint8_t* ref, const block_cost_args* args, int32_t out[4]);
using sad_halfpel_16_fn = int32_t (*)(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args);
using sad_limit_fn = int32_t (*)(const uint8_t* ref, const block_cost_args* args);
using sse_halfpel_16_fn = int32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                                      int32_t rows);
using bidir_16_fn = int32_t (*)(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride,
                                int32_t fhx, int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows);
using sad_three_way_fn = int32_t (*)(const void* args);
// Two 8 x 8 blocks at once: the forward DCT of the residuals src - pred (rows `pred_stride` and
// `src_stride` apart; a pred stride of 0 over eight zero bytes transforms the samples
// themselves), written to out_a and out_b; the values of diff_block then fdct on each block.
using diff_fdct_pair_fn = void (*)(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride,
                                   const uint8_t* src_a, const uint8_t* src_b, int32_t src_stride, int16_t* out_a,
                                   int16_t* out_b);
// block_variance_8x8 of the two 8 x 8 blocks side by side in a 16 x 8 area, left first.
using block_variance_16x8_fn = void (*)(const uint8_t* pixels, int32_t stride, int32_t out[2][2]);

// The 27 entries, in table order.
struct kernel_table {
  frame_average_8x16_fn frame_average_8x16;
  field_permute_blocks_fn field_permute_blocks;
  block_energy_fn block_energy;
  block_variance_8x8_fn block_variance_8x8;
  block_deviation_16_fn block_deviation_16;
  add_block_fn add_block;
  put_block_fn put_block;
  diff_block_fn diff_block;
  get_block_fn get_block;
  fdct_fn fdct;
  quantise_fn quantise;
  idct_fn idct;
  iquant_intra_fn iquant_intra;
  iquant_non_intra_fn iquant_non_intra;
  sad_packed_16_fn sad_packed_16;
  halfpel_planes_fn halfpel_planes;
  sad_four_positions_fn sad_four_positions;
  sad_halfpel_16_fn sad_halfpel_16;
  sad_limit_fn sad_sparse_16x8;
  sad_limit_fn sad_sparse_16x16;
  sad_limit_fn sad_16x8;
  sad_limit_fn sad_16x16;
  sse_halfpel_16_fn sse_halfpel_16;
  bidir_16_fn sad_bidir_16;
  bidir_16_fn sse_bidir_16;
  sad_three_way_fn sad_three_way;      // left empty: the search takes its own path
  sad_three_way_fn sad_three_way_alt;  // left empty
  // Wider entries after the 27, each computing what its single-block entries compute.
  diff_fdct_pair_fn diff_fdct_pair;
  block_variance_16x8_fn block_variance_16x8;
};

// One member set: every entry, with an MPEG-1 and an MPEG-2 member for the per-stream ones.
struct kernel_member_set {
  kernel_table common;  // per-stream entries of this member are not read
  quantise_fn quantise_mpeg1, quantise_mpeg2;
  iquant_intra_fn iquant_intra_mpeg1, iquant_intra_mpeg2;
  iquant_non_intra_fn iquant_non_intra_mpeg1, iquant_non_intra_mpeg2;
};

// The two member sets. The kernel stages register their routines here; an entry that is
// not registered stays null.
const kernel_member_set& venc_simd_kernels();
const kernel_member_set& venc_plain_kernels();
// The SSE2 set with the AVX2 forms where it has them; installed for the SIMD table when the
// processor runs AVX2.
const kernel_member_set& venc_avx2_kernels();

// Prints "SIMD: MMX" or "NO SIMD" and fills the table from the SIMD set when bit 0x20 of
// cpu_flags is set, else from the plain set (whose quarter-sampled SAD entries take the full
// SADs); the per-stream entries take the MPEG-1 or MPEG-2 member.
void venc_install_kernels(kernel_table* table, uint32_t cpu_flags, bool mpeg2, venc_printf inf);
