// The CAVLC macroblock layer of I and P slices (frames).
#include "cavlc_mb.h"

#include <cstring>

#include "cavlc_tables.h"
#include "mvpred.h"
#include "neighbours.h"

namespace zandu::avcdec {

namespace {

// Field pictures read their coefficients in field scan order, frames in zig-zag order.
const uint8_t* scan4(const avcdec_slice_ctx& c) { return c.structure ? avcdec_field4x4_t() : avcdec_zigzag4x4_t(); }
const uint8_t* scan8(const avcdec_slice_ctx& c) { return c.structure ? avcdec_field8x8_t() : avcdec_zigzag8x8_t(); }

// nC of luma block at raster (col, row) or of chroma block (col, row) of component comp.
int luma_nc(const avcdec_slice_ctx& c, int col, int row) {
  int ia = 0, ib = 0;
  const avcdec_mb_info* a = avcdec_neighbour_blk(c, col - 1, row, &ia);
  const avcdec_mb_info* b = avcdec_neighbour_blk(c, col, row - 1, &ib);
  if (a && b) return (a->nz[ia] + b->nz[ib] + 1) >> 1;
  if (a) return a->nz[ia];
  if (b) return b->nz[ib];
  return 0;
}

int chroma_nc(const avcdec_slice_ctx& c, int comp, int col, int row) {
  const avcdec_mb_info* cur = c.mbs + c.mb_addr;
  const avcdec_mb_info* a = col > 0 ? cur : avcdec_neighbour_mb(c, -1, 0);
  const avcdec_mb_info* b = row > 0 ? cur : avcdec_neighbour_mb(c, 0, -1);
  const int na = a ? a->nz_c[comp][2 * row + ((col + 1) & 1)] : 0;
  const int nb = b ? b->nz_c[comp][2 * ((row + 1) & 1) + col] : 0;
  if (a && b) return (na + nb + 1) >> 1;
  return a ? na : b ? nb : 0;
}

// Scales a 4x4 block's levels (scan order, index `from` on) into its slot; returns whether
// any coefficient other than the DC is set.
void scale4x4(int16_t* slot, const int16_t* levels, int from, const int32_t* ls, int qp, const uint8_t* zz) {
  const int q = qp / 6;
  for (int i = from; i < 16; ++i) {
    if (!levels[i]) continue;
    const int64_t v = int64_t(levels[i]) * ls[zz[i]];
    slot[zz[i]] = int16_t(q >= 4 ? v << (q - 4) : (v + (int64_t{1} << (3 - q))) >> (4 - q));
  }
}

void scale8x8(int16_t* slot, const int16_t* levels, const int32_t* ls, int qp, const uint8_t* zz) {
  const int q = qp / 6;
  for (int i = 0; i < 64; ++i) {
    if (!levels[i]) continue;
    const int64_t v = int64_t(levels[i]) * ls[zz[i]];
    slot[zz[i]] = int16_t(q >= 6 ? v << (q - 6) : (v + (int64_t{1} << (5 - q))) >> (6 - q));
  }
}

bool read_intra_modes(avcdec_slice_ctx& c, avcdec_mb_info& m, bool t8) {
  const bool constrained = c.pps->constrained_intra_pred_flag != 0;
  auto mode_of = [&](int bx, int by, bool* dc_pred) -> int {
    int idx = 0;
    const avcdec_mb_info* n = avcdec_neighbour_blk(c, bx, by, &idx);
    if (!n || (!n->intra && constrained)) {
      *dc_pred = true;
      return 2;
    }
    if (n->kind != kMbI4x4 && n->kind != kMbI8x8) return 2;
    return n->ipred[idx];
  };
  const int count = t8 ? 4 : 16;
  for (int i = 0; i < count; ++i) {
    const int col = t8 ? 2 * (i & 1) : blk_col(i), row = t8 ? 2 * (i >> 1) : blk_row(i);
    bool dc_pred = false;
    const int a = mode_of(col - 1, row, &dc_pred), b = mode_of(col, row - 1, &dc_pred);
    int pred = dc_pred ? 2 : (a < b ? a : b);
    if (!c.br.bit()) {
      const int rem = int(c.br.bits(3));
      pred = rem < pred ? rem : rem + 1;
    }
    if (t8) {
      for (int k = 0; k < 4; ++k) m.ipred[4 * (row + (k >> 1)) + col + (k & 1)] = int8_t(pred);
    } else {
      m.ipred[4 * row + col] = int8_t(pred);
    }
  }
  return true;
}

bool read_qp_delta(avcdec_slice_ctx& c) {
  int32_t d = 0;
  if (!se_range(c.br, -26, 25, &d)) return false;
  c.qp = (c.qp + d + 52) % 52;
  return true;
}

// Reads the residual of the macroblock into the slots (scaled).
bool read_residual(avcdec_slice_ctx& c, avcdec_mb_info& m) {
  const int cbp_luma = m.cbp & 15, cbp_chroma = m.cbp >> 4;
  const int list_base = m.intra ? 0 : 3;
  const int qp = c.qp, qm = qp % 6;
  int16_t levels[64];
  if (m.kind == kMbI16x16) {
    std::memset(levels, 0, 16 * sizeof(int16_t));
    const int n = avcdec_cavlc_residual_block(c.br, luma_nc(c, 0, 0), 0, 16, levels);
    if (n < 0) return false;
    if (n > 0) {
      // The DC levels c[i][j] (row i, column j) go to the slot of the block at column i, row j.
      const uint8_t* zz = scan4(c);
      for (int i = 0; i < 16; ++i) {
        if (!levels[i]) continue;
        const int x = zz[i] >> 2, y = zz[i] & 3;  // scan position: column x, row y
        const int col = y, row = x;
        const int slot = ((row >> 1) << 3) | ((col >> 1) << 2) | ((row & 1) << 1) | (col & 1);
        c.coef[16 * slot] = levels[i];
      }
      avcdec_luma_dc_transform(c.coef, qp / 6, c.dequant->scale4[0][qm][0]);
      c.luma_dc_coded = true;
    }
  }
  for (int q = 0; q < 4; ++q) {
    if (!((cbp_luma >> q) & 1)) {
      for (int k = 0; k < 4; ++k) m.nz[blk_raster(4 * q + k)] = 0;
      continue;
    }
    if (m.transform8x8) {
      std::memset(levels, 0, sizeof(levels));
      int16_t sub[16];
      for (int k = 0; k < 4; ++k) {
        std::memset(sub, 0, sizeof(sub));
        const int r = blk_raster(4 * q + k);
        const int n = avcdec_cavlc_residual_block(c.br, luma_nc(c, r & 3, r >> 2), 0, 16, sub);
        if (n < 0) return false;
        m.nz[r] = uint8_t(n);
        for (int i = 0; i < 16; ++i) levels[4 * i + k] = sub[i];
        if (n) c.luma_coded |= 1u << q;
      }
      if ((c.luma_coded >> q) & 1)
        scale8x8(c.coef + 64 * q, levels, c.dequant->scale8[m.intra ? 0 : 1][qm], qp, scan8(c));
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int blk = 4 * q + k, r = blk_raster(blk);
      std::memset(levels, 0, 16 * sizeof(int16_t));
      const bool ac = m.kind == kMbI16x16;
      const int n = avcdec_cavlc_residual_block(c.br, luma_nc(c, r & 3, r >> 2), ac ? 1 : 0, ac ? 15 : 16, levels);
      if (n < 0) return false;
      m.nz[r] = uint8_t(n);
      if (n) {
        scale4x4(c.coef + 16 * blk, levels, ac ? 1 : 0, c.dequant->scale4[list_base][qm], qp, scan4(c));
        c.luma_coded |= 1u << blk;
        if (ac) c.luma_ac_only |= 1u << blk;
      }
    }
  }
  if (c.monochrome) return true;
  std::memset(m.nz_c, 0, sizeof(m.nz_c));
  if (cbp_chroma == 0) return true;
  for (int comp = 0; comp < 2; ++comp) {
    int16_t dc[4] = {0, 0, 0, 0};
    const int n = avcdec_cavlc_residual_block(c.br, -1, 0, 4, dc);
    if (n < 0) return false;
    if (n > 0) {
      int16_t* base = c.coef + 256 + 64 * comp;
      for (int k = 0; k < 4; ++k) base[16 * k] = dc[k];
      const int qpc = m.qpc[comp];
      avcdec_chroma_dc_transform(base, qpc / 6, c.dequant->scale4[list_base + 1 + comp][qpc % 6][0]);
      c.chroma_coded |= 1u << (8 + comp);
    }
  }
  if (cbp_chroma < 2) return true;
  for (int comp = 0; comp < 2; ++comp) {
    const int qpc = m.qpc[comp];
    for (int k = 0; k < 4; ++k) {
      std::memset(levels, 0, 16 * sizeof(int16_t));
      const int n = avcdec_cavlc_residual_block(c.br, chroma_nc(c, comp, k & 1, k >> 1), 1, 15, levels);
      if (n < 0) return false;
      m.nz_c[comp][k] = uint8_t(n);
      if (n) {
        scale4x4(c.coef + 256 + 64 * comp + 16 * k, levels, 1, c.dequant->scale4[list_base + 1 + comp][qpc % 6], qpc,
                 scan4(c));
        c.chroma_coded |= 1u << (4 * comp + k);
      }
    }
  }
  return true;
}

void set_chroma_qp(const avcdec_slice_ctx& c, avcdec_mb_info& m, int qp) {
  m.qpc[0] = int8_t(avcdec_chroma_qp(qp + c.pps->chroma_qp_index_offset));
  m.qpc[1] = int8_t(avcdec_chroma_qp(qp + c.pps->second_chroma_qp_index_offset));
}

void clear_motion(avcdec_mb_info& m) {
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < 4; ++i) {
      m.ref[l][i] = -1;
      m.ref_pic[l][i] = -1;
    }
  std::memset(m.mv, 0, sizeof(m.mv));
}

void set_motion(avcdec_mb_info& m, int list, int bx, int by, int w, int h, avcdec_mv mv) {
  for (int y = by; y < by + h; ++y)
    for (int x = bx; x < bx + w; ++x) m.mv[list][4 * y + x] = mv;
}

bool read_ref(avcdec_slice_ctx& c, int list, int* ref) {
  const int n = c.num_ref[list];
  if (n <= 1) {
    *ref = 0;
    return true;
  }
  if (n == 2) {
    *ref = c.br.bit() ? 0 : 1;
    return true;
  }
  int32_t v = 0;
  if (!ue_max(c.br, uint32_t(n - 1), &v)) return false;
  *ref = v;
  return true;
}

bool read_mvd(avcdec_slice_ctx& c, avcdec_mv pred, avcdec_mv* out) {
  int32_t dx = 0, dy = 0;
  if (!se_range(c.br, -32768, 32767, &dx) || !se_range(c.br, -32768, 32767, &dy)) return false;
  const int32_t x = pred.x + dx, y = pred.y + dy;
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return false;
  *out = {int16_t(x), int16_t(y)};
  return true;
}

void assign_ref(avcdec_slice_ctx& c, avcdec_mb_info& m, int list, int q, int ref) {
  m.ref[list][q] = int8_t(ref);
  m.ref_pic[list][q] = c.ref_id[list][ref];
}

// Lists used by the partitions of B macroblock types 1..21 (bit 0 L0, bit 1 L1).
constexpr uint8_t kBParts[22][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2},
                                    {1, 2}, {1, 2}, {2, 1}, {2, 1}, {1, 3}, {1, 3}, {2, 3}, {2, 3},
                                    {3, 1}, {3, 1}, {3, 2}, {3, 2}, {3, 3}, {3, 3}};
// B sub-macroblock types 0..12: lists used, and the partition shape (0 8x8, 1 8x4, 2 4x8, 3 4x4).
constexpr uint8_t kBSubLists[13] = {0, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};
constexpr uint8_t kBSubShape[13] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 3, 3, 3};

// Macroblock partitions of 16x16 (shape 0), 16x8 (shape 1) or 8x16 (shape 2).
bool read_partitions(avcdec_slice_ctx& c, avcdec_mb_info& m, int shape, const uint8_t* lists) {
  const int parts = shape == 0 ? 1 : 2;
  int refs[2][2] = {{0, 0}, {0, 0}};
  for (int l = 0; l < 2; ++l)
    for (int p = 0; p < parts; ++p)
      if (((lists[p] >> l) & 1) && !read_ref(c, l, &refs[l][p])) return false;
  for (int p = 0; p < parts; ++p) {
    c.part_lists[p] = lists[p];
    for (int q = 0; q < 4; ++q) {
      const bool in = shape == 0 || (shape == 1 ? (q >> 1) == p : (q & 1) == p);
      if (!in) continue;
      for (int l = 0; l < 2; ++l)
        if ((lists[p] >> l) & 1) assign_ref(c, m, l, q, refs[l][p]);
    }
  }
  for (int l = 0; l < 2; ++l)
    for (int p = 0; p < parts; ++p) {
      if (!((lists[p] >> l) & 1)) continue;
      int bx = 0, by = 0, w = 4, h = 4;
      if (shape == 1) { by = 2 * p; h = 2; }
      if (shape == 2) { bx = 2 * p; w = 2; }
      const avcdec_mv pred = avcdec_predict_mv(c, l, bx, by, w, refs[l][p], shape, p);
      avcdec_mv mv;
      if (!read_mvd(c, pred, &mv)) return false;
      set_motion(m, l, bx, by, w, h, mv);
    }
  return true;
}

// Sub-macroblock partitions; sub[q] holds the shape, lists[q] the lists (0: direct).
bool read_sub_partitions(avcdec_slice_ctx& c, avcdec_mb_info& m, const int* shape, const uint8_t* lists,
                         bool refs_sent) {
  int refs[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  for (int l = 0; l < 2; ++l)
    for (int q = 0; q < 4; ++q)
      if (((lists[q] >> l) & 1) && refs_sent && !read_ref(c, l, &refs[l][q])) return false;
  for (int l = 0; l < 2; ++l)
    for (int q = 0; q < 4; ++q)
      if ((lists[q] >> l) & 1) assign_ref(c, m, l, q, refs[l][q]);
  for (int l = 0; l < 2; ++l)
    for (int q = 0; q < 4; ++q) {
      if (!((lists[q] >> l) & 1)) continue;
      const int qx = 2 * (q & 1), qy = 2 * (q >> 1);
      const int st = shape[q];
      const int n = st == 0 ? 1 : st == 3 ? 4 : 2;
      const int w = st == 0 || st == 1 ? 2 : 1, h = st == 0 || st == 2 ? 2 : 1;
      for (int s = 0; s < n; ++s) {
        const int bx = qx + (w == 1 ? (s & 1) : 0), by = qy + (h == 1 ? (st == 3 ? s >> 1 : s) : 0);
        const avcdec_mv pred = avcdec_predict_mv(c, l, bx, by, w, refs[l][q], 0, 0);
        avcdec_mv mv;
        if (!read_mvd(c, pred, &mv)) return false;
        set_motion(m, l, bx, by, w, h, mv);
      }
    }
  return true;
}

// P types 0..4 and B types 0..22 (B_Direct_16x16 included). sub[] receives the shapes of
// 8x8 blocks; false on damage.
bool read_inter(avcdec_slice_ctx& c, avcdec_mb_info& m, bool b_slice, int type, int sub[4], bool* direct_8x8) {
  m.intra = 0;
  clear_motion(m);
  *direct_8x8 = false;
  for (int q = 0; q < 4; ++q) c.part_lists[q] = 0;
  if (!b_slice) {
    static constexpr uint8_t kKinds[5] = {kMbP16x16, kMbP16x8, kMbP8x16, kMbP8x8, kMbP8x8};
    static constexpr uint8_t kL0[2] = {1, 1};
    m.kind = kKinds[type];
    if (type < 3) return read_partitions(c, m, type, kL0);
    uint8_t lists[4] = {1, 1, 1, 1};
    for (int q = 0; q < 4; ++q) {
      int32_t s = 0;
      if (!ue_max(c.br, 3, &s)) return false;
      sub[q] = s;
      c.part_lists[q] = 1;
    }
    return read_sub_partitions(c, m, sub, lists, type == 3);
  }
  if (type == 0) {
    m.kind = kMbBDirect;
    *direct_8x8 = true;
    if (!avcdec_predict_direct(c, 15)) c.damaged = true;
    for (int q = 0; q < 4; ++q) sub[q] = -1;
    return true;
  }
  if (type < 22) {
    const int s = type < 4 ? 0 : ((type - 4) & 1) ? 2 : 1;  // from type 4 on: even 16x8, odd 8x16
    m.kind = s == 0 ? kMbB16x16 : s == 1 ? kMbB16x8 : kMbB8x16;
    return read_partitions(c, m, s, kBParts[type]);
  }
  m.kind = kMbB8x8;
  uint8_t lists[4];
  int shapes[4];
  unsigned direct = 0;
  for (int q = 0; q < 4; ++q) {
    int32_t t = 0;
    if (!ue_max(c.br, 12, &t)) return false;
    lists[q] = kBSubLists[t];
    shapes[q] = kBSubShape[t];
    if (t == 0) direct |= 1u << q;
    sub[q] = t == 0 ? -1 : shapes[q];
  }
  if (direct) {
    if (!avcdec_predict_direct(c, direct)) c.damaged = true;
    *direct_8x8 = true;
  }
  for (int q = 0; q < 4; ++q)
    if (lists[q]) c.part_lists[q] = lists[q];
  return read_sub_partitions(c, m, shapes, lists, true);
}

}  // namespace

void avcdec_skip_macroblock(avcdec_slice_ctx& c) {
  avcdec_mb_info& m = c.mbs[c.mb_addr];
  const bool b = c.sh->slice_type == kSliceB;
  m.kind = b ? kMbBDirect : kMbPSkip;
  m.intra = 0;
  m.transform8x8 = 0;
  m.cbp = 0;
  m.qp = int8_t(c.qp);
  set_chroma_qp(c, m, c.qp);
  std::memset(m.nz, 0, sizeof(m.nz));
  std::memset(m.nz_c, 0, sizeof(m.nz_c));
  clear_motion(m);
  c.luma_coded = c.luma_ac_only = c.chroma_coded = 0;
  c.luma_dc_coded = false;
  if (b) {
    for (int q = 0; q < 4; ++q) c.sub_types[q] = -1;
    if (!avcdec_predict_direct(c, 15)) c.damaged = true;
    return;
  }
  for (int q = 0; q < 4; ++q) {
    assign_ref(c, m, 0, q, 0);
    c.part_lists[q] = 1;
  }
  set_motion(m, 0, 0, 0, 4, 4, avcdec_predict_p_skip(c));
}

int avcdec_cavlc_macroblock(avcdec_slice_ctx& c) {
  avcdec_mb_info& m = c.mbs[c.mb_addr];
  c.luma_coded = c.luma_ac_only = c.chroma_coded = 0;
  c.luma_dc_coded = false;
  m.transform8x8 = 0;
  std::memset(m.nz, 0, sizeof(m.nz));
  std::memset(m.nz_c, 0, sizeof(m.nz_c));
  int32_t type = 0;
  const bool p_slice = c.sh->slice_type == kSliceP, b_slice = c.sh->slice_type == kSliceB;
  if (!ue_max(c.br, p_slice ? 30 : b_slice ? 48 : 25, &type)) return 0;
  int sub[4] = {0, 0, 0, 0};
  bool inter = false, direct_8x8 = false;
  const int intra_base = p_slice ? 5 : b_slice ? 23 : 0;
  if (type < intra_base) {
    if (!read_inter(c, m, b_slice, type, sub, &direct_8x8)) return 0;
    inter = true;
  } else {
    type -= intra_base;
  }
  if (!inter) {
    clear_motion(m);
    m.intra = 1;
    if (type == 25) {  // I_PCM
      m.kind = kMbIPcm;
      c.br.byte_align();
      const int n = c.monochrome ? 256 : 384;
      if (c.br.bits_left() < int64_t(n) * 8) return 0;
      for (int i = 0; i < n; ++i) c.pcm[i] = uint8_t(c.br.bits(8));
      std::memset(m.nz, 16, sizeof(m.nz));
      std::memset(m.nz_c, 16, sizeof(m.nz_c));
      m.cbp = 0x2f;
      m.qp = 0;
      set_chroma_qp(c, m, 0);
      return 1;
    }
    if (type == 0) {
      m.kind = kMbI4x4;
      if (c.pps->transform_8x8_mode_flag && c.br.bit()) {
        m.kind = kMbI8x8;
        m.transform8x8 = 1;
      }
      read_intra_modes(c, m, m.transform8x8);
    } else {
      m.kind = kMbI16x16;
      // The prediction kernels number the modes 0 DC, 1 horizontal, 2 vertical, 3 plane.
      static constexpr uint8_t kKernelMode[4] = {2, 1, 0, 3};
      c.i16_mode = kKernelMode[(type - 1) % 4];
      m.cbp = uint16_t((((type - 1) / 4) % 3) << 4 | (type >= 13 ? 15 : 0));
      std::memset(m.ipred, 2, sizeof(m.ipred));
    }
    if (!c.monochrome) {
      int32_t mode = 0;
      if (!ue_max(c.br, 3, &mode)) return 0;
      m.chroma_pred = uint8_t(mode);
    }
  }
  if (m.kind != kMbI16x16) {
    const int code = int(c.br.ue());
    const int cbp = avcdec_cbp_from_code(uint32_t(code), !inter, c.monochrome);
    if (code < 0 || cbp < 0) return 0;
    m.cbp = uint16_t(cbp);
    if (inter && (cbp & 15) && c.pps->transform_8x8_mode_flag) {
      // Every partition 8x8 or larger; direct blocks count so only with 8x8 inference.
      bool all8x8 = true;
      if (m.kind == kMbP8x8 || m.kind == kMbB8x8 || m.kind == kMbBDirect)
        for (int q = 0; q < 4; ++q)
          if (sub[q] > 0 || (sub[q] < 0 && !c.sps->direct_8x8_inference_flag)) all8x8 = false;
      if (all8x8) m.transform8x8 = uint8_t(c.br.bit());
    }
  }
  for (int q = 0; q < 4; ++q) c.sub_types[q] = sub[q];
  if (m.cbp != 0 || m.kind == kMbI16x16) {
    if (!read_qp_delta(c)) return 0;
  }
  m.qp = int8_t(c.qp);
  set_chroma_qp(c, m, c.qp);
  if (!read_residual(c, m)) return 0;
  return c.br.bits_left() >= 0 ? 1 : 0;
}

}  // namespace zandu::avcdec
