// What the rate-distortion decision weighs a candidate macroblock by: the estimate of its
// bits from its record and level stream, the cost λ·R + 16·D and the gate that says whether intra candidates are worth
// coding in an inter picture.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/mb_writer.h"

namespace avcenc {

// Bits of a candidate estimated from its record (type flags, intra modes, pattern, block
// counts, vector differences and references) and its level stream (in the layout of the
// slice's entropy mode): counted in half bits, each level and each zero before the last one of
// a block 2 · (signed Exp-Golomb length) + 1, and halved. `slice_type` 0 P, 1 B, 2 I.
int32_t avcenc_mb_estimate_bits(const avcenc_mb_record* rec, const std::vector<int16_t>& levels, int32_t slice_type,
                                bool cabac);

// The cost of a candidate: the mode lambda (which holds sixteen times the bits' weight
// against the squared error) times bits plus 16 times the squared error.
inline int64_t avcenc_rd_cost(int32_t lambda, int64_t bits, int64_t ssd) { return int64_t{lambda} * bits + 16 * ssd; }

// Whether intra candidates are tried in an inter picture with FastIntraDecision (without it
// always): the best inter candidate's bits above 14 (16 with chroma) say yes; a candidate with
// no levels and a squared error below 192 says no; otherwise yes when (activity − 2048) · 32,
// in the cost's units, is below the best cost.
bool avcenc_intra_worth_trying(bool fast, int64_t best_bits, bool chroma, bool best_coded, int64_t best_ssd,
                               int64_t activity, int64_t best_cost);

// FastSBME's split decision: whether the 8x8-based partitionings are worth searching. Always
// at a picture border (x < 1, x > W − 17, y < 2, y > H − 17 in frame lines); otherwise not
// when the best cost is below (16 · λ6) << b or the lowest 16x16 SAD of either list below
// (64 · λm) << b (b 1 in B pictures), nor when the quarters' lowest SADs (`quarters`, the
// smaller of both lists) match about equally well (28 · largest < 32 · smallest).
bool avcenc_split_decision(int32_t x, int32_t y, int32_t w, int32_t h, bool b_slice, int64_t best_cost, int64_t lambda6,
                           int32_t lambda_m, int32_t lowest16, const uint16_t quarters[4]);

}  // namespace avcenc
