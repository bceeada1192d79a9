/*
 * Decides how one macroblock is predicted from SADs, with at most one block search per direction.
 * me_strategy_sad picks a window, a centre and ranges for each direction, from the co-located
 * vector or the left neighbour, and run_block_search passes them to the encoder's block search.
 * The SADs become estimates that are compared with half the record's intra cost, and the one
 * chosen is written back doubled, so the record's cost keeps its scale. Search results are
 * absolute half-sample positions; the macroblock's own position is subtracted only when a vector
 * is stored. The left record must be decided first.
 */
#include "me_sad.h"

#include <algorithm>
#include <cstdlib>

#include "encoder.h"
#include "me_strategy.h"

// The bounds are start positions that keep the whole 16x16 block in the picture: x = 16 with a
// limit of 32 in a width of 720 gives 0 to 48.
me_window me_search_window(int32_t x, int32_t y, int32_t limit_h, int32_t limit_v, int32_t width, int32_t height) {
  return {std::max(x - limit_h, 0), std::min(x + limit_h, width - 16), std::max(y - limit_v, 0),
          std::min(y + limit_v, height - 16)};
}

// Splits the co-located vector between the two references. On false nothing is written to out, so
// the caller must not read it.
bool me_temporal_candidate(uint8_t type, int32_t vx, int32_t vy, int32_t d, int32_t k, int32_t x, int32_t y,
                           me_temporal_centres* out) {
  if (!(type & VENC_MB_FORWARD) || std::abs(vx) + std::abs(vy) > 13) return false;
  // The factor 2 turns half samples into full ones and d + 1 is the number of picture steps the
  // vector spans. With d = 2, k = 0 and vx = 12 the divisor is 6: forward moves by 12 * 1 / 6 = 2,
  // backward by -12 * 2 / 6 = -4, and together they span the vector's 6 samples.
  const int32_t u = 2 * d + 2;
  out->forward_x = x + vx * (k + 1) / u;
  out->forward_y = y + vy * (k + 1) / u;
  out->backward_x = x - vx * (d - k) / u;
  out->backward_y = y - vy * (d - k) / u;
  // Grows with the vector but is at least 1: vx = 12 with divisor 6 gives 13 / 6 + 1 = 3.
  out->range_h = (std::abs(vx) + 1) / u + 1;
  out->range_v = (std::abs(vy) + 1) / u + 1;
  return true;
}

namespace {

// One direction of a search: its window, centre and ranges (full samples).
struct direction_search {
  me_window window;
  int32_t cx, cy;
  int32_t rh, rv;
};

// The block search never starts outside its window: a centre that the rules above left
// outside (possible in pictures narrower than the ranges) is brought to the nearest edge.
void keep_inside(direction_search* s) {
  // std::clamp needs the lower bound not above the upper one, so the picture must be at least 16
  // samples wide and high.
  s->cx = std::clamp(s->cx, s->window.xmin, s->window.xmax);
  s->cy = std::clamp(s->cy, s->window.ymin, s->window.ymax);
}

// Centre component moved by the left neighbour's vector of one direction: the mean of the
// two field vectors of a field-predicted neighbour, the frame vector of the others, halved
// with rounding into full samples.
int32_t neighbour_shift(const venc_macroblock* left, int32_t s, int32_t t) {
  // One shift by 2 does both the averaging and the halving: 5 and 8 give 14 >> 2 = 3. A frame
  // vector part of 5 gives 6 >> 1 = 3.
  if (left->motion_type == VENC_MOTION_FIELD) return (venc_mv(left, 0, s, t) + venc_mv(left, 1, s, t) + 1) >> 2;
  return (venc_mv(left, 0, s, t) + 1) >> 1;
}

// Centre of one direction from the left neighbour, clamped to the vector limits and the picture.
void neighbour_centre(direction_search* ds, const venc_macroblock* left, uint8_t flag, int32_t s, int32_t x,
                      int32_t y, int32_t lh, int32_t lv, int32_t w, int32_t h) {
  ds->cx = x;
  ds->cy = y;
  if (left != nullptr && (left->type & flag)) {
    ds->cx += neighbour_shift(left, s, 0);
    ds->cy += neighbour_shift(left, s, 1);
  }
  // w is already the last start column, while h is the full picture height, hence the 16 taken off
  // in the vertical case only.
  ds->cx = std::max(std::min(std::clamp(ds->cx, x - lh, x + lh), w), 0);
  ds->cy = std::max(std::min(std::clamp(ds->cy, y - lv, y + lv), h - 16), 0);
}

// Temporal centre coordinate clamped so that centre +- range stays inside the vector limits
// and the picture.
int32_t clamp_temporal(int32_t c, int32_t pos, int32_t limit, int32_t r, int32_t max_pos) {
  c = std::min(c, pos + limit - r);
  c = std::max(c, pos - limit + r);
  c = std::min(c, max_pos - r);
  // Comes last so that the low edge wins when the bounds conflict: a centre of -1 with range 3
  // moves to 3, and the search covers 0 to 6.
  c = std::max(c, r);
  return c;
}

struct search_result {
  uint32_t sad;
  int32_t hx, hy;  // absolute position, half samples
};

search_result run_block_search(venc_encoder* e, const me_reference_set* ref, const uint8_t* cur, int32_t stride,
                               int32_t block_sum, direction_search ds) {
  // ds was passed by value, so the caller's centre does not change.
  keep_inside(&ds);
  search_result r{};
  r.sad = static_cast<uint32_t>(e->me.block_search(bm_env{&e->kernels, e->noise_sensitivity}, ref, 0, cur, stride, 16, block_sum, ds.cx, ds.cy, ds.rh, ds.rv,
                                                   ds.window.xmin, ds.window.xmax, ds.window.ymin, ds.window.ymax,
                                                   &r.hx, &r.hy));
  return r;
}

const uint8_t* at_half_sample(const uint8_t* plane, int32_t stride, int32_t hx, int32_t hy) {
  // Gives the full-sample part of the address; the half bits, hx & 1 and hy & 1, must be passed to
  // the kernel separately.
  return plane + (hx >> 1) + static_cast<ptrdiff_t>(hy >> 1) * stride;
}

}  // namespace

void me_strategy_sad(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec, const uint8_t* bwd_rec,
                     const uint8_t* cur, int32_t x, int32_t y, const venc_macroblock*, int32_t fh, int32_t fv,
                     int32_t bh, int32_t bv, venc_macroblock* m) {
  const int32_t kind = e->picture.prediction_kind;
  if (kind == ME_KIND_INTRA) {
    m->type = VENC_MB_INTRA;
    return;
  }
  const venc_video_params& g = e->params;
  const int32_t stride = g.luma_stride;
  const int32_t w = g.coded_width - 16, h = g.picture_height;
  const size_t at = static_cast<size_t>(x) + static_cast<size_t>(y) * stride;
  const uint8_t* c = cur + at;
  const int32_t block_sum = m->upper_sum + m->lower_sum;
  // The estimates below are on half the scale of the record's cost, so the intra cost is halved
  // for comparing.
  const uint32_t half_intra = m->cost >> 1;
  const me_thresholds th = me_strategy_thresholds(e);
  const bool flat = half_intra <= th.flat;
  const venc_macroblock* left = x > 0 ? m - 1 : nullptr;
  const auto& lim = e->picture.vector_limit;
  const int32_t x2 = 2 * x, y2 = 2 * y;
  m->motion_type = VENC_MOTION_FRAME;
  // Both conditions must hold: an estimate under the threshold stays predicted even where intra
  // would be cheaper.
  auto is_intra = [&](uint32_t est) { return est >= th.intra && est > half_intra; };

  if (kind == ME_KIND_FORWARD) {
    // Starts at the macroblock's own position, so without a search the stored vector comes out as
    // zero.
    search_result f{0, x2, y2};
    if (flat) {
      f.sad = me_sad_16(e, fwd_rec + at, c, stride);
    } else {
      direction_search ds{me_search_window(x, y, lim[0][0], lim[0][1], g.coded_width, h), x, y, fh, fv};
      if (left != nullptr && (left->type & VENC_MB_FORWARD)) {
        // Adds the plain halved vector, without the rounding of neighbour_shift. Only the upper
        // bounds are applied below; keep_inside takes care of the lower ones.
        ds.cx += venc_mv(left, 0, 0, 0) >> 1;
        ds.cy += venc_mv(left, 0, 0, 1) >> 1;
      }
      ds.cx = std::min(ds.cx, ds.window.xmax);
      ds.cy = std::min(ds.cy, ds.window.ymax);
      f = run_block_search(e, &e->forward_ref, c, stride, block_sum, ds);
    }
    const uint32_t est = me_sad_estimate(f.sad);
    if (is_intra(est)) {
      m->type = VENC_MB_INTRA;
      return;
    }
    // The searched vector must clearly beat the zero vector, which costs no vector bits.
    const bool zero = f.hx == x2 && f.hy == y2;
    // If the search ended on the zero vector its estimate is reused, and the test below then
    // fails, as 4z is not above 5z.
    const uint32_t z = zero ? est : me_sad_estimate(me_sad_16(e, fwd_rec + at, c, stride));
    // The zero vector must cost more than 1.25 times the searched one to lose: with est = 400, z =
    // 500 keeps zero and z = 501 does not. The products are 64 bits wide so that they cannot
    // overflow.
    if (z > ME_ZERO_VECTOR_FLOOR && 4 * static_cast<uint64_t>(z) > 5 * static_cast<uint64_t>(est)) {
      m->type = VENC_MB_FORWARD;
      venc_mv(m, 0, 0, 0) = static_cast<int16_t>(f.hx - x2);
      venc_mv(m, 0, 0, 1) = static_cast<int16_t>(f.hy - y2);
      me_write_back_cost(m, 2 * est);
    } else {
      m->type = 0;
      venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = 0;
      me_write_back_cost(m, 2 * z);
    }
    return;
  }

  if (kind == ME_KIND_BIDIRECTIONAL) {
    search_result f{0, x2, y2}, b{0, x2, y2};
    uint32_t ebi;
    if (flat) {
      f.sad = me_sad_16(e, fwd_rec + at, c, stride);
      b.sad = me_sad_16(e, bwd_rec + at, c, stride);
      ebi = me_sad_estimate(
          static_cast<uint32_t>(e->kernels.sad_bidir_16(fwd_rec + at, bwd_rec + at, c, stride, 0, 0, 0, 0, 16)));
    } else {
      direction_search fd{me_search_window(x, y, lim[0][0], lim[0][1], g.coded_width, h), x, y, fh, fv};
      direction_search bd{me_search_window(x, y, lim[1][0], lim[1][1], g.coded_width, h), x, y, bh, bv};
      const venc_mb_vectors& t = e->mb_vectors[static_cast<size_t>(y / 16) * g.mb_width + x / 16];
      me_temporal_centres tc;
      if (me_temporal_candidate(t.type, t.forward[0], t.forward[1], e->loop.pending_b, e->picture.b_index, x, y,
                                &tc)) {
        // The temporal prediction replaces the ranges passed in by its own, and the centres are
        // clamped with these new ranges.
        fd.rh = bd.rh = tc.range_h;
        fd.rv = bd.rv = tc.range_v;
        fd.cx = clamp_temporal(tc.forward_x, x, lim[0][0], tc.range_h, w);
        fd.cy = clamp_temporal(tc.forward_y, y, lim[0][1], tc.range_v, h - 16);
        bd.cx = clamp_temporal(tc.backward_x, x, lim[1][0], tc.range_h, w);
        bd.cy = clamp_temporal(tc.backward_y, y, lim[1][1], tc.range_v, h - 16);
      } else {
        neighbour_centre(&fd, left, VENC_MB_FORWARD, 0, x, y, lim[0][0], lim[0][1], w, h);
        neighbour_centre(&bd, left, VENC_MB_BACKWARD, 1, x, y, lim[1][0], lim[1][1], w, h);
      }
      f = run_block_search(e, &e->forward_ref, c, stride, block_sum, fd);
      b = run_block_search(e, &e->backward_ref, c, stride, block_sum, bd);
      // Costs the average of the two blocks already found; the vectors are not searched again as a
      // pair.
      ebi = me_sad_estimate(static_cast<uint32_t>(
          e->kernels.sad_bidir_16(at_half_sample(fwd_rec, stride, f.hx, f.hy), at_half_sample(bwd_rec, stride, b.hx, b.hy),
                                  c, stride, f.hx & 1, f.hy & 1, b.hx & 1, b.hy & 1, 16)));
    }
    const uint32_t ef = me_sad_estimate(f.sad), eb = me_sad_estimate(b.sad);
    uint8_t type;
    uint32_t est;
    if (flat) {
      // Forward wins ties, then backward; the combined prediction must be strictly below both. The
      // branch for searched vectors leads to the same choice by other tests.
      if (ef <= eb && ef <= ebi) type = VENC_MB_FORWARD, est = ef;
      else if (eb <= ebi) type = VENC_MB_BACKWARD, est = eb;
      else type = VENC_MB_FORWARD | VENC_MB_BACKWARD, est = ebi;
    } else if (eb < ef || ebi < ef) {
      if (ebi < eb) type = VENC_MB_FORWARD | VENC_MB_BACKWARD, est = ebi;
      else type = VENC_MB_BACKWARD, est = eb;
    } else {
      type = VENC_MB_FORWARD, est = ef;
    }
    if (is_intra(est)) {
      m->type = VENC_MB_INTRA;
      return;
    }
    m->type = type;
    // Both vectors are stored whatever the type, so the record may hold one its type does not use.
    venc_mv(m, 0, 0, 0) = static_cast<int16_t>(f.hx - x2);
    venc_mv(m, 0, 0, 1) = static_cast<int16_t>(f.hy - y2);
    venc_mv(m, 0, 1, 0) = static_cast<int16_t>(b.hx - x2);
    venc_mv(m, 0, 1, 1) = static_cast<int16_t>(b.hy - y2);
    me_write_back_cost(m, 2 * est);
    return;
  }

  // Backward prediction only.
  search_result b{0, x2, y2};
  if (flat) {
    b.sad = me_sad_16(e, bwd_rec + at, c, stride);
  } else {
    direction_search bd{me_search_window(x, y, lim[1][0], lim[1][1], g.coded_width, h), x, y, bh, bv};
    neighbour_centre(&bd, left, VENC_MB_BACKWARD, 1, x, y, lim[1][0], lim[1][1], w, h);
    b = run_block_search(e, &e->backward_ref, c, stride, block_sum, bd);
  }
  const uint32_t est = me_sad_estimate(b.sad);
  if (is_intra(est)) {
    m->type = VENC_MB_INTRA;
    return;
  }
  // Unlike the forward case there is no comparison with the zero vector: the position found is
  // kept.
  m->type = VENC_MB_BACKWARD;
  venc_mv(m, 0, 1, 0) = static_cast<int16_t>(b.hx - x2);
  venc_mv(m, 0, 1, 1) = static_cast<int16_t>(b.hy - y2);
  me_write_back_cost(m, 2 * est);
}
