/*
 * Picks the type and vectors of one macroblock. Neighbouring or colocated vectors place the search
 * centres, the searches return frame and field candidates, penalties that grow with the distance
 * from the centre weigh these against each other, and the winner's squared error is tested against
 * the intra cost. me_start_squared_error has to come first, because it reads the intra cost from
 * the record that the finishing functions later fill with the outcome. The left and above records
 * are read as predictors, so both neighbours must be decided before this macroblock. Positions
 * stay absolute until the storing helpers turn them into vectors relative to the macroblock.
 */
#include "me_penalised.h"

#include <algorithm>
#include <cstdlib>

#include "encoder.h"
#include "me_field_search.h"
#include "me_sad.h"

// ---- shared pieces -------------------------------------------------------------------

namespace {

// The low bits of X and Y are dropped here and passed to the kernel separately as half-sample
// flags: X = 37 starts at column 18 with the horizontal flag set.
const uint8_t* frame_at(const uint8_t* plane, int32_t stride, int32_t X, int32_t Y) {
  return plane + (X >> 1) + static_cast<ptrdiff_t>(Y >> 1) * stride;
}

// A field candidate's reference pixel: its field's first line plus whole field lines.
const uint8_t* field_at(const uint8_t* plane, int32_t stride, const me_field_vector& v) {
  return plane + (v.select ? stride : 0) + (v.x >> 1) + static_cast<ptrdiff_t>(v.y >> 1) * 2 * stride;
}

// The cost `kernel` (squared error or SAD) of the current block against the rounded average
// of a forward and a backward frame candidate.
uint32_t bidir_frame(const venc_encoder* e, bidir_16_fn kernel, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                     const uint8_t* cur, int32_t fx, int32_t fy, int32_t bx, int32_t by) {
  const int32_t s = e->params.luma_stride;
  return static_cast<uint32_t>(
      kernel(frame_at(fwd_rec, s, fx, fy), frame_at(bwd_rec, s, bx, by), cur, s, fx & 1, fy & 1, bx & 1, by & 1, 16));
}

// The same for field candidates, summed over both fields.
uint32_t bidir_field_pair(const venc_encoder* e, bidir_16_fn kernel, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                          const uint8_t* cur, const me_field_pair& f, const me_field_pair& b) {
  const int32_t s = e->params.luma_stride;
  const auto one = [&](const me_field_vector& a, const me_field_vector& c, const uint8_t* blk) {
    // Doubling the stride makes the kernel step over the lines of the other field, so 8 rows cover
    // one field of the 16-line macroblock.
    return static_cast<uint32_t>(kernel(field_at(fwd_rec, s, a), field_at(bwd_rec, s, c), blk, 2 * s, a.x & 1,
                                        a.y & 1, c.x & 1, c.y & 1, 8));
  };
  return one(f.top, b.top, cur) + one(f.bottom, b.bottom, cur + s);
}

}  // namespace

uint32_t me_sse_frame(const venc_encoder* e, const uint8_t* rec, const uint8_t* cur, int32_t X, int32_t Y) {
  const int32_t s = e->params.luma_stride;
  return static_cast<uint32_t>(e->kernels.sse_halfpel_16(frame_at(rec, s, X, Y), cur, s, X & 1, Y & 1, 16));
}

uint32_t me_sse_field_pair(const venc_encoder* e, const uint8_t* rec, const uint8_t* cur, const me_field_pair& f) {
  const int32_t s = e->params.luma_stride;
  const auto one = [&](const me_field_vector& v, const uint8_t* c) {
    return static_cast<uint32_t>(e->kernels.sse_halfpel_16(field_at(rec, s, v), c, 2 * s, v.x & 1, v.y & 1, 8));
  };
  // The current block's fields are fixed, the top one from its first line and the bottom one from
  // its second; the select of a candidate moves only the reference side.
  return one(f.top, cur) + one(f.bottom, cur + s);
}

uint32_t me_sse_bidir_frame(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur,
                            int32_t fx, int32_t fy, int32_t bx, int32_t by) {
  return bidir_frame(e, e->kernels.sse_bidir_16, fwd_rec, bwd_rec, cur, fx, fy, bx, by);
}

uint32_t me_sse_bidir_field_pair(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                 const uint8_t* cur, const me_field_pair& f, const me_field_pair& b) {
  return bidir_field_pair(e, e->kernels.sse_bidir_16, fwd_rec, bwd_rec, cur, f, b);
}

uint32_t me_sad_bidir_frame(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec, const uint8_t* cur,
                            int32_t fx, int32_t fy, int32_t bx, int32_t by) {
  return bidir_frame(e, e->kernels.sad_bidir_16, fwd_rec, bwd_rec, cur, fx, fy, bx, by);
}

uint32_t me_sad_bidir_field_pair(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                 const uint8_t* cur, const me_field_pair& f, const me_field_pair& b) {
  return bidir_field_pair(e, e->kernels.sad_bidir_16, fwd_rec, bwd_rec, cur, f, b);
}

me_predictor me_neighbour_predictor(const venc_macroblock* n, int32_t s, int32_t field_round) {
  // The shift by 2 both averages the two field vectors and turns half samples into full ones. The
  // vertical parts are stored doubled, so they are already in frame lines and need no other
  // treatment than the horizontal parts.
  if (n->motion_type == VENC_MOTION_FIELD)
    return {(venc_mv(n, 0, s, 0) + venc_mv(n, 1, s, 0) + field_round) >> 2,
            (venc_mv(n, 0, s, 1) + venc_mv(n, 1, s, 1) + field_round) >> 2};
  // Halves round upwards for either sign: 5 gives 3, and -5 gives -2.
  return {(venc_mv(n, 0, s, 0) + 1) >> 1, (venc_mv(n, 0, s, 1) + 1) >> 1};
}

me_predictor me_combine_predictors(const me_predictor* left, const me_predictor* above) {
  // The horizontal part leans on the neighbour above and the vertical part on the left one. Left
  // (4, 8) with above (8, 0) gives x = (24 + 4 + 2) >> 2 = 7 and y = (24 + 0 + 2) >> 2 = 6.
  if (left != nullptr && above != nullptr)
    return {(3 * above->x + left->x + 2) >> 2, (3 * left->y + above->y + 2) >> 2};
  if (left != nullptr) return *left;
  if (above != nullptr) return *above;
  return {0, 0};
}

// The result is the last position of the smallest total, so in a tie the later entry is taken:
// {900, 850, 850, 900} returns 2, because 850 at index 1 is not strictly below its equal. n must
// be at least 1.
int32_t me_first_strictly_below(const uint32_t* totals, int32_t n) {
  for (int32_t i = 0; i + 1 < n; ++i) {
    bool below_all = true;
    for (int32_t j = i + 1; j < n && below_all; ++j) below_all = totals[i] < totals[j];
    if (below_all) return i;
  }
  return n - 1;
}

// Field prediction has to win by more than the penalty. With frame 1000 and field 900, a penalty
// of 60 chooses field (1000 > 960), while 150 keeps the frame vector but reports the third
// outcome, for which the caller measures the field candidates' error as the cost. The 64-bit
// penalty keeps the sum from wrapping.
me_frame_field_choice me_penalised_frame_or_field(uint32_t frame_cost, uint32_t field_cost, uint64_t penalty) {
  if (frame_cost > field_cost + penalty || frame_cost == ME_NO_COST) return ME_CHOOSE_FIELD;
  return frame_cost <= field_cost ? ME_CHOOSE_FRAME : ME_CHOOSE_FRAME_FIELD_COST;
}

// Horizontal positions are in half samples, so the centre is doubled; vertical ones are in half
// field lines, which equal frame lines, so cy is used as it is. For centre (32, 16), top (66, 17)
// and bottom (62, 16) the sum is 2 + 2 + 1 + 0 + 4 = 9, times the factor. The 4 keeps a charge on
// field vectors that sit exactly on the centre.
uint32_t me_field_penalty(const me_field_pair& f, int32_t cx, int32_t cy, uint32_t factor) {
  return factor * static_cast<uint32_t>(std::abs(f.top.x - 2 * cx) + std::abs(f.bottom.x - 2 * cx) +
                                        std::abs(f.top.y - cy) + std::abs(f.bottom.y - cy) + 4);
}

// MPEG-1 has no field prediction, and with frame_pred_frame_dct set the macroblock carries no
// motion type that could signal it.
bool me_field_prediction_allowed(const venc_encoder* e) {
  return e->mpeg2 && e->picture.frame_pred_frame_dct == 0;
}

// ---- pieces of the searching strategies ------------------------------------------------

me_direction me_direction_at(const venc_encoder* e, int32_t s, int32_t x, int32_t y, int32_t rh, int32_t rv) {
  const venc_video_params& g = e->params;
  const int32_t lh = e->picture.vector_limit[s][0], lv = e->picture.vector_limit[s][1];
  me_direction d{};
  d.ref = s == 0 ? &e->forward_ref : &e->backward_ref;
  d.limit_h = lh;
  d.limit_v = lv;
  d.window = me_search_window(x, y, lh, lv, g.coded_width, g.picture_height);
  d.cx = x;
  d.cy = y;
  d.rh = rh;
  d.rv = rv;
  return d;
}

void me_clamp_centre(me_direction* d) {
  d->cx = std::clamp(d->cx, d->window.xmin, d->window.xmax);
  d->cy = std::clamp(d->cy, d->window.ymin, d->window.ymax);
}

// The window is in full samples, so its ends are doubled. The upper end stays even: a half-sample
// position beyond it would interpolate with pixels outside the window.
void me_clamp_frame_vector(const me_direction& d, int32_t* X, int32_t* Y) {
  *X = std::clamp(*X, 2 * d.window.xmin, 2 * d.window.xmax);
  *Y = std::clamp(*Y, 2 * d.window.ymin, 2 * d.window.ymax);
}

// The offset 0 starts the reference at its first line, and the two luma half sums are added
// because the frame block covers all 16 lines.
me_frame_result me_block_search(const venc_encoder* e, const me_direction& d, const uint8_t* cur,
                                const venc_macroblock* m) {
  me_frame_result r{};
  r.cost = static_cast<uint32_t>(e->me.block_search(bm_env{&e->kernels, e->noise_sensitivity}, d.ref, 0, cur, e->params.luma_stride, 16,
                                                    m->upper_sum + m->lower_sum, d.cx, d.cy, d.rh, d.rv,
                                                    d.window.xmin, d.window.xmax, d.window.ymin, d.window.ymax, &r.x,
                                                    &r.y));
  return r;
}

me_frame_field_result me_frame_field_search(const venc_encoder* e, const me_direction& d, const uint8_t* cur,
                                            int32_t x, int32_t y, const venc_macroblock* m) {
  // These locals go in and come out with different meanings: fx and fy enter as vector limits and
  // return the frame position, tx and ty enter as the start and return the top field's position.
  // Copies are needed because d is read again afterwards, when the penalties are measured from its
  // centre.
  int32_t fx = d.limit_h, fy = d.limit_v, tx = d.cx, ty = d.cy, bx = 0, by = 0;
  int32_t frame_cost = 0, field_cost = 0, ts = 0, bs = 0;
  me_field_search(e, d.ref, cur, x, y, d.rh, d.rv, &fx, &fy, &tx, &ty, &bx, &by, &frame_cost, &field_cost, &ts, &bs,
                  m);
  me_frame_field_result r{};
  // A frame vector that was not searched comes back at the macroblock's own position with cost
  // 0xFFFF. That is the same number as ME_NO_COST, and the callers' tests depend on the two
  // staying equal.
  r.frame = {fx, fy, static_cast<uint32_t>(frame_cost)};
  r.field = {{tx, ty, ts}, {bx, by, bs}};
  r.field_cost = static_cast<uint32_t>(field_cost);
  return r;
}

// Stored vectors are relative half samples: X = 70 for a macroblock at x = 32 is stored as 70 - 64
// = 6, three full samples to the right.
void me_store_frame_vector(venc_macroblock* m, int32_t s, int32_t X, int32_t Y, int32_t x, int32_t y) {
  venc_mv(m, 0, s, 0) = static_cast<int16_t>(X - 2 * x);
  venc_mv(m, 0, s, 1) = static_cast<int16_t>(Y - 2 * y);
}

void me_store_field_vectors(venc_macroblock* m, int32_t s, const me_field_pair& f, int32_t x, int32_t y) {
  venc_mv(m, 0, s, 0) = static_cast<int16_t>(f.top.x - 2 * x);
  // The field position is doubled to bring it to the frame's half-sample scale: top.y = 19 at y =
  // 16 is stored as 38 - 32 = 6.
  venc_mv(m, 0, s, 1) = static_cast<int16_t>(2 * f.top.y - 2 * y);
  venc_mv(m, 1, s, 0) = static_cast<int16_t>(f.bottom.x - 2 * x);
  venc_mv(m, 1, s, 1) = static_cast<int16_t>(2 * f.bottom.y - 2 * y);
  // field_select is indexed by direction within each field: entries 0 and 1 belong to the top
  // field, 2 and 3 to the bottom field.
  m->field_select[s] = static_cast<uint8_t>(f.top.select);
  m->field_select[2 + s] = static_cast<uint8_t>(f.bottom.select);
}

const venc_mb_vectors* me_colocated_vectors(const venc_encoder* e, int32_t x, int32_t y) {
  // Null when the encoder holds no stored vectors; callers then fall back to the neighbours.
  if (!e->mb_vectors) return nullptr;
  return e->mb_vectors.get() + static_cast<size_t>(y / 16) * e->params.mb_width + x / 16;
}

// Moves the centre by the left neighbour's vector only if that neighbour is inter coded and uses
// direction s. The final clamp is needed because a vector that fits at the neighbour may leave the
// window here.
void me_left_centre(me_direction* d, const venc_macroblock* left, int32_t s, int32_t field_round) {
  const uint8_t flag = s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  if (left != nullptr && (left->type & flag) && !(left->type & VENC_MB_INTRA)) {
    const me_predictor p = me_neighbour_predictor(left, s, field_round);
    d->cx += p.x;
    d->cy += p.y;
  }
  me_clamp_centre(d);
}

// On false both directions are left untouched, so the caller can still build centres from the
// neighbours. On true the ranges are replaced too, and whatever fh, fv, bh and bv set is gone.
bool me_apply_temporal_centres(const venc_encoder* e, const venc_mb_vectors* t, int32_t x, int32_t y,
                               me_direction* fd, me_direction* bd) {
  me_temporal_centres tc;
  if (t == nullptr || !me_temporal_candidate(t->type, t->forward[0], t->forward[1], e->loop.pending_b,
                                             e->picture.b_index, x, y, &tc))
    return false;
  fd->rh = bd->rh = tc.range_h;
  fd->rv = bd->rv = tc.range_v;
  fd->cx = tc.forward_x, fd->cy = tc.forward_y;
  bd->cx = tc.backward_x, bd->cy = tc.backward_y;
  me_clamp_centre(fd);
  me_clamp_centre(bd);
  return true;
}

// Ties go to the simpler prediction: forward first, then backward, and both directions only when
// strictly better than each. Errors 500, 480, 480 choose backward.
uint32_t me_choose_by_squared_error(uint32_t ef, uint32_t eb, uint32_t ebi, uint8_t* type) {
  if (ef <= eb && ef <= ebi) {
    *type = VENC_MB_FORWARD;
    return ef;
  }
  if (eb <= ebi) {
    *type = VENC_MB_BACKWARD;
    return eb;
  }
  *type = VENC_MB_FORWARD | VENC_MB_BACKWARD;
  return ebi;
}

uint32_t me_choose_frame_by_squared_error(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                          const uint8_t* cur, int32_t FX, int32_t FY, int32_t BX, int32_t BY,
                                          uint8_t* type) {
  return me_choose_by_squared_error(me_sse_frame(e, fwd_rec, cur, FX, FY), me_sse_frame(e, bwd_rec, cur, BX, BY),
                                    me_sse_bidir_frame(e, fwd_rec, bwd_rec, cur, FX, FY, BX, BY), type);
}

me_squared_start me_start_squared_error(const venc_encoder* e, const uint8_t* cur, int32_t x, int32_t y,
                                        venc_macroblock* m) {
  me_squared_start s;
  s.c = cur + x + static_cast<ptrdiff_t>(y) * e->params.luma_stride;
  // This must be read before a finishing function passes the record to me_write_back_cost.
  s.intra_cost = m->cost;
  s.th = me_strategy_thresholds(e);
  s.flat = s.intra_cost <= s.th.flat;
  s.field_allowed = me_field_prediction_allowed(e);
  // In the first column the record before m is not a neighbour, so null is used instead.
  s.left = x > 0 ? m - 1 : nullptr;
  s.x2 = 2 * x, s.y2 = 2 * y;
  // Preset for all outcomes; the field branches overwrite it, and the intra and no-motion exits
  // rely on it.
  m->motion_type = VENC_MOTION_FRAME;
  return s;
}

// The totals must come in the order of the switch: both directions, forward, backward, each as
// frame then field. They serve only to choose; the returned cost is the plain squared error of the
// winner, without penalties, so that it can be compared with the intra cost.
me_bidir_choice me_choose_bidir_candidate(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                                          const uint8_t* cur, const uint32_t* totals, int32_t FX, int32_t FY,
                                          int32_t BX, int32_t BY, const me_field_pair& ff, const me_field_pair& bf) {
  const int32_t choice = me_first_strictly_below(totals, 6);
  me_bidir_choice r;
  // Odd positions are the field candidates.
  r.field = choice & 1;
  r.type = choice < 2   ? uint8_t{VENC_MB_FORWARD | VENC_MB_BACKWARD}
           : choice < 4 ? uint8_t{VENC_MB_FORWARD}
                        : uint8_t{VENC_MB_BACKWARD};
  switch (choice) {
    case 0: r.cost = me_sse_bidir_frame(e, fwd_rec, bwd_rec, cur, FX, FY, BX, BY); break;
    case 1: r.cost = me_sse_bidir_field_pair(e, fwd_rec, bwd_rec, cur, ff, bf); break;
    case 2: r.cost = me_sse_frame(e, fwd_rec, cur, FX, FY); break;
    case 3: r.cost = me_sse_field_pair(e, fwd_rec, cur, ff); break;
    case 4: r.cost = me_sse_frame(e, bwd_rec, cur, BX, BY); break;
    default: r.cost = me_sse_field_pair(e, bwd_rec, cur, bf); break;
  }
  return r;
}

// The intra test comes first, so a macroblock that intra coding suits better is not turned into a
// no-motion one. An intra exit leaves the vectors and the cost in the record as they were.
void me_finish_forward(const venc_encoder* e, const uint8_t* fwd_rec, const uint8_t* cur, uint32_t cost,
                       uint32_t intra_cost, const me_thresholds& th, bool field, int32_t X, int32_t Y,
                       const me_field_pair& fp, int32_t x, int32_t y, venc_macroblock* m) {
  if (me_intra_by_squared_error(cost, intra_cost, th)) {
    m->type = VENC_MB_INTRA;
    return;
  }
  const uint32_t z = me_sse_frame(e, fwd_rec, cur, 2 * x, 2 * y);
  // With z = 1000, and that above the floor, a cost of 799 keeps the vector (3995 < 4000) and 800
  // does not. If the zero vector itself was the candidate, cost equals z and the test fails.
  if (!me_searched_vector_stays(cost, z)) {
    // Type 0 carries no direction flag, so later macroblocks do not take this one as a predictor.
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
}

void me_finish_bidirectional(uint32_t cost, uint32_t intra_cost, const me_thresholds& th, uint8_t type, bool field,
                             int32_t FX, int32_t FY, int32_t BX, int32_t BY, const me_field_pair& ff,
                             const me_field_pair& bf, int32_t x, int32_t y, venc_macroblock* m) {
  if (me_intra_by_squared_error(cost, intra_cost, th)) {
    m->type = VENC_MB_INTRA;
    return;
  }
  m->type = type;
  // Both directions are written whatever the type is. A reader has to look at the direction flags
  // before using a vector, as the centre functions here do.
  if (field) {
    m->motion_type = VENC_MOTION_FIELD;
    me_store_field_vectors(m, 0, ff, x, y);
    me_store_field_vectors(m, 1, bf, x, y);
  } else {
    me_store_frame_vector(m, 0, FX, FY, x, y);
    me_store_frame_vector(m, 1, BX, BY, x, y);
  }
  me_write_back_cost(m, cost);
}

void me_search_backward_only(const venc_encoder* e, const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                             int32_t bh, int32_t bv, uint32_t intra_cost, const me_thresholds& th, bool flat,
                             bool field_allowed, venc_macroblock* m) {
  const int32_t x2 = 2 * x, y2 = 2 * y;
  me_direction bd = me_direction_at(e, 1, x, y, bh, bv);
  int32_t BX = x2, BY = y2;
  me_field_pair bf{};
  bool field = false;
  uint32_t cost;
  if (flat) {
    cost = me_sse_frame(e, bwd_rec, cur, x2, y2);
  } else {
    // The field rounding term is 1 here, against 3 in neighbour_centre: field vectors 5 and 5 give
    // 2 instead of 3.
    me_left_centre(&bd, x > 0 ? m - 1 : nullptr, 1, 1);
    if (!field_allowed) {
      const me_frame_result r = me_block_search(e, bd, cur, m);
      BX = r.x, BY = r.y;
      cost = me_sse_frame(e, bwd_rec, cur, BX, BY);
    } else {
      const me_frame_field_result r = me_frame_field_search(e, bd, cur, x, y, m);
      // Equal costs choose field prediction, and a frame search without a result leaves it as the
      // only choice.
      if (r.frame.cost >= r.field_cost || r.frame.cost == ME_NO_COST) {
        field = true;
        bf = r.field;
        cost = me_sse_field_pair(e, bwd_rec, cur, bf);
      } else {
        BX = r.frame.x, BY = r.frame.y;
        cost = me_sse_frame(e, bwd_rec, cur, BX, BY);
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

// ---- the penalised strategy --------------------------------------------------------------

namespace {

constexpr uint8_t kBoth = VENC_MB_FORWARD | VENC_MB_BACKWARD;


// Predictor of a field-predicted left neighbour's forward field vectors brought to the frame
// distance with the field-distance factors F1 and F2.
me_predictor scaled_left_predictor(const venc_encoder* e, const venc_macroblock* left) {
  // 256 stands for a factor of one. A vector that refers to the field of its own parity is scaled,
  // while one that refers to the opposite parity is taken as it is.
  const int32_t f1 = left->field_select[0] == 0 ? e->me.scale[0] : 256;
  const int32_t f2 = left->field_select[2] == 1 ? e->me.scale[1] : 256;
  // The shift by 10 removes the 8 fraction bits of the factors, averages the two vectors and
  // converts to full samples. With both factors 256, vectors 6 and 10 give (1536 + 2560 + 512) >>
  // 10 = 4.
  return {(venc_mv(left, 0, 0, 0) * f1 + venc_mv(left, 1, 0, 0) * f2 + 512) >> 10,
          (venc_mv(left, 0, 0, 1) * f1 + venc_mv(left, 1, 0, 1) * f2 + 512) >> 10};
}

// Centre of one direction from the left and above neighbours that predict in it.
void neighbour_centre(const venc_encoder* e, me_direction* d, const venc_macroblock* left,
                      const venc_macroblock* above, int32_t s, bool scale_field_left) {
  const uint8_t flag = s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  me_predictor l{}, a{};
  const me_predictor* lp = nullptr;
  const me_predictor* ap = nullptr;
  // A null pointer tells me_combine_predictors that a neighbour is absent or unusable. That
  // differs from a neighbour with a zero vector, which still pulls the average towards zero.
  if (left != nullptr && (left->type & flag) && !(left->type & VENC_MB_INTRA)) {
    l = scale_field_left && left->motion_type == VENC_MOTION_FIELD ? scaled_left_predictor(e, left)
                                                                    : me_neighbour_predictor(left, s, 3);
    lp = &l;
  }
  if (above != nullptr && (above->type & flag) && !(above->type & VENC_MB_INTRA)) {
    a = me_neighbour_predictor(above, s, 3);
    ap = &a;
  }
  // With no usable neighbour the predictor is (0, 0) and the centre stays on the macroblock.
  const me_predictor p = me_combine_predictors(lp, ap);
  d->cx += p.x;
  d->cy += p.y;
  me_clamp_centre(d);
}

}  // namespace

// The source planes are not used; the errors are measured against the reconstruction. An intra
// picture returns before the record's motion type is touched.
void me_strategy_penalised(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec,
                           const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                           const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                           venc_macroblock* m) {
  const int32_t kind = e->picture.prediction_kind;
  if (kind == ME_KIND_INTRA) {
    m->type = VENC_MB_INTRA;
    return;
  }
  // The names bind to the members of me_squared_start in their declared order, so a change to that
  // struct has to be matched here.
  const auto [c, intra_cost, th, flat, field_allowed, left, x2, y2] = me_start_squared_error(e, cur, x, y, m);

  if (kind == ME_KIND_FORWARD) {
    me_direction d = me_direction_at(e, 0, x, y, fh, fv);
    int32_t X = x2, Y = y2;
    me_field_pair fp{};
    bool field = false;
    uint32_t cost;
    if (flat) {
      cost = me_sse_frame(e, fwd_rec, c, x2, y2);
      // A flat macroblock is not searched, but the left neighbour's frame vector is tried as a
      // cheap second candidate. It must be strictly better than the zero vector here, and
      // me_finish_forward then still asks for the 20 % gain.
      if (left != nullptr && (left->type & VENC_MB_FORWARD) && !(left->type & VENC_MB_INTRA) &&
          left->motion_type == VENC_MOTION_FRAME) {
        int32_t lx = x2 + venc_mv(left, 0, 0, 0), ly = y2 + venc_mv(left, 0, 0, 1);
        // A vector that was valid for the left macroblock can point past the window from this
        // position, 16 pixels further on.
        me_clamp_frame_vector(d, &lx, &ly);
        // If clamping brought the vector back to zero, the same error would only be measured
        // twice.
        if (lx != x2 || ly != y2) {
          const uint32_t lc = me_sse_frame(e, fwd_rec, c, lx, ly);
          if (lc < cost) X = lx, Y = ly, cost = lc;
        }
      }
    } else if (!field_allowed) {
      neighbour_centre(e, &d, left, above, 0, false);
      const me_frame_result r = me_block_search(e, d, c, m);
      X = r.x, Y = r.y;
      cost = me_sse_frame(e, fwd_rec, c, X, Y);
    } else {
      neighbour_centre(e, &d, left, above, 0, true);
      const me_frame_field_result r = me_frame_field_search(e, d, c, x, y, m);
      fp = r.field;
      // The penalty is measured from the centre the search really started from, after the
      // neighbour shift and the clamp.
      const me_frame_field_choice choice =
          me_penalised_frame_or_field(r.frame.cost, r.field_cost, me_field_penalty(fp, d.cx, d.cy, 3));
      if (choice == ME_CHOOSE_FIELD) {
        field = true;
        cost = me_sse_field_pair(e, fwd_rec, c, fp);
      } else {
        X = r.frame.x, Y = r.frame.y;
        cost = choice == ME_CHOOSE_FRAME ? me_sse_frame(e, fwd_rec, c, X, Y) : me_sse_field_pair(e, fwd_rec, c, fp);
      }
    }
    me_finish_forward(e, fwd_rec, c, cost, intra_cost, th, field, X, Y, fp, x, y, m);
    return;
  }

  if (kind == ME_KIND_BIDIRECTIONAL) {
    me_direction fd = me_direction_at(e, 0, x, y, fh, fv);
    me_direction bd = me_direction_at(e, 1, x, y, bh, bv);
    int32_t FX = x2, FY = y2, BX = x2, BY = y2;
    me_field_pair ff{}, bf{};
    uint8_t type;
    bool field = false;
    uint32_t cost;
    if (flat) {
      cost = me_choose_frame_by_squared_error(e, fwd_rec, bwd_rec, c, x2, y2, x2, y2, &type);
      // The left neighbour's vectors cost few bits to code again: they may win with a
      // squared error up to the penalty above the best zero-vector prediction.
      if (left != nullptr && left->motion_type != VENC_MOTION_FIELD && !(left->type & VENC_MB_INTRA)) {
        // Only the direction bits matter here. A left neighbour without them, such as a no-motion
        // one, ends in the last branch and is not tried.
        const uint8_t lt = left->type & kBoth;
        int32_t lfx = x2 + venc_mv(left, 0, 0, 0), lfy = y2 + venc_mv(left, 0, 0, 1);
        int32_t lbx = x2 + venc_mv(left, 0, 1, 0), lby = y2 + venc_mv(left, 0, 1, 1);
        me_clamp_frame_vector(fd, &lfx, &lfy);
        me_clamp_frame_vector(bd, &lbx, &lby);
        const uint64_t fdist = static_cast<uint64_t>(std::abs(lfx - x2) + std::abs(lfy - y2));
        const uint64_t bdist = static_cast<uint64_t>(std::abs(lbx - x2) + std::abs(lby - y2));
        uint32_t lc = 0;
        uint64_t penalty = 0;
        bool tried = true;
        if (lt == VENC_MB_FORWARD) lc = me_sse_frame(e, fwd_rec, c, lfx, lfy), penalty = 256 * fdist;
        else if (lt == VENC_MB_BACKWARD) lc = me_sse_frame(e, bwd_rec, c, lbx, lby), penalty = 256 * bdist;
        else if (lt == kBoth)
          lc = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, lfx, lfy, lbx, lby), penalty = 256 * (fdist + bdist);
        else tried = false;
        // The penalty is 256 per half sample of distance: at a distance of 3 and a best error of
        // 1000, a left candidate below 1768 is taken. Its own error then becomes the cost, without
        // the penalty. The sum is 64 bits wide and cannot wrap.
        if (tried && lc < cost + penalty) {
          type = lt;
          cost = lc;
          if (lt & VENC_MB_FORWARD) FX = lfx, FY = lfy;
          if (lt & VENC_MB_BACKWARD) BX = lbx, BY = lby;
        }
      }
    } else {
      // The first column does not use colocated vectors; there the centres come from the
      // macroblock above, or stay at zero motion.
      const venc_mb_vectors* t = x > 0 ? me_colocated_vectors(e, x, y) : nullptr;
      if (!me_apply_temporal_centres(e, t, x, y, &fd, &bd)) {
        neighbour_centre(e, &fd, left, above, 0, false);
        neighbour_centre(e, &bd, left, above, 1, false);
      }
      if (!field_allowed) {
        const me_frame_result f = me_block_search(e, fd, c, m);
        const me_frame_result b = me_block_search(e, bd, c, m);
        FX = f.x, FY = f.y, BX = b.x, BY = b.y;
        cost = me_choose_frame_by_squared_error(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY, &type);
      } else {
        const me_frame_field_result f = me_frame_field_search(e, fd, c, x, y, m);
        const me_frame_field_result b = me_frame_field_search(e, bd, c, x, y, m);
        FX = f.frame.x, FY = f.frame.y, BX = b.frame.x, BY = b.frame.y;
        ff = f.field, bf = b.field;
        uint32_t cf = f.frame.cost, cb = b.frame.cost, abf;
        // When the forward search, or else the backward one, has no frame result, its cost and the
        // bidirectional frame total become 131070. The bare marker 65535 would be too low, since
        // penalties can carry a valid field total past it.
        if (cf == ME_NO_COST) cf = abf = 2 * ME_NO_COST;
        else if (cb == ME_NO_COST) cb = abf = 2 * ME_NO_COST;
        else abf = me_sad_bidir_frame(e, fwd_rec, bwd_rec, c, FX, FY, BX, BY);
        const uint32_t abfl = me_sad_bidir_field_pair(e, fwd_rec, bwd_rec, c, ff, bf);
        // Macroblocks with field DCT pay half the field penalty, which makes field prediction
        // easier to choose where the lines are already treated as interlaced.
        const uint32_t q = m->dct_type == 1 ? 4 : 8;
        const uint32_t pf = me_field_penalty(ff, fd.cx, fd.cy, q), pb = me_field_penalty(bf, bd.cx, bd.cy, q);
        // Frame positions are in half samples on both axes, so here both centre coordinates are
        // doubled, unlike in me_field_penalty.
        const uint32_t dfx = std::abs(FX - 2 * fd.cx), dfy = std::abs(FY - 2 * fd.cy);
        const uint32_t dbx = std::abs(BX - 2 * bd.cx), dby = std::abs(BY - 2 * bd.cy);
        // Frame vectors pay one unit per half sample of distance plus 2 per direction. Frame cost
        // 800 at distances 6 and 2 totals 810; field cost 780 exactly on the centre totals 780 + 8
        // x 4 = 812 with q = 8, so frame wins despite the higher search cost.
        const uint32_t totals[6] = {abf + dfx + dfy + dbx + dby + 4, abfl + pf + pb, cf + dfx + dfy + 2,
                                    f.field_cost + pf, cb + dbx + dby + 2, b.field_cost + pb};
        const me_bidir_choice r = me_choose_bidir_candidate(e, fwd_rec, bwd_rec, c, totals, FX, FY, BX, BY, ff, bf);
        type = r.type, field = r.field, cost = r.cost;
      }
    }
    me_finish_bidirectional(cost, intra_cost, th, type, field, FX, FY, BX, BY, ff, bf, x, y, m);
    return;
  }

  // Backward prediction only: no penalties.
  me_search_backward_only(e, bwd_rec, c, x, y, bh, bv, intra_cost, th, flat, field_allowed, m);
}

void me_store_backward_only(venc_macroblock* m, bool field, int32_t BX, int32_t BY, const me_field_pair& bf, int32_t x,
                            int32_t y) {
  m->type = VENC_MB_BACKWARD;
  // The forward vector is cleared because it is not part of this prediction and would otherwise
  // keep whatever the record held before.
  venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = 0;
  if (field) {
    m->motion_type = VENC_MOTION_FIELD;
    me_store_field_vectors(m, 1, bf, x, y);
    venc_mv(m, 1, 0, 0) = venc_mv(m, 1, 0, 1) = 0;
    // Storing direction 1 fills entries 1 and 3 only, so the forward selects of both fields are
    // reset here.
    m->field_select[0] = m->field_select[2] = 0;
  } else {
    m->motion_type = VENC_MOTION_FRAME;
    me_store_frame_vector(m, 1, BX, BY, x, y);
  }
}
