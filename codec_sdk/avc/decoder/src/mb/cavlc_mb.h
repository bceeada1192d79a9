// The CAVLC macroblock layer: mb_type, prediction, coded_block_pattern, QP delta and the
// residual, parsed into the slice context's macroblock record and coefficient slots
// (scaled, ready for the inverse transforms). P macroblocks get their vectors here too.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// One residual block: TotalCoeff, with the levels in scan order at levels[start..]; -1 when
// the block's codes are damaged (nothing written past max_coeff entries).
int avcdec_cavlc_residual_block(avcdec_bitreader& br, int nc, int start, int max_coeff, int16_t* levels);
// The same block scaled into its slot: scan position start + i goes to slot index
// target.map[start + i].
int avcdec_cavlc_residual_scaled(avcdec_bitreader& br, int nc, int start, int max_coeff,
                                 const avcdec_coef_target& target);

// Parses the macroblock at ctx.mb_addr (mb_type first). 1 on success, 0 when damaged.
int avcdec_cavlc_macroblock(avcdec_slice_ctx& ctx);
// A skipped macroblock at ctx.mb_addr (P_Skip or B_Skip): vectors from the skip or direct
// prediction, no residual.
void avcdec_skip_macroblock(avcdec_slice_ctx& ctx);

}  // namespace zandu::avcdec
