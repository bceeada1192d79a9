// The CAVLC macroblock layer: its elements for the shared macroblock layer, and P_Skip and B_Skip.
#include "cavlc_mb.h"

#include <cstring>

#include "cavlc_tables.h"
#include "mb_layer.h"

namespace zandu::avcdec {

namespace {

// The CAVLC elements for the shared macroblock layer.
class cavlc_reader {
 public:
  explicit cavlc_reader(avcdec_slice_ctx& c) : c_(c), br_(c.br) {}

  bool mb_type(int* v) {
    const bool p = c_.sh->slice_type == kSliceP, b = c_.sh->slice_type == kSliceB;
    return ue_max(br_, p ? 30 : b ? 48 : 25, v);
  }
  int transform8x8() { return int(br_.bit()); }
  int prev_intra_flag() { return int(br_.bit()); }
  int rem_intra_mode() { return int(br_.bits(3)); }
  bool chroma_pred(int* v) { return ue_max(br_, 3, v); }
  bool sub_type(bool b_slice, int, int* v) { return ue_max(br_, b_slice ? 12 : 3, v); }
  bool ref_idx(int list, int, int, int* v) {
    const int n = c_.num_ref[list];
    if (n == 2) {
      *v = br_.bit() ? 0 : 1;
      return true;
    }
    return ue_max(br_, uint32_t(n - 1), v);
  }
  bool mvd(int, int, int, int, int, int32_t* dx, int32_t* dy) {
    return se_range(br_, -32768, 32767, dx) && se_range(br_, -32768, 32767, dy);
  }
  bool cbp(bool intra, int* v) {
    const uint32_t code = br_.ue();
    *v = avcdec_cbp_from_code(code, intra, c_.monochrome);
    return code != kBadGolomb && *v >= 0;
  }
  bool qp_delta(int32_t* v) { return se_range(br_, -26, 25, v); }
  bool pcm(uint8_t* samples, int n) {
    // Read from the reader itself, the window started again behind the samples.
    avcdec_bitreader& br = c_.br;
    br_.sync();
    br.byte_align();
    if (br.bits_left() < int64_t(n) * 8) return false;
    for (int i = 0; i < n; ++i) samples[i] = uint8_t(br.bits(8));
    br_ = avcdec_bit_window(br);
    return true;
  }
  // Moves the slice's reader past the macroblock.
  void finish() const { br_.sync(); }
  // The DC blocks, levels as they stand.
  int block(int cat, int comp, int, int16_t* levels) {
    (void)comp;
    if (cat != avc::CABAC_CAT_LUMA_DC) return avcdec_cavlc_residual_block(br_, -1, 0, 4, levels);
    const avcdec_cavlc_edges e = luma_edges();
    return avcdec_cavlc_residual_block(br_, avcdec_cavlc_nc(e.left[0], e.top[0]), 0, 16, levels);
  }
  // All luma blocks of the macroblock, and all chroma AC blocks, each set in one call.
  int luma_blocks(unsigned cbp_luma, bool t8, bool ac, const avcdec_coef_target& t, uint8_t nz[16]) {
    return avcdec_cavlc_luma_blocks(br_, luma_edges(), cbp_luma, t8, ac, t, nz);
  }
  int chroma_ac_blocks(const avcdec_coef_target t[2], uint8_t nz[2][4]) {
    const avcdec_cavlc_edges e[2] = {chroma_edges(0), chroma_edges(1)};
    return avcdec_cavlc_chroma_ac_blocks(br_, e, t, nz);
  }
  bool done() const { return br_.bits_left() >= 0; }

 private:
  // The counts beside the macroblock, once per macroblock: outside MBAFF frames from the left
  // and upper macroblocks, in MBAFF frames by the neighbour search per location.
  avcdec_cavlc_edges luma_edges() {
    avcdec_cavlc_edges e;
    if (!c_.mbaff) {
      find_sides();
      for (int k = 0; k < 4; ++k) {
        e.left[k] = int8_t(left_ ? left_->nz[4 * k + 3] : -1);
        e.top[k] = int8_t(top_ ? top_->nz[12 + k] : -1);
      }
      return e;
    }
    for (int k = 0; k < 4; ++k) {
      int ia = 0, ib = 0;
      const avcdec_mb_info* a = avcdec_neighbour_blk(c_, -1, k, &ia);
      const avcdec_mb_info* b = avcdec_neighbour_blk(c_, k, -1, &ib);
      e.left[k] = int8_t(a ? a->nz[ia] : -1);
      e.top[k] = int8_t(b ? b->nz[ib] : -1);
    }
    return e;
  }
  avcdec_cavlc_edges chroma_edges(int comp) {
    avcdec_cavlc_edges e{{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    if (!c_.mbaff) {
      find_sides();
      for (int k = 0; k < 2; ++k) {
        e.left[k] = int8_t(left_ ? left_->nz_c[comp][2 * k + 1] : -1);
        e.top[k] = int8_t(top_ ? top_->nz_c[comp][2 + k] : -1);
      }
      return e;
    }
    for (int k = 0; k < 2; ++k) {
      int ia = 0, ib = 0;
      const avcdec_mb_info* a = avcdec_neighbour_chroma(c_, -1, k, &ia);
      const avcdec_mb_info* b = avcdec_neighbour_chroma(c_, k, -1, &ib);
      e.left[k] = int8_t(a ? a->nz_c[comp][ia] : -1);
      e.top[k] = int8_t(b ? b->nz_c[comp][ib] : -1);
    }
    return e;
  }
  // The left and upper macroblocks outside MBAFF frames, found at the first need.
  void find_sides() {
    if (sides_found_) return;
    left_ = avcdec_neighbour_mb(c_, -1, 0);
    top_ = avcdec_neighbour_mb(c_, 0, -1);
    sides_found_ = true;
  }

  avcdec_slice_ctx& c_;
  avcdec_bit_window br_;
  const avcdec_mb_info* left_ = nullptr;
  const avcdec_mb_info* top_ = nullptr;
  bool sides_found_ = false;
};

}  // namespace

void avcdec_skip_macroblock(avcdec_slice_ctx& c) {
  avcdec_mb_info& m = c.mbs[c.mb_addr];
  const bool b = c.sh->slice_type == kSliceB;
  m.kind = b ? kMbBDirect : kMbPSkip;
  m.intra = 0;
  m.transform8x8 = 0;
  m.cbp = 0;
  m.qp = int8_t(c.qp);
  mb_set_chroma_qp(c, m, c.qp);
  std::memset(m.nz, 0, sizeof(m.nz));
  std::memset(m.nz_c, 0, sizeof(m.nz_c));
  mb_clear_motion(m);
  c.luma_coded = c.luma_ac_only = c.chroma_coded = 0;
  c.luma_dc_coded = false;
  if (b) {
    for (int q = 0; q < 4; ++q) c.sub_types[q] = -1;
    if (!avcdec_predict_direct(c, 15)) c.damaged = true;
    return;
  }
  for (int q = 0; q < 4; ++q) {
    mb_assign_ref(c, m, 0, q, 0);
    c.part_lists[q] = 1;
  }
  mb_set_motion(m, 0, 0, 0, 4, 4, avcdec_predict_p_skip(c));
}

int avcdec_cavlc_macroblock(avcdec_slice_ctx& c) {
  cavlc_reader r(c);
  const int ok = avcdec_mb_parser<cavlc_reader>(c, r).macroblock();
  r.finish();
  return ok;
}

}  // namespace zandu::avcdec
