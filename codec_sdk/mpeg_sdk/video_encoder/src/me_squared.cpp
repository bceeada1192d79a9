/*
 * Decides how one macroblock is predicted: vectors are found by search cost, then the candidates
 * are measured in squared error against the reconstructed planes and tested against the intra
 * cost. The picture's prediction kind picks the path, with backward prediction as the fall-through
 * at the end. The record brings the intra cost in and takes the type, the vectors and the inter
 * result out. The left neighbour is the record just before this one, so a row has to be decided
 * from left to right.
 */
#include "me_squared.h"

#include "encoder.h"
#include "me_penalised.h"

namespace {

constexpr uint8_t kBoth = VENC_MB_FORWARD | VENC_MB_BACKWARD;

// Centre of direction s moved by the left neighbour's vector of that direction.
void left_centre(me_direction* d, const venc_macroblock* left, int32_t s, int32_t field_round) {
  const uint8_t flag = s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  // A neighbour that is intra or not predicted in direction s leaves the centre where it was. The
  // clamp below runs either way, so the search starts inside the window.
  if (left != nullptr && (left->type & flag) && !(left->type & VENC_MB_INTRA)) {
    const me_predictor p = me_neighbour_predictor(left, s, field_round);
    d->cx += p.x;
    d->cy += p.y;
  }
  me_clamp_centre(d);
}

}  // namespace

void me_strategy_squared_error(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec,
                               const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                               const venc_macroblock*, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                               venc_macroblock* m) {
  const int32_t kind = e->picture.prediction_kind;
  if (kind == ME_KIND_INTRA) {
    m->type = VENC_MB_INTRA;
    return;
  }
  const int32_t stride = e->params.luma_stride;
  const uint8_t* c = cur + x + static_cast<ptrdiff_t>(y) * stride;
  // On entry the record's cost is the intra cost; it is read here, before the record is handed to
  // me_write_back_cost.
  const uint32_t intra_cost = m->cost;
  const me_thresholds th = me_strategy_thresholds(e);
  const bool flat = intra_cost <= th.flat;
  const bool field_allowed = me_field_prediction_allowed(e);
  // At x = 0 the record before m is no left neighbour, so null stands for "none".
  const venc_macroblock* left = x > 0 ? m - 1 : nullptr;
  const int32_t x2 = 2 * x, y2 = 2 * y;
  m->motion_type = VENC_MOTION_FRAME;

  if (kind == ME_KIND_FORWARD) {
    me_direction d = me_direction_at(e, 0, x, y, fh, fv);
    int32_t X = x2, Y = y2;
    me_field_pair fp{};
    bool field = false;
    uint32_t cost;
    if (flat) {
      cost = me_sse_frame(e, fwd_rec, c, x2, y2);
    } else {
      left_centre(&d, left, 0, 3);
      if (!field_allowed) {
        const me_frame_result r = me_block_search(e, d, c, m);
        X = r.x, Y = r.y;
        cost = me_sse_frame(e, fwd_rec, c, X, Y);
      } else {
        const me_frame_field_result r = me_frame_field_search(e, d, c, x, y, m);
        // A tie goes to the frame vector: 900 against 900 stays frame. ME_NO_COST is a marker and
        // not a cost, so it is excluded explicitly.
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
    if (me_intra_by_squared_error(cost, intra_cost, th)) {
      m->type = VENC_MB_INTRA;
      return;
    }
    // A flat macroblock was measured at the zero vector already, so cost equals z, the 80 % test
    // fails and it ends here as no-motion unless it became intra.
    const uint32_t z = me_sse_frame(e, fwd_rec, c, x2, y2);
    if (!me_searched_vector_stays(cost, z)) {
      m->type = 0;
      venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = 0;
      me_write_back_cost(m, z);
      return;
    }
    m->type = VENC_MB_FORWARD;
    if (field) {
      m->motion_type = VENC_MOTION_FIELD;
      me_store_field_vectors(m, 0, fp, x, y);
    } else {
      me_store_frame_vector(m, 0, X, Y, x, y);
    }
    me_write_back_cost(m, cost);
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
      const uint32_t ef = me_sse_frame(e, fwd_rec, c, x2, y2), eb = me_sse_frame(e, bwd_rec, c, x2, y2);
      const uint32_t ebi = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, x2, y2, x2, y2);
      if (ef <= eb && ef <= ebi) type = VENC_MB_FORWARD, cost = ef;
      else if (eb <= ebi) type = VENC_MB_BACKWARD, cost = eb;
      else type = kBoth, cost = ebi;
    } else {
      const venc_mb_vectors* t = me_colocated_vectors(e, x, y);
      me_temporal_centres tc;
      // Temporal centres replace the search ranges as well as the positions, and the left
      // neighbour is then ignored. tc is read only after the call has returned true.
      if (t != nullptr && me_temporal_candidate(t->type, t->forward[0], t->forward[1], e->loop.pending_b,
                                                e->picture.b_index, x, y, &tc)) {
        fd.rh = bd.rh = tc.range_h;
        fd.rv = bd.rv = tc.range_v;
        fd.cx = tc.forward_x, fd.cy = tc.forward_y;
        bd.cx = tc.backward_x, bd.cy = tc.backward_y;
        me_clamp_centre(&fd);
        me_clamp_centre(&bd);
      } else {
        left_centre(&fd, left, 0, 3);
        left_centre(&bd, left, 1, 3);
      }
      if (!field_search) {
        const me_frame_result f = me_block_search(e, fd, c, m);
        const me_frame_result b = me_block_search(e, bd, c, m);
        FX = f.x, FY = f.y, BX = b.x, BY = b.y;
        const uint32_t ef = me_sse_frame(e, fwd_rec, c, FX, FY), eb = me_sse_frame(e, bwd_rec, c, BX, BY);
        // The two directions are searched separately; the average is measured with their two
        // winners, without a joint search.
        const uint32_t ebi = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY);
        if (ef <= eb && ef <= ebi) type = VENC_MB_FORWARD, cost = ef;
        else if (eb <= ebi) type = VENC_MB_BACKWARD, cost = eb;
        else type = kBoth, cost = ebi;
      } else {
        const me_frame_field_result f = me_frame_field_search(e, fd, c, x, y, m);
        const me_frame_field_result b = me_frame_field_search(e, bd, c, x, y, m);
        FX = f.frame.x, FY = f.frame.y, BX = b.frame.x, BY = b.frame.y;
        ff = f.field, bf = b.field;
        const uint32_t both_frame = f.frame.cost != ME_NO_COST && b.frame.cost != ME_NO_COST
                                        ? me_sad_bidir_frame(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY)
                                        : ME_NO_COST;
        // The order matters: even entries are frame candidates, odd ones field candidates, and the
        // pairs run both directions, forward, backward. The entries are in search-cost units, so
        // the switch measures the winner again in squared error for the intra test.
        const uint32_t costs[6] = {both_frame, me_sad_bidir_field_pair(e, fwd_rec, bwd_rec, c, ff, bf), f.frame.cost,
                                   f.field_cost, b.frame.cost, b.field_cost};
        const int32_t choice = me_first_strictly_below(costs, 6);
        field = choice & 1;
        type = choice < 2 ? kBoth : choice < 4 ? uint8_t{VENC_MB_FORWARD} : uint8_t{VENC_MB_BACKWARD};
        switch (choice) {
          case 0: cost = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY); break;
          case 1: cost = me_sse_bidir_field_pair(e, fwd_rec, bwd_rec, c, ff, bf); break;
          case 2: cost = me_sse_frame(e, fwd_rec, c, FX, FY); break;
          case 3: cost = me_sse_field_pair(e, fwd_rec, c, ff); break;
          case 4: cost = me_sse_frame(e, bwd_rec, c, BX, BY); break;
          default: cost = me_sse_field_pair(e, bwd_rec, c, bf); break;
        }
      }
    }
    if (me_intra_by_squared_error(cost, intra_cost, th)) {
      m->type = VENC_MB_INTRA;
      return;
    }
    m->type = type;
    // Vectors of both directions are stored even when only one is used; the type flags tell which
    // of them count.
    if (field) {
      m->motion_type = VENC_MOTION_FIELD;
      me_store_field_vectors(m, 0, ff, x, y);
      me_store_field_vectors(m, 1, bf, x, y);
    } else {
      me_store_frame_vector(m, 0, FX, FY, x, y);
      me_store_frame_vector(m, 1, BX, BY, x, y);
    }
    me_write_back_cost(m, cost);
    return;
  }

  // Backward prediction only.
  me_direction bd = me_direction_at(e, 1, x, y, bh, bv);
  int32_t BX = x2, BY = y2;
  me_field_pair bf{};
  bool field = false;
  uint32_t cost;
  if (flat) {
    cost = me_sse_frame(e, bwd_rec, c, x2, y2);
  } else {
    // Rounding is 1 here and 3 on the other paths: field vectors 5 and 5 give (5 + 5 + 1) >> 2 = 2
    // instead of 13 >> 2 = 3.
    left_centre(&bd, left, 1, 1);
    if (!field_allowed) {
      const me_frame_result r = me_block_search(e, bd, c, m);
      BX = r.x, BY = r.y;
      cost = me_sse_frame(e, bwd_rec, c, BX, BY);
    } else {
      const me_frame_field_result r = me_frame_field_search(e, bd, c, x, y, m);
      // Unlike the forward path, a tie goes to field prediction.
      if (r.frame.cost >= r.field_cost || r.frame.cost == ME_NO_COST) {
        field = true;
        bf = r.field;
        cost = me_sse_field_pair(e, bwd_rec, c, bf);
      } else {
        BX = r.frame.x, BY = r.frame.y;
        cost = me_sse_frame(e, bwd_rec, c, BX, BY);
      }
    }
  }
  if (me_intra_by_squared_error(cost, intra_cost, th)) {
    m->type = VENC_MB_INTRA;
    return;
  }
  me_store_backward_only(m, field, BX, BY, bf, x, y);
  me_write_back_cost(m, cost);
}
