// Pixel kernels of the AVC decoder: the one kernel-set header for the kernels and the
// decoder core that calls them.
//
// Kernels know nothing of syntax: they take raw sample pointers and byte strides (8-bit
// samples, 16-bit coefficients), keep no state, allocate nothing and return nothing. The core
// holds them in the slots of each decoding context (avcdec_kernel_slots), filled by
// avcdec_set_kernels and avcdec_set_transform_kernels from the context's feature word.
//
// Tiers. Bit 0x20 (MMX) and bit 0x200 (integer SSE) of the feature word choose arithmetic
// tiers; no other bit changes the choice. Most tier kernels give the plain bytes for every
// input. Three tiers have arithmetic of their own, reproduced exactly whatever instructions
// compute it: the MMX transforms and residual adds keep every intermediate in 16 bits with
// wrap-around (and saturate to bytes); the integer-SSE DC-only transforms add 32 to the DC in
// 16 bits; the integer-SSE weighted kernels saturate their sums in 16 bits. Within the
// standard's ranges all tiers agree. Which code computes a tier (its plain formula or SSE2)
// is chosen from what the processor really runs (zandu::cpu::processor_features()).
#pragma once

#include <cstdint>

namespace zandu::avcdec {

// The decoder's feature word: "CPUFeatures" of win.ini section "zarazozaz264eva" when it
// lists features, else CPUID detection (the toolkit's one routine, win32/cpu_features.h).
inline constexpr const char* kFeatureSection = "zarazozaz264eva";
uint32_t avcdec_cpu_features();

// Feature-word bits that choose the tiers.
inline constexpr uint32_t kTierMmx = 0x20;
inline constexpr uint32_t kTierIsse = 0x200;

// ---- Signatures ------------------------------------------------------------------------
using transform_fn = void (*)(int16_t* coefficients);
using residual_add_fn = void (*)(uint8_t* dst, int16_t* residual, int32_t stride);
// Luma interpolation: (destination, source at the vector's full-sample position,
// destination stride, source stride, height).
using luma_mc_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride,
                            int32_t height);
// Chroma interpolation of both planes: dx, dy the vector's eighth-sample fractions 0..7.
using chroma_mc_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* src_cb, const uint8_t* src_cr,
                              int32_t dst_stride, int32_t src_stride, int32_t height, int32_t dx, int32_t dy);
// One-list weighting in place: clamp((x·w + (o << logWD) + round) >> logWD).
using weighted_fn = void (*)(uint8_t* dst, int32_t stride, int32_t log_wd, int32_t w, int32_t o);
// Two-list blend over prediction 0; o is the sum of both lists' offsets.
using bipred_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride,
                           int32_t log_wd, int32_t w0, int32_t w1, int32_t o);
// Edge-filter table kernel: q0 of the first line, stride, alpha, beta, per-line tc0 bytes
// (negative: line not filtered). The chroma bS-4 kernels do not read tc0 but share the
// signature, so every slot is called the same way.
using edge_filter_fn = void (*)(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
// Line-step filter: q0 of the first line, distance across the edge, distance between lines.
using edge_step_fn = void (*)(uint8_t* q0, int32_t across, int32_t step, int32_t alpha, int32_t beta,
                              const int8_t* tc0);
using transpose_luma_in_fn = void (*)(uint8_t* dst, const uint8_t* block, const uint8_t* left, int32_t dst_stride,
                                      int32_t block_stride, int32_t left_stride);
using transpose_luma_out_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride);
using transpose_chroma_in_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* block_cb,
                                        const uint8_t* block_cr, const uint8_t* left_cb, const uint8_t* left_cr,
                                        int32_t dst_stride, int32_t block_stride, int32_t left_stride);
using transpose_chroma_out_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* src_cb,
                                         const uint8_t* src_cr, int32_t dst_stride, int32_t src_stride);
using writeback_luma_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride);
using writeback_chroma_fn = void (*)(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* src_cb,
                                     const uint8_t* src_cr, int32_t dst_stride, int32_t src_stride);

// ---- The kernel tables of one set ------------------------------------------------------
// Luma tables: three groups of 16 (widths 16, 8, 4), position (xFrac, yFrac) at 4·yFrac + xFrac.
// Chroma tables: widths 8, 4, 2. Weighted tables: 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4, 4x2,
// 2x4, 2x2. Edge filters: slot 4·(bS is 4) + 2·(chroma) + (horizontal edge).
struct avcdec_kernel_set {
  luma_mc_fn luma_put[48];
  luma_mc_fn luma_avg[48];
  chroma_mc_fn chroma_put[3];
  chroma_mc_fn chroma_avg[3];
  weighted_fn weighted[10];
  bipred_fn bipred[10];
  edge_filter_fn edge_filter[8];
};
// The plain set and the integer-SSE set (its SSE2 code where this processor runs it).
const avcdec_kernel_set& avcdec_plain_set();
const avcdec_kernel_set& avcdec_isse_set();

// Residual adds of one tier.
struct avcdec_residual_kernels {
  residual_add_fn add4x4;
  residual_add_fn add8x8;
  residual_add_fn add16x16;         // sixteen 4x4 blocks of a luma macroblock, block order
  residual_add_fn add_chroma8x8;    // four 4x4 blocks of one chroma component, raster order
};

// Inverse transforms fused with the residual adds, for one tier combination: each member
// inverse-transforms its blocks' coefficients (a block whose only nonzero coefficient is its DC
// by the tier's DC-only form), adds the result into the picture and clears the coefficients.
// The members of `blocks` take the layouts of avcdec_residual_kernels; add_chroma8x8 serves any
// four 4x4 blocks of an 8x8 area in raster order (a chroma component, or a luma quadrant's
// blocks in decoding order). A block whose coefficients are all zero adds nothing in every
// tier, so uncoded blocks may ride along.
struct avcdec_transform_add_kernels {
  avcdec_residual_kernels blocks;
  residual_add_fn dc_quad;  // four 4x4 blocks in raster order with no coefficient but their DCs
};

// ---- Intra prediction with reconstruction ------------------------------------------------
// Availability masks, bit k for luma 4x4 block k in decoding order (the 8x8 routine takes
// bits k and k + 1 of its block whose first 4x4 block is k; the 16x16 and chroma routines
// only bit 0 of left and top).
struct avcdec_intra_masks {
  uint16_t left, top, top_right, top_left;
};
// Every routine predicts into the work area at dst (row stride `stride`), whose row above and
// column to the left hold the neighbouring samples, and adds the residuals (already inverse
// transformed, row order) of the blocks whose coded bit is set, clearing them.
// Luma 4x4: modes[k] of block k (0..8), coded bit k; residual of block k at 16k.
using intra4x4_fn = void (*)(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks masks,
                             uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
// Luma 8x8: modes[q] of quadrant q (0..8), coded bit q; residual of quadrant q at 64q.
using intra8x8_fn = intra4x4_fn;
// Luma 16x16: mode 0 DC, 1 horizontal, 2 vertical, 3 plane; dc_coded: the DC block was coded
// (all 16 blocks are added); otherwise coded bit k adds block k.
using intra16x16_fn = void (*)(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks masks,
                               bool dc_coded, uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
// Chroma 4:2:0, Cb then Cr: mode 0 DC, 1 horizontal, 2 vertical, 3 plane; coded bits 0..3 the
// Cb AC blocks, 4..7 the Cr AC blocks, bit 8 the Cb DC, bit 9 the Cr DC; residual Cb at 0,
// Cr at 64 (four blocks each, raster order).
using intra_chroma_fn = void (*)(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks masks,
                                 uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
void avcdec_intra4x4_mb(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks masks, uint32_t coded,
                        int16_t* residual, const avcdec_residual_kernels* adds);
void avcdec_intra8x8_mb(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks masks, uint32_t coded,
                        int16_t* residual, const avcdec_residual_kernels* adds);
void avcdec_intra16x16_mb(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks masks, bool dc_coded,
                          uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
void avcdec_intra_chroma_mb(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks masks,
                            uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);

// ---- Prediction from neighbour arrays (the AVC encoder's form) ---------------------------
// top[-1] is the corner sample and top[0..] the samples above the block (with the above-right
// ones, already substituted when unavailable); left[-1] the corner and left[0..] the samples
// to the left, contiguous. Packed destination rows `stride` apart.
// Luma 4x4 or 8x8 (n 4 or 8) by Intra4x4/8x8PredMode 0..8; mode 2 averages top[0..n-1] and
// left[0..n-1] (pass one side twice for a one-sided DC).
void avcdec_intra_pred_arrays(uint8_t* dst, int32_t stride, int32_t n, int32_t mode, const uint8_t* top,
                              const uint8_t* left);
// The [1 2 1] filtering of an 8x8 block's reference samples, in place on top[-1..15] and
// left[-1..7].
void avcdec_intra_filter8x8_arrays(uint8_t* top, uint8_t* left, bool has_top, bool has_left, bool has_corner);
// 16x16 luma (n 16) or an 8x8 chroma block (n 8): mode 0 DC over both arrays (16x16) or by
// 4x4 blocks with both sides (chroma), 1 horizontal, 2 vertical, 3 plane.
void avcdec_intra_smooth_arrays(uint8_t* dst, int32_t stride, int32_t n, int32_t mode, const uint8_t* top,
                                const uint8_t* left);

// Chroma interpolation of one plane, widths 8, 4, 2 (the encoder calls each plane alone):
// (destination, source, destination stride, source stride, height, dx, dy), fractions 0..7.
using chroma_plane_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride,
                                 int32_t height, int32_t dx, int32_t dy);
struct avcdec_chroma_plane_kernels {
  chroma_plane_fn put[3];
};
const avcdec_chroma_plane_kernels& avcdec_chroma_plane_plain();
const avcdec_chroma_plane_kernels& avcdec_chroma_plane_isse();  // its SSE2 code where this processor runs it

// One partition shape's kernels (16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4).
struct avcdec_partition_row {
  const luma_mc_fn* luma_put;    // 16 kernels of the row's width class
  const luma_mc_fn* luma_avg;
  chroma_mc_fn chroma_put;
  chroma_mc_fn chroma_avg;
  const weighted_fn* weighted;   // entry i; entry i + 3 serves the chroma blocks
  const bipred_fn* bipred;
};

// The kernel slots of one decoding context.
struct avcdec_kernel_slots {
  const avcdec_kernel_set* set = nullptr;
  avcdec_partition_row partition[7] = {};
  avcdec_residual_kernels residual = {};
  edge_filter_fn edge_filter[8] = {};
  writeback_luma_fn writeback_luma[4] = {};          // plain group, by edge index
  writeback_chroma_fn writeback_chroma[4] = {};
  writeback_luma_fn writeback_luma_border[4] = {};   // bordered group, by edge index
  writeback_chroma_fn writeback_chroma_border[4] = {};
  // Transposition copies in the core's slot order: luma out, luma in, chroma out, chroma in.
  transpose_luma_out_fn transpose_luma_out = nullptr;
  transpose_luma_in_fn transpose_luma_in = nullptr;
  transpose_chroma_out_fn transpose_chroma_out = nullptr;
  transpose_chroma_in_fn transpose_chroma_in = nullptr;
  // Intra prediction: the same routines in every tier (Intra 8x8 and the plane fills of
  // Intra 16x16 and chroma as SSE2 code where this processor runs it: the plain bytes).
  intra4x4_fn intra4x4 = nullptr;
  intra8x8_fn intra8x8 = nullptr;
  intra16x16_fn intra16x16 = nullptr;
  intra_chroma_fn intra_chroma = nullptr;
  // Transforms, installed by avcdec_set_transform_kernels.
  transform_fn idct4x4 = nullptr, idct4x4_dc = nullptr;
  transform_fn idct8x8 = nullptr, idct8x8_dc = nullptr;
  transform_fn chroma_idct4x4 = nullptr, chroma_idct4x4_dc = nullptr;
  // The transforms fused with the adds of the same word, installed beside them.
  avcdec_transform_add_kernels transform_add = {};
};

// Fills the slots of one context from its feature word: everything plain first; with 0x20
// the MMX residual adds and (while the first copy slot is empty) the MMX transposition
// copies; with 0x200 the integer-SSE set and the integer-SSE write-back members 0 to 2.
// Write-back member 3 stays plain in every tier.
void avcdec_set_kernels(avcdec_kernel_slots* slots, uint32_t cpu_flags);
// The transform slots: plain, the MMX 4x4 and 8x8 transforms with 0x20, the integer-SSE
// DC-only forms with 0x200; and the fused forms of those transforms with the adds the same
// word chooses (MMX with 0x20).
void avcdec_set_transform_kernels(avcdec_kernel_slots* slots, uint32_t cpu_flags);
// The fused transform-and-add forms of a feature word (the code this processor runs for them).
const avcdec_transform_add_kernels& avcdec_transform_add_forms(uint32_t cpu_flags);

// ---- Inverse transforms and residual adds ------------------------------------------------
// Input coefficient (horizontal u, vertical v) at N·u + v; output residual (x, y) at N·y + x.
void avcdec_idct4x4(int16_t* c);
void avcdec_idct4x4_dc(int16_t* c);
void avcdec_idct8x8(int16_t* c);
void avcdec_idct8x8_dc(int16_t* c);
void avcdec_add_residual4x4(uint8_t* dst, int16_t* r, int32_t stride);
void avcdec_add_residual8x8(uint8_t* dst, int16_t* r, int32_t stride);
void avcdec_add_residual16x16(uint8_t* dst, int16_t* r, int32_t stride);
void avcdec_add_residual_chroma8x8(uint8_t* dst, int16_t* r, int32_t stride);
// The code this processor runs for the MMX tier's transforms and adds (16-bit wrap-around)
// and for the integer-SSE DC-only forms (DC + 32 in 16 bits).
struct avcdec_tier_kernels {
  transform_fn idct4x4_mmx, idct8x8_mmx;
  transform_fn idct4x4_dc_isse, idct8x8_dc_isse;
  avcdec_residual_kernels residual_mmx;
};
const avcdec_tier_kernels& avcdec_tier_forms();
const avcdec_residual_kernels& avcdec_residual_plain();

// ---- DC transforms (over the block slots of a coefficient buffer: DC of slot k at 16k) ----
// Luma: the 4x4 DC levels c[i][j] in the slot of the block at column i, row j; q = QP / 6,
// s = LevelScale(QP % 6, 0, 0). Results go to the slot of the block at column j, row i.
void avcdec_luma_dc_transform(int16_t* coefficients, int32_t q, int32_t s);
// Chroma 4:2:0: slots 0..3 in raster order; q = QPc / 6, s = LevelScale(QPc % 6, 0, 0).
void avcdec_chroma_dc_transform(int16_t* coefficients, int32_t q, int32_t s);

// ---- Edge filters ------------------------------------------------------------------------
void avcdec_filter_luma_vedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_luma_hedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_chroma_vedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_chroma_hedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_luma_vedge_strong(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_luma_hedge_strong(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_chroma_vedge_strong(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_chroma_hedge_strong(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_luma_edge(uint8_t* q0, int32_t across, int32_t step, int32_t alpha, int32_t beta, const int8_t* tc0);
void avcdec_filter_luma_edge_strong(uint8_t* q0, int32_t across, int32_t step, int32_t alpha, int32_t beta,
                                    const int8_t* tc0);
void avcdec_filter_chroma_edge(uint8_t* q0, int32_t across, int32_t step, int32_t alpha, int32_t beta,
                               const int8_t* tc0);
void avcdec_filter_chroma_edge_strong(uint8_t* q0, int32_t across, int32_t step, int32_t alpha, int32_t beta,
                                      const int8_t* tc0);
void avcdec_transpose_luma_in(uint8_t* dst, const uint8_t* block, const uint8_t* left, int32_t dst_stride,
                              int32_t block_stride, int32_t left_stride);
void avcdec_transpose_luma_out(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride);
void avcdec_transpose_chroma_in(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* block_cb, const uint8_t* block_cr,
                                const uint8_t* left_cb, const uint8_t* left_cr, int32_t dst_stride,
                                int32_t block_stride, int32_t left_stride);
void avcdec_transpose_chroma_out(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* src_cb, const uint8_t* src_cr,
                                 int32_t dst_stride, int32_t src_stride);
// The MMX transposition copies (the code this processor runs for them).
struct avcdec_transpose_kernels {
  transpose_luma_out_fn luma_out;
  transpose_luma_in_fn luma_in;
  transpose_chroma_out_fn chroma_out;
  transpose_chroma_in_fn chroma_in;
};
const avcdec_transpose_kernels& avcdec_transpose_plain();
const avcdec_transpose_kernels& avcdec_transpose_mmx();

// ---- Write-back with picture-edge margins (24 luma, 16 chroma samples) -------------------
// Edge index = (first macroblock of its row) + 2·(last of its row).
struct avcdec_writeback_kernels {
  writeback_luma_fn luma[4];
  writeback_chroma_fn chroma[4];
  writeback_luma_fn luma_border[4];
  writeback_chroma_fn chroma_border[4];
};
const avcdec_writeback_kernels& avcdec_writeback_plain();
const avcdec_writeback_kernels& avcdec_writeback_isse();  // members 3 are the plain ones

inline constexpr int32_t kLumaMargin = 24;
inline constexpr int32_t kChromaMargin = 16;

}  // namespace zandu::avcdec
