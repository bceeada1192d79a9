// The predictive motion search of search level 17: a short list of predictor vectors from
// the neighbouring macroblocks and the co-located macroblock of the last P picture is tried,
// the best is refined by diamond searches and, with half-sample search on, by one half-sample
// step; the strategy decides the macroblock from the squared errors of the results.
//
// Vectors are relative to the macroblock, in half samples. Inside the search a field vector's
// vertical part is in half field lines; the outputs give it doubled (the record's unit).
// Positions handed to the diamonds are absolute full-sample positions of the block's top-left
// pixel on its own line grid: frame lines, or field lines with twice the luma stride.
#pragma once

#include <cstdint>

#include "kernels.h"

struct venc_encoder;
struct venc_macroblock;

// Diamond refinements from the start (mbx + (*vx >> 1), mby + (*vy >> 1)); mby and the limits
// are on the block's grid, `ref` is the origin of that grid's reference field or frame and
// the argument block's stride its line distance. A candidate inside [xmin, xmax] x
// [ymin, ymax] is costed with the SAD against `ref` + x + y * stride and taken when strictly
// below args->limit, which then takes its value: on entry the limit holds the start's cost,
// on return the result's. The vector becomes 2 (end - (mbx, mby)).
//
// Small diamond: the four neighbours right, left, up, down of the centre (leaving out the
// previous centre), each taken one replacing the last, until a round takes none.
void me_small_diamond(const venc_encoder* e, const uint8_t* ref, int32_t mbx, int32_t mby, int32_t* vx, int32_t* vy,
                      int32_t xmax, int32_t ymax, int32_t xmin, int32_t ymin, block_cost_args* args);
// Large diamond: the eight points at distance 2 (left, up-left, up, up-right, right,
// down-right, down, down-left), leaving out those on the side the last move came from.
void me_large_diamond(const venc_encoder* e, const uint8_t* ref, int32_t mbx, int32_t mby, int32_t* vx, int32_t* vy,
                      int32_t xmax, int32_t ymax, int32_t xmin, int32_t ymin, block_cost_args* args);

// One macroblock against one reference: the predictors (clamped into the vector limits and
// written back), the diamonds, the half-sample step, then frame or field prediction.
//   ref          origin of the reference's reconstructed luma plane
//   cur          the current block's top-left pixel (luma stride)
//   mbx, mby     the macroblock's position
//   xmin..ymax   limits of the block position in frame lines (the search window)
//   px, py, n    predictor vectors (half samples, frame units)
//   large        run the large diamond before the small one
// Frame prediction (frame_pred_frame_dct set, or MPEG-1): both output vectors the frame
// vector, selects 0 and 1, motion type 2. Otherwise the four field pairings are searched as
// well and field prediction (motion type 1) is taken when the frame SAD is above the sum of
// the best field SADs: first the top-field, second the bottom-field vector with their selects.
// The cost is the squared error of the result. The record's motion type is written.
void me_predictive_search(venc_encoder* e, venc_macroblock* m, const uint8_t* ref, const uint8_t* cur, int32_t mbx,
                          int32_t mby, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* px,
                          int32_t* py, int32_t n, int32_t large, int32_t* v1x, int32_t* v1y, int32_t* v2x,
                          int32_t* v2y, uint32_t* cost, int32_t* top_select, int32_t* bottom_select);

// Predictor list of one direction (s: 0 forward, 1 backward) for the macroblock `m` at (x, y),
// with the record above (or null) and, for a forward list, the co-located summary entry of the
// last P picture (or null).
struct me_predictor_list {
  int32_t x[7], y[7];
  int32_t count;
  int32_t large;  // the large diamond runs
};
struct venc_mb_vectors;
void me_predictor_list_build(const venc_encoder* e, const venc_macroblock* m, const venc_macroblock* above,
                             int32_t x, int32_t y, int32_t s, const venc_mb_vectors* colocated,
                             me_predictor_list* out);

// The predictive strategy (strategy signature of motion_search.h).
void me_strategy_predictive(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src, const uint8_t* fwd_rec,
                            const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                            const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                            venc_macroblock* m);
