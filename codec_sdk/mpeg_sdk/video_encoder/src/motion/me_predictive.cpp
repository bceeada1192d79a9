/*
 * Decides how one macroblock is predicted, comparing squared errors after a vector search that
 * runs on SADs. me_strategy_predictive costs a cheap candidate (the zero vector or one continued
 * from the left neighbour), has me_predictor_list_build collect predictors and passes them to
 * me_predictive_search, which costs them, refines the best with the diamonds and returns a squared
 * error. The running best SAD travels in the limit of the argument block, so each refinement must
 * start with the limit set to the cost of its start vector. The record is input and output: its
 * cost is read as the intra cost before the decision replaces it, and each search rewrites its
 * motion type. The records to the left and above must be decided first, as their types and vectors
 * feed the lists.
 */
#include "me_predictive.h"

#include <algorithm>
#include <cstddef>

#include "encoder.h"
#include "me_penalised.h"
#include "me_strategy.h"
#include "motion_search.h"

// ---- diamonds ------------------------------------------------------------------------

namespace {

// Holds a position or a vector; inside the diamonds it is an absolute full-sample position,
// elsewhere a half-sample vector relative to the macroblock.
struct point {
  int32_t x, y;
};

// All four bounds are inclusive: xmax and ymax are the last positions a block may start on, not
// the picture edges.
inline bool inside(int32_t x, int32_t y, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
}

// Full-sample SAD of the block at (x, y) of the grid.
inline int32_t grid_sad(const venc_encoder* e, const uint8_t* ref, int32_t x, int32_t y, const block_cost_args* a) {
  // The two zeros are the half-sample bits, so nothing is interpolated. The cast comes before the
  // multiplication so that the line offset is formed in pointer width.
  return e->kernels.sad_halfpel_16(ref + x + static_cast<ptrdiff_t>(y) * a->stride, 0, 0, a);
}

}  // namespace

void me_small_diamond(const venc_encoder* e, const uint8_t* ref, int32_t mbx, int32_t mby, int32_t* vx, int32_t* vy,
                      int32_t xmax, int32_t ymax, int32_t xmin, int32_t ymin, block_cost_args* args) {
  static constexpr point kSteps[4] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
  // The shift drops the half-sample bit and rounds downwards: a vector part of -3 starts two
  // samples before the macroblock. The result is written as twice a full-sample distance and so is
  // even, which half_sample_step relies on.
  point c{mbx + (*vx >> 1), mby + (*vy >> 1)};
  point prev{};
  // A separate flag is needed because (0, 0), the initial value of prev, is also a real position
  // at the picture's corner.
  bool has_prev = false;
  // Each round that moves lowers the limit strictly, so no centre can come back and the loop ends.
  for (;;) {
    point chosen = c;
    bool moved = false;
    for (const point& s : kSteps) {
      // Candidates are formed around c, not around the point chosen so far, so a round moves by at
      // most one sample on one axis.
      const point p{c.x + s.x, c.y + s.y};
      // The previous centre cost more than the limit now holds and could not win; leaving it out
      // saves a SAD.
      if (has_prev && p.x == prev.x && p.y == prev.y) continue;
      if (!inside(p.x, p.y, xmin, xmax, ymin, ymax)) continue;
      const int32_t cost = grid_sad(e, ref, p.x, p.y, args);
      if (cost < args->limit) {
        args->limit = cost;
        chosen = p;
        moved = true;
      }
    }
    if (!moved) break;
    prev = c;
    has_prev = true;
    c = chosen;
  }
  *vx = 2 * (c.x - mbx);
  *vy = 2 * (c.y - mby);
}

void me_large_diamond(const venc_encoder* e, const uint8_t* ref, int32_t mbx, int32_t mby, int32_t* vx, int32_t* vy,
                      int32_t xmax, int32_t ymax, int32_t xmin, int32_t ymin, block_cost_args* args) {
  point c{mbx + (*vx >> 1), mby + (*vy >> 1)};
  point d{0, 0};  // the last move
  for (;;) {
    // Each point with the side it lies on: -1, 0 or +1 per axis; a point is left out when
    // the last move came from its side.
    const struct {
      point off;
      int32_t sx, sy;
    } ring[8] = {{{-2, 0}, -1, 0}, {{-1, -1}, -1, -1}, {{0, -2}, 0, -1}, {{1, -1}, 1, -1},
                 {{2, 0}, 1, 0},   {{1, 1}, 1, 1},     {{0, 2}, 0, 1},   {{-1, 1}, -1, 1}};
    point chosen = c;
    bool moved = false;
    for (const auto& r : ring) {
      // d is zero in the first round, so all eight points are open. After a move of (2, 0) the
      // three points on the left drop out and five remain; after (1, -1) the left and the lower
      // points drop out and just (0, -2), (1, -1) and (2, 0) remain.
      if ((r.sx < 0 && d.x > 0) || (r.sx > 0 && d.x < 0) || (r.sy < 0 && d.y > 0) || (r.sy > 0 && d.y < 0)) continue;
      const point p{c.x + r.off.x, c.y + r.off.y};
      if (!inside(p.x, p.y, xmin, xmax, ymin, ymax)) continue;
      const int32_t cost = grid_sad(e, ref, p.x, p.y, args);
      if (cost < args->limit) {
        args->limit = cost;
        chosen = p;
        moved = true;
      }
    }
    // The direct neighbours of the final centre have not been costed here; that is left to the
    // small diamond, which refine runs next.
    if (!moved) break;
    d = {chosen.x - c.x, chosen.y - c.y};
    c = chosen;
  }
  *vx = 2 * (c.x - mbx);
  *vy = 2 * (c.y - mby);
}

// ---- predictive search -----------------------------------------------------------------

namespace {

// The block's grid: origin of the reference frame or field, the macroblock's line on it and
// the last line a block may start on.
struct grid {
  // For the bottom field this points one luma line below the plane's origin. The line distance is
  // not kept here: it comes with the argument block or as a parameter and must match the grid.
  const uint8_t* ref;
  int32_t mbx, mby;
  int32_t last_line;
};

// One pass over the eight half-sample neighbours of the (even) vector (*X, *Y), all around
// that vector; the picture edges, not the search limits, bound them. `best` is the cost of
// the start and the early-exit limit, and takes the cost of each neighbour taken.
void half_sample_step(const venc_encoder* e, const grid& g, int32_t* X, int32_t* Y, block_cost_args args,
                      int32_t best) {
  const int32_t width = e->params.coded_width;
  const int32_t x = g.mbx + (*X >> 1), y = g.mby + (*Y >> 1);
  // A half-sample position needs one more column or line than a full one. A block at x = width -
  // 16 already ends on the last column, so a step to the right would read beyond it.
  const bool left = x > 0, right = x < width - 16, up = y > 0, down = y < g.last_line;
  const struct {
    bool allowed;
    int32_t dx, dy;
  } steps[8] = {{left, -1, 0},         {left && up, -1, -1},   {left && down, -1, 1}, {right, 1, 0},
                {right && up, 1, -1},  {right && down, 1, 1},  {up, 0, -1},           {down, 0, 1}};
  // The start is copied because *X and *Y change during the pass; without the copies later
  // neighbours would be taken around a vector already moved.
  const int32_t x0 = *X, y0 = *Y;
  // args is a copy, so the caller's limit stays as it was. The final SAD is not handed back;
  // callers measure the result with grid_sse.
  args.limit = best;
  for (const auto& s : steps) {
    if (!s.allowed) continue;
    // Shift and mask split negative values correctly too: cx = -1 gives sample -1 with half bit 1,
    // the point midway between samples -1 and 0.
    const int32_t cx = x0 + s.dx, cy = y0 + s.dy;
    const uint8_t* p =
        g.ref + g.mbx + (cx >> 1) + static_cast<ptrdiff_t>(g.mby + (cy >> 1)) * args.stride;
    const int32_t cost = e->kernels.sad_halfpel_16(p, cx & 1, cy & 1, &args);
    if (cost < args.limit) {
      args.limit = cost;
      *X = cx;
      *Y = cy;
    }
  }
}

// Squared error of the block against its vector on the grid.
uint32_t grid_sse(const venc_encoder* e, const grid& g, const uint8_t* cur, int32_t stride, int32_t rows, int32_t X,
                  int32_t Y) {
  // The stride is the grid's line distance and serves the reference and the current block alike:
  // the luma stride with 16 rows for a frame, twice that with 8 rows for a field.
  const uint8_t* p = g.ref + g.mbx + (X >> 1) + static_cast<ptrdiff_t>(g.mby + (Y >> 1)) * stride;
  return static_cast<uint32_t>(e->kernels.sse_halfpel_16(p, cur, stride, X & 1, Y & 1, rows));
}

// One refinement: the large diamond when asked for, then the small one.
void refine(const venc_encoder* e, const grid& g, point* v, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
            bool large, block_cost_args* args) {
  // The diamonds take the maxima before the minima, the reverse of this function's own order. The
  // small diamond goes on from the vector and the limit that the large one leaves.
  if (large) me_large_diamond(e, g.ref, g.mbx, g.mby, &v->x, &v->y, xmax, ymax, xmin, ymin, args);
  me_small_diamond(e, g.ref, g.mbx, g.mby, &v->x, &v->y, xmax, ymax, xmin, ymin, args);
}

}  // namespace

void me_predictive_search(venc_encoder* e, venc_macroblock* m, const uint8_t* ref, const uint8_t* cur, int32_t mbx,
                          int32_t mby, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* px,
                          int32_t* py, int32_t n, int32_t large, int32_t* v1x, int32_t* v1y, int32_t* v2x,
                          int32_t* v2y, uint32_t* cost, int32_t* top_select, int32_t* bottom_select) {
  const int32_t S = e->params.luma_stride;
  const int32_t height = e->params.picture_height;
  const bool half = e->me.half_sample != 0;
  const uint8_t* p0 = ref + mbx + static_cast<ptrdiff_t>(mby) * S;
  const auto at = [&](int32_t dx, int32_t dy_lines) { return p0 + dx + static_cast<ptrdiff_t>(dy_lines) * S; };
  // Turns the window from absolute positions into half-sample vector limits: with mbx = 32 and
  // xmin = 16 the lowest horizontal part is 2 * (16 - 32) = -32.
  const int32_t lx0 = 2 * (xmin - mbx), lx1 = 2 * (xmax - mbx), ly0 = 2 * (ymin - mby), ly1 = 2 * (ymax - mby);
  const bool joint = me_field_prediction_allowed(e);
  // Predictors into the limits; a repeat of an earlier one is not costed again (in the joint
  // mode the half-line bit does not tell two apart).
  const uint32_t same_mask = joint ? ~1u : ~0u;
  // Looks only at entries before i, which the loops have already clamped, so two predictors that
  // differ at first but end on the same limit count as a repeat. In joint mode vertical parts 12
  // and 13 are equal as well.
  const auto repeat = [&](int32_t i) {
    for (int32_t j = 0; j < i; ++j)
      if (px[j] == px[i] && ((static_cast<uint32_t>(py[j]) ^ static_cast<uint32_t>(py[i])) & same_mask) == 0)
        return true;
    return false;
  };
  const grid frame_grid{ref, mbx, mby, height - 16};
  // 0xFFFF is above the largest SAD of 256 eight-bit samples, 256 * 255 = 65280, so it cuts no
  // cost short.
  block_cost_args fr{cur, S, 16, 0xFFFF};

  // Frame vector, its SAD.
  point fv{0, 0};
  // Expects fv as the diamonds leave it, even in both parts, and its SAD in best. The SAD merely
  // steers the half-sample step; the cost handed out is a squared error, since that is what the
  // strategy compares.
  const auto finish_frame = [&](int32_t best) {
    if (half) half_sample_step(e, frame_grid, &fv.x, &fv.y, fr, best);
    *cost = grid_sse(e, frame_grid, cur, S, 16, fv.x, fv.y);
    *v1x = *v2x = fv.x;
    *v1y = *v2y = fv.y;
    *top_select = 0;
    *bottom_select = 1;
    m->motion_type = VENC_MOTION_FRAME;
  };

  if (!joint) {
    // The zero vector is costed before the list, so lists need not hold it and an empty list still
    // gives a valid start.
    int32_t best = e->kernels.sad_16x16(p0, &fr);
    for (int32_t i = 0; i < n; ++i) {
      // Clamping must come before the repeat test and is written back to the caller's array,
      // because later entries are compared with the clamped values.
      px[i] = std::clamp(px[i], lx0, lx1);
      py[i] = std::clamp(py[i], ly0, ly1);
      if (repeat(i)) continue;
      fr.limit = best;
      const int32_t c = e->kernels.sad_16x16(at(px[i] >> 1, py[i] >> 1), &fr);
      if (c < best) {
        best = c;
        fv = {px[i], py[i]};
      }
    }
    // If the last predictor won, the limit still holds the best cost before it, so it is set again
    // to the SAD of fv before refining.
    fr.limit = best;
    refine(e, frame_grid, &fv, xmin, xmax, ymin, ymax, large != 0, &fr);
    finish_frame(fr.limit);
    return;
  }

  // Joint mode: the frame and the four field pairings (top from top, top from bottom, bottom
  // from bottom, bottom from top); field vectors' vertical parts in half field lines.
  block_cost_args top{cur, 2 * S, 8, 0xFFFF}, bot{cur + S, 2 * S, 8, 0xFFFF};
  // p0 is on a top-field line because macroblock rows start on even lines, so adding S to the
  // reference switches to the other field. The first letter is the field predicted, the second the
  // field it is predicted from.
  int32_t tt = e->kernels.sad_16x8(p0, &top), bb = e->kernels.sad_16x8(p0 + S, &bot);
  int32_t tb = e->kernels.sad_16x8(p0 + S, &top), bt = e->kernels.sad_16x8(p0, &bot);
  // With the zero vector the two same-parity field blocks cover exactly the lines of the frame
  // block, so their SADs add up to the frame SAD.
  int32_t frame = tt + bb;
  point tt_v{0, 0}, bb_v{0, 0}, tb_v{0, 0}, bt_v{0, 0};
  for (int32_t i = 0; i < n; ++i) {
    px[i] = std::clamp(px[i], lx0, lx1);
    py[i] = std::clamp(py[i], ly0, ly1);
    if (repeat(i)) continue;
    const int32_t x = px[i], y = py[i];
    // y counts half frame lines, so y >> 2 is whole field lines and fy the same distance in half
    // field lines. For y = 12 that is 3 field lines, fy = 6 and a block 6 frame lines down; y = 14
    // is 7 frame lines, an odd distance, and gives the same field vector.
    const int32_t fy = 2 * (y >> 2);
    const uint8_t* q = at(x >> 1, 2 * (y >> 2));
    // The limits of top and bot stay at 0xFFFF throughout this loop. c1 and c2 are each used
    // twice, against the field's best and within the frame sum, so they must be complete sums and
    // not stop at one of the limits.
    const int32_t c1 = e->kernels.sad_16x8(q, &top), c2 = e->kernels.sad_16x8(q + S, &bot);
    // An odd frame line is no pair of field lines: the frame block is costed itself.
    const int32_t fc = (y & 2) ? e->kernels.sad_16x16(at(x >> 1, y >> 1), &fr) : c1 + c2;
    // Only a strictly lower cost replaces a candidate, so on equal costs the earlier one stays,
    // the zero vector first of all.
    if (fc < frame) frame = fc, fv = {x, y & ~1};
    if (c1 < tt) tt = c1, tt_v = {x, fy};
    if (c2 < bb) bb = c2, bb_v = {x, fy};
    const int32_t c3 = e->kernels.sad_16x8(q + S, &top);
    if (c3 < tb) tb = c3, tb_v = {x, fy};
    const int32_t c4 = e->kernels.sad_16x8(q, &bot);
    if (c4 < bt) bt = c4, bt_v = {x, fy};
  }

  const bool big = large != 0;
  // Sets the limit to the SAD of fv, which may have come from a sum of two field costs and was
  // never stored in fr.
  fr.limit = frame;
  refine(e, frame_grid, &fv, xmin, xmax, ymin, ymax, big, &fr);
  frame = fr.limit;
  // On a field grid the macroblock starts at half its frame line and is 8 lines high: with a
  // height of 480 the last start line is 240 - 8 = 232.
  const grid top_field{ref, mbx, mby >> 1, height / 2 - 8}, bottom_field{ref + S, mbx, mby >> 1, height / 2 - 8};
  const int32_t fymin = ymin >> 1, fymax = ymax >> 1;
  // Each pairing gets its own copy, since refine lowers the limit in place and one pairing's cost
  // would otherwise bound the next.
  block_cost_args a_tt = top, a_tb = top, a_bb = bot, a_bt = bot;
  a_tt.limit = tt;
  // The argument block selects the lines of the current block and the grid those of the reference,
  // so the two must be paired to match the vector: tb_v goes with the top block and the
  // bottom-field grid.
  refine(e, top_field, &tt_v, xmin, xmax, fymin, fymax, big, &a_tt);
  a_tb.limit = tb;
  refine(e, bottom_field, &tb_v, xmin, xmax, fymin, fymax, big, &a_tb);
  a_bb.limit = bb;
  refine(e, bottom_field, &bb_v, xmin, xmax, fymin, fymax, big, &a_bb);
  a_bt.limit = bt;
  refine(e, top_field, &bt_v, xmin, xmax, fymin, fymax, big, &a_bt);

  // Strictly lower, so on equal costs a field is predicted from the reference field of its own
  // parity.
  const bool top_from_bottom = a_tb.limit < a_tt.limit;
  const bool bottom_from_top = a_bt.limit < a_bb.limit;
  const int32_t top_cost = top_from_bottom ? a_tb.limit : a_tt.limit;
  const int32_t bottom_cost = bottom_from_top ? a_bt.limit : a_bb.limit;
  // Ties go to the frame, which needs one vector instead of two: a frame SAD of 1000 beats 480 +
  // 520 but loses to 480 + 519.
  if (frame <= top_cost + bottom_cost) {
    finish_frame(frame);
    return;
  }
  m->motion_type = VENC_MOTION_FIELD;
  // These vectors are still in half field lines, where one vertical step is half a line of the
  // field. They are doubled on output, so 7 leaves as 14.
  point t = top_from_bottom ? tb_v : tt_v, b = bottom_from_top ? bt_v : bb_v;
  const grid& tg = top_from_bottom ? bottom_field : top_field;
  const grid& bg = bottom_from_top ? top_field : bottom_field;
  if (half) {
    half_sample_step(e, tg, &t.x, &t.y, top, top_cost);
    half_sample_step(e, bg, &b.x, &b.y, bot, bottom_cost);
  }
  *cost = grid_sse(e, tg, cur, 2 * S, 8, t.x, t.y) + grid_sse(e, bg, cur + S, 2 * S, 8, b.x, b.y);
  *v1x = t.x;
  *v1y = 2 * t.y;
  *v2x = b.x;
  *v2y = 2 * b.y;
  *top_select = top_from_bottom ? 1 : 0;
  *bottom_select = bottom_from_top ? 0 : 1;
}

// ---- strategy ----------------------------------------------------------------------------

namespace {

// A neighbour's vector of direction s: the frame vector, or the rounded mean of the two
// field vectors.
point neighbour_vector(const venc_macroblock* n, int32_t s) {
  // Exact halves round upwards: 3 and 6 give 5, while -3 and -6 give -4.
  if (n->motion_type == VENC_MOTION_FIELD)
    return {(venc_mv(n, 0, s, 0) + venc_mv(n, 1, s, 0) + 1) >> 1, (venc_mv(n, 0, s, 1) + venc_mv(n, 1, s, 1) + 1) >> 1};
  return {venc_mv(n, 0, s, 0), venc_mv(n, 0, s, 1)};
}

// For 3, 9, 5 the pair gives minimum 3 and maximum 9; the smaller of 9 and 5 is 5, and the larger
// of 3 and 5 is the median 5.
int32_t median3(int32_t a, int32_t b, int32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

void me_predictor_list_build(const venc_encoder* e, const venc_macroblock* m, const venc_macroblock* above,
                             int32_t x, int32_t y, int32_t s, const venc_mb_vectors* colocated,
                             me_predictor_list* out) {
  const uint8_t flag = s == 0 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  const int32_t width = e->params.coded_width;
  // Relies on the records of a row lying next to each other. At the first or last column the
  // entries that would belong to another row are null.
  const venc_macroblock* neighbours[4] = {
      x > 0 ? m - 1 : nullptr, above, above != nullptr && x < width - 16 ? above + 1 : nullptr,
      above != nullptr && x > 0 ? above - 1 : nullptr};
  out->count = 0;
  const auto append = [&](int32_t vx, int32_t vy) {
    // Zero vectors are left out because the search costs that position anyway. The seven slots are
    // enough: four neighbours, two co-located vectors and the median.
    if (vx == 0 && vy == 0) return;
    out->x[out->count] = vx;
    out->y[out->count] = vy;
    ++out->count;
  };
  // Unlike the list, this keeps zero vectors, so a neighbour without motion still counts in the
  // median.
  point counted[3];
  int32_t n = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const venc_macroblock* nb = neighbours[k];
    // Neighbours that do not use this direction, intra ones among them, give neither a predictor
    // nor a vote.
    if (nb == nullptr || !(nb->type & flag)) continue;
    const point v = neighbour_vector(nb, s);
    append(v.x, v.y);
    // The above-left neighbour, last in the array, is tried as a predictor but has no part in the
    // median.
    if (k < 3) counted[n++] = v;
  }
  if (s == 0 && colocated != nullptr && (colocated->type & VENC_MB_FORWARD) &&
      (colocated->motion_type == VENC_MOTION_FIELD || colocated->motion_type == VENC_MOTION_FRAME)) {
    append(colocated->forward[0], colocated->forward[1]);
    if (colocated->motion_type == VENC_MOTION_FIELD) append(colocated->backward[0], colocated->backward[1]);
  }
  // With fewer than two votes no median is formed and the search relies on the wider diamond
  // instead.
  out->large = n < 2;
  if (out->large) return;
  point med;
  if (n == 3) {
    med = {median3(counted[0].x, counted[1].x, counted[2].x), median3(counted[0].y, counted[1].y, counted[2].y)};
  } else {
    // The signed minimum is taken per component: (4, -2) and (1, 6) give (1, -2), a vector that
    // neither neighbour has.
    med = {std::min(counted[0].x, counted[1].x), std::min(counted[0].y, counted[1].y)};
  }
  // At the picture's first row or column the neighbours say little about the motion.
  if ((med.x == 0 && med.y == 0) || x == 0 || y == 0) {
    out->large = 1;
    return;
  }
  // The median can equal a vector already listed; the search drops such repeats.
  append(med.x, med.y);
}

namespace {

// The result of one direction's search.
struct direction_result {
  int32_t v[2][2];     // first, second vector (h, v), record units
  int32_t select[2];   // top, bottom field select
  uint32_t cost;
  uint8_t motion_type;
};

}  // namespace

void me_strategy_predictive(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec,
                            const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                            const venc_macroblock* above, int32_t fh, int32_t fv, int32_t, int32_t,
                            venc_macroblock* m) {
  const int32_t kind = e->picture.prediction_kind;
  if (kind == ME_KIND_INTRA) {
    m->type = VENC_MB_INTRA;
    return;
  }
  const venc_video_params& g = e->params;
  const int32_t S = g.luma_stride, width = g.coded_width, height = g.picture_height;
  const uint8_t* c = cur + x + static_cast<ptrdiff_t>(y) * S;
  const me_thresholds th = me_strategy_thresholds(e);
  // Taken now because the record's cost is replaced once a prediction is decided. The intra exits
  // below set the type and leave the cost alone.
  const uint32_t intra_cost = m->cost;
  const bool worth_searching_cost = intra_cost > th.flat;
  const venc_macroblock* left = x > 0 ? m - 1 : nullptr;
  // Both directions search the forward ranges' window.
  const int32_t xmin = std::max(x - fh, 0), xmax = std::min(x + fh, width - 16);
  const int32_t ymin = std::max(y - fv, 0), ymax = std::min(y + fv, height - 16);
  const venc_mb_vectors* colocated =
      e->mb_vectors ? &e->mb_vectors[static_cast<size_t>(y / 16) * g.mb_width + x / 16] : nullptr;
  const int32_t x2 = 2 * x, y2 = 2 * y;

  const auto search = [&](const uint8_t* ref, me_predictor_list* list) {
    direction_result r{};
    int32_t v1x, v1y, v2x, v2y, ts, bs;
    me_predictive_search(e, m, ref, c, x, y, xmin, xmax, ymin, ymax, list->x, list->y, list->count, list->large,
                         &v1x, &v1y, &v2x, &v2y, &r.cost, &ts, &bs);
    r.v[0][0] = v1x, r.v[0][1] = v1y, r.v[1][0] = v2x, r.v[1][1] = v2y;
    r.select[0] = ts, r.select[1] = bs;
    // Kept per direction because the next search overwrites the record's motion type; the decision
    // below writes the final one.
    r.motion_type = m->motion_type;
    return r;
  };
  const auto store = [&](int32_t s, const direction_result& r, bool field) {
    venc_mv(m, 0, s, 0) = static_cast<int16_t>(r.v[0][0]);
    venc_mv(m, 0, s, 1) = static_cast<int16_t>(r.v[0][1]);
    if (field) {
      // A frame vector used for both fields loses its half-line bit (the field unit).
      const int32_t clear = r.motion_type == VENC_MOTION_FRAME ? ~1 : ~0;
      // A frame vector part of 15 is stored as 14. The vertical parts of a field result were
      // doubled by the search, so they are even and the mask leaves them whole.
      venc_mv(m, 0, s, 1) = static_cast<int16_t>(r.v[0][1] & clear);
      venc_mv(m, 1, s, 0) = static_cast<int16_t>(r.v[1][0]);
      venc_mv(m, 1, s, 1) = static_cast<int16_t>(r.v[1][1] & clear);
      m->field_select[s] = static_cast<uint8_t>(r.select[0]);
      m->field_select[2 + s] = static_cast<uint8_t>(r.select[1]);
    } else {
      venc_mv(m, 1, s, 0) = venc_mv(m, 1, s, 1) = 0;
    }
  };
  // A vector pointing so far right that its block would leave the picture ends at the last column.
  const auto keep_right = [&](int32_t vx) { return x + (vx >> 1) + 16 >= width ? 2 * (width - x) - 32 : vx; };
  const auto sse_at = [&](const uint8_t* rec, int32_t vx, int32_t vy) { return me_sse_frame(e, rec, c, x2 + vx, y2 + vy); };

  uint32_t decided_cost;
  if (kind == ME_KIND_FORWARD) {
    const uint32_t c0 = sse_at(fwd_rec, 0, 0);
    uint32_t cs = c0;
    direction_result r{};
    // The search is skipped when the zero vector is already good or the macroblock is flat; cs
    // then equals c0 and r stays zero.
    if (c0 > ME_ZERO_VECTOR_FLOOR && worth_searching_cost) {
      me_predictor_list list;
      me_predictor_list_build(e, m, above, x, y, 0, colocated, &list);
      r = search(fwd_rec, &list);
      cs = r.cost;
    }
    if (me_intra_by_squared_error(cs, intra_cost, th)) {
      m->type = VENC_MB_INTRA;
      return;
    }
    if (!me_searched_vector_stays(cs, c0)) {
      m->type = 0;
      m->motion_type = VENC_MOTION_FRAME;
      venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = venc_mv(m, 1, 0, 0) = venc_mv(m, 1, 0, 1) = 0;
      decided_cost = c0;
    } else {
      m->type = VENC_MB_FORWARD;
      m->motion_type = r.motion_type;
      store(0, r, r.motion_type == VENC_MOTION_FIELD);
      decided_cost = cs;
    }
    me_write_back_cost(m, decided_cost);
    return;
  }

  if (kind != ME_KIND_BIDIRECTIONAL) {
    // Backward prediction only: the skip vector continues a backward-only left neighbour.
    int32_t sx = 0, sy = 0;
    // Tests for equality, not for the flag, so a neighbour predicted from both sides leaves the
    // zero vector in place.
    if (left != nullptr && left->type == VENC_MB_BACKWARD) {
      sx = keep_right(venc_mv(left, 0, 1, 0));
      sy = venc_mv(left, 0, 1, 1);
    }
    const uint32_t c0 = sse_at(bwd_rec, sx, sy);
    // Cleared first because the search below runs even when no list is built; it then costs the
    // zero vector and runs the small diamond alone.
    me_predictor_list list{};
    if (c0 > ME_ZERO_VECTOR_FLOOR && worth_searching_cost) me_predictor_list_build(e, m, above, x, y, 1, nullptr, &list);
    const direction_result r = search(bwd_rec, &list);
    // Here a cost equal to the intra threshold stays predicted.
    if (r.cost > intra_cost && r.cost > th.intra) {
      m->type = VENC_MB_INTRA;
      return;
    }
    m->type = VENC_MB_BACKWARD;
    venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = 0;
    if (!me_searched_vector_stays(r.cost, c0)) {
      m->motion_type = VENC_MOTION_FRAME;
      venc_mv(m, 0, 1, 0) = static_cast<int16_t>(sx);
      venc_mv(m, 0, 1, 1) = static_cast<int16_t>(sy);
      decided_cost = c0;
    } else {
      m->motion_type = r.motion_type;
      const bool field = r.motion_type == VENC_MOTION_FIELD;
      store(1, r, field);
      // store wrote direction 1 only, so the second forward vector and the forward field selects
      // are cleared here.
      venc_mv(m, 1, 0, 0) = venc_mv(m, 1, 0, 1) = 0;
      if (field) m->field_select[0] = m->field_select[2] = 0;
      decided_cost = r.cost;
    }
    me_write_back_cost(m, decided_cost);
    return;
  }

  // B picture: the skip candidate continues a predicting left neighbour, else the cheaper
  // zero vector.
  uint8_t skip_type;
  int32_t skip_f[2] = {0, 0}, skip_b[2] = {0, 0};
  uint32_t c0;
  // A skipped macroblock in an MPEG B picture repeats the direction and vectors of the one before
  // it, so the left record supplies the candidate. With no predicted neighbour there is nothing to
  // repeat, and equal costs choose forward.
  if (left == nullptr || !(left->type & (VENC_MB_FORWARD | VENC_MB_BACKWARD))) {
    const uint32_t ef = sse_at(fwd_rec, 0, 0), eb = sse_at(bwd_rec, 0, 0);
    skip_type = eb < ef ? VENC_MB_BACKWARD : VENC_MB_FORWARD;
    c0 = std::min(ef, eb);
  } else {
    skip_type = left->type & (VENC_MB_FORWARD | VENC_MB_BACKWARD);
    skip_f[0] = keep_right(venc_mv(left, 0, 0, 0));
    skip_f[1] = venc_mv(left, 0, 0, 1);
    skip_b[0] = keep_right(venc_mv(left, 0, 1, 0));
    skip_b[1] = venc_mv(left, 0, 1, 1);
    if (skip_type == VENC_MB_FORWARD) c0 = sse_at(fwd_rec, skip_f[0], skip_f[1]);
    else if (skip_type == VENC_MB_BACKWARD) c0 = sse_at(bwd_rec, skip_b[0], skip_b[1]);
    else c0 = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, x2 + skip_f[0], y2 + skip_f[1], x2 + skip_b[0], y2 + skip_b[1]);
  }

  uint32_t cs = c0;
  uint8_t type = 0, motion_type = VENC_MOTION_FRAME;
  direction_result f{}, b{};
  if (c0 > ME_ZERO_VECTOR_FLOOR && worth_searching_cost) {
    me_predictor_list fl, bl;
    me_predictor_list_build(e, m, above, x, y, 0, colocated, &fl);
    me_predictor_list_build(e, m, above, x, y, 1, nullptr, &bl);
    f = search(fwd_rec, &fl);
    b = search(bwd_rec, &bl);
    // One field result is enough to combine both directions by fields, since a frame vector can
    // serve two fields but not the reverse.
    const bool field = f.motion_type == VENC_MOTION_FIELD || b.motion_type == VENC_MOTION_FIELD;
    uint32_t cbi;
    if (field) {
      // Each field from its reference at line y + 2 (v >> 2) + select; a frame vector serves
      // both fields (selects 0 and 1).
      const auto pair = [&](const direction_result& r) {
        me_field_pair p{};
        p.top = {x2 + r.v[0][0], y + (r.v[0][1] >> 1), r.select[0]};
        p.bottom = {x2 + r.v[1][0], y + (r.v[1][1] >> 1), r.select[1]};
        return p;
      };
      cbi = me_sse_bidir_field_pair(e, fwd_rec, bwd_rec, c, pair(f), pair(b));
    } else {
      cbi = me_sse_bidir_frame(e, fwd_rec, bwd_rec, c, x2 + f.v[0][0], y2 + f.v[0][1], x2 + b.v[0][0],
                               y2 + b.v[0][1]);
    }
    // Both directions together win only when strictly cheaper than either alone, and forward wins
    // a tie with backward. Costs of 900 forward, 800 backward and 800 combined give backward.
    if (b.cost < f.cost || cbi < f.cost) {
      if (b.cost < f.cost && b.cost <= cbi) {
        type = VENC_MB_BACKWARD, motion_type = b.motion_type, cs = b.cost;
      } else {
        type = VENC_MB_FORWARD | VENC_MB_BACKWARD, cs = cbi;
        motion_type = field ? VENC_MOTION_FIELD : VENC_MOTION_FRAME;
      }
    } else {
      type = VENC_MB_FORWARD, motion_type = f.motion_type, cs = f.cost;
    }
  }
  if (me_intra_by_squared_error(cs, intra_cost, th)) {
    m->type = VENC_MB_INTRA;
    return;
  }
  if (!me_searched_vector_stays(cs, c0)) {
    m->type = skip_type;
    m->motion_type = VENC_MOTION_FRAME;
    venc_mv(m, 0, 0, 0) = static_cast<int16_t>(skip_f[0]);
    venc_mv(m, 0, 0, 1) = static_cast<int16_t>(skip_f[1]);
    venc_mv(m, 0, 1, 0) = static_cast<int16_t>(skip_b[0]);
    venc_mv(m, 0, 1, 1) = static_cast<int16_t>(skip_b[1]);
    decided_cost = c0;
  } else {
    m->type = type;
    m->motion_type = motion_type;
    const bool field = motion_type == VENC_MOTION_FIELD;
    // Both directions are stored whichever type was chosen; the type flags tell which vectors
    // count.
    store(0, f, field);
    store(1, b, field);
    decided_cost = cs;
  }
  me_write_back_cost(m, decided_cost);
}
