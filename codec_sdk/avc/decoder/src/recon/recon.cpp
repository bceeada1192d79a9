#include "recon.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "avcdec_prefetch.h"
#include "neighbours.h"

namespace zandu::avcdec {

namespace {

struct intra_neighbours {
  bool left, top, top_right, top_left;
};

intra_neighbours intra_available(const avcdec_slice_ctx& c) {
  const bool constrained = c.pps->constrained_intra_pred_flag != 0;
  auto ok = [&](int dx, int dy) {
    const avcdec_mb_info* m = avcdec_neighbour_mb(c, dx, dy);
    return m && (!constrained || m->intra);
  };
  return {ok(-1, 0), ok(0, -1), ok(1, -1), ok(-1, -1)};
}

avcdec_intra_masks build_masks4x4(const intra_neighbours& n) {
  avcdec_intra_masks m{0, 0, 0, 0};
  for (int k = 0; k < 16; ++k) {
    const int col = blk_col(k), row = blk_row(k);
    const bool left = col > 0 || n.left, top = row > 0 || n.top;
    bool top_left = col > 0 && row > 0;
    if (col == 0 && row > 0) top_left = n.left;
    if (row == 0 && col > 0) top_left = n.top;
    if (col == 0 && row == 0) top_left = n.top_left;
    bool top_right;
    if (row == 0) top_right = col < 3 ? n.top : n.top_right;
    else top_right = col < 3 && blk_from_raster(4 * (row - 1) + col + 1) < k;
    m.left |= uint16_t(left) << k;
    m.top |= uint16_t(top) << k;
    m.top_left |= uint16_t(top_left) << k;
    m.top_right |= uint16_t(top_right) << k;
  }
  return m;
}

// The 4x4 masks depend only on the four neighbours' availability: one table of the 16 cases.
avcdec_intra_masks masks4x4(const intra_neighbours& n) {
  static const std::array<avcdec_intra_masks, 16> table = [] {
    std::array<avcdec_intra_masks, 16> t{};
    for (int i = 0; i < 16; ++i) t[size_t(i)] = build_masks4x4({(i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (i & 8) != 0});
    return t;
  }();
  return table[size_t(n.left | n.top << 1 | n.top_right << 2 | n.top_left << 3)];
}

avcdec_intra_masks masks8x8(const intra_neighbours& n) {
  avcdec_intra_masks m{0, 0, 0, 0};
  const bool left[4] = {n.left, true, n.left, true}, top[4] = {n.top, n.top, true, true};
  const bool top_left[4] = {n.top_left, n.top, n.left, true}, top_right[4] = {n.top, n.top_right, true, false};
  for (int q = 0; q < 4; ++q) {
    const uint16_t two = uint16_t(3u << (4 * q));
    if (left[q]) m.left |= two;
    if (top[q]) m.top |= two;
    if (top_left[q]) m.top_left |= two;
    if (top_right[q]) m.top_right |= two;
  }
  return m;
}

// The luma residual added into the predicted samples: 8x8 blocks one by one; 4x4 blocks by
// quadrant, the four blocks of a quadrant in one pass where two or more are coded (uncoded
// blocks hold zeros and add nothing).
void luma_residual(avcdec_slice_ctx& c, bool transform8x8, uint32_t coded, uint8_t* y) {
  const avcdec_residual_kernels& t = c.kernels.transform_add.blocks;
  const int32_t s = c.pic.stride_y;
  if (transform8x8) {
    for (; coded & 15; coded &= coded - 1) {
      const int q = __builtin_ctz(coded);
      t.add8x8(y + 8 * (q >> 1) * s + 8 * (q & 1), c.coef + 64 * q, s);
    }
    return;
  }
  for (int q = 0; q < 4; ++q) {
    const uint32_t bits = (coded >> (4 * q)) & 15;
    if (!bits) continue;
    if (bits & (bits - 1)) {
      t.add_chroma8x8(y + 8 * (q >> 1) * s + 8 * (q & 1), c.coef + 64 * q, s);
    } else {
      const int k = 4 * q + __builtin_ctz(bits);
      t.add4x4(y + 4 * blk_row(k) * s + 4 * blk_col(k), c.coef + 16 * k, s);
    }
  }
}

// The chroma residual of both components added into their predicted samples: a component
// with only its DC block coded takes the DC-only pass, one with a single AC block that block
// alone, any other all four blocks in one pass.
void chroma_residual(avcdec_slice_ctx& c, uint8_t* cb, uint8_t* cr) {
  const avcdec_transform_add_kernels& t = c.kernels.transform_add;
  const int32_t s = c.pic.stride_c;
  uint8_t* planes[2] = {cb, cr};
  for (int comp = 0; comp < 2; ++comp) {
    int16_t* base = c.coef + 256 + 64 * comp;
    const uint32_t ac = (c.chroma_coded >> (4 * comp)) & 15;
    const bool dc = (c.chroma_coded >> (8 + comp)) & 1;
    if (!ac) {
      if (dc) t.dc_quad(planes[comp], base, s);
    } else if (dc || (ac & (ac - 1))) {
      t.blocks.add_chroma8x8(planes[comp], base, s);
    } else {
      const int k = __builtin_ctz(ac);
      t.blocks.add4x4(planes[comp] + 4 * (k >> 1) * s + 4 * (k & 1), base + 16 * k, s);
    }
  }
}

// Intra 4x4 and 8x8 blocks add their residuals inside the prediction (later blocks predict
// from earlier ones); Intra 16x16 and chroma predict whole and add after.
void reconstruct_intra(avcdec_slice_ctx& c, const avcdec_mb_info& m, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const avcdec_kernel_slots& k = c.kernels;
  const avcdec_residual_kernels* adds = &k.transform_add.blocks;
  const intra_neighbours n = intra_available(c);
  if (m.kind == kMbI16x16) {
    const avcdec_intra_masks mk{uint16_t(n.left), uint16_t(n.top), 0, uint16_t(n.top_left)};
    k.intra16x16(y, c.pic.stride_y, c.i16_mode, mk, false, 0, c.coef, adds);
    luma_residual(c, false, c.luma_dc_coded ? 0xFFFFu : c.luma_coded, y);
  } else if (m.kind == kMbI8x8) {
    uint8_t modes[4];
    for (int q = 0; q < 4; ++q) modes[q] = uint8_t(m.ipred[8 * (q >> 1) + 2 * (q & 1)]);
    k.intra8x8(y, c.pic.stride_y, modes, masks8x8(n), c.luma_coded, c.coef, adds);
  } else {
    uint8_t modes[16];
    for (int b = 0; b < 16; ++b) modes[b] = uint8_t(m.ipred[blk_raster(b)]);
    k.intra4x4(y, c.pic.stride_y, modes, masks4x4(n), c.luma_coded, c.coef, adds);
  }
  if (c.monochrome) return;
  const avcdec_intra_masks mc{uint16_t(n.left), uint16_t(n.top), 0, uint16_t(n.top_left)};
  k.intra_chroma(cb, cr, c.pic.stride_c, m.chroma_pred, mc, 0, c.coef + 256, adds);
  chroma_residual(c, cb, cr);
}

// A block of the reference with every position outside the decoded area replaced by the
// nearest edge sample.
void edge_block(uint8_t* out, int32_t out_stride, const uint8_t* plane, int32_t stride, int width, int height,
                int x0, int y0, int w, int h) {
  // Columns before the decoded area, inside it and past it: the same for every row.
  const int left = std::clamp(-x0, 0, w);
  const int right = std::clamp(x0 + w - width, 0, w - left);
  const int inside = w - left - right;
  for (int j = 0; j < h; ++j) {
    const int yy = std::clamp(y0 + j, 0, height - 1);
    const uint8_t* row = plane + int64_t(yy) * stride;
    uint8_t* o = out + j * out_stride;
    if (left) std::memset(o, row[0], size_t(left));
    if (inside) std::memcpy(o + left, row + x0 + left, size_t(inside));
    if (right) std::memset(o + left + inside, row[width - 1], size_t(right));
  }
}

// Prediction of one list for a w x h luma block at picture position (gx, gy) into the
// luma and chroma destinations (row strides dy / dc); `avg` / `avg_chroma` average into the
// luma / chroma destinations instead.
[[gnu::always_inline]] inline void predict_list(avcdec_slice_ctx& c, const avcdec_partition_row& row, const avcdec_planes* rp, int parity, int gx,
                  int gy, int w, int h, avcdec_mv mv, uint8_t* y, int32_t dy, uint8_t* cb, uint8_t* cr, int32_t dc,
                  bool avg, bool avg_chroma) {
  {
    const int x = gx + (mv.x >> 2), y0 = gy + (mv.y >> 2);
    const int pos = 4 * (mv.y & 3) + (mv.x & 3);
    const uint8_t* src;
    int32_t ss;
    alignas(16) uint8_t tmp[24 * 24];
    if (x - 2 < 0 || y0 - 2 < 0 || x + w + 3 > rp->width || y0 + h + 3 > rp->height) {
      edge_block(tmp, 24, rp->y, rp->stride_y, rp->width, rp->height, x - 2, y0 - 2, w + 5, h + 5);
      src = tmp + 2 * 24 + 2;
      ss = 24;
    } else {
      src = rp->y + int64_t(y0) * rp->stride_y + x;
      ss = rp->stride_y;
    }
    (avg ? row.luma_avg : row.luma_put)[pos](y, src, dy, ss, h);
  }
  if (c.monochrome) return;
  const int cw = rp->width / 2, ch = rp->height / 2;
  // A field predicting from the field of the other parity moves its chroma vector a
  // quarter sample (2 eighths) towards that field.
  int cmy = mv.y;
  const int own = mb_parity(c);
  if (own == 1 && parity == 2) cmy -= 2;
  if (own == 2 && parity == 1) cmy += 2;
  const int x = gx / 2 + (mv.x >> 3), y0 = gy / 2 + (cmy >> 3);
  const uint8_t *scb, *scr;
  int32_t ss;
  alignas(16) uint8_t tcb[16 * 16], tcr[16 * 16];
  if (x < 0 || y0 < 0 || x + w / 2 + 1 > cw || y0 + h / 2 + 1 > ch) {
    edge_block(tcb, 16, rp->cb, rp->stride_c, cw, ch, x, y0, w / 2 + 1, h / 2 + 1);
    edge_block(tcr, 16, rp->cr, rp->stride_c, cw, ch, x, y0, w / 2 + 1, h / 2 + 1);
    scb = tcb;
    scr = tcr;
    ss = 16;
  } else {
    scb = rp->cb + int64_t(y0) * rp->stride_c + x;
    scr = rp->cr + int64_t(y0) * rp->stride_c + x;
    ss = rp->stride_c;
  }
  (avg_chroma ? row.chroma_avg : row.chroma_put)(cb, cr, scb, scr, dc, ss, h / 2, mv.x & 7, cmy & 7);
}

// One partition of w x h luma samples at (px, py) of the macroblock, shape index s, with
// the lists in `lists` (bit 0 L0, bit 1 L1) and the 8x8 block q holding its indices.
void predict_partition(avcdec_slice_ctx& c, const avcdec_mb_info& m, int px, int py, int w, int h, int s, int q,
                       int lists, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const avcdec_partition_row& row = c.kernels.partition[s];
  const int gx = c.mb_x * 16 + px, gy = c.rec_row * 16 + py;
  const int raster = 4 * (py / 4) + px / 4;
  const avcdec_planes* rp[2] = {nullptr, nullptr};
  int ref[2] = {-1, -1}, parity[2] = {0, 0};
  for (int l = 0; l < 2; ++l) {
    if (!((lists >> l) & 1)) continue;
    ref[l] = m.ref[l][q];
    rp[l] = ref[l] >= 0 && ref[l] < c.num_ref[l] ? c.ref_planes[l][ref[l]] : nullptr;
    if (rp[l]) parity[l] = c.ref_parity[l][ref[l]];
    if (!rp[l]) {
      rp[l] = c.grey;
      c.damaged = true;
      ref[l] = 0;
    }
  }
  const int32_t sy = c.pic.stride_y, sc = c.pic.stride_c;
  uint8_t* dy = y + py * sy + px;
  const int32_t coff = (py / 2) * sc + px / 2;
  uint8_t* dcb = cb + coff;
  uint8_t* dcr = cr + coff;
  const bool b_slice = c.sh->slice_type == kSliceB;
  const int mode = b_slice ? c.pps->weighted_bipred_idc : c.pps->weighted_pred_flag;  // 0 default, 1 explicit, 2 implicit
  const avcdec_pred_weight_table& t = c.sh->pwt;
  // Field macroblocks of MBAFF frames take the weights of the frame entry of their field.
  const int wshift = c.mbaff && c.field_mb ? 1 : 0;
  const int wref[2] = {ref[0] >> wshift, ref[1] >> wshift};
  if (lists != 3) {
    const int l = lists == 1 ? 0 : 1;
    predict_list(c, row, rp[l], parity[l], gx, gy, w, h, m.mv[l][raster], dy, sy, dcb, dcr, sc, false, false);
    if (mode != 1) return;
    // Weights of 2^denom without offset leave the samples as they are.
    const int wl = t.luma_weight[l][wref[l]], ol = t.luma_offset[l][wref[l]];
    if (wl != 1 << t.luma_log2_weight_denom || ol)
      row.weighted[0](dy, sy, t.luma_log2_weight_denom, wl, ol);
    if (!c.monochrome)
      for (int k = 0; k < 2; ++k) {
        const int wc = t.chroma_weight[l][wref[l]][k], oc = t.chroma_offset[l][wref[l]][k];
        if (wc != 1 << t.chroma_log2_weight_denom || oc)
          row.weighted[3](k ? dcr : dcb, sc, t.chroma_log2_weight_denom, wc, oc);
      }
    return;
  }
  // Weights that reduce to the default average (explicit weights of 2^denom each without
  // offsets, implicit weights of 32 each) take the averaging kernels instead: the same samples.
  int w1 = 32;
  bool plain = true, plain_chroma = true;
  if (mode == 1) {
    auto unit = [](int weight, int offset, int denom) { return weight == 1 << denom && offset == 0; };
    plain = unit(t.luma_weight[0][wref[0]], t.luma_offset[0][wref[0]], t.luma_log2_weight_denom) &&
            unit(t.luma_weight[1][wref[1]], t.luma_offset[1][wref[1]], t.luma_log2_weight_denom);
    for (int l = 0; l < 2; ++l)
      for (int k = 0; k < 2; ++k)
        plain_chroma = plain_chroma && unit(t.chroma_weight[l][wref[l]][k], t.chroma_offset[l][wref[l]][k],
                                            t.chroma_log2_weight_denom);
  } else if (mode == 2) {
    w1 = c.implicit_w1[ref[0]][ref[1]];
    plain = plain_chroma = w1 == 32;
  }
  predict_list(c, row, rp[0], parity[0], gx, gy, w, h, m.mv[0][raster], dy, sy, dcb, dcr, sc, false, false);
  alignas(16) uint8_t ty[16 * 16], tcb[8 * 8], tcr[8 * 8];
  uint8_t* y1 = plain ? dy : ty;
  uint8_t* cb1 = plain_chroma ? dcb : tcb;
  uint8_t* cr1 = plain_chroma ? dcr : tcr;
  // The chroma kernels take one stride for both planes: a weighted chroma block goes to the
  // temporaries, an averaged one into the picture.
  predict_list(c, row, rp[1], parity[1], gx, gy, w, h, m.mv[1][raster], y1, plain ? sy : 16, cb1, cr1,
               plain_chroma ? sc : 8, plain, plain_chroma);
  if (mode == 1) {
    if (!plain)
      row.bipred[0](dy, ty, sy, 16, t.luma_log2_weight_denom, t.luma_weight[0][wref[0]], t.luma_weight[1][wref[1]],
                    t.luma_offset[0][wref[0]] + t.luma_offset[1][wref[1]]);
    if (!c.monochrome && !plain_chroma)
      for (int k = 0; k < 2; ++k)
        row.bipred[3](k ? dcr : dcb, k ? tcr : tcb, sc, 8, t.chroma_log2_weight_denom,
                      t.chroma_weight[0][wref[0]][k], t.chroma_weight[1][wref[1]][k],
                      t.chroma_offset[0][wref[0]][k] + t.chroma_offset[1][wref[1]][k]);
    return;
  }
  if (plain) return;
  const int w0 = 64 - w1;
  row.bipred[0](dy, ty, sy, 16, 5, w0, w1, 0);
  if (!c.monochrome) {
    row.bipred[3](dcb, tcb, sc, 8, 5, w0, w1, 0);
    row.bipred[3](dcr, tcr, sc, 8, 5, w0, w1, 0);
  }
}

// The motion of an 8x8 block for equality tests: lists, reference indices and vectors of the
// lists it uses (zero for the others); `uniform` when its four 4x4 blocks share them.
struct block_motion {
  uint32_t refs;
  uint32_t mv[2];
  bool uniform;
  bool operator==(const block_motion& o) const { return refs == o.refs && mv[0] == o.mv[0] && mv[1] == o.mv[1]; }
};

uint32_t mv_bits(const avcdec_mv& v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

block_motion quadrant_motion(const avcdec_mb_info& m, int q, int lists, bool whole) {
  const int r = 8 * (q >> 1) + 2 * (q & 1);
  block_motion b{uint32_t(lists), {0, 0}, true};
  for (int l = 0; l < 2; ++l) {
    if (!((lists >> l) & 1)) continue;
    b.refs |= uint32_t(uint8_t(m.ref[l][q])) << (8 + 8 * l);
    const avcdec_mv* v = m.mv[l];
    b.mv[l] = mv_bits(v[r]);
    if (!whole)
      b.uniform = b.uniform && b.mv[l] == mv_bits(v[r + 1]) && b.mv[l] == mv_bits(v[r + 4]) &&
                  b.mv[l] == mv_bits(v[r + 5]);
  }
  return b;
}

// The whole macroblock carries one motion: the same lists in every 8x8 block and the same
// indices and vectors in both lists (compared whole, the unused list's entries too, so an
// unequal unused entry only sends the macroblock the longer way).
bool one_motion(const avcdec_mb_info& m, const uint8_t* lists) {
  if (lists[1] != lists[0] || lists[2] != lists[0] || lists[3] != lists[0]) return false;
  uint32_t d = 0;
  for (int l = 0; l < 2; ++l) {
    uint32_t r, v[16];
    std::memcpy(&r, m.ref[l], sizeof r);
    std::memcpy(v, m.mv[l], sizeof v);
    d |= r ^ ((r & 0xffu) * 0x01010101u);
    for (int i = 1; i < 16; ++i) d |= v[i] ^ v[0];
  }
  return d == 0;
}

// Every predicted sample depends only on its position, vector, reference and weights (the
// weights follow the indices), so blocks of equal motion are predicted as one larger block:
// fewer kernel calls and set-ups, and the wider kernels.
void reconstruct_inter(avcdec_slice_ctx& c, const avcdec_mb_info& m, const int* sub, uint8_t* y, uint8_t* cb,
                       uint8_t* cr) {
  const uint8_t* pl = c.part_lists;
  switch (m.kind) {
    case kMbP16x16:
    case kMbPSkip:
    case kMbB16x16:
      predict_partition(c, m, 0, 0, 16, 16, 0, 0, pl[0], y, cb, cr);
      break;
    case kMbP16x8:
    case kMbB16x8:
      if (quadrant_motion(m, 0, pl[0], true) == quadrant_motion(m, 2, pl[1], true)) {
        predict_partition(c, m, 0, 0, 16, 16, 0, 0, pl[0], y, cb, cr);
        break;
      }
      predict_partition(c, m, 0, 0, 16, 8, 1, 0, pl[0], y, cb, cr);
      predict_partition(c, m, 0, 8, 16, 8, 1, 2, pl[1], y, cb, cr);
      break;
    case kMbP8x16:
    case kMbB8x16:
      if (quadrant_motion(m, 0, pl[0], true) == quadrant_motion(m, 1, pl[1], true)) {
        predict_partition(c, m, 0, 0, 16, 16, 0, 0, pl[0], y, cb, cr);
        break;
      }
      predict_partition(c, m, 0, 0, 8, 16, 2, 0, pl[0], y, cb, cr);
      predict_partition(c, m, 8, 0, 8, 16, 2, 1, pl[1], y, cb, cr);
      break;
    default: {
      if (one_motion(m, pl)) {
        predict_partition(c, m, 0, 0, 16, 16, 0, 0, pl[0], y, cb, cr);
        break;
      }
      block_motion bm[4];
      for (int q = 0; q < 4; ++q) bm[q] = quadrant_motion(m, q, pl[q], sub[q] == 0);
      const bool u[4] = {bm[0].uniform, bm[1].uniform, bm[2].uniform, bm[3].uniform};
      const bool top = u[0] && u[1] && bm[0] == bm[1], bottom = u[2] && u[3] && bm[2] == bm[3];
      const bool left = u[0] && u[2] && bm[0] == bm[2], right = u[1] && u[3] && bm[1] == bm[3];
      if (top && bottom && bm[0] == bm[2]) {
        predict_partition(c, m, 0, 0, 16, 16, 0, 0, pl[0], y, cb, cr);
        break;
      }
      // Quadrants already predicted as part of a merged half.
      unsigned done = 0;
      if (top || bottom) {
        if (top) predict_partition(c, m, 0, 0, 16, 8, 1, 0, pl[0], y, cb, cr);
        if (bottom) predict_partition(c, m, 0, 8, 16, 8, 1, 2, pl[2], y, cb, cr);
        done = (top ? 3u : 0u) | (bottom ? 12u : 0u);
      } else if (left || right) {
        if (left) predict_partition(c, m, 0, 0, 8, 16, 2, 0, pl[0], y, cb, cr);
        if (right) predict_partition(c, m, 8, 0, 8, 16, 2, 1, pl[1], y, cb, cr);
        done = (left ? 5u : 0u) | (right ? 10u : 0u);
      }
      for (int q = 0; q < 4; ++q) {
        if ((done >> q) & 1) continue;
        const int qx = 8 * (q & 1), qy = 8 * (q >> 1);
        if (u[q]) {
          predict_partition(c, m, qx, qy, 8, 8, 3, q, pl[q], y, cb, cr);
          continue;
        }
        // Direct blocks: 8x8 with inference, else 4x4 (each 4x4 has its own vectors).
        const int st = sub[q] >= 0 ? sub[q] : (c.sps->direct_8x8_inference_flag ? 0 : 3);
        const int w = st == 0 || st == 1 ? 8 : 4, h = st == 0 || st == 2 ? 8 : 4;
        const int shape = st == 0 ? 3 : st == 1 ? 4 : st == 2 ? 5 : 6;
        for (int by = qy; by < qy + 8; by += h)
          for (int bx = qx; bx < qx + 8; bx += w) predict_partition(c, m, bx, by, w, h, shape, q, pl[q], y, cb, cr);
      }
    }
  }
  luma_residual(c, m.transform8x8, c.luma_coded, y);
  if (c.monochrome) return;
  chroma_residual(c, cb, cr);
}

}  // namespace

void avcdec_reconstruct_mb(avcdec_slice_ctx& c) {
  const avcdec_mb_info& m = c.mbs[c.mb_addr];
  uint8_t* y = c.pic.y + int64_t(c.rec_row) * 16 * c.pic.stride_y + c.mb_x * 16;
  uint8_t* cb = c.pic.cb + int64_t(c.rec_row) * 8 * c.pic.stride_c + c.mb_x * 8;
  uint8_t* cr = c.pic.cr + int64_t(c.rec_row) * 8 * c.pic.stride_c + c.mb_x * 8;
  // The picture's lines four macroblocks on are asked for ahead of their first writes (a
  // line holds four macroblocks' luma columns, so each macroblock takes a quarter of the rows,
  // turning with the column): predicting into a line the caches no longer hold waits on memory.
  if (c.mb_x + 4 < c.width_mbs) {
    const int turn = c.mb_x & 3;
    const uint8_t* ly = y + 64 + 4 * turn * c.pic.stride_y;
    for (int j = 0; j < 4; ++j) avcdec_prefetch(ly + j * c.pic.stride_y);
    const int32_t lc = 32 + 2 * turn * c.pic.stride_c;
    for (int j = 0; j < 2; ++j) {
      avcdec_prefetch(cb + lc + j * c.pic.stride_c);
      avcdec_prefetch(cr + lc + j * c.pic.stride_c);
    }
  }
  if (m.kind == kMbIPcm) {
    for (int j = 0; j < 16; ++j) std::memcpy(y + j * c.pic.stride_y, c.pcm + 16 * j, 16);
    if (!c.monochrome)
      for (int j = 0; j < 8; ++j) {
        std::memcpy(cb + j * c.pic.stride_c, c.pcm + 256 + 8 * j, 8);
        std::memcpy(cr + j * c.pic.stride_c, c.pcm + 320 + 8 * j, 8);
      }
    return;
  }
  if (m.intra) {
    reconstruct_intra(c, m, y, cb, cr);
    return;
  }
  reconstruct_inter(c, m, c.sub_types, y, cb, cr);
}

}  // namespace zandu::avcdec
