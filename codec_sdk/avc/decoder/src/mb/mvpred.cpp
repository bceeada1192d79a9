#include "mvpred.h"

#include <algorithm>
#include <cstdlib>

#include "neighbours.h"

namespace zandu::avcdec {

namespace {

struct candidate {
  avcdec_mv mv{0, 0};
  int8_t ref = -1;
  bool available = false;
};

inline int quadrant_of(int raster) { return (raster >> 3) * 2 + ((raster & 3) >> 1); }

// Where a neighbouring block lies: its macroblock (null when not available) and its raster
// index there.
struct block_at {
  const avcdec_mb_info* m = nullptr;
  int index = 0;
};

// MBAFF frames, a frame macroblock: the block holding luma sample (xN, yN) outside it, found
// without the neighbour table where no field pair is in the way (false: it is, ask the table).
// Above-left and above-right lie in the bottom macroblocks of pairs D and C for the top
// macroblock; the bottom one has no above-right neighbour and finds the upper ones in its own
// pair (above) and in pair A's top macroblock (above-left). A pair is available when its top
// macroblock belongs to the slice.
bool locate_frame_mb(const avcdec_slice_ctx& c, int xN, int yN, block_at* out) {
  const int w = c.width_mbs, py = c.mb_y >> 1;
  auto pair = [&](int dx, int dy) -> const avcdec_mb_info* {
    const int x = c.mb_x + dx, y = py + dy;
    if (x < 0 || y < 0 || x >= w) return nullptr;
    const avcdec_mb_info* m = c.mbs + 2 * y * w + x;
    return m->slice == c.slice_num ? m : nullptr;
  };
  const avcdec_mb_info* cur = c.mbs + c.mb_addr;
  const int col = ((xN + 16) & 15) >> 2;
  if (yN >= 0) {  // left: pair A's macroblock of the same kind and row
    if (xN >= 0) return true;  // right of the macroblock: not available
    const avcdec_mb_info* a = pair(-1, 0);
    if (a && a->field) return false;
    out->m = a ? cur - 1 : nullptr;
    out->index = 4 * (yN >> 2) + col;
    return true;
  }
  out->index = 12 + col;
  if (xN >= 16) {
    out->m = !c.mb_bottom && pair(1, -1) ? cur - w + 1 : nullptr;
  } else if (xN >= 0) {
    out->m = c.mb_bottom || pair(0, -1) ? cur - w : nullptr;
  } else if (!c.mb_bottom) {
    out->m = pair(-1, -1) ? cur - w - 1 : nullptr;
  } else {
    const avcdec_mb_info* a = pair(-1, 0);
    if (a && a->field) return false;
    out->m = a ? cur - w - 1 : nullptr;
  }
  return true;
}

// The block holding luma sample (xN, yN); blocks of the current macroblock count only when
// decoded before the partition at decoding index `first`.
block_at locate(const avcdec_slice_ctx& c, int xN, int yN, int first) {
  block_at out;
  const bool outside = xN < 0 || xN > 15 || yN < 0;
  if (c.mbaff && !c.field_mb && outside && locate_frame_mb(c, xN, yN, &out)) return out;
  out.m = avcdec_neighbour_at(c, xN, yN, &out.index);
  const bool inside = xN >= 0 && xN < 16 && yN >= 0;
  if (out.m && inside && blk_from_raster(out.index) >= first) out.m = nullptr;
  return out;
}

// The candidate of list `list` at a located block. In MBAFF frames a neighbour of the other
// kind comes to the current macroblock's scale: frame to field halves the vertical component
// and doubles the index, field to frame the reverse. Always inlined: returned from a call, the
// candidate went through the stack in pieces and each load waited on the stores before it.
[[gnu::always_inline]] inline candidate read(const avcdec_slice_ctx& c, const block_at& at, int list) {
  candidate out;
  const avcdec_mb_info* m = at.m;
  if (!m) return out;
  out.available = true;
  if (m->intra) return out;
  out.ref = m->ref[list][quadrant_of(at.index)];
  if (out.ref >= 0) out.mv = m->mv[list][at.index];
  if (c.mbaff && out.ref >= 0 && m->field != c.field_mb) {
    if (c.field_mb) {
      out.ref = int8_t(2 * out.ref);
      out.mv.y = int16_t(out.mv.y / 2);
    } else {
      out.ref >>= 1;
      out.mv.y = int16_t(out.mv.y * 2);
    }
  }
  return out;
}

[[gnu::always_inline]] inline candidate at(const avcdec_slice_ctx& c, int list, int xN, int yN, int first) {
  return read(c, locate(c, xN, yN, first), list);
}

int16_t median(int16_t a, int16_t b, int16_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void neighbours(const avcdec_slice_ctx& c, int list, int bx, int by, int w, candidate* a, candidate* b,
                candidate* cc) {
  const int first = blk_from_raster(4 * by + bx);
  const int x = 4 * bx, y = 4 * by;
  *a = at(c, list, x - 1, y, first);
  *b = at(c, list, x, y - 1, first);
  *cc = at(c, list, x + 4 * w, y - 1, first);
  if (!cc->available) *cc = at(c, list, x - 1, y - 1, first);
}

// Neighbours A, B and C (or D) of the whole macroblock for both lists, each block located once.
void mb_neighbours(const avcdec_slice_ctx& c, candidate* a, candidate* b, candidate* cc) {
  const block_at la = locate(c, -1, 0, 0), lb = locate(c, 0, -1, 0);
  block_at lc = locate(c, 16, -1, 0);
  if (!lc.m) lc = locate(c, -1, -1, 0);
  for (int l = 0; l < 2; ++l) {
    a[l] = read(c, la, l);
    b[l] = read(c, lb, l);
    cc[l] = read(c, lc, l);
  }
}

// Outside MBAFF frames: the candidate of block `raster` in macroblock `m` (null when not
// available), as `at` finds it.
inline candidate from_mb(const avcdec_mb_info* m, int list, int raster) {
  candidate out;
  if (!m) return out;
  out.available = true;
  if (m->intra) return out;
  out.ref = m->ref[list][quadrant_of(raster)];
  if (out.ref >= 0) out.mv = m->mv[list][raster];
  return out;
}

// The left, upper, upper-right and upper-left macroblocks outside MBAFF frames, null when
// outside the picture or in another slice.
struct frame_neighbourhood {
  const avcdec_mb_info* cur;
  const avcdec_mb_info *left = nullptr, *up = nullptr, *up_right = nullptr, *up_left = nullptr;
  explicit frame_neighbourhood(const avcdec_slice_ctx& c) : cur(c.mbs + c.mb_addr) {
    const int16_t s = c.slice_num;
    if (c.mb_x > 0 && cur[-1].slice == s) left = cur - 1;
    if (c.mb_y > 0) {
      const avcdec_mb_info* row = cur - c.width_mbs;
      if (row->slice == s) up = row;
      if (c.mb_x + 1 < c.width_mbs && row[1].slice == s) up_right = row + 1;
      if (c.mb_x > 0 && row[-1].slice == s) up_left = row - 1;
    }
  }
};

// Neighbours A, B and C (D where C is not available) of the partition at (bx, by), w blocks
// wide, outside MBAFF frames, by fixed positions: inside the macroblock the left, upper and
// upper-left blocks always come earlier in decoding order, the upper-right one only when its
// decoding index is below the partition's; right of the macroblock nothing is decoded yet.
void frame_neighbours(const frame_neighbourhood& n, int list, int bx, int by, int w, candidate* a, candidate* b,
                      candidate* cc) {
  const int r = 4 * by + bx;
  *a = bx > 0 ? from_mb(n.cur, list, r - 1) : from_mb(n.left, list, r + 3);
  *b = by > 0 ? from_mb(n.cur, list, r - 4) : from_mb(n.up, list, 12 + bx);
  const int xc = bx + w;
  if (by > 0) {
    *cc = xc < 4 && blk_from_raster(r - 4 + w) < blk_from_raster(r) ? from_mb(n.cur, list, r - 4 + w) : candidate{};
  } else {
    *cc = xc < 4 ? from_mb(n.up, list, 12 + xc) : from_mb(n.up_right, list, 12);
  }
  if (cc->available) return;
  if (by > 0) *cc = bx > 0 ? from_mb(n.cur, list, r - 5) : from_mb(n.left, list, r - 1);
  else *cc = bx > 0 ? from_mb(n.up, list, 11 + bx) : from_mb(n.up_left, list, 15);
}

avcdec_mv median_rule(const candidate& a, const candidate& b, const candidate& cc, int ref) {
  if (!b.available && !cc.available && a.available) return a.mv;
  const int matches = (a.ref == ref) + (b.ref == ref) + (cc.ref == ref);
  if (matches == 1) {
    if (a.ref == ref) return a.mv;
    if (b.ref == ref) return b.mv;
    return cc.mv;
  }
  return {median(a.mv.x, b.mv.x, cc.mv.x), median(a.mv.y, b.mv.y, cc.mv.y)};
}

int min_positive(int x, int y) { return (x >= 0 && y >= 0) ? std::min(x, y) : std::max(x, y); }

void set_block(avcdec_mb_info& m, int list, int raster, avcdec_mv mv) { m.mv[list][raster] = mv; }
void set_all(avcdec_mb_info& m, int list, avcdec_mv mv) {
  for (avcdec_mv& v : m.mv[list]) v = mv;
}

// The co-located block's motion for the current 4x4 block `raster` (its corner with 8x8
// inference). Rows count in frame macroblock rows of the co-located picture, whose records
// are frame ordered, or two halves of field rows when it was coded as two fields: a field
// macroblock over a frame pair reads the pair's upper or lower macroblock by the block row,
// a frame macroblock over a field pair the field chosen for the picture.
struct colocated {
  int ref = -1;     // its reference index in its own list
  int list = 0;     // which list of the co-located block
  avcdec_mv mv{0, 0};
  int32_t ref_pic = -1;
  bool field = false;  // the co-located macroblock is a field macroblock
  int vscale = 0;      // 1: frame to field (vertical component halved), -1 field to frame (doubled)
};

// Where the current macroblock's co-located blocks lie, found once per macroblock: the record
// read for block rows 0-1 and for rows 2-3, and how a block row maps into it.
struct colocated_mb {
  const avcdec_mb_info* rec[2] = {nullptr, nullptr};  // null: no co-located picture
  int vscale = 0;     // as in `colocated`; 1 also maps rows 0..3 to (2 x row) & 3
  int row_base = 0;   // vscale -1: the first of the two rows read (2 x the frame row's parity)
  bool field = false;
};

colocated_mb col_mb(const avcdec_slice_ctx& c) {
  colocated_mb out;
  if (!c.col_mbs) return out;
  const int w = c.width_mbs;
  auto rec = [&](int y) {
    return c.col_fields ? &c.col_mbs[size_t(y & 1) * size_t(c.col_half) + size_t((y >> 1) * w + c.mb_x)]
                        : &c.col_mbs[size_t(y * w + c.mb_x)];
  };
  const int y = c.structure ? 2 * c.mb_y + (c.col_ref_parity == 2) : c.mb_y;
  const bool cur_field = mb_is_field(c);
  const bool col_field = c.col_fields || rec(y & ~1)->field;
  if (cur_field == col_field) {
    out.rec[0] = out.rec[1] = rec(y);
  } else if (cur_field) {
    // A field macroblock over a frame pair reads the pair's upper or lower macroblock.
    out.rec[0] = rec(y & ~1);
    out.rec[1] = rec((y & ~1) + 1);
    out.vscale = 1;
  } else {
    // A frame macroblock over a field pair reads the field chosen for the picture.
    out.rec[0] = out.rec[1] = rec((y & ~1) + c.col_parity);
    out.row_base = 2 * (y & 1);
    out.vscale = -1;
  }
  out.field = col_field;
  return out;
}

colocated col_block(const avcdec_slice_ctx& c, const colocated_mb& s, int raster) {
  colocated out;
  if (!s.rec[0]) return out;
  int xcol = raster & 3, ycol = raster >> 2;
  if (c.sps->direct_8x8_inference_flag) {
    xcol = xcol >= 2 ? 3 : 0;
    ycol = ycol >= 2 ? 3 : 0;
  }
  const avcdec_mb_info* m = s.rec[ycol >= 2];
  const int ym = s.vscale == 0 ? ycol : s.vscale > 0 ? (2 * ycol) & 3 : s.row_base + (ycol >= 2);
  out.vscale = s.vscale;
  out.field = s.field;
  if (m->intra || m->slice < 0) return out;
  const int q = (ym >> 1) * 2 + (xcol >> 1), r = 4 * ym + xcol;
  out.list = m->ref[0][q] >= 0 ? 0 : 1;
  out.ref = m->ref[out.list][q];
  out.mv = m->mv[out.list][r];
  out.ref_pic = m->ref_pic[out.list][q];
  return out;
}

// Raster index of block k (raster order inside the quadrant) of 8x8 quadrant q.
inline int quadrant_block(int q, int k) { return 4 * (2 * (q >> 1) + (k >> 1)) + 2 * (q & 1) + (k & 1); }

bool still_block(int ref, avcdec_mv mv) { return ref == 0 && std::abs(mv.x) <= 1 && std::abs(mv.y) <= 1; }

// Spatial direct: bit r set where the co-located block of 4x4 block r (in the quadrants set
// in `quadrants`) has reference index 0 and both vector components within +-1. With 8x8
// inference a quadrant's four blocks take its corner. A frame macroblock over a co-located
// frame of frame macroblocks (the common case) reads that one record directly.
unsigned colocated_still(const avcdec_slice_ctx& c, unsigned quadrants) {
  static constexpr uint8_t kCorner[4] = {0, 3, 12, 15};
  static constexpr uint16_t kQuadrant[4] = {0x0033, 0x00CC, 0x3300, 0xCC00};
  const bool inferred = c.sps->direct_8x8_inference_flag != 0;
  unsigned still = 0;
  if (!c.mbaff && c.structure == 0 && !c.col_fields &&
      !c.col_mbs[size_t((c.mb_y & ~1) * c.width_mbs + c.mb_x)].field) {
    const avcdec_mb_info& col = c.col_mbs[size_t(c.mb_addr)];
    if (col.intra || col.slice < 0) return 0;
    for (int q = 0; q < 4; ++q) {
      if (!((quadrants >> q) & 1)) continue;
      const int l = col.ref[0][q] >= 0 ? 0 : 1;
      if (col.ref[l][q] != 0) continue;
      if (inferred) {
        if (still_block(0, col.mv[l][kCorner[q]])) still |= kQuadrant[q];
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int r = quadrant_block(q, k);
        if (still_block(0, col.mv[l][r])) still |= 1u << r;
      }
    }
    return still;
  }
  const colocated_mb source = col_mb(c);
  for (int q = 0; q < 4; ++q) {
    if (!((quadrants >> q) & 1)) continue;
    if (inferred) {
      const colocated col = col_block(c, source, kCorner[q]);
      if (still_block(col.ref, col.mv)) still |= kQuadrant[q];
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int r = quadrant_block(q, k);
      const colocated col = col_block(c, source, r);
      if (still_block(col.ref, col.mv)) still |= 1u << r;
    }
  }
  return still;
}

}  // namespace

avcdec_mv avcdec_predict_mv(const avcdec_slice_ctx& c, int list, int bx, int by, int w, int ref, int shape, int part) {
  candidate a, b, cc;
  if (c.mbaff) neighbours(c, list, bx, by, w, &a, &b, &cc);
  else frame_neighbours(frame_neighbourhood(c), list, bx, by, w, &a, &b, &cc);
  if (shape == 1) {
    if (part == 0 && b.ref == ref) return b.mv;
    if (part == 1 && a.ref == ref) return a.mv;
  } else if (shape == 2) {
    if (part == 0 && a.ref == ref) return a.mv;
    if (part == 1 && cc.ref == ref) return cc.mv;
  }
  return median_rule(a, b, cc, ref);
}

avcdec_mv avcdec_predict_p_skip(const avcdec_slice_ctx& c) {
  auto zero = [](const candidate& k) { return !k.available || (k.ref == 0 && k.mv.x == 0 && k.mv.y == 0); };
  if (c.mbaff) {
    const candidate a = at(c, 0, -1, 0, 0), b = at(c, 0, 0, -1, 0);
    if (zero(a) || zero(b)) return {0, 0};
    candidate cc = at(c, 0, 16, -1, 0);
    if (!cc.available) cc = at(c, 0, -1, -1, 0);
    return median_rule(a, b, cc, 0);
  }
  const frame_neighbourhood n(c);
  candidate a, b, cc;
  frame_neighbours(n, 0, 0, 0, 4, &a, &b, &cc);
  if (zero(a) || zero(b)) return {0, 0};
  return median_rule(a, b, cc, 0);
}

bool avcdec_predict_direct(avcdec_slice_ctx& c, unsigned quadrants) {
  avcdec_mb_info& m = c.mbs[c.mb_addr];
  bool ok = c.col_mbs != nullptr;
  if (c.sh->direct_spatial_mv_pred_flag) {
    int ref[2];
    avcdec_mv pred[2] = {{0, 0}, {0, 0}};
    candidate a[2], b[2], cc[2];
    if (c.mbaff) {
      mb_neighbours(c, a, b, cc);
    } else {
      const frame_neighbourhood n(c);
      for (int l = 0; l < 2; ++l) frame_neighbours(n, l, 0, 0, 4, &a[l], &b[l], &cc[l]);
    }
    for (int l = 0; l < 2; ++l) {
      ref[l] = min_positive(a[l].ref, min_positive(b[l].ref, cc[l].ref));
      if (ref[l] >= 0) pred[l] = median_rule(a[l], b[l], cc[l], ref[l]);
    }
    const bool zero = ref[0] < 0 && ref[1] < 0;
    if (zero) ref[0] = ref[1] = 0;
    const uint8_t lists = uint8_t((ref[0] >= 0 ? 1 : 0) | (ref[1] >= 0 ? 2 : 0));
    for (int q = 0; q < 4; ++q) {
      if (!((quadrants >> q) & 1)) continue;
      c.part_lists[q] = lists;
      for (int l = 0; l < 2; ++l) {
        m.ref[l][q] = int8_t(ref[l]);
        m.ref_pic[l][q] = ref[l] >= 0 ? c.ref_id[l][ref[l]] : -1;
      }
    }
    // A still co-located block sets the vector of a list with reference index 0 to zero, so
    // it is looked at only when one list has index 0.
    const unsigned still = !zero && c.col_mbs && c.col_short_term && (ref[0] == 0 || ref[1] == 0)
                               ? colocated_still(c, quadrants)
                               : 0;
    for (int l = 0; l < 2; ++l) {
      const avcdec_mv moving = !zero && ref[l] >= 0 ? pred[l] : avcdec_mv{0, 0};
      const avcdec_mv resting = ref[l] == 0 ? avcdec_mv{0, 0} : moving;
      if (quadrants == 15 && (still == 0 || still == 0xFFFF)) {
        set_all(m, l, still ? resting : moving);
        continue;
      }
      for (int q = 0; q < 4; ++q) {
        if (!((quadrants >> q) & 1)) continue;
        for (int k = 0; k < 4; ++k) {
          const int raster = quadrant_block(q, k);
          set_block(m, l, raster, (still >> raster) & 1 ? resting : moving);
        }
      }
    }
    return ok;
  }
  // Temporal: list 0 refers to the picture the co-located block used, list 1 to entry 0.
  const colocated_mb source = col_mb(c);
  for (int q = 0; q < 4; ++q) {
    if (!((quadrants >> q) & 1)) continue;
    c.part_lists[q] = 3;
    // With 8x8 inference every block of the quadrant takes its corner; the reference index
    // comes from the quadrant.
    const colocated qcol = col_block(c, source, 4 * (2 * (q >> 1)) + 2 * (q & 1));
    int ref0 = 0;
    if (qcol.ref >= 0) {
      // The picture the co-located block used, as the current macroblock sees it: a frame
      // for a frame macroblock, the field of the current parity for a field one over a frame.
      int32_t target = qcol.ref_pic;
      if (mb_is_field(c)) {
        if (!qcol.field) target = (target & ~1) | (mb_parity(c) == 2 ? 1 : 0);
      } else if (qcol.field) {
        target &= ~1;
      }
      ref0 = -1;
      for (int i = 0; i < c.num_ref[0]; ++i)
        if (c.ref_id[0][i] == target) {
          ref0 = i;
          break;
        }
      if (ref0 < 0) {
        ok = false;
        ref0 = 0;
      }
    }
    m.ref[0][q] = int8_t(ref0);
    m.ref[1][q] = 0;
    m.ref_pic[0][q] = c.ref_id[0][ref0];
    m.ref_pic[1][q] = c.ref_id[1][0];
    const int64_t poc0 = c.ref_poc[0][ref0], poc1 = c.ref_poc[1][0];
    const int tb = int(std::clamp<int64_t>(c.poc - poc0, -128, 127));
    const int td = int(std::clamp<int64_t>(poc1 - poc0, -128, 127));
    const bool inferred = c.sps->direct_8x8_inference_flag != 0;
    for (int k = 0; k < 4; ++k) {
      const int raster = 4 * (2 * (q >> 1) + (k >> 1)) + 2 * (q & 1) + (k & 1);
      if (k > 0 && inferred) {  // the quadrant's corner again: the vectors of block 0
        set_block(m, 0, raster, m.mv[0][4 * (2 * (q >> 1)) + 2 * (q & 1)]);
        set_block(m, 1, raster, m.mv[1][4 * (2 * (q >> 1)) + 2 * (q & 1)]);
        continue;
      }
      const colocated col = k == 0 ? qcol : col_block(c, source, raster);
      avcdec_mv mv_col = col.ref >= 0 ? col.mv : avcdec_mv{0, 0};
      if (col.vscale > 0) mv_col.y = int16_t(mv_col.y / 2);
      if (col.vscale < 0) mv_col.y = int16_t(mv_col.y * 2);
      avcdec_mv l0 = mv_col, l1 = {0, 0};
      if (!c.ref_long[0][ref0] && td != 0) {
        const int tx = (16384 + std::abs(td / 2)) / td;
        const int dsf = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
        l0 = {int16_t((dsf * mv_col.x + 128) >> 8), int16_t((dsf * mv_col.y + 128) >> 8)};
        l1 = {int16_t(l0.x - mv_col.x), int16_t(l0.y - mv_col.y)};
      }
      set_block(m, 0, raster, l0);
      set_block(m, 1, raster, l1);
    }
  }
  return ok;
}

}  // namespace zandu::avcdec
