// Shared by the kernel sources only: the forms of each tier (its formula in plain C++, its
// SSE2 code) before the choice by processor, and small helpers.
#pragma once

#include <array>
#include <cstdint>

#include "avcdec_kernels.h"

namespace zandu::avcdec::detail {

using luma_table = std::array<luma_mc_fn, 48>;
using luma_group = std::array<luma_mc_fn, 16>;  // one width's 16 positions
using chroma_table = std::array<chroma_mc_fn, 3>;
using weighted_table = std::array<weighted_fn, 10>;
using bipred_table = std::array<bipred_fn, 10>;
using edge_table = std::array<edge_filter_fn, 8>;
using luma_edge_group = std::array<edge_filter_fn, 4>;  // edge-table slots 0, 1, 4 and 5

inline uint8_t clip_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The 16-bit lane value of v (wrap-around), as SIMD registers hold it.
inline int32_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline int32_t sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// True when this processor runs the SSE2 code (the tiers' code is chosen by this, never by
// the feature word).
bool use_sse2();
// True when this processor runs the AVX2 code (AVX2 with its registers saved by the system).
bool use_avx2();

// MMX tier of the transforms and adds (16-bit wrap-around), as formulas and as SSE2 code.
void idct4x4_mmx_c(int16_t* c);
void idct8x8_mmx_c(int16_t* c);
void idct4x4_mmx_sse2(int16_t* c);
void idct8x8_mmx_sse2(int16_t* c);
void idct4x4_dc_isse_c(int16_t* c);
void idct8x8_dc_isse_c(int16_t* c);
void idct4x4_dc_isse_sse2(int16_t* c);
void idct8x8_dc_isse_sse2(int16_t* c);
extern const avcdec_residual_kernels residual_mmx_c;
extern const avcdec_residual_kernels residual_mmx_sse2;
// The transforms fused with the adds as formulas, by tier combination (index: 1 for the MMX
// transforms and adds, 2 for the integer-SSE DC-only forms), and the MMX and integer-SSE
// combination as SSE2 and AVX2 code (the AVX2 form's single blocks are the SSE2 ones).
extern const avcdec_transform_add_kernels transform_add_c[4];
// The plane prediction's fill, clip((a + b·(x - (N/2 - 1)) + c·(y - (N/2 - 1)) + 16) >> 5)
// over an N x N block, and its SSE2 code for chroma (N 8) and luma 16x16.
using plane_fill_fn = void (*)(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c);
void plane_fill8_sse2(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c);
void plane_fill16_sse2(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c);
// Intra 16x16 and chroma prediction with reconstruction over the SSE2 plane fills.
void intra16x16_mb_sse2(uint8_t* dst, int32_t stride, int32_t mode, avcdec_intra_masks masks, bool dc_coded,
                        uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
void intra_chroma_mb_sse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t mode, avcdec_intra_masks masks,
                          uint32_t coded, int16_t* residual, const avcdec_residual_kernels* adds);
// Intra 8x8 prediction with reconstruction as SSE2 code (the plain bytes).
void intra8x8_mb_sse2(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks masks, uint32_t coded,
                      int16_t* residual, const avcdec_residual_kernels* adds);
extern const avcdec_transform_add_kernels transform_add_sse2;
void transform_add4x4_sse2(uint8_t* dst, int16_t* c, int32_t stride);
void transform_add8x8_sse2(uint8_t* dst, int16_t* c, int32_t stride);
void transform_add_dc_quad_sse2(uint8_t* dst, int16_t* c, int32_t stride);
extern const avcdec_transform_add_kernels transform_add_avx2;

// Integer-SSE tables as formulas (the plain kernels for luma, chroma and the filters; the
// 16-bit saturating weighting) and as SSE2 code.
extern const weighted_table weighted_isse_c;
extern const bipred_table bipred_isse_c;
extern const weighted_table weighted_isse_sse2;
extern const bipred_table bipred_isse_sse2;
// The integer-SSE weighting as AVX2 code (sixteen samples per register).
extern const weighted_table weighted_isse_avx2;
extern const bipred_table bipred_isse_avx2;
extern const luma_table luma_put_sse2;
extern const luma_table luma_avg_sse2;
// The integer-SSE luma kernels 16 wide as AVX2 code (the first group of the luma tables).
extern const luma_group luma_put16_avx2;
extern const luma_group luma_avg16_avx2;
extern const chroma_table chroma_put_sse2;
extern const avcdec_chroma_plane_kernels chroma_plane_sse2;
extern const chroma_table chroma_avg_sse2;
// Chroma blocks of both planes at a zero fraction (a plain copy, or averaged in): the SSE2
// code the SSE2 and AVX2 chroma forms take for dx = dy = 0 (widths 8, 4, 2).
template <int W, bool Avg>
void chroma_copy_sse2(uint8_t* dst_cb, uint8_t* dst_cr, const uint8_t* src_cb, const uint8_t* src_cr,
                      int32_t dst_stride, int32_t src_stride, int32_t height);
// The integer-SSE chroma tables as AVX2 code (multiply-adds of interleaved samples).
extern const chroma_table chroma_put_avx2;
extern const chroma_table chroma_avg_avx2;
extern const edge_table edge_filter_sse2;
// The integer-SSE luma edge filters as AVX2 code (16 lines a register), edge-table slots
// kLumaEdgeSlots; the chroma slots keep the SSE2 members.
extern const luma_edge_group edge_filter_luma_avx2;
inline constexpr int kLumaEdgeSlots[4] = {0, 1, 4, 5};
extern const avcdec_transpose_kernels transpose_sse2;
const avcdec_writeback_kernels& writeback_sse2();  // members 3 plain

// The plain tables.
extern const luma_table luma_put_plain;
extern const luma_table luma_avg_plain;
extern const chroma_table chroma_put_plain;
extern const avcdec_chroma_plane_kernels chroma_plane_plain;
extern const chroma_table chroma_avg_plain;
extern const weighted_table weighted_plain;
extern const bipred_table bipred_plain;
extern const edge_table edge_filter_plain;

// Block sizes of the weighted tables, in table order.
inline constexpr int kWeightedWidth[10] = {16, 16, 8, 8, 8, 4, 4, 4, 2, 2};
inline constexpr int kWeightedHeight[10] = {16, 8, 16, 8, 4, 8, 4, 2, 4, 2};

}  // namespace zandu::avcdec::detail
