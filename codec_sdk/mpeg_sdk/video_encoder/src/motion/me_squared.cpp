/*
 * Decides how one macroblock is predicted by squared error and leaves the result in its record.
 * The intra cost, thresholds and flat test come first. A flat macroblock is measured at its
 * starting position without a search, while others are searched around a centre taken from a
 * co-located or left-neighbour vector. Search costs pick between frame and field, then a finishing
 * helper receives the winner's cost together with the intra cost.
 */
#include "me_squared.h"

#include "encoder.h"
#include "me_penalised.h"

void me_strategy_squared_error(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec,
                               const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                               const venc_macroblock*, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                               venc_macroblock* m) {
  const int32_t kind = e->picture.prediction_kind;
  // Returns before me_start_squared_error, so only the type is written here and the cost stays as
  // it came in.
  if (kind == ME_KIND_INTRA) {
    m->type = VENC_MB_INTRA;
    return;
  }
  const auto [c, intra_cost, th, flat, field_allowed, left, x2, y2] = me_start_squared_error(e, cur, x, y, m);

  if (kind == ME_KIND_FORWARD) {
    me_direction d = me_direction_at(e, 0, x, y, fh, fv);
    int32_t X = x2, Y = y2;
    me_field_pair fp{};
    bool field = false;
    uint32_t cost;
    if (flat) {
      cost = me_sse_frame(e, fwd_rec, c, x2, y2);
    } else {
      me_left_centre(&d, left, 0, 3);
      if (!field_allowed) {
        const me_frame_result r = me_block_search(e, d, c, m);
        X = r.x, Y = r.y;
        cost = me_sse_frame(e, fwd_rec, c, X, Y);
      } else {
        const me_frame_field_result r = me_frame_field_search(e, d, c, x, y, m);
        // A tie goes to frame prediction: frame 900 and field 900 give frame, frame 900 and field
        // 899 give field. A frame cost of ME_NO_COST means there is no frame result to use, so the
        // field pair is taken whatever its cost.
        if (r.field_cost >= r.frame.cost && r.frame.cost != ME_NO_COST) {
          X = r.frame.x, Y = r.frame.y;
          cost = me_sse_frame(e, fwd_rec, c, X, Y);
        } else {
          field = true;
          fp = r.field;
          cost = me_sse_field_pair(e, fwd_rec, c, fp);
        }
      }
    }
    me_finish_forward(e, fwd_rec, c, cost, intra_cost, th, field, X, Y, fp, x, y, m);
    return;
  }

  if (kind == ME_KIND_BIDIRECTIONAL) {
    me_direction fd = me_direction_at(e, 0, x, y, fh, fv);
    me_direction bd = me_direction_at(e, 1, x, y, bh, bv);
    // Field prediction only for macroblocks the analysis found interlaced.
    const bool field_search = field_allowed && m->dct_type == 1;
    int32_t FX = x2, FY = y2, BX = x2, BY = y2;
    me_field_pair ff{}, bf{};
    uint8_t type;
    bool field = false;
    uint32_t cost;
    if (flat) {
      cost = me_choose_frame_by_squared_error(e, fwd_rec, bwd_rec, c, x2, y2, x2, y2, &type);
    } else {
      // One call covers both directions; when it returns false, both centres fall back to the left
      // neighbour.
      if (!me_apply_temporal_centres(e, me_colocated_vectors(e, x, y), x, y, &fd, &bd)) {
        me_left_centre(&fd, left, 0, 3);
        me_left_centre(&bd, left, 1, 3);
      }
      if (!field_search) {
        const me_frame_result f = me_block_search(e, fd, c, m);
        const me_frame_result b = me_block_search(e, bd, c, m);
        FX = f.x, FY = f.y, BX = b.x, BY = b.y;
        cost = me_choose_frame_by_squared_error(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY, &type);
      } else {
        const me_frame_field_result f = me_frame_field_search(e, fd, c, x, y, m);
        const me_frame_field_result b = me_frame_field_search(e, bd, c, x, y, m);
        FX = f.frame.x, FY = f.frame.y, BX = b.frame.x, BY = b.frame.y;
        ff = f.field, bf = b.field;
        // Averaging two frame blocks needs a position from both searches; if either has none,
        // ME_NO_COST fills the slot so the order of the six costs stays fixed.
        const uint32_t both_frame = f.frame.cost != ME_NO_COST && b.frame.cost != ME_NO_COST
                                        ? me_sad_bidir_frame(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY)
                                        : ME_NO_COST;
        // Slots run both directions, forward, backward, each as frame then field, so index 3 is
        // the forward field pair.
        const uint32_t costs[6] = {both_frame, me_sad_bidir_field_pair(e, fwd_rec, bwd_rec, c, ff, bf), f.frame.cost,
                                   f.field_cost, b.frame.cost, b.field_cost};
        const me_bidir_choice r = me_choose_bidir_candidate(e, fwd_rec, bwd_rec, c, costs, FX, FY, BX, BY, ff, bf);
        type = r.type, field = r.field, cost = r.cost;
      }
    }
    me_finish_bidirectional(cost, intra_cost, th, type, field, FX, FY, BX, BY, ff, bf, x, y, m);
    return;
  }

  // Backward prediction only.
  me_search_backward_only(e, bwd_rec, c, x, y, bh, bv, intra_cost, th, flat, field_allowed, m);
}
