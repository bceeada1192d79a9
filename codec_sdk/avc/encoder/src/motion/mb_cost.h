// What the rate-distortion decision weighs a candidate macroblock by: the estimate of its
// bits from its record and level stream, the cost λ·R + 16·D and the gate that says whether intra candidates are worth
// coding in an inter picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/intra_mb.h"
#include "dsp/pixel_kernels.h"
#include "syntax/mb_writer.h"

namespace avcenc {

// Bits of a candidate estimated from its record (type flags, intra modes, pattern, block
// counts, vector differences and references) and its level stream (in the layout of the
// slice's entropy mode): counted in half bits, each level and each zero before the last one of
// a block 2 · (signed Exp-Golomb length) + 1, and halved. `slice_type` 0 P, 1 B, 2 I.
int32_t avcenc_mb_estimate_bits(const avcenc_mb_record* rec, const std::vector<int16_t>& levels, int32_t slice_type,
                                bool cabac);

// The same estimate of an inter record (P or B types, skips) whose level stream holds exactly
// its coded blocks' levels, each block up to its last non-zero level, as the decision builds
// them: from the half bits of those levels (`avcenc_levels_half_bits`, which the caller sums
// as it builds the stream) without walking the stream again.
int32_t avcenc_inter_estimate_bits(const avcenc_mb_record* rec, int32_t slice_type, bool cabac, int64_t level_half_bits);
// Its part that no residual changes, in half bits (the start, the type, each partition's
// vector difference and reference): the same for every trial of one candidate, which passes
// it to the form below. A skip's estimate needs none.
int64_t avcenc_inter_header_half_bits(const avcenc_mb_record* rec, int32_t slice_type);
int32_t avcenc_inter_estimate_bits_from(const avcenc_mb_record* rec, bool cabac, int64_t header_half_bits,
                                        int64_t level_half_bits);
// avcenc_levels_half_bits, the half bits of a level list, is dsp/level_stats.h's.

// avcenc_rd_cost, the cost λ·R + 16·D of a candidate, is the intra decision's (analysis/intra_mb.h).

// Bits of a chroma residual alone (pattern 0, 1 DC, 2 AC; block counts at the record's chroma
// slots; the chroma levels as the pattern sends them), in the half-bit count of the estimate
// above, with the intra chroma mode's bits when `mode` is 0 or more.
int32_t avcenc_chroma_estimate_bits(const uint8_t* total_coeff, int32_t chroma_cbp, const std::vector<int16_t>& levels,
                                    int32_t mode);

// High-frequency energy of a packed 16x16 luma block: over its four 8x8 blocks, the squares of
// the 8x8 transform's coefficients whose horizontal and vertical frequencies are both at least
// 1 (49 per block). The grain penalty of FGOStrength is that energy times the strength / 64
// (0 without a strength); it is added to the squared error of intra candidates in P and B
// pictures, so grain is kept by inter prediction rather than smoothed by intra.
int64_t avcenc_mb_grain_energy(const uint8_t* src16, avcenc_fdct8_fn fdct8);
int64_t avcenc_grain_penalty(const uint8_t* src16, int32_t strength, avcenc_fdct8_fn fdct8);

// With FastIntraDecision, whether the intra candidates' bound lets them be tried: the best
// inter candidate's bits `best_bits` are at least max(2 · Rc, 6), with Rc the intra candidate's
// chroma bits (its residual and mode).
inline bool avcenc_intra_bound_ok(int64_t best_bits, int64_t chroma_bits) {
  return best_bits >= std::max<int64_t>(2 * chroma_bits, 6);
}

// Whether intra candidates are tried in an inter picture with FastIntraDecision (without it
// always): a picture of scene class 2 (the brightness-compensated previous frame predicted it
// better than the previous frame itself) says yes, as do the best inter candidate's bits above
// 14 (16 with chroma); a candidate with
// no levels and a squared error below 192 says no; otherwise yes when (activity − 2048) · 32,
// in the cost's units, is below the best cost.
bool avcenc_intra_worth_trying(bool fast, int32_t scene, int64_t best_bits, bool chroma, bool best_coded,
                               int64_t best_ssd, int64_t activity, int64_t best_cost);

// FastSBME's split decision: whether the 8x8-based partitionings are worth searching. Always
// at a picture border (x < 1, x > W − 17, y < 2, y > H − 17 in frame lines); otherwise not
// when the best cost is below (16 · λ6) << b or the lowest 16x16 SAD of either list below
// (64 · λm) << b (b 1 in B pictures), nor when the quarters' lowest SADs (`quarters`, the
// smaller of both lists) match about equally well (28 · largest < 32 · smallest).
bool avcenc_split_decision(int32_t x, int32_t y, int32_t w, int32_t h, bool b_slice, int64_t best_cost, int64_t lambda6,
                           int32_t lambda_m, int32_t lowest16, const uint16_t quarters[4]);

}  // namespace avcenc
