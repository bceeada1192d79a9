// The CABAC macroblock layer: mb_skip_flag, the macroblock's elements for the shared
// macroblock layer, the residual blocks and end_of_slice_flag, over one slice's engine and
// contexts.
#pragma once

#include <cstdint>
#include <vector>

#include "cabac_engine.h"
#include "mb_info.h"

namespace zandu::avcdec {

// What the contexts of later macroblocks read of a decoded one, beside its record.
struct avcdec_cabac_mb_state {
  uint8_t mvd[2][16][2];  // |vector difference| per list, 4x4 block (raster), component; at most 127
  uint8_t skip;           // P_Skip or B_Skip
  uint8_t direct;         // bit q: 8x8 quadrant q predicted in direct mode
  uint8_t dc;             // coded DC blocks: bit 0 Intra 16x16 luma, bit 1 Cb, bit 2 Cr
};

struct avcdec_cabac_slice {
  avcdec_cabac_engine engine;
  uint8_t ctx[avc::CABAC_CONTEXTS];
  int last_qp_delta = 0;  // of the previous macroblock of the slice (0 without one)
  std::vector<avcdec_cabac_mb_state> mbs;  // by macroblock address of the picture or field

  // Initialises the contexts and starts the engine on the slice data, which begins at the
  // byte after the header (cabac_alignment_one_bit skipped). False when no data is left.
  bool start(avcdec_slice_ctx& c);
  // mb_skip_flag of the macroblock at ctx.mb_addr (P and B slices).
  int skip_flag(const avcdec_slice_ctx& c);
  // mb_field_decoding_flag of the pair whose top macroblock is at ctx.mb_addr (MBAFF).
  int field_flag(const avcdec_slice_ctx& c);
  // A skipped macroblock was reconstructed at ctx.mb_addr: record it for the contexts.
  void skipped(const avcdec_slice_ctx& c);
  // Parses the (not skipped) macroblock at ctx.mb_addr: 1, or 0 when damaged.
  int macroblock(avcdec_slice_ctx& c);
  int end_of_slice() { return engine.terminate(); }
  // The engine read past the slice data: the slice is damaged.
  bool overrun() const { return engine.overrun(); }
  // Asks for the state two macroblocks on, which that one clears first: the states have left
  // the caches since the last picture wrote them (the picture's records are asked for alike).
  void prefetch_ahead(const avcdec_slice_ctx& c);
};

// One residual block of category cat (0..4): coded_block_flag (with the condition terms
// given), significance map and levels in scan order at levels[start..]. The count of
// coefficients, or -1 when a level exceeds what the standard allows.
int avcdec_cabac_residual_block(avcdec_cabac_engine& e, uint8_t* ctx, int cat, int cbf_inc, bool field,
                                int16_t* levels);
// An 8x8 luma block (no coded_block_flag in 4:2:0 streams): 64 levels in scan order.
int avcdec_cabac_residual_8x8(avcdec_cabac_engine& e, uint8_t* ctx, bool field, int16_t* levels);
// The same two, scaled into their slots as they are placed (target.map by scan position);
// the first for a block of the AC and 4x4 categories whose coded_block_flag the caller has
// read as 1, so that empty blocks take no call.
int avcdec_cabac_residual_coded(avcdec_cabac_engine& e, uint8_t* ctx, int cat, bool field,
                                const avcdec_coef_target& target);
int avcdec_cabac_residual_8x8_scaled(avcdec_cabac_engine& e, uint8_t* ctx, bool field, const avcdec_coef_target& target);

// Value ranges of the unary and Exp-Golomb runs (larger values fail the macroblock).
inline constexpr int kCabacMaxQpDeltaBins = 52;    // -26
inline constexpr int32_t kCabacMaxMvd = 32768;     // |mvd_lX|
inline constexpr int32_t kCabacMaxLevel = 32768;   // |coefficient level|

}  // namespace zandu::avcdec
