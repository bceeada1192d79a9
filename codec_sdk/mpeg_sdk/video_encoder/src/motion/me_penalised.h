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
#include "me_sad.h"
#include "me_strategy.h"
#include "motion_search.h"

struct venc_encoder;
struct venc_macroblock;
struct me_reference_set;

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

// Frame or field prediction of a P macroblock from its frame/field search (penalised
// strategy): field when the frame cost exceeds the field cost by more than the penalty or no
// frame vector was searched; a frame choice is measured by the field pair's squared error
// when its frame cost was above the field cost.
enum me_frame_field_choice : int32_t { ME_CHOOSE_FIELD, ME_CHOOSE_FRAME, ME_CHOOSE_FRAME_FIELD_COST };
me_frame_field_choice me_penalised_frame_or_field(uint32_t frame_cost, uint32_t field_cost, uint64_t penalty);
// Penalty factor times the field candidates' distances from the centre (cx, cy), full
// samples: (|X1 - 2cx| + |X2 - 2cx| + |Y1 - cy| + |Y2 - cy| + 4).
uint32_t me_field_penalty(const me_field_pair& f, int32_t cx, int32_t cy, uint32_t factor);

// Field prediction may be chosen in this picture: MPEG-2 and frame_pred_frame_dct clear.
bool me_field_prediction_allowed(const venc_encoder* e);

// One direction of a macroblock's search: reference set, the picture's vector limits (full
// samples), the window, the centre and the ranges.
struct me_direction {
  const me_reference_set* ref;
  int32_t limit_h, limit_v;
  me_window window;
  int32_t cx, cy;
  int32_t rh, rv;
};
// Direction s (0 forward, 1 backward) of the macroblock at (x, y): centre (x, y), ranges
// (rh, rv), the window of the picture's vector limits of that direction.
me_direction me_direction_at(const venc_encoder* e, int32_t s, int32_t x, int32_t y, int32_t rh, int32_t rv);
// The centre brought into the window (the searches start inside their limits).
void me_clamp_centre(me_direction* d);
// A frame candidate (half samples) brought into the window.
void me_clamp_frame_vector(const me_direction& d, int32_t* X, int32_t* Y);

// A frame candidate with its search cost.
struct me_frame_result {
  int32_t x, y;
  uint32_t cost;
};
// The level's block search of the 16-line block around the direction's centre.
me_frame_result me_block_search(const venc_encoder* e, const me_direction& d, const uint8_t* cur,
                                const venc_macroblock* m);
// The frame/field search of a direction (me_field_search.h) around its centre.
struct me_frame_field_result {
  me_frame_result frame;  // cost ME_NO_COST when no frame vector was searched
  me_field_pair field;
  uint32_t field_cost;
};
me_frame_field_result me_frame_field_search(const venc_encoder* e, const me_direction& d, const uint8_t* cur,
                                            int32_t x, int32_t y, const venc_macroblock* m);

// Record stores of direction s for the macroblock at (x, y): a frame vector, or both field
// vectors with their selects.
void me_store_frame_vector(venc_macroblock* m, int32_t s, int32_t X, int32_t Y, int32_t x, int32_t y);
void me_store_field_vectors(venc_macroblock* m, int32_t s, const me_field_pair& f, int32_t x, int32_t y);
// Type 4 result of a picture predicted backward only: zero first forward vector, and for
// field prediction zero second forward vector and forward selects.
void me_store_backward_only(venc_macroblock* m, bool field, int32_t BX, int32_t BY, const me_field_pair& bf, int32_t x,
                            int32_t y);
// The last P picture's vector summary entry of the macroblock at (x, y), or null.
const venc_mb_vectors* me_colocated_vectors(const venc_encoder* e, int32_t x, int32_t y);

// Centre of direction s moved by the left neighbour's predictor of that direction (when it
// predicts in it and is not intra), then brought into the window.
void me_left_centre(me_direction* d, const venc_macroblock* left, int32_t s, int32_t field_round);
// Both directions of a B macroblock centred on the temporal centres of the last P picture's
// vector summary entry t (me_temporal_candidate), with its ranges, and brought into their
// windows; false, the directions untouched, when t is null or gives no temporal candidate.
bool me_apply_temporal_centres(const venc_encoder* e, const venc_mb_vectors* t, int32_t x, int32_t y,
                               me_direction* fd, me_direction* bd);
// Forward, backward or both of the squared errors ef, eb and ebi; on equal errors forward
// wins, then backward. The choice's type goes to *type, its error is returned.
uint32_t me_choose_by_squared_error(uint32_t ef, uint32_t eb, uint32_t ebi, uint8_t* type);
// The same choice among the forward frame candidate (FX, FY), the backward one (BX, BY) and
// their average, by their squared errors against the current block.
uint32_t me_choose_frame_by_squared_error(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                          const uint8_t* cur, int32_t FX, int32_t FY, int32_t BX, int32_t BY,
                                          uint8_t* type);
// The choice of a B macroblock among its six candidate totals (both frame, both field,
// forward frame, forward field, backward frame, backward field; me_first_strictly_below),
// with the squared error of the chosen candidate.
struct me_bidir_choice {
  uint8_t type;
  bool field;
  uint32_t cost;
};
me_bidir_choice me_choose_bidir_candidate(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                          const uint8_t* cur, const uint32_t* totals, int32_t FX, int32_t FY,
                                          int32_t BX, int32_t BY, const me_field_pair& ff, const me_field_pair& bf);
// End of a P macroblock of the squared-error strategies: the intra test of its error `cost`,
// the no-motion test against the zero vector, then the forward frame vector (X, Y) or field
// pair fp stored with the cost.
void me_finish_forward(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* cur, uint32_t cost,
                       uint32_t intra_cost, const me_thresholds& th, bool field, int32_t X, int32_t Y,
                       const me_field_pair& fp, int32_t x, int32_t y, venc_macroblock* m);
// End of a B macroblock of the squared-error strategies: the intra test, then the type and
// the frame vectors or field pairs of both directions stored with the cost.
void me_finish_bidirectional(uint32_t cost, uint32_t intra_cost, const me_thresholds& th, uint8_t type, bool field,
                             int32_t FX, int32_t FY, int32_t BX, int32_t BY, const me_field_pair& ff,
                             const me_field_pair& bf, int32_t x, int32_t y, venc_macroblock* m);
// The backward-only macroblock of the squared-error strategies (no penalties): zero vector
// for flat macroblocks, else a search centred by the left neighbour, field chosen when its
// search cost is not above the frame cost; intra test, then the type 4 stores.
void me_search_backward_only(const venc_encoder* e, const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                             int32_t bh, int32_t bv, uint32_t intra_cost, const me_thresholds& th, bool flat,
                             bool field_allowed, venc_macroblock* m);

// What the squared-error strategies take from a P or B macroblock at (x, y) before searching
// it: the current block, its intra cost, the thresholds and whether it is flat, whether field
// prediction is allowed, the left neighbour and the position in half samples. The record
// starts as frame-predicted.
struct me_squared_start {
  const uint8_t* c;
  uint32_t intra_cost;
  me_thresholds th;
  bool flat, field_allowed;
  const venc_macroblock* left;
  int32_t x2, y2;
};
me_squared_start me_start_squared_error(const venc_encoder* e, const uint8_t* cur, int32_t x, int32_t y,
                                        venc_macroblock* m);

// The penalised squared-error strategy (strategy signature of motion_search.h).
void me_strategy_penalised(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src, const uint8_t* fwd_rec,
                           const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                           const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                           venc_macroblock* m);
