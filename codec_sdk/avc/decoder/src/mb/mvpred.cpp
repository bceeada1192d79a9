#include "mvpred.h"

#include <algorithm>
#include <cstdlib>

#include "neighbours.h"

namespace zandu::avcdec {

namespace {

struct candidate {
  bool available = false;
  int ref = -1;
  avcdec_mv mv{0, 0};
};

inline int quadrant_of(int raster) { return (raster >> 3) * 2 + ((raster & 3) >> 1); }

// The block holding luma sample (xN, yN); blocks of the current macroblock count only when
// decoded before the partition at decoding index `first`. In MBAFF frames a neighbour of the
// other kind comes to the current macroblock's scale: frame to field halves the vertical
// component and doubles the index, field to frame the reverse.
candidate at(const avcdec_slice_ctx& c, int list, int xN, int yN, int first) {
  candidate out;
  int index = 0;
  const avcdec_mb_info* m = avcdec_neighbour_at(c, xN, yN, &index);
  if (!m) return out;
  const bool inside = xN >= 0 && xN < 16 && yN >= 0;
  if (inside && blk_from_raster(index) >= first) return out;
  out.available = true;
  if (m->intra) return out;
  out.ref = m->ref[list][quadrant_of(index)];
  if (out.ref >= 0) out.mv = m->mv[list][index];
  if (c.mbaff && out.ref >= 0 && m->field != c.field_mb) {
    if (c.field_mb) {
      out.ref *= 2;
      out.mv.y = int16_t(out.mv.y / 2);
    } else {
      out.ref >>= 1;
      out.mv.y = int16_t(out.mv.y * 2);
    }
  }
  return out;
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

colocated col_block(const avcdec_slice_ctx& c, int raster) {
  colocated out;
  if (!c.col_mbs) return out;
  int xcol = raster & 3, ycol = raster >> 2;
  if (c.sps->direct_8x8_inference_flag) {
    xcol = xcol >= 2 ? 3 : 0;
    ycol = ycol >= 2 ? 3 : 0;
  }
  const int w = c.width_mbs;
  auto rec = [&](int y) -> const avcdec_mb_info& {
    return c.col_fields ? c.col_mbs[size_t(y & 1) * size_t(c.col_half) + size_t((y >> 1) * w + c.mb_x)]
                        : c.col_mbs[size_t(y * w + c.mb_x)];
  };
  const int y = c.structure ? 2 * c.mb_y + (c.col_ref_parity == 2) : c.mb_y;
  const bool cur_field = mb_is_field(c);
  const bool col_field = c.col_fields || rec(y & ~1).field;
  const avcdec_mb_info* m;
  int ym = ycol;
  if (cur_field == col_field) {
    m = &rec(y);
  } else if (cur_field) {
    m = &rec((y & ~1) + (ycol >= 2));
    ym = (2 * ycol) & 3;
    out.vscale = 1;
  } else {
    m = &rec((y & ~1) + c.col_parity);
    ym = 2 * (y & 1) + (ycol >= 2);
    out.vscale = -1;
  }
  out.field = col_field;
  if (m->intra || m->slice < 0) return out;
  const int q = (ym >> 1) * 2 + (xcol >> 1), r = 4 * ym + xcol;
  out.list = m->ref[0][q] >= 0 ? 0 : 1;
  out.ref = m->ref[out.list][q];
  out.mv = m->mv[out.list][r];
  out.ref_pic = m->ref_pic[out.list][q];
  return out;
}

}  // namespace

avcdec_mv avcdec_predict_mv(const avcdec_slice_ctx& c, int list, int bx, int by, int w, int ref, int shape, int part) {
  candidate a, b, cc;
  neighbours(c, list, bx, by, w, &a, &b, &cc);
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
  const candidate a = at(c, 0, -1, 0, 0), b = at(c, 0, 0, -1, 0);
  if (!a.available || !b.available) return {0, 0};
  if (a.ref == 0 && a.mv.x == 0 && a.mv.y == 0) return {0, 0};
  if (b.ref == 0 && b.mv.x == 0 && b.mv.y == 0) return {0, 0};
  return avcdec_predict_mv(c, 0, 0, 0, 4, 0, 0, 0);
}

bool avcdec_predict_direct(avcdec_slice_ctx& c, unsigned quadrants) {
  avcdec_mb_info& m = c.mbs[c.mb_addr];
  bool ok = c.col_mbs != nullptr;
  if (c.sh->direct_spatial_mv_pred_flag) {
    int ref[2];
    avcdec_mv pred[2] = {{0, 0}, {0, 0}};
    for (int l = 0; l < 2; ++l) {
      candidate a, b, cc;
      neighbours(c, l, 0, 0, 4, &a, &b, &cc);
      ref[l] = min_positive(a.ref, min_positive(b.ref, cc.ref));
      if (ref[l] >= 0) pred[l] = median_rule(a, b, cc, ref[l]);
    }
    const bool zero = ref[0] < 0 && ref[1] < 0;
    if (zero) ref[0] = ref[1] = 0;
    for (int q = 0; q < 4; ++q) {
      if (!((quadrants >> q) & 1)) continue;
      c.part_lists[q] = uint8_t((ref[0] >= 0 ? 1 : 0) | (ref[1] >= 0 ? 2 : 0));
      for (int l = 0; l < 2; ++l) {
        m.ref[l][q] = int8_t(ref[l]);
        m.ref_pic[l][q] = ref[l] >= 0 ? c.ref_id[l][ref[l]] : -1;
      }
      // With 8x8 inference the four blocks of a quadrant share its corner's co-located block.
      const bool inferred = c.sps->direct_8x8_inference_flag != 0;
      bool col_zero = false;
      for (int k = 0; k < 4; ++k) {
        const int raster = 4 * (2 * (q >> 1) + (k >> 1)) + 2 * (q & 1) + (k & 1);
        if (k == 0 || !inferred) {
          col_zero = false;
          if (!zero && c.col_mbs && c.col_short_term) {
            const colocated col = col_block(c, raster);
            col_zero = col.ref == 0 && std::abs(col.mv.x) <= 1 && std::abs(col.mv.y) <= 1;
          }
        }
        for (int l = 0; l < 2; ++l) {
          avcdec_mv mv = {0, 0};
          if (!zero && ref[l] >= 0 && !(ref[l] == 0 && col_zero)) mv = pred[l];
          set_block(m, l, raster, ref[l] >= 0 ? mv : avcdec_mv{0, 0});
        }
      }
    }
    return ok;
  }
  // Temporal: list 0 refers to the picture the co-located block used, list 1 to entry 0.
  for (int q = 0; q < 4; ++q) {
    if (!((quadrants >> q) & 1)) continue;
    c.part_lists[q] = 3;
    // With 8x8 inference every block of the quadrant takes its corner; the reference index
    // comes from the quadrant.
    const colocated qcol = col_block(c, 4 * (2 * (q >> 1)) + 2 * (q & 1));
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
      const colocated col = k == 0 ? qcol : col_block(c, raster);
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
