// Motion vector prediction of list 0 (frames): the median rule with its directional cases
// for 16x8 and 8x16, and the P_Skip vector.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// Predicted vector of the partition at (bx, by), w x h in 4x4 units, with reference index
// ref. `shape` 1 for 16x8, 2 for 8x16, 0 otherwise; `part` the partition's index.
avcdec_mv avcdec_predict_mv(const avcdec_slice_ctx& c, int bx, int by, int w, int ref, int shape, int part);
avcdec_mv avcdec_predict_p_skip(const avcdec_slice_ctx& c);

}  // namespace zandu::avcdec
