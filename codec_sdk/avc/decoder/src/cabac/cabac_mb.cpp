// The CABAC elements of the macroblock layer, their context selection from the neighbours'
// records and states, and the slice start.
#include "cabac_mb.h"

#include <cstring>

#include "avcdec_prefetch.h"
#include "mb_layer.h"

namespace zandu::avcdec {

namespace {

using namespace zandu::avc;

class cabac_reader {
 public:
  cabac_reader(avcdec_cabac_slice& s, avcdec_slice_ctx& c)
      : s_(s), c_(c), e_(s.engine), ctx_(s.ctx), cur_(s.mbs[size_t(c.mb_addr)]), prev_qp_delta_(s.last_qp_delta) {
    left_ = avcdec_neighbour_mb(c, -1, 0);
    top_ = avcdec_neighbour_mb(c, 0, -1);
    left_st_ = left_ ? &s.mbs[size_t(left_ - c.mbs)] : nullptr;
    top_st_ = top_ ? &s.mbs[size_t(top_ - c.mbs)] : nullptr;
  }

  bool mb_type(int* v) {
    const int slice_type = c_.sh->slice_type;
    if (slice_type == kSliceI) {
      const int inc = not_nxn(left_) + not_nxn(top_);
      *v = intra_type(CABAC_MB_TYPE_I + inc, CABAC_MB_TYPE_I + 3, CABAC_MB_TYPE_I + 4, CABAC_MB_TYPE_I + 5,
                      CABAC_MB_TYPE_I + 6, CABAC_MB_TYPE_I + 7);
      return true;
    }
    if (slice_type == kSliceP) {
      if (e_.decision(ctx_ + 14)) {
        const int b = CABAC_MB_TYPE_P_SUFFIX;
        *v = 5 + intra_type(b, b + 1, b + 2, b + 2, b + 3, b + 3);
        return true;
      }
      if (e_.decision(ctx_ + 15)) {
        *v = e_.decision(ctx_ + 17) ? 1 : 2;
      } else {
        *v = e_.decision(ctx_ + 16) ? 3 : 0;
      }
      return true;
    }
    const int inc = not_direct(left_) + not_direct(top_);
    if (!e_.decision(ctx_ + CABAC_MB_TYPE_B + inc)) {
      *v = 0;
      cur_.direct = 15;
      return true;
    }
    if (!e_.decision(ctx_ + CABAC_MB_TYPE_B + 3)) {
      *v = 1 + e_.decision(ctx_ + CABAC_MB_TYPE_B + 5);
      return true;
    }
    int bits = e_.decision(ctx_ + CABAC_MB_TYPE_B + 4) << 3;
    bits |= e_.decision(ctx_ + CABAC_MB_TYPE_B + 5) << 2;
    bits |= e_.decision(ctx_ + CABAC_MB_TYPE_B + 5) << 1;
    bits |= e_.decision(ctx_ + CABAC_MB_TYPE_B + 5);
    if (bits < 8) {
      *v = bits + 3;
    } else if (bits == 13) {
      const int b = CABAC_MB_TYPE_B_SUFFIX;
      *v = 23 + intra_type(b, b + 1, b + 2, b + 2, b + 3, b + 3);
    } else if (bits == 14) {
      *v = 11;
    } else if (bits == 15) {
      *v = 22;
    } else {
      *v = 2 * bits + e_.decision(ctx_ + CABAC_MB_TYPE_B + 5) - 4;
    }
    return true;
  }

  int transform8x8() {
    const int inc = (left_ && left_->transform8x8) + (top_ && top_->transform8x8);
    return e_.decision(ctx_ + CABAC_TRANSFORM_8X8 + inc);
  }
  int prev_intra_flag() { return e_.decision(ctx_ + CABAC_PREV_INTRA_PRED_MODE); }
  int rem_intra_mode() {
    uint8_t* c = ctx_ + CABAC_REM_INTRA_PRED_MODE;
    int v = e_.decision(c);
    v |= e_.decision(c) << 1;
    return v | e_.decision(c) << 2;
  }
  bool chroma_pred(int* v) {
    auto cond = [](const avcdec_mb_info* n) { return n && n->intra && n->kind != kMbIPcm && n->chroma_pred != 0; };
    const int inc = cond(left_) + cond(top_);
    int mode = 0;
    if (e_.decision(ctx_ + CABAC_INTRA_CHROMA_PRED_MODE + inc)) {
      mode = 1;
      while (mode < 3 && e_.decision(ctx_ + CABAC_INTRA_CHROMA_PRED_MODE + 3)) ++mode;
    }
    *v = mode;
    return true;
  }

  bool sub_type(bool b_slice, int q, int* v) {
    if (!b_slice) {
      if (e_.decision(ctx_ + CABAC_SUB_MB_TYPE_P)) *v = 0;
      else if (!e_.decision(ctx_ + CABAC_SUB_MB_TYPE_P + 1)) *v = 1;
      else *v = e_.decision(ctx_ + CABAC_SUB_MB_TYPE_P + 2) ? 2 : 3;
      return true;
    }
    uint8_t* c = ctx_ + CABAC_SUB_MB_TYPE_B;
    if (!e_.decision(c)) {
      *v = 0;
      cur_.direct |= uint8_t(1u << q);
      return true;
    }
    if (!e_.decision(c + 1)) {
      *v = 1 + e_.decision(c + 3);
      return true;
    }
    int base = 3;
    if (e_.decision(c + 2)) {
      if (e_.decision(c + 3)) {
        *v = 11 + e_.decision(c + 3);
        return true;
      }
      base = 7;
    }
    base += e_.decision(c + 3) << 1;
    *v = base + e_.decision(c + 3);
    return true;
  }

  // ref_idx: unary, at most num_ref - 1 ones.
  bool ref_idx(int list, int bx, int by, int* v) {
    const int inc = ref_cond(list, bx - 1, by) + 2 * ref_cond(list, bx, by - 1);
    int n = 0;
    if (e_.decision(ctx_ + CABAC_REF_IDX + inc)) {
      n = 1;
      uint8_t* c = ctx_ + CABAC_REF_IDX + 4;
      while (e_.decision(c)) {
        c = ctx_ + CABAC_REF_IDX + 5;
        if (++n >= c_.num_ref[list]) return false;
      }
    }
    *v = n;
    return n < c_.num_ref[list];
  }

  bool mvd(int list, int bx, int by, int w, int h, int32_t* dx, int32_t* dy) {
    int32_t d[2];
    int sums[2];
    if (!c_.mbaff) {
      // Without pairs the blocks left of and above lie in this macroblock or in the left and
      // upper ones the reader holds.
      const uint8_t* a = bx > 0 ? cur_.mvd[list][4 * by + bx - 1] : left_st_ ? left_st_->mvd[list][4 * by + 3] : nullptr;
      const uint8_t* b = by > 0 ? cur_.mvd[list][4 * (by - 1) + bx] : top_st_ ? top_st_->mvd[list][12 + bx] : nullptr;
      for (int comp = 0; comp < 2; ++comp) sums[comp] = (a ? a[comp] : 0) + (b ? b[comp] : 0);
    } else {
      for (int comp = 0; comp < 2; ++comp) sums[comp] = mvd_abs(list, comp, bx - 1, by) + mvd_abs(list, comp, bx, by - 1);
    }
    for (int comp = 0; comp < 2; ++comp) {
      const int sum = sums[comp];
      if (!read_mvd(comp ? CABAC_MVD_Y : CABAC_MVD_X, sum < 3 ? 0 : sum <= 32 ? 1 : 2, &d[comp])) return false;
    }
    const uint8_t a[2] = {uint8_t(d[0] < 0 ? (d[0] < -127 ? 127 : -d[0]) : (d[0] > 127 ? 127 : d[0])),
                          uint8_t(d[1] < 0 ? (d[1] < -127 ? 127 : -d[1]) : (d[1] > 127 ? 127 : d[1]))};
    for (int y = by; y < by + h; ++y)
      for (int x = bx; x < bx + w; ++x) {
        cur_.mvd[list][4 * y + x][0] = a[0];
        cur_.mvd[list][4 * y + x][1] = a[1];
      }
    *dx = d[0];
    *dy = d[1];
    return true;
  }

  bool cbp(bool, int* v) {
    // Unavailable neighbours count as coded luma and no chroma. The neighbouring 8x8 blocks
    // of the left and upper edges are those holding the samples left of and above each one.
    int luma = 0;
    auto outer = [&](int x, int y) {
      int idx = 0;
      const avcdec_mb_info* n;
      if (!c_.mbaff) {
        // The left macroblock's right column or the upper one's bottom row.
        n = x < 0 ? left_ : top_;
        idx = x < 0 ? 4 * (y >> 2) + 3 : 12 + (x >> 2);
      } else {
        n = avcdec_neighbour_at(c_, x, y, &idx);
      }
      return n ? n->cbp >> (((idx >> 3) << 1) | ((idx & 3) >> 1)) : 1;
    };
    static constexpr uint8_t kLeftQ[4] = {1, 0, 3, 2}, kTopQ[4] = {2, 3, 0, 1};
    for (int q = 0; q < 4; ++q) {
      const int a = (q & 1) ? luma >> kLeftQ[q] : outer(-1, 8 * (q >> 1));
      const int b = (q & 2) ? luma >> kTopQ[q] : outer(8 * (q & 1), -1);
      const int inc = ((a & 1) ^ 1) + 2 * ((b & 1) ^ 1);
      luma |= e_.decision(ctx_ + CABAC_CBP_LUMA + inc) << q;
    }
    int chroma = 0;
    if (!c_.monochrome) {
      const int ca = left_ ? left_->cbp >> 4 : 0, cb = top_ ? top_->cbp >> 4 : 0;
      if (e_.decision(ctx_ + CABAC_CBP_CHROMA + (ca != 0) + 2 * (cb != 0)))
        chroma = 1 + e_.decision(ctx_ + CABAC_CBP_CHROMA + 4 + (ca == 2) + 2 * (cb == 2));
    }
    *v = luma | chroma << 4;
    return true;
  }

  // mb_qp_delta: k ones give (k + 1) / 2 for odd k, -k / 2 for even k, within -26..25.
  bool qp_delta(int32_t* v) {
    int k = 0;
    if (e_.decision(ctx_ + CABAC_MB_QP_DELTA + (prev_qp_delta_ != 0))) {
      k = 1;
      uint8_t* c = ctx_ + CABAC_MB_QP_DELTA + 2;
      while (e_.decision(c)) {
        c = ctx_ + CABAC_MB_QP_DELTA + 3;
        if (++k > kCabacMaxQpDeltaBins) return false;
      }
    }
    const int d = (k & 1) ? (k + 1) / 2 : -(k / 2);
    if (d > 25) return false;
    s_.last_qp_delta = d;
    *v = d;
    return true;
  }

  // The samples follow the bits the engine has used, byte aligned; the engine starts again
  // after them.
  bool pcm(uint8_t* samples, int n) {
    const uint8_t* p = e_.pcm_start();
    if (!p || e_.end - p < n) return false;
    std::memcpy(samples, p, size_t(n));
    e_.start(p + n, e_.end);
    s_.last_qp_delta = 0;
    return true;
  }

  int block(int cat, int comp, int idx, int16_t* levels) {
    const int n = avcdec_cabac_residual_block(e_, ctx_, cat, cbf_inc(cat, comp, idx), mb_is_field(c_), levels);
    if (n > 0 && cat == CABAC_CAT_LUMA_DC) cur_.dc |= 1;
    if (n > 0 && cat == CABAC_CAT_CHROMA_DC) cur_.dc |= uint8_t(2 << comp);
    return n;
  }
  int block_scaled(int cat, int comp, int idx, const avcdec_coef_target& t) {
    if (!e_.decision(ctx_ + CABAC_CODED_BLOCK_FLAG + cabac_cat_offset_cbf[cat] + cbf_inc(cat, comp, idx))) return 0;
    return avcdec_cabac_residual_coded(e_, ctx_, cat, mb_is_field(c_), t);
  }
  int block8x8(int, const avcdec_coef_target& t, uint8_t nz[4]) {
    const int n = avcdec_cabac_residual_8x8_scaled(e_, ctx_, mb_is_field(c_), t);
    for (int k = 0; k < 4; ++k) nz[k] = uint8_t(n > 0 ? n : 0);
    return n;
  }
  bool done() const { return !e_.overrun(); }
  const avcdec_cabac_engine& engine() const { return e_; }

 private:
  // coded_block_flag's increment from the neighbouring blocks (unavailable ones count as coded
  // in intra macroblocks).
  // Inlined where the category is a constant; MBAFF and the DC blocks go out of line.
  [[gnu::always_inline]] int cbf_inc(int cat, int comp, int idx) const {
    if (!c_.mbaff && cat != CABAC_CAT_LUMA_DC && cat != CABAC_CAT_CHROMA_DC) {
      const avcdec_mb_info& cur = c_.mbs[c_.mb_addr];
      const bool intra = cur.intra != 0;
      int a = 0, b = 0;
      // Without pairs the blocks left of and above lie in this macroblock or in the left and
      // upper ones the reader holds.
      if (cat == CABAC_CAT_CHROMA_AC) {
        const int col = idx & 1, row = idx >> 1;
        const uint8_t* nz = cur.nz_c[comp];
        a = col ? nz[idx - 1] != 0 : left_ ? left_->nz_c[comp][2 * row + 1] != 0 : intra;
        b = row ? nz[idx - 2] != 0 : top_ ? top_->nz_c[comp][2 + col] != 0 : intra;
      } else {
        const int col = idx & 3, row = idx >> 2;
        a = col ? cur.nz[idx - 1] != 0 : left_ ? left_->nz[4 * row + 3] != 0 : intra;
        b = row ? cur.nz[idx - 4] != 0 : top_ ? top_->nz[12 + col] != 0 : intra;
      }
      return a + 2 * b;
    }
    return cbf_inc_general(cat, comp, idx);
  }
  [[gnu::noinline]] int cbf_inc_general(int cat, int comp, int idx) const {
    const bool intra = c_.mbs[c_.mb_addr].intra != 0;
    int a = 0, b = 0;
    if (cat == CABAC_CAT_LUMA_DC || cat == CABAC_CAT_CHROMA_DC) {
      const int bit = cat == CABAC_CAT_LUMA_DC ? 1 : 2 << comp;
      a = dc_cond(left_, bit, intra);
      b = dc_cond(top_, bit, intra);
    } else if (cat == CABAC_CAT_CHROMA_AC) {
      const int col = idx & 1, row = idx >> 1;
      int ia = 0, ib = 0;
      const avcdec_mb_info* na = avcdec_neighbour_chroma(c_, col - 1, row, &ia);
      const avcdec_mb_info* nb = avcdec_neighbour_chroma(c_, col, row - 1, &ib);
      a = na ? na->nz_c[comp][ia] != 0 : intra;
      b = nb ? nb->nz_c[comp][ib] != 0 : intra;
    } else {
      int ia = 0, ib = 0;
      const avcdec_mb_info* na = avcdec_neighbour_blk(c_, (idx & 3) - 1, idx >> 2, &ia);
      const avcdec_mb_info* nb = avcdec_neighbour_blk(c_, idx & 3, (idx >> 2) - 1, &ib);
      a = na ? na->nz[ia] != 0 : intra;
      b = nb ? nb->nz[ib] != 0 : intra;
    }
    return a + 2 * b;
  }
  static int not_nxn(const avcdec_mb_info* n) { return n && n->kind != kMbI4x4 && n->kind != kMbI8x8; }
  static int not_direct(const avcdec_mb_info* n) { return n && n->kind != kMbBDirect; }

  // Intra mb_type or its suffix: the first bin's context, then those of the luma, chroma,
  // chroma-is-2 and the two prediction-mode bins. 0 I_NxN, 1..24 Intra 16x16, 25 I_PCM.
  int intra_type(int first, int luma, int chroma, int chroma2, int mode0, int mode1) {
    if (!e_.decision(ctx_ + first)) return 0;
    if (e_.terminate()) return 25;
    int v = 1 + 12 * e_.decision(ctx_ + luma);
    if (e_.decision(ctx_ + chroma)) v += 4 + 4 * e_.decision(ctx_ + chroma2);
    v += 2 * e_.decision(ctx_ + mode0);
    return v + e_.decision(ctx_ + mode1);
  }

  // refIdxZeroFlag term of the 4x4 block at (bx, by): the neighbour uses the list with an
  // index above 0 and was not predicted in direct mode.
  int ref_cond(int list, int bx, int by) const {
    int idx = 0;
    const avcdec_mb_info* n;
    const avcdec_cabac_mb_state* st;
    if (!c_.mbaff) {
      // This macroblock, or the left or upper one the reader holds.
      if (bx >= 0 && by >= 0) {
        n = c_.mbs + c_.mb_addr;
        st = &cur_;
        idx = 4 * by + bx;
      } else if (bx < 0) {
        n = left_;
        st = left_st_;
        idx = 4 * by + 3;
      } else {
        n = top_;
        st = top_st_;
        idx = 12 + bx;
      }
    } else {
      n = avcdec_neighbour_blk(c_, bx, by, &idx);
      st = n ? &s_.mbs[size_t(n - c_.mbs)] : nullptr;
    }
    if (!n || n->intra) return 0;
    const int q = ((idx >> 3) << 1) | ((idx & 3) >> 1);
    if (st->skip || ((st->direct >> q) & 1)) return 0;
    // A frame macroblock sees a field neighbour's index at its own scale (halved).
    return n->ref[list][q] > (c_.mbaff && !c_.field_mb && n->field ? 1 : 0);
  }
  int mvd_abs(int list, int comp, int bx, int by) const {
    int idx = 0;
    const avcdec_mb_info* n = avcdec_neighbour_blk(c_, bx, by, &idx);
    if (!n) return 0;
    const int v = s_.mbs[size_t(n - c_.mbs)].mvd[list][idx][comp];
    if (comp == 1 && c_.mbaff && n->field != c_.field_mb) return c_.field_mb ? v >> 1 : v * 2;
    return v;
  }
  int dc_cond(const avcdec_mb_info* n, int bit, bool intra) const {
    if (!n) return intra;
    if (n->kind == kMbIPcm) return 1;
    return (s_.mbs[size_t(n - c_.mbs)].dc & bit) != 0;
  }

  // One vector difference component: truncated unary prefix of up to 9 bins, then an
  // Exp-Golomb suffix of order 3 and the sign in bypass bins.
  bool read_mvd(int base, int inc, int32_t* out) {
    if (!e_.decision(ctx_ + base + inc)) {
      *out = 0;
      return true;
    }
    int32_t v = 1;
    static constexpr uint8_t kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
    while (v < 9 && e_.decision(ctx_ + base + kInc[v])) ++v;
    if (v == 9) {
      int k = 3;
      while (e_.bypass()) {
        v += 1 << k;
        if (++k > 15) return false;
      }
      while (k--) v += e_.bypass() << k;
      if (v > kCabacMaxMvd) return false;
    }
    *out = e_.bypass() ? -v : v;
    return true;
  }

  avcdec_cabac_slice& s_;
  avcdec_slice_ctx& c_;
  avcdec_cabac_engine e_;  // the engine in a local for the macroblock, stored back after it
  uint8_t* ctx_;
  avcdec_cabac_mb_state& cur_;
  const avcdec_mb_info* left_;
  const avcdec_mb_info* top_;
  const avcdec_cabac_mb_state* left_st_;  // the contexts' records of the two
  const avcdec_cabac_mb_state* top_st_;
  int prev_qp_delta_;
};

}  // namespace

bool avcdec_cabac_slice::start(avcdec_slice_ctx& c) {
  const size_t total = size_t(c.width_mbs) * size_t(c.height_mbs);
  if (mbs.size() < total) mbs.resize(total);
  avcdec_cabac_init_contexts(ctx, c.sh->slice_type == kSliceI, c.sh->cabac_init_idc, c.qp);
  last_qp_delta = 0;
  c.br.byte_align();  // cabac_alignment_one_bit
  const int64_t at = c.br.position() / 8;
  if (at >= int64_t(c.br.size())) return false;
  engine.start(c.br.data() + at, c.br.data() + c.br.size());
  return true;
}

int avcdec_cabac_slice::skip_flag(const avcdec_slice_ctx& c) {
  int inc;
  if (!c.mbaff) {
    // The left and upper macroblocks by address, when they lie in this slice.
    const int a = c.mb_addr;
    const bool left = c.mb_x > 0 && c.mbs[a - 1].slice == c.slice_num && !mbs[size_t(a - 1)].skip;
    const bool up = c.mb_y > 0 && c.mbs[a - c.width_mbs].slice == c.slice_num && !mbs[size_t(a - c.width_mbs)].skip;
    inc = int(left) + int(up);
  } else {
    auto cond = [&](const avcdec_mb_info* n) { return n && !mbs[size_t(n - c.mbs)].skip; };
    inc = cond(avcdec_neighbour_mb(c, -1, 0)) + cond(avcdec_neighbour_mb(c, 0, -1));
  }
  const int base = c.sh->slice_type == kSliceB ? avc::CABAC_MB_SKIP_B : avc::CABAC_MB_SKIP_P;
  return engine.decision(ctx + base + inc);
}

int avcdec_cabac_slice::field_flag(const avcdec_slice_ctx& c) {
  // The left and upper pairs (their top macroblocks) that are field pairs of this slice.
  const avcdec_mb_info* cur = c.mbs + c.mb_addr;
  const avcdec_mb_info* left = c.mb_x > 0 ? cur - 1 : nullptr;
  const avcdec_mb_info* up = c.mb_y > 1 ? cur - 2 * c.width_mbs : nullptr;
  auto cond = [&](const avcdec_mb_info* n) { return n && n->slice == c.slice_num && n->field; };
  return engine.decision(ctx + avc::CABAC_MB_FIELD + cond(left) + cond(up));
}

void avcdec_cabac_slice::prefetch_ahead(const avcdec_slice_ctx& c) {
  const size_t ahead = size_t(c.mb_addr) + 2;
  if (ahead >= mbs.size()) return;
  const char* b = reinterpret_cast<const char*>(&mbs[ahead]);
  avcdec_prefetch(b);
  avcdec_prefetch(b + sizeof(avcdec_cabac_mb_state) - 1);
}

void avcdec_cabac_slice::skipped(const avcdec_slice_ctx& c) {
  avcdec_cabac_mb_state& st = mbs[size_t(c.mb_addr)];
  avcdec_zero<sizeof(st)>(&st);
  st.skip = 1;
  st.direct = c.sh->slice_type == kSliceB ? 15 : 0;
  last_qp_delta = 0;
}

int avcdec_cabac_slice::macroblock(avcdec_slice_ctx& c) {
  avcdec_zero<sizeof(avcdec_cabac_mb_state)>(&mbs[size_t(c.mb_addr)]);
  cabac_reader r(*this, c);  // takes the previous macroblock's delta
  last_qp_delta = 0;         // unless this one codes a delta
  const int ok = avcdec_mb_parser<cabac_reader>(c, r).macroblock();
  engine = r.engine();
  return ok;
}

}  // namespace zandu::avcdec
