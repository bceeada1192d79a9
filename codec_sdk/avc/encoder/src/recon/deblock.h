// The in-loop deblocking filter of the encoder: boundary strengths and edge QP averages of each
// macroblock (stored in its record), and the edge walk that filters the reconstructed picture
// with them through the AVC decoder's sample filters (the same arithmetic on both sides).
//
// Frame and field pictures, and MBAFF frames (frame and field pairs side by side: a left pair
// of the other kind or two field macroblocks above a frame macroblock are filtered line by line).
#pragma once

#include <cstdint>

#include "syntax/mb_writer.h"

namespace avcenc {

// Edge filter routine of the decoder's kernel table: q0 of the first line, stride, alpha, beta,
// per-line tC0 (negative: line not filtered).
using avcenc_edge_filter_fn = void (*)(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0);

struct avcenc_deblock_ctx {
  uint8_t* luma = nullptr;  // frame planes
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  int32_t luma_pitch = 0;    // bytes per frame line
  int32_t chroma_pitch = 0;
  int32_t filter_offset_a = 0;  // 2 * slice_alpha_c0_offset_div2
  int32_t filter_offset_b = 0;  // 2 * slice_beta_offset_div2
  int32_t disable_deblocking_filter_idc = 0;
  int32_t slice_type = 2;  // 0 P, 1 B, 2 I
  int32_t chroma_qp_index_offset = 0;
  int32_t second_chroma_qp_index_offset = 0;
  bool chroma = true;
  // The reference pictures behind each list's indices (identities, e.g. frame-store numbers),
  // so that motion is compared by picture, not by index.
  int32_t ref_id[2][32] = {};
  // An MBAFF frame: a field macroblock's index r names the field of parity (r & 1) ^ its own
  // of frame ref_id[list][r / 2], told apart as 2 · frame + parity.
  bool mbaff = false;
  // Luma vertical, luma horizontal, chroma vertical, chroma horizontal; then the bS-4 forms in
  // the same order.
  const avcenc_edge_filter_fn* filters = nullptr;
};

// Boundary strengths and edge QP averages of one macroblock (its record's neighbours set).
void avcenc_deblock_bs(avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx);
// Filters the macroblock's edges (luma, then Cb and Cr) in place with what avcenc_deblock_bs
// stored; nothing when the filter is disabled or the record has no edge to filter.
void avcenc_deblock_mb(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx);

// The QP a side of an edge filters with: 0 for I_PCM, else the macroblock's (luma, or the
// component's chroma QP).
int avcenc_deblock_qp(const avcenc_mb_record* mb, const avcenc_deblock_ctx* ctx, int component);

}  // namespace avcenc
