// The CAVLC macroblock layer: mb_type, prediction, coded_block_pattern, QP delta and the
// residual, parsed into the slice context's macroblock record and coefficient slots
// (scaled, ready for the inverse transforms). P macroblocks get their vectors here too.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// One residual block: TotalCoeff, with the levels in scan order at levels[start..]; -1 when
// the block's codes are damaged (nothing written past max_coeff entries). From the
// macroblock's bit window, or from the reader itself (moved on past the block).
int avcdec_cavlc_residual_block(avcdec_bit_window& br, int nc, int start, int max_coeff, int16_t* levels);
int avcdec_cavlc_residual_block(avcdec_bitreader& br, int nc, int start, int max_coeff, int16_t* levels);

// nC from the counts of the blocks to the left (na) and above (nb), -1 for one not available.
inline int avcdec_cavlc_nc(int na, int nb) {
  if ((na | nb) >= 0) return (na + nb + 1) >> 1;
  return na >= 0 ? na : nb >= 0 ? nb : 0;
}

// The counts of the blocks beside a macroblock: the left column (rows 0..3) and the upper row
// (columns 0..3) of luma 4x4 blocks, or rows and columns 0..1 of a chroma component; -1 for a
// block not available.
struct avcdec_cavlc_edges {
  int8_t left[4];
  int8_t top[4];
};
// The luma blocks of the quadrants set in cbp_luma, in decoding order, each level scaled into
// its slot as it is placed (scan position start + i to slot index map[start + i]): 4x4 blocks (t.slot the
// first block's slot, each next one 16 further; AC blocks from scan position 1 where `ac`), or
// with t8 each quadrant's 8x8 block as four interleaved parts (t.slot the first quadrant's
// slot, 64 apart; t.map the four parts' maps, 16 apart). nz (raster) receives each block's
// count, which the later blocks' nC read. The coded blocks (bit 4 x quadrant + block), or -1
// when damaged.
int avcdec_cavlc_luma_blocks(avcdec_bit_window& br, const avcdec_cavlc_edges& edges, unsigned cbp_luma, bool t8,
                             bool ac, const avcdec_coef_target& t, uint8_t nz[16]);
// The chroma AC blocks of both components (t[comp].slot the first block's slot, 16 apart):
// counts into nz, the coded blocks (bit 4 x component + block), or -1 when damaged.
int avcdec_cavlc_chroma_ac_blocks(avcdec_bit_window& br, const avcdec_cavlc_edges edges[2],
                                  const avcdec_coef_target t[2], uint8_t nz[2][4]);

// Parses the macroblock at ctx.mb_addr (mb_type first). 1 on success, 0 when damaged.
int avcdec_cavlc_macroblock(avcdec_slice_ctx& ctx);
// A skipped macroblock at ctx.mb_addr (P_Skip or B_Skip): vectors from the skip or direct
// prediction, no residual.
void avcdec_skip_macroblock(avcdec_slice_ctx& ctx);

}  // namespace zandu::avcdec
