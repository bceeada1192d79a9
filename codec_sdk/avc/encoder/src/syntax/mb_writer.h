// The macroblock writers' inputs: the per-macroblock coding record the mode decision fills,
// the packed level stream, and the slice's writer state; the CAVLC and CABAC writers of the
// macroblock layer.
//
// Writers read records and decide nothing. Levels go in as the residual coding produced them:
// for each coded block in coding order, its levels in scan order from the block's first coded
// position (1 for AC blocks) up to its last non-zero level. For CAVLC an 8x8 transform block is
// four interleaved 4x4 lists; for CABAC one list of 64. For I_PCM the 384 samples.
#pragma once

#include <cstdint>

#include "syntax/bitwriter.h"
#include "syntax/cabac.h"
#include "syntax/parameter_sets.h"

namespace avcenc {

// Type flags of a macroblock record.
enum avcenc_mb_flag : uint32_t {
  AVCENC_MB_I_NXN = 0x1,
  AVCENC_MB_I_16X16 = 0x2,
  AVCENC_MB_I_PCM = 0x4,
  AVCENC_MB_INTRA = 0x7,
  AVCENC_MB_INTER = 0x8,
  AVCENC_MB_INTER_8X8 = 0x10,
  AVCENC_MB_SKIP = 0x20,
  AVCENC_MB_DIRECT = 0x40,
  AVCENC_MB_FIELD = 0x100,  // field macroblock, and every macroblock of a field picture
  AVCENC_MB_T8X8 = 0x200,
};

// Block slots of total_coeff: luma 4x4 blocks by raster index (y * 4 + x), then the
// Intra16x16 DC, Cb DC, Cr DC, four Cb AC and four Cr AC blocks (raster within the component).
enum avcenc_block_slot : int {
  AVCENC_BLK_LUMA_DC = 16,
  AVCENC_BLK_CB_DC = 17,
  AVCENC_BLK_CR_DC = 18,
  AVCENC_BLK_CB_AC = 19,
  AVCENC_BLK_CR_AC = 23,
  AVCENC_BLOCK_SLOTS = 27,
};

// Motion of one 8x8 block in one list: quarter-sample vector and reference index (-1: the
// list is not used).
struct avcenc_mb_motion {
  int16_t x, y;
  int8_t ref;
  uint8_t unused;
};

struct avcenc_mb_record {
  uint8_t coded_block_pattern;  // luma bits 0..3, chroma in bits 4..5
  uint8_t mb_type;              // the standard value (plus 1 in P slices)
  uint8_t partition;            // 0 16x16, 1 16x8, 2 8x16, 3 8x8
  uint8_t intra_chroma_pred_mode;
  uint8_t intra_modes[16][2];   // (mode, predicted mode) by luma4x4BlkIdx; with the 8x8
                                // transform entry 4 * luma8x8BlkIdx of each 8x8 block
  int32_t address;              // bit 0: bottom macroblock of an MBAFF pair
  uint32_t flags;               // avcenc_mb_flag; the slice number in the top 16 bits
  int8_t qp;                    // luma QP; set to the predicted QP when no mb_qp_delta goes out
  int8_t qp_cb;
  int8_t qp_cr;
  uint8_t total_coeff[AVCENC_BLOCK_SLOTS];
  avcenc_mb_motion motion[2][4];   // list 0, list 1; 8x8 blocks in raster order
  int16_t mvd[2][4][2];            // motion vector difference per list and 8x8 block (x, y)
  // Neighbours for the deblocking (null when missing) and their usable flags.
  const avcenc_mb_record* left;
  const avcenc_mb_record* up;
  uint16_t left_usable;
  uint16_t up_usable;
  // First sample in the luma and in the chroma planes; y in frame lines (the first line of
  // the field for a field macroblock).
  int16_t luma_x, luma_y, chroma_x, chroma_y;
  // Written by the boundary-strength derivation.
  uint32_t any_edge;
  uint8_t bs_internal[2][3][4];  // vertical edges x = 4, 8, 12, then horizontal y = 4, 8, 12
  uint8_t bs_left[16];           // bytes 0..3: the four 4-line segments
  uint8_t bs_top[4];
  uint8_t edge_qp[9];            // luma left, top, own; Cb left, top, own; Cr left, top, own
  // MBAFF frames: the left pair (top, bottom) when it is of the other kind, in place of
  // `left`; the two field macroblocks above a frame pair's top macroblock, in place of `up`.
  const avcenc_mb_record* left_pair[2] = {nullptr, nullptr};
  const avcenc_mb_record* up_fields[2] = {nullptr, nullptr};
};

// Results of the macroblock writers beside a bit count.
inline constexpr int32_t AVCENC_MB_UNWRITABLE = -1;  // a level beyond what the profile's codes carry
inline constexpr int32_t AVCENC_MB_BAD_LEVELS = -2;  // the level stream ends before the record's blocks
inline constexpr int32_t AVCENC_MB_BAD_RECORD = -3;  // a record no macroblock syntax can carry

struct avcenc_slice_stats {
  int32_t min_qp = 51;
  int32_t max_qp = 0;
  int64_t sum_qp = 0;
  int64_t residual_bits = 0;
  int64_t header_bits = 0;
  int32_t intra_mbs = 0;
  int32_t inter_coded_mbs = 0;
  int32_t inter_uncoded_mbs = 0;
};

struct avcenc_mb_writer_state {
  const avcenc_sps* sps = nullptr;
  const avcenc_pps* pps = nullptr;
  int32_t slice_type = 2;  // 0 P, 1 B, 2 I
  avcenc_bitwriter* writer = nullptr;
  avcenc_cabac_encoder cabac;
  uint8_t contexts[AVCENC_CABAC_CONTEXTS] = {};
  avcenc_mb_record* mb = nullptr;          // the macroblock to write
  const avcenc_mb_record* left = nullptr;  // null when not available
  const avcenc_mb_record* up = nullptr;
  // MBAFF frames (`mbaff`): the neighbours are pairs, `left` and `up` unused: the left and the
  // above pair (top, bottom; null when not available) and, for a bottom macroblock, the top
  // one of its own pair. Both macroblocks of a pair carry the pair's field flag; a pair whose
  // two macroblocks are skipped carries the inferred one (the left pair's, else the above
  // pair's, else frame).
  bool mbaff = false;
  const avcenc_mb_record* pair_left[2] = {};
  const avcenc_mb_record* pair_up[2] = {};
  const avcenc_mb_record* pair_top = nullptr;
  int32_t predicted_qp = 26;    // the previous macroblock's QP, the slice QP at the start
  int32_t last_qp_delta = 0;    // the previous macroblock's mb_qp_delta
  int32_t mbs_written = 0;      // macroblocks of the slice written so far
  int32_t skip_run = 0;         // skipped macroblocks not yet counted in an mb_skip_run
  int32_t num_ref_idx_active[2] = {1, 1};
  const int16_t* levels = nullptr;      // the level stream cursor
  const int16_t* levels_end = nullptr;
  avcenc_slice_stats stats;
};

// Starts a slice's macroblock data after its header: with CABAC the contexts for the slice
// type and QP and the coder at the writer's byte; the QP prediction at the slice QP.
void avcenc_slice_entropy_start(avcenc_mb_writer_state* s, int32_t slice_qp);
// Ends the slice data: with CABAC end_of_slice_flag 1, the flush, and the writer taking the
// coder's output position; with CAVLC rbsp_slice_trailing_bits. Answers the minimum NAL payload
// in bytes (cabac_zero_words, 0 for CAVLC).
uint32_t avcenc_slice_entropy_finish(avcenc_mb_writer_state* s);

// Write the current macroblock; answer the bits it used, or a negative result (nothing
// dependable was written then).
int32_t avcenc_cavlc_mb_write(avcenc_mb_writer_state* s);
int32_t avcenc_cabac_mb_write(avcenc_mb_writer_state* s);

// Bits the current macroblock would take in a CAVLC slice, counted by the writer's own walk
// (the PCM alignment from the writer's position); nothing is written or changed.
int32_t avcenc_cavlc_mb_bits(const avcenc_mb_writer_state* s);
// Bits the current macroblock would add to a CABAC slice: each bin's ideal cost in its
// context's state, the states moving in a private copy of the slice's contexts, which
// `contexts_out` receives when not null.
int32_t avcenc_cabac_mb_bits(const avcenc_mb_writer_state* s, uint8_t* contexts_out = nullptr);

// Parts of the CAVLC writer: nC of a luma 4x4 block (raster index) and of a chroma AC block
// (raster 0..3 of component 0 Cb, 1 Cr); one residual block of `max_coeff` coefficients with
// `total` non-zero levels from the stream (nc -1: chroma DC), answering 0 or a negative result.
int avcenc_cavlc_nc_luma(const avcenc_mb_writer_state* s, int raster);
int avcenc_cavlc_nc_chroma(const avcenc_mb_writer_state* s, int blk, int comp);
int32_t avcenc_cavlc_residual_block(avcenc_mb_writer_state* s, int max_coeff, int total, int nc);

// Shared by both writers.
// The neighbouring macroblock left of (`left`) or above block (x, y) of the current
// macroblock's grid of `grid` x `grid` blocks over a `size`-sample square (16 luma, 8 chroma),
// and that block's raster index in it (`blk`); the current macroblock itself for blocks inside.
// Null when not available. In MBAFF frames through the pair rules, the current macroblock
// taken as a field one when `field` is 1, a frame one when 0, else by its flag.
// (Inline for the blocks inside and for frames without MBAFF: the writers ask it for nearly
// every block; the pair rules are avcenc_nb_block_mbaff.)
const avcenc_mb_record* avcenc_nb_block_mbaff(const avcenc_mb_writer_state* s, bool left, int x, int y, int grid,
                                              int size, int* blk, int field);
inline const avcenc_mb_record* avcenc_nb_block(const avcenc_mb_writer_state* s, bool left, int x, int y, int grid,
                                               int size, int* blk, int field = -1) {
  if (left ? x > 0 : y > 0) {
    *blk = left ? y * grid + x - 1 : (y - 1) * grid + x;
    return s->mb;
  }
  if (s->mbaff) return avcenc_nb_block_mbaff(s, left, x, y, grid, size, blk, field);
  *blk = left ? y * grid + grid - 1 : (grid - 1) * grid + x;
  return left ? s->left : s->up;
}
// The macroblock-level neighbours A (left) and B (above).
inline const avcenc_mb_record* avcenc_nb_mb(const avcenc_mb_writer_state* s, bool left, int field = -1) {
  int blk;
  return avcenc_nb_block(s, left, 0, 0, 1, 16, &blk, field);
}
// MBAFF: the field flag of a pair that sends none yet (inferred from the neighbouring pairs),
// and whether the current macroblock sends mb_field_decoding_flag (a top one, or a bottom one
// whose top was skipped).
bool avcenc_mbaff_inferred_field(const avcenc_mb_writer_state* s);
bool avcenc_mbaff_sends_field(const avcenc_mb_writer_state* s);
// Reference indices the current macroblock may use in list `list`: the active count, twice
// that for a field macroblock of an MBAFF frame (each frame reference is two fields).
inline int avcenc_mb_refs(const avcenc_mb_writer_state* s, int list) {
  return s->num_ref_idx_active[list] * (s->mbaff && (s->mb->flags & AVCENC_MB_FIELD) ? 2 : 1);
}
// MBAFF: 0 when the macroblock's field flag fits its pair (the top's; the inferred one for a
// bottom skipped after a skipped top), else AVCENC_MB_BAD_RECORD; 0 outside MBAFF.
int32_t avcenc_mb_check_pair(const avcenc_mb_writer_state* s);
// 0 when the intra record's fields fit its syntax (types, modes, pattern), else
// AVCENC_MB_BAD_RECORD.
int32_t avcenc_mb_check_intra(const avcenc_mb_writer_state* s);
// The same for inter, direct and skipped macroblocks of P and B slices.
int32_t avcenc_mb_check_inter(const avcenc_mb_writer_state* s);
// Lists an 8x8 block predicts from: bit 0 list 0, bit 1 list 1 (its reference indices).
inline int avcenc_block_lists(const avcenc_mb_record* mb, int b) {
  return (mb->motion[0][b].ref >= 0 ? 1 : 0) | (mb->motion[1][b].ref >= 0 ? 2 : 0);
}
// The B-slice mb_type of a 16x16, 16x8 or 8x16 macroblock (partition 0..2) whose partitions
// predict from the lists `lists0` and `lists1` (1 list 0, 2 list 1, 3 both); B_8x8 is 22 and
// B_Direct_16x16 0. Answers -1 for a list combination of 0.
int avcenc_b_mb_type(int partition, int lists0, int lists1);
// sub_mb_type of 8x8 block b of a B_8x8 macroblock: 1 B_L0_8x8, 2 B_L1_8x8, 3 B_Bi_8x8.
inline int avcenc_b_sub_mb_type(const avcenc_mb_record* mb, int b) { return avcenc_block_lists(mb, b); }
// 8x8 blocks that carry the reference indices and vector differences of the partitions
// (16x16: 0; 16x8: 0, 2; 8x16: 0, 1; 8x8: all); answers their count.
int avcenc_partition_blocks(int partition, int blocks[4]);
// mb_qp_delta of the current macroblock wrapped into -26..25, and the QP bookkeeping when no
// delta is sent.
int32_t avcenc_mb_qp_delta(avcenc_mb_writer_state* s, bool sent);
// Raster index of luma 4x4 block luma4x4BlkIdx.
inline constexpr int avcenc_luma_raster(int blk) { return ((blk >> 3) & 1) * 8 + ((blk >> 1) & 1) * 4 + ((blk >> 2) & 1) * 2 + (blk & 1); }
// The macroblock counts as one more of its kind in the slice statistics.
void avcenc_mb_stats(avcenc_mb_writer_state* s, int64_t header_bits, int64_t residual_bits);

}  // namespace avcenc
