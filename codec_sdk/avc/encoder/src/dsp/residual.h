// Residual coding: source minus prediction through the forward transform and quantisation
// into levels for the entropy writers, and at once the decoder's inverse side into the
// reconstruction. One routine per kind of block, each in a plain tier and a SIMD tier that
// give the same levels, flags and pixels; the inverse transforms and residual adds are the
// AVC decoder's kernels, so the reconstruction is a conforming decoder's.
//
// Level buffers (16-bit): a 4x4 block holds 16 levels in scan order (Intra 16x16 and chroma
// AC blocks use entries 1..15 only); luma 4x4 sets are 16 blocks in raster order of the 4x4
// grid; an 8x8 block holds its 64 levels in scan order (CABAC) or as four lists of 16, list k
// holding scan positions k, k + 4, ... (CAVLC); inter 8x8 sets are 4 blocks of 64. The Intra
// 16x16 DC list holds 16 levels in scan order, the chroma DC list c00, c01, c10, c11.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/level_stats.h"
#include "dsp/quant.h"

namespace avcenc {

// Intra 16x16: pitches 16.
struct avcenc_job_i16x16 {
  const uint8_t* src = nullptr;
  const uint8_t* pred = nullptr;
  uint8_t* recon = nullptr;
  int16_t* dc = nullptr;        // 16 DC levels
  int16_t* ac = nullptr;        // 16 blocks of 16
  int32_t* result = nullptr;    // the caller's; not touched
  int32_t dc_nonzero = 0;       // 0, or all bits set when a DC level is nonzero
  uint32_t ac_mask = 0;         // bit 15 - k: block k has a nonzero AC level
};
// Intra 4x4 (source and prediction pitch 4) and Intra 8x8 (pitch 8); reconstruction pitch 16.
struct avcenc_job_block {
  const uint8_t* src = nullptr;
  const uint8_t* pred = nullptr;
  uint8_t* recon = nullptr;
  int32_t untouched = 0;
  int16_t* levels = nullptr;    // 16, or 64 followed by 64 entries of work space
};
// Inter luma, 4x4 or 8x8 transform: pitches 16.
struct avcenc_job_inter {
  const uint8_t* src = nullptr;
  const uint8_t* pred = nullptr;
  uint8_t* recon = nullptr;
  int32_t untouched = 0;
  int16_t* levels = nullptr;    // 16 blocks of 16, or 4 of 64 followed by 256 of work space
  int32_t result = 0;           // the caller's
  int32_t cleared = 0;          // set to 0
  uint32_t mask = 0;            // 4x4: bit 15 - k per block; 8x8 CABAC: bits 15, 13, 7, 5; CAVLC 0
  avcenc_level_stats stats{};   // of the coded blocks' lists in the entropy mode's layout
};
// Chroma, per component (0 Cb, 1 Cr): pitches 8.
struct avcenc_job_chroma {
  const uint8_t* src[2] = {};
  const uint8_t* pred[2] = {};
  uint8_t* recon[2] = {};
  int16_t* dc[2] = {};          // 4 DC levels
  int16_t* ac[2] = {};          // 4 blocks of 16
  int32_t untouched = 0;
  int32_t cbp_word = 0;         // the caller's: 0, 16 or 32
  int32_t dc_nonzero[2] = {};
  uint32_t ac_mask[2] = {};     // bit 3 - k: block k has a nonzero AC level
  avcenc_chroma_level_stats stats[2] = {};  // of the component's DC list and coded AC blocks
};

using avcenc_code_i16x16_fn = int32_t (*)(avcenc_job_i16x16* job, const avcenc_quant_ctx* q);
using avcenc_code_block_fn = int32_t (*)(avcenc_job_block* job, const avcenc_quant_ctx* q);
using avcenc_code_inter_fn = int32_t (*)(avcenc_job_inter* job, const avcenc_quant_ctx* q);
using avcenc_code_chroma_fn = int32_t (*)(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp);

// The six routines, in table order.
struct avcenc_resid_kernels {
  avcenc_code_inter_fn inter8x8;
  avcenc_code_chroma_fn chroma;
  avcenc_code_i16x16_fn i16x16;
  avcenc_code_block_fn i8x8;
  avcenc_code_inter_fn inter4x4;
  avcenc_code_block_fn i4x4;
};

// Results: Intra 16x16 15 when an AC level is nonzero, else 0; Intra 4x4 and 8x8 1 when a
// level is nonzero; the inter kinds the 4-bit luma pattern of the 8x8 blocks; chroma bit 1 an
// AC level, bit 0 a DC level.
int32_t avcenc_code_i16x16(avcenc_job_i16x16* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_i4x4(avcenc_job_block* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_inter4x4(avcenc_job_inter* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_i8x8(avcenc_job_block* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_inter8x8(avcenc_job_inter* job, const avcenc_quant_ctx* q);
int32_t avcenc_code_chroma(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp);
const avcenc_resid_kernels& avcenc_resid_plain();

// ---- Building blocks (one home each; the SIMD tier reuses what it does not replace) ----
// The level statistics of a routine's job from the levels it stored: an inter job's after
// its routine (the 8x8 transform's with `t8`, in the layout of `cabac`, `pattern` its
// result), and component `comp` of a chroma job's.
void avcenc_inter_stats_fill(avcenc_job_inter* job, bool t8, bool cabac, int32_t pattern);
void avcenc_chroma_stats_fill(avcenc_job_chroma* job, int32_t comp);
// Residual and forward 4x4 core transform of one block into raster order (row = vertical
// frequency); 16-bit, no rounding.
void avcenc_fdct4x4_block(const uint8_t* src, int32_t src_pitch, const uint8_t* pred, int32_t pred_pitch,
                          int16_t* out);
// Residual and forward 8x8 transform (rows, then columns) into raster order.
void avcenc_fdct8x8_block(const uint8_t* src, int32_t src_pitch, const uint8_t* pred, int32_t pred_pitch,
                          int16_t* out);
// Quantisation of one coefficient: sign(c) × min(32767, (|c|·M + O) >> S) in unsigned 32 bits.
inline int16_t avcenc_quant_coef(int32_t c, uint32_t m, uint32_t o, int32_t shift) {
  const uint32_t a = c < 0 ? (c == -32768 ? 32767u : static_cast<uint32_t>(-c)) : static_cast<uint32_t>(c);
  uint32_t v = (a * m + o) >> shift;
  if (v > 32767) v = 32767;
  return static_cast<int16_t>(c < 0 ? -static_cast<int32_t>(v) : static_cast<int32_t>(v));
}
// Scaling of a 4x4 level (((l·LS) << p) + 8) >> 4 and of an 8x8 level (... + 32) >> 6,
// saturated to 16 bits.
int16_t avcenc_dequant4(int32_t level, int32_t ls, int32_t qp_per);
int16_t avcenc_dequant8(int32_t level, int32_t ls, int32_t qp_per);
// The scan of a block kind: raster positions by scan index.
const uint8_t* avcenc_scan4x4(bool field);
const uint8_t* avcenc_scan8x8(bool field);
// Intra 16x16 DC side over 16 raster-order blocks of coefficients (DC of block k at 16k):
// halve, Hadamard, quantise into the DC list (scan order), and write the scaled DC values the
// decoder derives back into the blocks. Returns 1 when any DC level is nonzero.
int32_t avcenc_i16_dc(int16_t* blocks, int16_t* dc_list, const avcenc_quant_ctx* q);
// The same over the 16 DC coefficients given apart (block k's at k): the scaled DCs into
// `scaled` (zeros when all levels are 0).
int32_t avcenc_i16_dc_side(const int16_t* dc, int16_t* dc_list, int16_t* scaled, const avcenc_quant_ctx* q);
// Chroma DC side over 4 raster-order blocks (DC of block k at 16k): 2x2 transform, quantise
// into the DC list, scaled DCs back (zeros when all levels are 0). Returns 1 when any level is
// nonzero.
int32_t avcenc_chroma_dc(int16_t* blocks, int16_t* dc_list, const avcenc_quant_ctx* q);
// The same over the four DC coefficients c00, c01, c10, c11 given apart: the scaled DCs into
// `scaled` (zeros when all levels are 0).
int32_t avcenc_chroma_dc_side(const int16_t* dc, int16_t* dc_list, int16_t* scaled, const avcenc_quant_ctx* q);
// The scaled DC values of a 16-level Intra 16x16 DC list and of a 4-level chroma DC list, as
// the decoder derives them (its DC transform kernels): out[k] for raster block k.
void avcenc_i16_dc_inverse(const int16_t* dc_list, bool field, int32_t qp_per, int32_t ls0, int16_t* out);
void avcenc_chroma_dc_inverse(const int16_t* dc_list, int32_t qp_per, int32_t ls0, int16_t* out);
// Copies a w x h block; the block widths of the residual coder (4, 8, 16) as fixed-size row
// moves, inline where the width is known.
template <int W>
inline void avcenc_copy_rows(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t h) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * dst_pitch, src + y * src_pitch, W);
}
inline void avcenc_copy_block(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t w,
                              int32_t h) {
  switch (w) {
    case 4: return avcenc_copy_rows<4>(dst, dst_pitch, src, src_pitch, h);
    case 8: return avcenc_copy_rows<8>(dst, dst_pitch, src, src_pitch, h);
    case 16: return avcenc_copy_rows<16>(dst, dst_pitch, src, src_pitch, h);
    default:
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * dst_pitch, src + y * src_pitch, static_cast<size_t>(w));
  }
}

}  // namespace avcenc

namespace avcenc {
// The inverse side's kernels of a tier: the decoder's inverse transforms (coefficient at
// horizontal u, vertical v at N·u + v; rounded residual out in row order) and residual adds.
struct avcenc_inverse_kernels {
  void (*idct4)(int16_t* c);
  void (*idct8)(int16_t* c);
  void (*add4)(uint8_t* dst, int16_t* r, int32_t stride);
  void (*add8)(uint8_t* dst, int16_t* r, int32_t stride);
};
const avcenc_inverse_kernels& avcenc_inverse_plain();
// Reconstruction of one N x N block (N = 4 or 8) from its scaled coefficients in raster
// order: prediction copied to the output, then the decoder's inverse transform and add.
void avcenc_recon_block(int n, const int16_t* scaled, const uint8_t* pred, int32_t pred_pitch, uint8_t* out,
                        int32_t out_pitch, const avcenc_inverse_kernels& k);
}  // namespace avcenc
