// The macroblock layer shared by both entropy coders: the syntax order of mb_type, intra
// modes, sub-macroblock types, references, vector differences, coded_block_pattern, QP
// delta and residual, with everything derived from them (kinds, vectors, scaled
// coefficients). The coder supplies the elements through a reader R:
//
//   bool mb_type(int* v)           I 0..25; P 0..4, 5 + intra; B 0..22, 23 + intra
//   int  transform8x8()            transform_size_8x8_flag
//   int  prev_intra_flag(), rem_intra_mode()
//   bool chroma_pred(int* v)
//   bool sub_type(bool b_slice, int quadrant, int* v)
//   bool ref_idx(int list, int bx, int by, int* v)   partition's top-left 4x4 block; v < num_ref
//   bool mvd(int list, int bx, int by, int w, int h, int32_t* dx, int32_t* dy)
//   bool cbp(bool intra, int* v)
//   bool qp_delta(int32_t* v)      -26..25
//   bool pcm(uint8_t* samples, int n)
//   int  block(int cat, int comp, int idx, int16_t* levels)   cat as avc::cabac_block_cat but
//        the 8x8; idx the raster 4x4 block (luma) or chroma block; levels in scan order;
//        the count of coefficients, -1 when damaged
//   int  block_scaled(int cat, int comp, int idx, const avcdec_coef_target& t)   the same for
//        the AC and 4x4 categories, each level scaled into its slot as it is placed
//   int  block8x8(int q, const avcdec_coef_target& t, uint8_t nz[4])    scaled like
//        block_scaled (t.map by the 8x8 scan); nz of the four 4x4 blocks (raster)
//   bool done()                    false when the macroblock ran past its data
//
// A reader may instead take all luma blocks, and all chroma AC blocks, in one call each:
//   int  luma_blocks(unsigned cbp_luma, bool t8, bool ac, const avcdec_coef_target& t, uint8_t nz[16])
//        t for the first block (4x4: slots 16 apart; t8: slots 64 apart, t.map the four
//        interleaved parts' maps 16 apart); the coded blocks (bit 4 x quadrant + block), -1
//        when damaged
//   int  chroma_ac_blocks(const avcdec_coef_target t[2], uint8_t nz[2][4])
//        the coded blocks (bit 4 x component + block), -1 when damaged
#pragma once

#include <algorithm>
#include <cstring>

#include "avc_cabac_tables.h"
#include "avcdec_prefetch.h"
#include "mb_info.h"
#include "mvpred.h"
#include "neighbours.h"

namespace zandu::avcdec {

// Field pictures read their coefficients in field scan order, frames in zig-zag order.
inline const uint8_t* mb_scan4(const avcdec_slice_ctx& c) { return mb_is_field(c) ? avcdec_field4x4_t() : avcdec_zigzag4x4_t(); }
inline const uint8_t* mb_scan8(const avcdec_slice_ctx& c) { return mb_is_field(c) ? avcdec_field8x8_t() : avcdec_zigzag8x8_t(); }

// The slot, scales and shifts of a 4x4 block (qp / 6 against 4) or an 8x8 block (against 6):
// left shifts from qp / 6 up, rounded right shifts below it.
inline avcdec_coef_target mb_target(int16_t* slot, const uint8_t* map, const int32_t* ls, int qp, int base) {
  const int q = qp / 6;
  if (q >= base) return {slot, map, ls, 0, 0, q - base};
  return {slot, map, ls, int32_t(1) << (base - 1 - q), base - q, 0};
}

// Scan position i of the k-th of the four interleaved 4x4 blocks that CAVLC codes an 8x8
// block in, as an index of the 8x8 block's slot (frame or field scan).
inline const uint8_t* mb_scan8_part(const avcdec_slice_ctx& c, int k) {
  struct maps {
    uint8_t m[2][4][16];
  };
  static const maps all = [] {
    maps x{};
    for (int f = 0; f < 2; ++f) {
      const uint8_t* zz = f ? avcdec_field8x8_t() : avcdec_zigzag8x8_t();
      for (int part = 0; part < 4; ++part)
        for (int i = 0; i < 16; ++i) x.m[f][part][i] = zz[4 * i + part];
    }
    return x;
  }();
  return all.m[mb_is_field(c) ? 1 : 0][k];
}

inline void mb_set_chroma_qp(const avcdec_slice_ctx& c, avcdec_mb_info& m, int qp) {
  m.qpc[0] = int8_t(avcdec_chroma_qp(qp + c.pps->chroma_qp_index_offset));
  m.qpc[1] = int8_t(avcdec_chroma_qp(qp + c.pps->second_chroma_qp_index_offset));
}

inline void mb_clear_motion(avcdec_mb_info& m) {
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < 4; ++i) {
      m.ref[l][i] = -1;
      m.ref_pic[l][i] = -1;
    }
  avcdec_zero<sizeof(m.mv)>(m.mv);
}

inline void mb_set_motion(avcdec_mb_info& m, int list, int bx, int by, int w, int h, avcdec_mv mv) {
  for (int y = by; y < by + h; ++y)
    for (int x = bx; x < bx + w; ++x) m.mv[list][4 * y + x] = mv;
}

inline void mb_assign_ref(const avcdec_slice_ctx& c, avcdec_mb_info& m, int list, int q, int ref) {
  m.ref[list][q] = int8_t(ref);
  m.ref_pic[list][q] = c.ref_id[list][ref];
}

// Predicted vector plus difference, kept in 16 bits.
inline bool mb_add_mvd(avcdec_mv pred, int32_t dx, int32_t dy, avcdec_mv* out) {
  const int32_t x = pred.x + dx, y = pred.y + dy;
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return false;
  *out = {int16_t(x), int16_t(y)};
  return true;
}

// Asks for the reference samples each list of a macroblock just given its motion will read, in
// the reference of the first partition that uses the list: the rows of the window the list's
// vectors span (the 6-tap reach included, at most 48 rows), the window's first and last cache
// line of each row, luma and both chroma planes. Its prediction comes after its residual is
// read, which gives the memory the time. Not in MBAFF frames, whose field macroblocks name
// fields of the frame references.
inline void mb_prefetch_motion(const avcdec_slice_ctx& c, const avcdec_mb_info& m) {
  if (c.mbaff) return;
  for (int l = 0; l < 2; ++l) {
    int r = -1;
    for (int q = 0; q < 4 && r < 0; ++q) r = m.ref[l][q];
    if (r < 0 || r >= c.num_ref[l] || r >= 32 || !c.ref_planes[l][r]) continue;
    const avcdec_planes& p = *c.ref_planes[l][r];
    if (!p.y || p.width <= 0 || p.height <= 0) continue;
    int min_x = 1 << 16, max_x = -(1 << 16), min_y = 1 << 16, max_y = -(1 << 16);
    for (int b = 0; b < 16; ++b) {
      if (m.ref[l][2 * (b >> 3) + ((b >> 1) & 1)] < 0) continue;
      min_x = std::min<int>(min_x, m.mv[l][b].x), max_x = std::max<int>(max_x, m.mv[l][b].x);
      min_y = std::min<int>(min_y, m.mv[l][b].y), max_y = std::max<int>(max_y, m.mv[l][b].y);
    }
    const int x0 = std::clamp(16 * c.mb_x + (min_x >> 2) - 2, 0, p.width - 1);
    const int x1 = std::clamp(16 * c.mb_x + 18 + (max_x >> 2), 0, p.width - 1);
    const int y0 = std::clamp(16 * c.mb_y + (min_y >> 2) - 2, 0, p.height - 1);
    const int y1 = std::min(std::clamp(16 * c.mb_y + 18 + (max_y >> 2), 0, p.height - 1), y0 + 47);
    const uint8_t* row = p.y + int64_t(y0) * p.stride_y;
    for (int y = y0; y <= y1; ++y, row += p.stride_y) {
      avcdec_prefetch(row + x0);
      avcdec_prefetch(row + x1);
    }
    if (c.monochrome) continue;
    const int last = std::min((y1 + 1) >> 1, p.height / 2 - 1);
    for (int y = y0 >> 1; y <= last; ++y) {
      const int64_t o = int64_t(y) * p.stride_c;
      avcdec_prefetch(p.cb + o + (x0 >> 1));
      avcdec_prefetch(p.cb + o + (x1 >> 1));
      avcdec_prefetch(p.cr + o + (x0 >> 1));
      avcdec_prefetch(p.cr + o + (x1 >> 1));
    }
  }
}

template <class R>
class avcdec_mb_parser {
 public:
  avcdec_mb_parser(avcdec_slice_ctx& c, R& r) : c_(c), r_(r) {}

  // Parses the macroblock at ctx.mb_addr (mb_type first). 1 on success, 0 when damaged.
  int macroblock() {
    avcdec_slice_ctx& c = c_;
    avcdec_mb_info& m = c.mbs[c.mb_addr];
    c.luma_coded = c.luma_ac_only = c.chroma_coded = 0;
    c.luma_dc_coded = false;
    m.transform8x8 = 0;
    m.chroma_pred = 0;
    std::memset(m.nz, 0, sizeof(m.nz));
    std::memset(m.nz_c, 0, sizeof(m.nz_c));
    int type = 0;
    const bool p_slice = c.sh->slice_type == kSliceP, b_slice = c.sh->slice_type == kSliceB;
    if (!r_.mb_type(&type)) return 0;
    int sub[4] = {0, 0, 0, 0};
    bool inter = false;
    const int intra_base = p_slice ? 5 : b_slice ? 23 : 0;
    if (type < intra_base) {
      if (!read_inter(m, b_slice, type, sub)) return 0;
      inter = true;
      if (c.motion_prefetch) mb_prefetch_motion(c, m);
    } else {
      type -= intra_base;
      if (type > 25) return 0;
    }
    if (!inter) {
      mb_clear_motion(m);
      m.intra = 1;
      if (type == 25) {  // I_PCM
        m.kind = kMbIPcm;
        if (!r_.pcm(c.pcm, c.monochrome ? 256 : 384)) return 0;
        std::memset(m.nz, 16, sizeof(m.nz));
        std::memset(m.nz_c, 16, sizeof(m.nz_c));
        m.cbp = 0x2f;
        m.qp = 0;
        mb_set_chroma_qp(c, m, 0);
        return 1;
      }
      if (type == 0) {
        m.kind = kMbI4x4;
        if (c.pps->transform_8x8_mode_flag && r_.transform8x8()) {
          m.kind = kMbI8x8;
          m.transform8x8 = 1;
        }
        read_intra_modes(m, m.transform8x8);
      } else {
        m.kind = kMbI16x16;
        // The prediction kernels number the modes 0 DC, 1 horizontal, 2 vertical, 3 plane.
        static constexpr uint8_t kKernelMode[4] = {2, 1, 0, 3};
        c.i16_mode = kKernelMode[(type - 1) % 4];
        m.cbp = uint16_t((((type - 1) / 4) % 3) << 4 | (type >= 13 ? 15 : 0));
        std::memset(m.ipred, 2, sizeof(m.ipred));
      }
      if (!c.monochrome) {
        int mode = 0;
        if (!r_.chroma_pred(&mode)) return 0;
        m.chroma_pred = uint8_t(mode);
      }
    }
    if (m.kind != kMbI16x16) {
      int cbp = 0;
      if (!r_.cbp(!inter, &cbp)) return 0;
      m.cbp = uint16_t(cbp);
      if (inter && (cbp & 15) && c.pps->transform_8x8_mode_flag) {
        // Every partition 8x8 or larger; direct blocks count so only with 8x8 inference.
        bool all8x8 = true;
        if (m.kind == kMbP8x8 || m.kind == kMbB8x8 || m.kind == kMbBDirect)
          for (int q = 0; q < 4; ++q)
            if (sub[q] > 0 || (sub[q] < 0 && !c.sps->direct_8x8_inference_flag)) all8x8 = false;
        if (all8x8) m.transform8x8 = uint8_t(r_.transform8x8());
      }
    }
    for (int q = 0; q < 4; ++q) c.sub_types[q] = sub[q];
    if (m.cbp != 0 || m.kind == kMbI16x16) {
      int32_t d = 0;
      if (!r_.qp_delta(&d)) return 0;
      c.qp = (c.qp + d + 52) % 52;
    }
    m.qp = int8_t(c.qp);
    mb_set_chroma_qp(c, m, c.qp);
    if (!read_residual(m)) return 0;
    return r_.done() ? 1 : 0;
  }

 private:
  void read_intra_modes(avcdec_mb_info& m, bool t8) {
    avcdec_slice_ctx& c = c_;
    const bool constrained = c.pps->constrained_intra_pred_flag != 0;
    // The mode a neighbouring block predicts with: -1 when not available (DC prediction).
    auto mode_at = [&](const avcdec_mb_info* n, int idx) -> int {
      if (!n || (!n->intra && constrained)) return -1;
      if (n->kind != kMbI4x4 && n->kind != kMbI8x8) return 2;
      return n->ipred[idx];
    };
    // The modes beside the macroblock: left column (rows 0..3) and upper row (columns 0..3),
    // each found once; outside MBAFF frames from the left and upper macroblocks, in MBAFF
    // frames by the neighbour search per location.
    int left[4], up[4];
    if (!c.mbaff) {
      const avcdec_mb_info* a = avcdec_neighbour_mb(c, -1, 0);
      const avcdec_mb_info* b = avcdec_neighbour_mb(c, 0, -1);
      for (int k = 0; k < 4; ++k) {
        left[k] = mode_at(a, 4 * k + 3);
        up[k] = mode_at(b, 12 + k);
      }
    } else {
      for (int k = 0; k < 4; ++k) {
        int idx = 0;
        const avcdec_mb_info* a = avcdec_neighbour_blk(c, -1, k, &idx);
        left[k] = mode_at(a, idx);
        const avcdec_mb_info* b = avcdec_neighbour_blk(c, k, -1, &idx);
        up[k] = mode_at(b, idx);
      }
    }
    const int count = t8 ? 4 : 16;
    for (int i = 0; i < count; ++i) {
      const int col = t8 ? 2 * (i & 1) : blk_col(i), row = t8 ? 2 * (i >> 1) : blk_row(i);
      // Blocks inside the macroblock read the modes just set.
      const int a = col ? m.ipred[4 * row + col - 1] : left[row];
      const int b = row ? m.ipred[4 * (row - 1) + col] : up[col];
      int pred = (a | b) < 0 ? 2 : (a < b ? a : b);
      if (!r_.prev_intra_flag()) {
        const int rem = r_.rem_intra_mode();
        pred = rem < pred ? rem : rem + 1;
      }
      if (t8) {
        for (int k = 0; k < 4; ++k) m.ipred[4 * (row + (k >> 1)) + col + (k & 1)] = int8_t(pred);
      } else {
        m.ipred[4 * row + col] = int8_t(pred);
      }
    }
  }

  // The luma blocks one by one, for readers that take them so.
  bool read_luma(avcdec_mb_info& m, int cbp_luma, const uint8_t* zz, int list_base, int qp, int qm) {
    avcdec_slice_ctx& c = c_;
    for (int q = 0; q < 4; ++q) {
      if (!((cbp_luma >> q) & 1)) continue;
      if (m.transform8x8) {
        uint8_t nz[4] = {0, 0, 0, 0};
        const avcdec_coef_target t =
            mb_target(c.coef + 64 * q, mb_scan8(c), c.dequant->scale8[m.intra ? 0 : 1][qm], qp, 6);
        const int n = r_.block8x8(q, t, nz);
        if (n < 0) return false;
        for (int k = 0; k < 4; ++k) m.nz[blk_raster(4 * q + k)] = nz[k];
        if (n > 0) c.luma_coded |= 1u << q;
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int blk = 4 * q + k, r = blk_raster(blk);
        const bool ac = m.kind == kMbI16x16;
        const avcdec_coef_target t = mb_target(c.coef + 16 * blk, zz, c.dequant->scale4[list_base][qm], qp, 4);
        const int n = r_.block_scaled(ac ? avc::CABAC_CAT_LUMA_AC : avc::CABAC_CAT_LUMA_4X4, 0, r, t);
        if (n < 0) return false;
        m.nz[r] = uint8_t(n);
        if (n) {
          c.luma_coded |= 1u << blk;
          if (ac) c.luma_ac_only |= 1u << blk;
        }
      }
    }
    return true;
  }

  // Reads the residual of the macroblock into the slots (scaled).
  bool read_residual(avcdec_mb_info& m) {
    avcdec_slice_ctx& c = c_;
    const int cbp_luma = m.cbp & 15, cbp_chroma = m.cbp >> 4;
    const int list_base = m.intra ? 0 : 3;
    const int qp = c.qp, qm = qp % 6;
    const uint8_t* zz = mb_scan4(c);
    int16_t levels[16];
    if (m.kind == kMbI16x16) {
      std::memset(levels, 0, 16 * sizeof(int16_t));
      const int n = r_.block(avc::CABAC_CAT_LUMA_DC, 0, 0, levels);
      if (n < 0) return false;
      if (n > 0) {
        // The DC levels c[i][j] (row i, column j) go to the slot of the block at column i, row j.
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
    if constexpr (requires { r_.luma_blocks(0u, false, false, avcdec_coef_target{}, m.nz); }) {
      if (cbp_luma) {
        const bool ac = m.kind == kMbI16x16;
        const avcdec_coef_target t =
            m.transform8x8 ? mb_target(c.coef, mb_scan8_part(c, 0), c.dequant->scale8[m.intra ? 0 : 1][qm], qp, 6)
                           : mb_target(c.coef, zz, c.dequant->scale4[list_base][qm], qp, 4);
        const int coded = r_.luma_blocks(unsigned(cbp_luma), m.transform8x8 != 0, ac, t, m.nz);
        if (coded < 0) return false;
        if (m.transform8x8) {
          for (int q = 0; q < 4; ++q)
            if ((coded >> (4 * q)) & 15) c.luma_coded |= 1u << q;
        } else {
          c.luma_coded = uint32_t(coded);
          if (ac) c.luma_ac_only = uint32_t(coded);
        }
      }
    } else if (!read_luma(m, cbp_luma, zz, list_base, qp, qm)) {
      return false;
    }
    if (c.monochrome || cbp_chroma == 0) return true;
    for (int comp = 0; comp < 2; ++comp) {
      int16_t dc[4] = {0, 0, 0, 0};
      const int n = r_.block(avc::CABAC_CAT_CHROMA_DC, comp, 0, dc);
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
    if constexpr (requires { r_.chroma_ac_blocks(static_cast<const avcdec_coef_target*>(nullptr), m.nz_c); }) {
      avcdec_coef_target t[2];
      for (int comp = 0; comp < 2; ++comp) {
        const int qpc = m.qpc[comp];
        t[comp] = mb_target(c.coef + 256 + 64 * comp, zz, c.dequant->scale4[list_base + 1 + comp][qpc % 6], qpc, 4);
      }
      const int coded = r_.chroma_ac_blocks(t, m.nz_c);
      if (coded < 0) return false;
      c.chroma_coded |= uint32_t(coded);
    } else {
      for (int comp = 0; comp < 2; ++comp) {
        const int qpc = m.qpc[comp];
        for (int k = 0; k < 4; ++k) {
          const avcdec_coef_target t = mb_target(c.coef + 256 + 64 * comp + 16 * k, zz,
                                                 c.dequant->scale4[list_base + 1 + comp][qpc % 6], qpc, 4);
          const int n = r_.block_scaled(avc::CABAC_CAT_CHROMA_AC, comp, k, t);
          if (n < 0) return false;
          m.nz_c[comp][k] = uint8_t(n);
          if (n) c.chroma_coded |= 1u << (4 * comp + k);
        }
      }
    }
    return true;
  }

  bool read_ref(int list, int bx, int by, int* ref) {
    if (c_.num_ref[list] <= 1) {
      *ref = 0;
      return true;
    }
    return r_.ref_idx(list, bx, by, ref);
  }

  bool read_mv(int list, int bx, int by, int w, int h, int ref, int shape, int part) {
    const avcdec_mv pred = avcdec_predict_mv(c_, list, bx, by, w, ref, shape, part);
    int32_t dx = 0, dy = 0;
    avcdec_mv mv;
    if (!r_.mvd(list, bx, by, w, h, &dx, &dy) || !mb_add_mvd(pred, dx, dy, &mv)) return false;
    mb_set_motion(c_.mbs[c_.mb_addr], list, bx, by, w, h, mv);
    return true;
  }

  // Macroblock partitions of 16x16 (shape 0), 16x8 (shape 1) or 8x16 (shape 2). Each
  // reference index is stored as soon as it is read (the next one's context sees it).
  bool read_partitions(avcdec_mb_info& m, int shape, const uint8_t* lists) {
    const int parts = shape == 0 ? 1 : 2;
    int refs[2][2] = {{0, 0}, {0, 0}};
    for (int p = 0; p < parts; ++p) c_.part_lists[p] = lists[p];
    for (int l = 0; l < 2; ++l)
      for (int p = 0; p < parts; ++p) {
        if (!((lists[p] >> l) & 1)) continue;
        if (!read_ref(l, shape == 2 ? 2 * p : 0, shape == 1 ? 2 * p : 0, &refs[l][p])) return false;
        for (int q = 0; q < 4; ++q)
          if (shape == 0 || (shape == 1 ? (q >> 1) == p : (q & 1) == p)) mb_assign_ref(c_, m, l, q, refs[l][p]);
      }
    for (int l = 0; l < 2; ++l)
      for (int p = 0; p < parts; ++p) {
        if (!((lists[p] >> l) & 1)) continue;
        int bx = 0, by = 0, w = 4, h = 4;
        if (shape == 1) { by = 2 * p; h = 2; }
        if (shape == 2) { bx = 2 * p; w = 2; }
        if (!read_mv(l, bx, by, w, h, refs[l][p], shape, p)) return false;
      }
    return true;
  }

  // Sub-macroblock partitions; shape[q] holds the shape, lists[q] the lists (0: direct).
  bool read_sub_partitions(avcdec_mb_info& m, const int* shape, const uint8_t* lists, bool refs_sent) {
    int refs[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int l = 0; l < 2; ++l)
      for (int q = 0; q < 4; ++q) {
        if (!((lists[q] >> l) & 1)) continue;
        if (refs_sent && !read_ref(l, 2 * (q & 1), 2 * (q >> 1), &refs[l][q])) return false;
        mb_assign_ref(c_, m, l, q, refs[l][q]);
      }
    for (int l = 0; l < 2; ++l)
      for (int q = 0; q < 4; ++q) {
        if (!((lists[q] >> l) & 1)) continue;
        const int qx = 2 * (q & 1), qy = 2 * (q >> 1);
        const int st = shape[q];
        const int n = st == 0 ? 1 : st == 3 ? 4 : 2;
        const int w = st == 0 || st == 1 ? 2 : 1, h = st == 0 || st == 2 ? 2 : 1;
        for (int s = 0; s < n; ++s) {
          const int bx = qx + (w == 1 ? (s & 1) : 0), by = qy + (h == 1 ? (st == 3 ? s >> 1 : s) : 0);
          if (!read_mv(l, bx, by, w, h, refs[l][q], 0, 0)) return false;
        }
      }
    return true;
  }

  // P types 0..4 and B types 0..22 (B_Direct_16x16 included). sub[] receives the shapes of
  // 8x8 blocks (-1 direct); false on damage.
  bool read_inter(avcdec_mb_info& m, bool b_slice, int type, int sub[4]) {
    // Lists used by the partitions of B macroblock types 1..21 (bit 0 L0, bit 1 L1).
    static constexpr uint8_t kBParts[22][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2},
                                               {1, 2}, {1, 2}, {2, 1}, {2, 1}, {1, 3}, {1, 3}, {2, 3}, {2, 3},
                                               {3, 1}, {3, 1}, {3, 2}, {3, 2}, {3, 3}, {3, 3}};
    // B sub-macroblock types 0..12: lists used, and the shape (0 8x8, 1 8x4, 2 4x8, 3 4x4).
    static constexpr uint8_t kBSubLists[13] = {0, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};
    static constexpr uint8_t kBSubShape[13] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 3, 3, 3};
    avcdec_slice_ctx& c = c_;
    m.intra = 0;
    mb_clear_motion(m);
    for (int q = 0; q < 4; ++q) c.part_lists[q] = 0;
    if (!b_slice) {
      static constexpr uint8_t kKinds[5] = {kMbP16x16, kMbP16x8, kMbP8x16, kMbP8x8, kMbP8x8};
      static constexpr uint8_t kL0[2] = {1, 1};
      m.kind = kKinds[type];
      if (type < 3) return read_partitions(m, type, kL0);
      uint8_t lists[4] = {1, 1, 1, 1};
      for (int q = 0; q < 4; ++q) {
        if (!r_.sub_type(false, q, &sub[q])) return false;
        c.part_lists[q] = 1;
      }
      return read_sub_partitions(m, sub, lists, type == 3);
    }
    if (type == 0) {
      m.kind = kMbBDirect;
      if (!avcdec_predict_direct(c, 15)) c.damaged = true;
      for (int q = 0; q < 4; ++q) sub[q] = -1;
      return true;
    }
    if (type < 22) {
      const int s = type < 4 ? 0 : ((type - 4) & 1) ? 2 : 1;  // from type 4 on: even 16x8, odd 8x16
      m.kind = s == 0 ? kMbB16x16 : s == 1 ? kMbB16x8 : kMbB8x16;
      return read_partitions(m, s, kBParts[type]);
    }
    m.kind = kMbB8x8;
    uint8_t lists[4];
    int shapes[4];
    unsigned direct = 0;
    for (int q = 0; q < 4; ++q) {
      int t = 0;
      if (!r_.sub_type(true, q, &t)) return false;
      lists[q] = kBSubLists[t];
      shapes[q] = kBSubShape[t];
      if (t == 0) direct |= 1u << q;
      sub[q] = t == 0 ? -1 : shapes[q];
    }
    if (direct && !avcdec_predict_direct(c, direct)) c.damaged = true;
    for (int q = 0; q < 4; ++q)
      if (lists[q]) c.part_lists[q] = lists[q];
    return read_sub_partitions(m, shapes, lists, true);
  }

  avcdec_slice_ctx& c_;
  R& r_;
};

}  // namespace zandu::avcdec
