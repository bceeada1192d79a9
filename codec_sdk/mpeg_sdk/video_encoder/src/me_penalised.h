// The penalised squared-error search strategy of search levels 6 to 16 (the default level 11
// among them), and the pieces it shares with the squared-error strategy of levels 4 and 5
// and with the predictive strategy: squared-error and bidirectional costs of frame and field
// candidates, neighbour predictors, the intra and no-motion tests and the choice among
// candidate totals.
//
// Positions are absolute half-sample positions of the candidate block's top-left pixel. A
// frame candidate (X, Y) is on the frame grid; a field candidate's Y is in half field lines
// of its own field (the frame's line unit), and its select names the reference field
// (0 top, 1 bottom). The record stores a field vector's vertical part doubled: 2 Y - 2 y.
#pragma once

#include <cstdint>

#include "mb_analysis.h"
#include "me_strategy.h"

struct venc_encoder;
struct venc_macroblock;

// The search-cost value of a frame search that found nothing (or was not made).
constexpr uint32_t ME_NO_COST = 65535;

// One field candidate: absolute half-sample position and reference field.
struct me_field_vector {
  int32_t x, y;
  int32_t select;
};
// The two field candidates of a macroblock (top field, bottom field).
struct me_field_pair {
  me_field_vector top, bottom;
};

// Squared error of the current block `cur` (its top-left pixel, luma stride) against the
// reconstructed plane `rec` at frame position (X, Y), 16 rows.
uint32_t me_sse_frame(const venc_encoder* e, const uint8_t* rec, const uint8_t* cur, int32_t X, int32_t Y);
// Squared error of both fields of the current block against their field candidates.
uint32_t me_sse_field_pair(const venc_encoder* e, const uint8_t* rec, const uint8_t* cur, const me_field_pair& f);
// Squared error against the rounded average of a forward and a backward frame candidate.
uint32_t me_sse_bidir_frame(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur,
                            int32_t fx, int32_t fy, int32_t bx, int32_t by);
// The same for field candidates, summed over both fields.
uint32_t me_sse_bidir_field_pair(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                 const uint8_t* cur, const me_field_pair& f, const me_field_pair& b);
// Bidirectional SADs of the same forms (search-cost units).
uint32_t me_sad_bidir_frame(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur,
                            int32_t fx, int32_t fy, int32_t bx, int32_t by);
uint32_t me_sad_bidir_field_pair(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                 const uint8_t* cur, const me_field_pair& f, const me_field_pair& b);

// Predictor (full samples) of direction s (0 forward, 1 backward) from a neighbour that
// predicts in that direction: ((v + 1) >> 1) of its first vector when frame-predicted,
// ((a + b + field_round) >> 2) of its two field vectors when field-predicted.
struct me_predictor {
  int32_t x, y;
};
me_predictor me_neighbour_predictor(const venc_macroblock* n, int32_t s, int32_t field_round);
// Left and above predictors combined: horizontal (3 above + left + 2) >> 2, vertical
// (3 left + above + 2) >> 2; one alone is taken as it is; none gives (0, 0).
me_predictor me_combine_predictors(const me_predictor* left, const me_predictor* above);

// Intra test of the squared-error strategies: an inter cost c at or above the intra threshold
// and above the intra cost I makes the macroblock intra.
inline bool me_intra_by_squared_error(uint32_t c, uint32_t intra_cost, const me_thresholds& th) {
  return c >= th.intra && c > intra_cost;
}
// No-motion test of a P picture: a searched vector of cost c stays only when the zero-vector
// cost z exceeds the floor and c is below 80 % of it.
inline bool me_searched_vector_stays(uint32_t c, uint32_t z) {
  return z > ME_ZERO_VECTOR_FLOOR && 5 * static_cast<uint64_t>(c) < 4 * static_cast<uint64_t>(z);
}
// Index of the first of `n` totals that is strictly below every total after it; n - 1 when
// none is (so the earlier candidate wins every tie).
int32_t me_first_strictly_below(const uint32_t* totals, int32_t n);

// Field prediction may be chosen in this picture: MPEG-2 and frame_pred_frame_dct clear.
bool me_field_prediction_allowed(const venc_encoder* e);

// The penalised squared-error strategy (strategy signature of motion_search.h).
void me_strategy_penalised(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src, const uint8_t* fwd_rec,
                           const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                           const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                           venc_macroblock* m);
