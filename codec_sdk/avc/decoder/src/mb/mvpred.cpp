#include "mvpred.h"

#include <algorithm>

#include "neighbours.h"

namespace zandu::avcdec {

namespace {

struct candidate {
  bool available = false;
  int ref = -1;
  avcdec_mv mv{0, 0};
};

// Blocks of the current macroblock count only when decoded before the partition at
// decoding index `first`.
candidate at(const avcdec_slice_ctx& c, int bx, int by, int first) {
  candidate out;
  int index = 0;
  const avcdec_mb_info* m = avcdec_neighbour_blk(c, bx, by, &index);
  if (!m) return out;
  const bool inside = bx >= 0 && bx < 4 && by >= 0;
  if (inside && blk_from_raster(index) >= first) return out;
  out.available = true;
  if (m->intra) return out;
  out.ref = m->ref[(index >> 3) * 2 + ((index & 3) >> 1)];
  if (out.ref >= 0) out.mv = m->mv[index];
  return out;
}

int16_t median(int16_t a, int16_t b, int16_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

avcdec_mv avcdec_predict_mv(const avcdec_slice_ctx& c, int bx, int by, int w, int ref, int shape, int part) {
  const int first = blk_from_raster(4 * by + bx);
  candidate a = at(c, bx - 1, by, first);
  candidate b = at(c, bx, by - 1, first);
  candidate cc = at(c, bx + w, by - 1, first);
  if (!cc.available) cc = at(c, bx - 1, by - 1, first);
  if (shape == 1) {
    if (part == 0 && b.ref == ref) return b.mv;
    if (part == 1 && a.ref == ref) return a.mv;
  } else if (shape == 2) {
    if (part == 0 && a.ref == ref) return a.mv;
    if (part == 1 && cc.ref == ref) return cc.mv;
  }
  if (!b.available && !cc.available && a.available) return a.mv;
  const int matches = (a.ref == ref) + (b.ref == ref) + (cc.ref == ref);
  if (matches == 1) {
    if (a.ref == ref) return a.mv;
    if (b.ref == ref) return b.mv;
    return cc.mv;
  }
  return {median(a.mv.x, b.mv.x, cc.mv.x), median(a.mv.y, b.mv.y, cc.mv.y)};
}

avcdec_mv avcdec_predict_p_skip(const avcdec_slice_ctx& c) {
  const candidate a = at(c, -1, 0, 0), b = at(c, 0, -1, 0);
  if (!a.available || !b.available) return {0, 0};
  if (a.ref == 0 && a.mv.x == 0 && a.mv.y == 0) return {0, 0};
  if (b.ref == 0 && b.mv.x == 0 && b.mv.y == 0) return {0, 0};
  return avcdec_predict_mv(c, 0, 0, 4, 0, 0, 0);
}

}  // namespace zandu::avcdec
