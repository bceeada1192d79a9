// The encoder's pixel kernels: signatures, the routine tables of one tier, and the plain
// members. Kernels take raw pointers and 32-bit strides and counts, check no bounds (callers
// keep reads inside padded planes), keep no state and allocate nothing. Where the standard's
// arithmetic is shared with the AVC decoder (intra prediction, interpolation, averaging,
// weighting) the members call the decoder's kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avcenc {

// ---- Intra prediction (packed destination, neighbour arrays T and L with T[-1] = L[-1] the
// corner) ----
using avcenc_intra_fn = void (*)(uint8_t* dst, const uint8_t* top, const uint8_t* left);
// Masks 0 (unavailable) or -1 (available).
using avcenc_intra_filter_fn = void (*)(uint8_t* top, uint8_t* left, int32_t corner_mask, int32_t top_mask,
                                        int32_t left_mask);
// The nine Intra 4x4 predictions of one block at once, mode m's packed block at dst + 16·m, from
// top[-1..7] and left[-1..3] (DC over both sides, as intra4x4[2] with the arrays as given).
using avcenc_intra_all_fn = void (*)(uint8_t* dst, const uint8_t* top, const uint8_t* left);
struct avcenc_intra_kernels {
  avcenc_intra_fn intra16[4];      // Intra16x16PredMode: vertical, horizontal, DC (A, B), plane
  avcenc_intra_fn chroma[4];       // DC (upper pair, lower pair), horizontal, vertical, plane
  avcenc_intra_fn intra8x8[9];     // Intra8x8PredMode; DC (A, B)
  avcenc_intra_fn intra4x4[9];     // Intra4x4PredMode; DC (A, B)
  avcenc_intra_filter_fn ref_filter;
  avcenc_intra_all_fn intra4x4_all;  // the nine intra4x4 members at once
  // The nine intra8x8 members at once (mode m's packed block at dst + 64·m) from the filtered
  // top[-1..15] and left[-1..7]; DC over both sides, as intra8x8[2] given the arrays twice.
  avcenc_intra_all_fn intra8x8_all;
};

// ---- Half-sample window: (source at S(0, 0), window of 128-byte rows, 16-byte aligned
// scratch of 768 bytes, w <= 18, h <= 16, source stride) ----
using avcenc_halfpel_fn = void (*)(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h,
                                   int32_t stride);
inline constexpr int32_t kHalfpelPitch = 128;

// ---- Interpolation ----
// Luma, 8 wide, output rows 16 bytes apart: (destination, source, scratch of 256 bytes,
// height (multiple of 4), stride, column step, row step), by position class 3·cy + cx.
using avcenc_mc_fn = void (*)(uint8_t* dst, const uint8_t* src, uint8_t* scratch, int32_t height, int32_t stride,
                              int32_t col_step, int32_t row_step);
// Chroma of one plane, output rows 8 bytes apart: (destination, source, height, stride, dx, dy).
using avcenc_mc_chroma_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t height, int32_t stride, int32_t dx,
                                     int32_t dy);
// The standard's half samples b (half a sample right), h (half down) and j (both) of `rows`
// rows of `width` (at least 32) positions, into three planes at the source's stride: (source at
// the first position's full sample, stride, b, h, j, width, rows). Reads the source from two
// rows above to three below and from two columns left to three right of the positions.
using avcenc_half_rows_fn = void (*)(const uint8_t* src, int32_t stride, uint8_t* b, uint8_t* h, uint8_t* j,
                                     int32_t width, int32_t rows);
struct avcenc_mc_kernels {
  avcenc_mc_fn luma[9];
  avcenc_mc_chroma_fn chroma[3];  // widths 2, 4, 8
  // Null: the half-sample planes are made 8 columns at a time by `luma`'s b, h and j classes.
  avcenc_half_rows_fn half_rows = nullptr;
};

// ---- Block distortion, per width 4, 8, 16: packed, strided, averaged forms ----
using avcenc_cost_packed_fn = int32_t (*)(const uint8_t* a, const uint8_t* b);
using avcenc_cost_strided_fn = int32_t (*)(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b,
                                           int32_t rows);
using avcenc_cost_avg_fn = int32_t (*)(const uint8_t* a, const uint8_t* b1, const uint8_t* b2, int32_t stride_a,
                                       int32_t stride_b, int32_t rows);
struct avcenc_cost_width {
  avcenc_cost_packed_fn packed;
  avcenc_cost_strided_fn strided;
  avcenc_cost_avg_fn averaged;
};
// One packed 4x4 block `a` against n packed 4x4 blocks (`b` + 16·k), the n measures into `out`.
using avcenc_cost_many_fn = void (*)(const uint8_t* a, const uint8_t* b, int32_t n, int32_t* out);
struct avcenc_cost_kernels {
  avcenc_cost_width w[3];  // entry 3·class + form of the nine-entry table
  // SATD only (null elsewhere): w[0].packed of one block against several, as the Intra 4x4
  // decision measures its nine predictions; and w[1].packed so of packed 8x8 blocks (`b` + 64·k).
  avcenc_cost_many_fn packed4_many = nullptr;
  avcenc_cost_many_fn packed8_many = nullptr;
};

// The several-block members of a table whose 4x4 and 8x8 block members are F4 and F8: the
// block member called for each block.
template <avcenc_cost_packed_fn F, int Size>
void avcenc_packed_many_loop(const uint8_t* a, const uint8_t* b, int32_t n, int32_t* out) {
  for (int32_t k = 0; k < n; ++k) out[k] = F(a, b + Size * k);
}
template <avcenc_cost_packed_fn F4, avcenc_cost_packed_fn F8>
constexpr avcenc_cost_kernels avcenc_with_many(avcenc_cost_kernels t) {
  t.packed4_many = avcenc_packed_many_loop<F4, 16>;
  t.packed8_many = avcenc_packed_many_loop<F8, 64>;
  return t;
}

// ---- Activity, sub-8 SAD, row kernels ----
using avcenc_activity_fn = int32_t (*)(const uint8_t* block);
using avcenc_sub8_fn = int32_t (*)(const uint8_t* src, const uint8_t* ref, int32_t ref_stride);
using avcenc_sub8_quarters_fn = int32_t (*)(const uint8_t* src, const uint8_t* ref, int32_t ref_stride,
                                            uint16_t* quarters);
// The same source against the rounded average of two blocks that share one stride.
using avcenc_sub8_avg_fn = int32_t (*)(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride);
// Which of eight neighbouring positions of a 16x16 block an exhaustive search must measure,
// from lower bounds of their SADs: `sums` at the first position's top-left 4x4 block sum (row
// pitch `pitch`, one sum per position), `src` the source block's sixteen 4x4 sums in raster
// order. Quarter q's bound at a position is the sum over its four 4x4 blocks of
// |source sum - reference sum|, which its SAD there cannot undercut; the block's bound is the sum
// of the four. Bit i of the answer is set when position i's quarter bound is below quarter[q]
// for some q, its block bound below `lowest`, or 16 times its block bound plus mv_cost[i] below
// `limit`.
struct avcenc_sum_limits {
  uint16_t quarter[4];
  uint16_t lowest;
  int32_t limit;
};
using avcenc_sum_bounds_fn = uint32_t (*)(const uint16_t* sums, int32_t pitch, const uint16_t* src,
                                          const avcenc_sum_limits* limits, const int32_t* mv_cost);
// The start-point search of the coder's forms (motion/motion.h) with this table's SADs inlined.
struct avcenc_search_args;
struct avcenc_search_result;
using avcenc_start_search_fn = bool (*)(const avcenc_search_args* args, avcenc_search_result* out);
struct avcenc_sub8_kernels {
  avcenc_sub8_fn part[3];  // 8x8, 8x16, 16x8
  avcenc_sub8_quarters_fn whole;  // 16x16 with its four 8x8 quarters
  avcenc_sum_bounds_fn bounds;    // the positions an exhaustive 16x16 search must measure
  avcenc_sub8_avg_fn averaged[4];  // 8x8, 8x16, 16x8, 16x16 against an average of two
  // The start-point search of a packed source with cost tables at 8x8, 8x16, 16x8 and 16x16
  // (with the quarters' SADs) through `part` and `whole` of this table: false (nothing written
  // or searched) for a window wider than the cost tables reach, which the search's general form
  // takes through the members, as it takes every search where these are null.
  avcenc_start_search_fn start_search[4];
};
// The refinement's candidate loop at one partition size, over a packed source and sources in
// place: the candidate (x, y) (quarter samples, within 3 of the start) reads the samples of
// phase f = 4·(y & 3) + (x & 3) at phase_p[f] (or the rounded average of phase_p[f] and
// phase_q[f] when that is set) moved by (x >> 2, y >> 2) at `pitch`. The start is measured
// first; then `steps` rounds (two samples' halves, then quarters) test the eight neighbours of
// the best so far whose offsets (x, y) from the start have bit 7·(y + 3) + x + 3 set in
// `allowed`, a neighbour only while its SAD · pretest / 64 lies below the lowest SAD so far
// (`start_sad` to begin with, lowered to each candidate's SAD that passes). Cost:
// 16 · SATD + lambda · (bits_x + bits_y at the offsets + 3); the first lowest cost wins.
struct avcenc_refine_job {
  const uint8_t* src;
  const uint8_t* phase_p[16];
  const uint8_t* phase_q[16];
  int32_t pitch;
  int32_t start_x, start_y, start_sad;
  int32_t pretest;  // 1 or more
  int32_t steps;    // 0..2
  uint64_t allowed;
  int64_t lambda;
  int32_t bits_x[7], bits_y[7];
};
struct avcenc_refine_result {
  int32_t x, y, distortion;
  int64_t cost;
};
using avcenc_refine_fn = void (*)(const avcenc_refine_job* job, avcenc_refine_result* out);
struct avcenc_refine_loops {
  avcenc_refine_fn size[4];  // 8x8, 8x16, 16x8, 16x16
};
// SATD of a packed source (row stride 16) at the partition sizes 8x8, 8x16, 16x8 and 16x16:
// against one block, or the rounded average of two that share one stride; and the refinement's
// loop over them and the sub-8 SADs of the same tier.
struct avcenc_satd_fixed_kernels {
  avcenc_sub8_fn strided[4];
  avcenc_sub8_avg_fn averaged[4];
  avcenc_refine_loops refine;
};
using avcenc_sad_const_fn = int32_t (*)(const uint8_t* samples, int32_t value, int32_t count);
using avcenc_weight_row_fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset,
                                      int32_t rounding, int32_t shift, int32_t count);

// ---- Pixel blocks, per width 4, 8, 16: packed copy, strided copy, average ----
using avcenc_copy_packed_fn = void (*)(uint8_t* dst, const uint8_t* src);
using avcenc_copy_strided_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride,
                                        int32_t rows);
using avcenc_average_fn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t dst_stride,
                                   int32_t src_stride, int32_t rows);
struct avcenc_pixel_width {
  avcenc_copy_packed_fn packed;
  avcenc_copy_strided_fn strided;
  avcenc_average_fn average;
};
struct avcenc_pixel_kernels {
  avcenc_pixel_width w[3];
};
// Weighting in place: (block, rows, stride, weight, offset, rounding, shift), widths 4, 8, 16.
using avcenc_weight_block_fn = void (*)(uint8_t* block, int32_t rows, int32_t stride, int32_t weight, int32_t offset,
                                        int32_t rounding, int32_t shift);
struct avcenc_weight_block_kernels {
  avcenc_weight_block_fn w[3];
};

// ---- Block copy and the private 8x8 transform pair ----
using avcenc_block_copy_fn = void (*)(void* dst, const void* src, size_t count);
using avcenc_fdct8_fn = void (*)(const uint8_t* src, int16_t* coef, int32_t stride);
using avcenc_idct8_fn = void (*)(uint8_t* dst, const int16_t* coef, int32_t stride);

// ---- Plain members ----
const avcenc_intra_kernels& avcenc_intra_plain();
const avcenc_mc_kernels& avcenc_mc_plain();
const avcenc_cost_kernels& avcenc_sad_plain();
const avcenc_cost_kernels& avcenc_satd_plain();
const avcenc_cost_kernels& avcenc_ssd_plain();
const avcenc_pixel_kernels& avcenc_pixel_plain();
const avcenc_weight_block_kernels& avcenc_weight_block_plain();
const avcenc_sub8_kernels& avcenc_sub8_plain();
const avcenc_satd_fixed_kernels& avcenc_satd_fixed_plain();
extern const avcenc_activity_fn avcenc_activity_plain[3];
int32_t avcenc_sad_const_plain(const uint8_t* samples, int32_t value, int32_t count);
void avcenc_weight_row_plain(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                             int32_t shift, int32_t count);
void avcenc_halfpel_plain(const uint8_t* src, uint8_t* window, int16_t* scratch, int32_t w, int32_t h, int32_t stride);
void avcenc_half_rows_plain(const uint8_t* src, int32_t stride, uint8_t* b, uint8_t* h, uint8_t* j, int32_t width,
                            int32_t rows);
void avcenc_block_copy_plain(void* dst, const void* src, size_t count);

// The row routines behind the plain pixel members.
void avcenc_copy_rows(int32_t width, int32_t rows, uint8_t* dst, const uint8_t* src, int32_t dst_stride,
                      int32_t src_stride);
void avcenc_avg_rows(const uint8_t* a, int32_t rows, uint8_t* dst, const uint8_t* b, int32_t width,
                     int32_t dst_stride, int32_t src_stride);
void avcenc_weight_rows(uint8_t* block, int32_t width, int32_t rows, int32_t stride, int32_t weight, int32_t offset,
                        int32_t rounding, int32_t shift);

// The private 8x8 transform pair (not H.264's): coefficient 8·u + v holds horizontal
// frequency u, vertical v. A flat 128 gives a DC of 910 and comes back exactly.
void avcenc_fdct8(const uint8_t* src, int16_t* coef, int32_t stride);
void avcenc_idct8(uint8_t* dst, const int16_t* coef, int32_t stride);
// The DCT-domain prefilter of one 8x8 block in place.
void avcenc_dct_denoise8(uint8_t* samples, int32_t stride, int32_t strength);

// |d| and d² for d = -255..255, addressed through pointers to the entry for 0. Filled once
// (avcenc_diff_tables_init may run any number of times and writes the same values).
void avcenc_diff_tables_init();
extern const uint8_t* avcenc_abs_diff;
extern const uint16_t* avcenc_sq_diff;

// 64-byte aligned blocks; null when memory runs out. Free takes null.
void* avcenc_aligned_alloc(size_t size);
void avcenc_aligned_free(void* block);

}  // namespace avcenc
