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

}  // namespace avcenc
