// The pair neighbours of MBAFF frames that mix frame and field pairs: for a macroblock coded as
// a frame or a field macroblock, the records of the macroblocks around it as a decoder derives
// them (the shared pair-neighbour rule), Intra 4x4 modes and motion re-read in its own frame or
// field units, for the coders' prediction of modes and vectors.
#pragma once

#include <cstdint>

#include "analysis/intra_mb.h"

namespace avcenc {

struct avcenc_pair_neighbours {
  avcenc_coded_mb left, up, up_left, up_right;  // records built for the current macroblock
  avcenc_mb_neighbours given;                   // pointing at them, null where not available
};

// The neighbours of member `bottom` (0 top, 1 bottom) of pair `pair` (raster over pairs of a
// frame `width_mbs` pairs wide) coded as a field macroblock (`field`) or a frame one. `mbs`
// holds the frame's records by rows of members (row 2·py the pairs' top members); the pairs
// before the current one are decided (their members carry AVCENC_MB_FIELD when field
// macroblocks), and `own_top` is the current pair's top member as coded for this trial (read
// by a frame pair's bottom macroblock). `pair_slice` gives the slice of each pair (null: one).
void avcenc_mbaff_pair_neighbours(const avcenc_coded_mb* mbs, int32_t width_mbs, const int32_t* pair_slice, int32_t pair,
                                  bool field, int bottom, const avcenc_coded_mb* own_top, avcenc_pair_neighbours* out);

// The co-located blocks of spatial direct prediction for that macroblock, into `out->given`:
// `col` holds the records of list 1's first frame (rows of members, as `mbs`), `col_bottom`
// the member a frame macroblock takes from a field pair there (the field nearer in order
// count, the bottom one at equal distance). A frame macroblock over a frame pair, or a field
// one over a field pair, takes its own member's blocks; a frame macroblock over a field pair
// that member's block row of its own position (top: row 0, bottom: row 1) for both rows; a
// field macroblock over a frame pair the top member's upper blocks and the bottom member's
// lower ones.
void avcenc_mbaff_colocated(const avcenc_coded_mb* col, int32_t width_mbs, int32_t pair, bool field, int bottom,
                            int col_bottom, avcenc_pair_neighbours* out);

// Whether a pair whose two macroblocks are skipped would be read as a field pair: the left
// pair's kind when it is in the slice, else the above pair's, else a frame pair.
bool avcenc_mbaff_inferred_field(const avcenc_coded_mb* mbs, int32_t width_mbs, const int32_t* pair_slice, int32_t pair);

}  // namespace avcenc
