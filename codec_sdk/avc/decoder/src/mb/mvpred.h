// Motion vector prediction (frames): the median rule with its directional cases for 16x8 and
// 8x16, the P_Skip vector, and B direct prediction (spatial and temporal).
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// Predicted vector of list `list` for the partition at (bx, by), w 4x4 blocks wide, with
// reference index ref. `shape` 1 for 16x8, 2 for 8x16, 0 otherwise; `part` its index.
avcdec_mv avcdec_predict_mv(const avcdec_slice_ctx& c, int list, int bx, int by, int w, int ref, int shape, int part);
avcdec_mv avcdec_predict_p_skip(const avcdec_slice_ctx& c);

// Direct prediction of the 8x8 blocks whose bit is set in `quadrants` of the current
// macroblock: fills their reference indices, identities and vectors of both lists, and the
// lists used (ctx.part_lists). False when the prediction names a missing reference.
bool avcdec_predict_direct(avcdec_slice_ctx& c, unsigned quadrants);

}  // namespace zandu::avcdec
