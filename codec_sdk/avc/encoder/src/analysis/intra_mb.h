// Intra macroblock analysis: for each macroblock of a picture the prediction modes are chosen
// (Intra 16x16 and its four modes, Intra 8x8 and Intra 4x4 with nine modes per block, and the
// chroma mode) by the transformed difference plus lambda times the mode bits; the chosen macroblock
// is then coded through the residual routines into its record and level stream, and its
// reconstruction written into the picture for the macroblocks after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/level_stats.h"
#include "dsp/pixel_kernels.h"
#include "dsp/quant.h"
#include "dsp/residual.h"
#include "syntax/mb_writer.h"

namespace avcenc {

// One coded macroblock: the writers' record, its level stream (in the layout of the slice's
// entropy mode), and the intra mode of each 4x4 block by raster index (under Intra 8x8 the mode
// of the 8x8 block it lies in; 2 when the macroblock is not Intra NxN) for the mode prediction
// of the macroblocks after it.
struct avcenc_coded_mb {
  avcenc_mb_record rec{};
  std::vector<int16_t> levels;
  uint8_t modes4[16] = {};
  // The cheapest motion cost the decision saw (in the block metric's unit, a quarter of it with
  // SATD); neighbours start their searches from it. 0x0FFFFFFF: none.
  int32_t motion_cost = 0x0FFFFFFF;
};

struct avcenc_ref_frame;

// Neighbours a caller hands in instead of those beside the macroblock's index (MBAFF frames
// mixing frame and field pairs): each record as a decoder sees it from the current macroblock,
// Intra 4x4 modes in the blocks bordering it (right column of `left`, bottom row of `up`) and
// the motion of the bordering 8x8 blocks (left: 1 and 3 beside rows 0 and 8, and in block 0
// the one beside row 7, the above-left neighbour of a lower partition; up: 2 and 3; up_left:
// 3; up_right: 2) in the current macroblock's frame or field units (an intra block's reference
// -1); null where not available.
struct avcenc_mb_neighbours {
  const avcenc_coded_mb* left = nullptr;
  const avcenc_coded_mb* up = nullptr;
  const avcenc_coded_mb* up_left = nullptr;
  const avcenc_coded_mb* up_right = nullptr;
  // Direct prediction: the co-located macroblock and 8x8 block of each 8x8 block (null: none
  // handed in), chosen between frame and field pairs as a decoder chooses them, and the frame
  // they lie in (its lists by frame index name what their references are, for temporal direct).
  const avcenc_coded_mb* col[4] = {};
  int8_t col_block[4] = {};
  const avcenc_ref_frame* col_frame = nullptr;
};

// Intra kinds a picture lets its macroblocks take (the configuration's EnableIntra_* switches
// in I pictures, EnableInter_* in P and B pictures).
enum : uint32_t {
  AVCENC_INTRA_ENABLE_16X16 = 0x100,
  AVCENC_INTRA_ENABLE_8X8 = 0x200,
  AVCENC_INTRA_ENABLE_4X4 = 0x400,
  AVCENC_INTRA_ENABLE_PCM = 0x800,
  AVCENC_INTRA_ENABLE_ALL = 0xF00,
};

// The cost of a candidate: the mode lambda (which holds sixteen times the bits' weight
// against the squared error) times bits plus 16 times the squared error.
inline int64_t avcenc_rd_cost(int32_t lambda, int64_t bits, int64_t ssd) { return int64_t{lambda} * bits + 16 * ssd; }

// What weighs the coded luma kinds against each other by rate and distortion where Intra 8x8
// competes (the motion stage's bit estimate and mode lambda; without an estimate the kinds
// compete by their prediction cost alone).
struct avcenc_intra_rd {
  int32_t (*estimate_bits)(const avcenc_mb_record* rec, const std::vector<int16_t>& levels, int32_t slice_type,
                           bool cabac) = nullptr;
  int32_t lambda[52] = {};                    // the picture's mode lambda by QP
  const avcenc_cost_kernels* ssd = nullptr;  // null: the plain kernels
};

struct avcenc_intra_picture {
  int32_t width_mbs = 0;
  int32_t height_mbs = 0;
  const uint8_t* src[3] = {};     // source planes (4:2:0; luma alone without chroma)
  int32_t src_pitch[3] = {};
  uint8_t* recon[3] = {};         // reconstruction planes, written macroblock by macroblock
  int32_t recon_pitch[3] = {};
  int32_t qp = 26;
  // Chroma is coded (4:2:0). Without it (monochrome, chroma_format_idc 0) no chroma plane is
  // read or written, macroblocks carry no chroma pattern or mode and I_PCM holds luma alone.
  bool chroma = true;
  bool cabac = false;
  bool high_profile = false;      // CAVLC level escapes beyond level_prefix 15 are available
  bool field = false;             // macroblocks of a field picture (field scans and flag)
  int32_t bottom_field = 0;       // of a field picture: the bottom one (records' frame lines)
  const int32_t* slice_of = nullptr;  // slice number per macroblock; null: one slice
  // An MBAFF frame. Frame pairs (`field` clear): the records in raster order, coded pair by
  // pair (top, then bottom), a bottom macroblock without an upper-right neighbour. Field pairs
  // (`field` set): the picture is one parity's view (`bottom_field`) of the pairs, a field
  // picture's lines. Either way the records carry their address in pair order.
  bool mbaff = false;
  // With `mbaff` and frame pairs' records: each pair is coded both as a frame pair and as a
  // field pair and keeps the cheaper (the picture coder's pair decision).
  bool pair_decision = false;
  // Set by the pair decision for one macroblock (see avcenc_mb_neighbours).
  const avcenc_mb_neighbours* given = nullptr;
  int32_t black_level = 0;        // BlackLevel: near-black luma of the source cleaned to 16
  // The intra kinds the decision tries (AVCENC_INTRA_ENABLE_* bits): Intra 16x16 with 0x100,
  // Intra 8x8 with 0x200 (when the picture parameter set allows the 8x8 transform), Intra 4x4
  // with 0x400; a mask with none of them that the picture can code tries 16x16 and 4x4. I_PCM
  // is no candidate of the decision: it stays the way out for a macroblock whose levels cannot
  // be written or that passes the size limit, whatever the mask.
  uint32_t intra_kinds = AVCENC_INTRA_ENABLE_ALL;
  avcenc_intra_rd rd;
  const avcenc_intra_kernels* intra = nullptr;
  const avcenc_cost_kernels* satd = nullptr;
  const avcenc_resid_kernels* resid = nullptr;
  const avcenc_quant_tables* quant = nullptr;  // filled for chroma, offsets set
  // The per-macroblock limit (128 + RawMbBits; 0: none): a chosen macroblock whose size
  // estimate passes it goes out as I_PCM. The estimate writes the macroblock in the slice's
  // syntax (`slice_type`, the parameter sets, the active references): CAVLC exactly, CABAC as
  // the ideal cost from the contexts of the slice start with a margin.
  int32_t max_mb_bits = 0;
  const avcenc_sps* sps = nullptr;
  const avcenc_pps* pps = nullptr;
  int32_t slice_type = 2;
  int32_t num_ref_idx_active[2] = {1, 1};
};

// The pair-order address of the record at `index` of an MBAFF picture (see `mbaff`).
inline int32_t avcenc_mbaff_address(const avcenc_intra_picture* pic, int32_t index) {
  const int32_t w = pic->width_mbs, x = index % w, y = index / w;
  if (pic->field) return 2 * index + (pic->bottom_field ? 1 : 0);
  return 2 * ((y / 2) * w + x) + (y & 1);
}
// QPc of component `c` (0 Cb, 1 Cr) for luma QP `qp` under the picture parameter set's chroma
// offsets (none without a set), as the decoder derives it for the macroblock.
int32_t avcenc_picture_chroma_qp(const avcenc_intra_picture* pic, int32_t qp, int c);

// Lambda of a QP for costs in transformed-difference units (0.85 · 2^((qp - 12) / 6), the
// square root of the bit-rate lambda), in 1/16 units.
int32_t avcenc_intra_lambda16(int32_t qp);

// The most probable Intra 4x4 mode of raster block (bx, by) given the modes of the blocks to
// its left and above (-1: not available); 2 when either is missing.
inline int avcenc_predicted_intra_mode(int left, int up) { return left < 0 || up < 0 ? 2 : (left < up ? left : up); }

// Whether the slice's entropy codes can carry every level (under CAVLC outside the High
// profiles |level| < 2048, which level_prefix 15 with its 12-bit suffix always carries; CABAC
// and the High escapes carry all). The level lists' counts and lengths are dsp/level_stats.h's.
bool avcenc_levels_writable(const avcenc_intra_picture* pic, const std::vector<int16_t>& levels);
bool avcenc_levels_writable(const avcenc_intra_picture* pic, const int16_t* levels, size_t n);

// The chroma residual of both components (pitch 8 blocks) through the chroma routine: DC and
// AC levels appended to `levels` as the pattern sends them, block counts into `total_coeff`,
// the reconstruction into `recon`. Answers the chroma pattern 0, 1 or 2.
int avcenc_chroma_residual(const avcenc_resid_kernels* k, const avcenc_quant_ctx* qc, const uint8_t (*src)[64],
                           const uint8_t (*pred)[64], uint8_t (*recon)[64], uint8_t* total_coeff,
                           std::vector<int16_t>* levels);
// The same with the levels written at `levels` (room for 128) and their count into `*count`,
// and, when `half_bits` is given, their half bits (avcenc_levels_half_bits) into it.
int avcenc_chroma_residual(const avcenc_resid_kernels* k, const avcenc_quant_ctx* qc, const uint8_t (*src)[64],
                           const uint8_t (*pred)[64], uint8_t (*recon)[64], uint8_t* total_coeff, int16_t* levels,
                           int* count, int64_t* half_bits);

// Bits of coded macroblock `mb` at `index` in the picture's slice syntax (its left and upper
// neighbours in `mbs` coded; intra types as in an I slice): the CAVLC writer's own count, or
// the CABAC ideal cost from the contexts of the slice start. Negative for a record the writers
// refuse, or without parameter sets.
int32_t avcenc_mb_syntax_bits(const avcenc_intra_picture* pic, int32_t index, const avcenc_coded_mb* mbs,
                              const avcenc_coded_mb& mb);
// Whether coded macroblock `mb` at `index` may pass the picture's macroblock limit (its left
// and upper neighbours in `mbs` coded; intra types as in an I slice, offset here for P and B).
bool avcenc_mb_over_limit(const avcenc_intra_picture* pic, int32_t index, const avcenc_coded_mb* mbs,
                          const avcenc_coded_mb& mb);
// The macroblock as I_PCM: its source samples as levels and as the reconstruction (written
// into the picture), every block count 16.
void avcenc_mb_to_pcm(const avcenc_intra_picture* pic, int32_t index, avcenc_coded_mb* mb);

// Near-black clean-up of a packed 16x16 luma block (BlackLevel b): nothing for b ≤ 16; below
// 30 every sample ≤ b becomes 16; from 30 a sample ≤ b becomes 16 when at least four of its
// eight neighbours inside the block are ≤ b too (the marks taken before any change).
void avcenc_mb_black_level(uint8_t* block16, int32_t b);

// The intra chroma of a macroblock: the mode chosen over both components by transformed
// difference plus lambda times mode bits, its residual (pattern 0, 1 or 2, levels as the
// pattern sends them, block counts), the reconstruction, and whether the slice's entropy codes
// carry its levels.
struct avcenc_intra_chroma {
  int mode = 0;
  int cbp = 0;
  std::vector<int16_t> levels;
  uint8_t counts[AVCENC_BLOCK_SLOTS] = {};
  alignas(16) uint8_t recon[2][64] = {};
  bool writable = true;
};
void avcenc_intra_chroma_code(const avcenc_intra_picture* pic, int32_t index, avcenc_intra_chroma* out);

// The luma kinds of `intra_kinds` that the decision tries: its 0x100 and 0x400 bits, and 0x200
// where the 8x8 transform is allowed (`t8`); 16x16 and 4x4 when that leaves none.
inline uint32_t avcenc_intra_luma_kinds(uint32_t intra_kinds, bool t8) {
  const uint32_t k = intra_kinds & (AVCENC_INTRA_ENABLE_16X16 | AVCENC_INTRA_ENABLE_4X4 | (t8 ? AVCENC_INTRA_ENABLE_8X8 : 0u));
  return k ? k : AVCENC_INTRA_ENABLE_16X16 | AVCENC_INTRA_ENABLE_4X4;
}
// Whether the picture's parameter set allows the 8x8 transform.
inline bool avcenc_picture_t8(const avcenc_intra_picture* pic) { return pic->pps && pic->pps->transform_8x8_mode_flag; }

// The levels of luma 8x8 block `b8` (64 levels as the residual routines give them: scan order
// under CABAC, four interleaved lists of 16 under CAVLC) put at `out` (room for 64) as the
// writers take them, answering the count put, and the counts of its four 4x4 places in
// `total_coeff` (raster slots; under CABAC the count of every fourth scan position, whose sum
// is the block's).
int avcenc_luma8x8_put(const int16_t* v, bool cabac, int b8, uint8_t* total_coeff, int16_t* out);

// Decides and codes macroblock `index` of the picture (the ones before it in `mbs` already
// coded), writing `mbs[index]` and the reconstruction. Only the kinds of the picture's
// `intra_kinds` compete. Answers 0, or -1 for bad arguments.
// `cost`, when given, receives the chosen candidate's cost in the units of the inter
// decision (16 · SATD + lambda16 · bits; INT64_MAX for I_PCM). `chroma`, when given, is the
// macroblock's intra chroma decided already (by `avcenc_intra_chroma_code`). `motion_cost`,
// when 0 or more, is the best motion cost M* of the macroblock in SATD units, and
// FastIntraDecision's cut-offs apply: Intra 16x16 is ruled out when 2 · M* is below its cost,
// Intra 8x8 when a block costs more than (M* + 1) / 2, Intra 4x4 when a block costs more than
// (M* + 4) / 8 (mode bits counted in all); with all ruled out the answer is 1 and `mbs[index]`
// is left as it was.
int32_t avcenc_intra_code_mb(const avcenc_intra_picture* pic, int32_t index, avcenc_coded_mb* mbs,
                             int64_t* cost = nullptr, const avcenc_intra_chroma* chroma = nullptr,
                             int64_t motion_cost = -1);
// Every macroblock of the picture in raster order into `mbs` (resized to the picture).
int32_t avcenc_intra_code_picture(const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs);

}  // namespace avcenc
