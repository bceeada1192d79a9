// The CAVLC macroblock layer: its elements for the shared macroblock layer, and P_Skip and B_Skip.
#include "cavlc_mb.h"

#include <cstring>

#include "cavlc_tables.h"
#include "mb_layer.h"

namespace zandu::avcdec {

namespace {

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
  int ia = 0, ib = 0;
  const avcdec_mb_info* a = avcdec_neighbour_chroma(c, col - 1, row, &ia);
  const avcdec_mb_info* b = avcdec_neighbour_chroma(c, col, row - 1, &ib);
  const int na = a ? a->nz_c[comp][ia] : 0;
  const int nb = b ? b->nz_c[comp][ib] : 0;
  if (a && b) return (na + nb + 1) >> 1;
  return a ? na : b ? nb : 0;
}

// nC from the counts of the blocks to the left (na) and above (nb), -1 for one not available.
inline int combine_nc(int na, int nb) {
  if ((na | nb) >= 0) return (na + nb + 1) >> 1;
  return na >= 0 ? na : nb >= 0 ? nb : 0;
}

// nC without the neighbour search where macroblocks lie in raster order (all but MBAFF
// frames): blocks inside the macroblock read its own counts, edge blocks those of the left and
// upper macroblocks found once per macroblock.
struct raster_nc {
  const avcdec_mb_info* cur;
  const avcdec_mb_info* left;
  const avcdec_mb_info* top;
  int luma(int col, int row) const {
    const int r = 4 * row + col;
    const int na = col ? cur->nz[r - 1] : left ? left->nz[r + 3] : -1;
    const int nb = row ? cur->nz[r - 4] : top ? top->nz[r + 12] : -1;
    return combine_nc(na, nb);
  }
  int chroma(int comp, int col, int row) const {
    const int k = 2 * row + col;
    const int na = col ? cur->nz_c[comp][k - 1] : left ? left->nz_c[comp][k + 1] : -1;
    const int nb = row ? cur->nz_c[comp][k - 2] : top ? top->nz_c[comp][k + 2] : -1;
    return combine_nc(na, nb);
  }
};

// The CAVLC elements for the shared macroblock layer.
class cavlc_reader {
 public:
  explicit cavlc_reader(avcdec_slice_ctx& c) : c_(c), br_(c.br) {
    if (!c.mbaff)
      raster_ = {avcdec_neighbour_mb(c, 0, 0), avcdec_neighbour_mb(c, -1, 0), avcdec_neighbour_mb(c, 0, -1)};
  }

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
    br_.byte_align();
    if (br_.bits_left() < int64_t(n) * 8) return false;
    for (int i = 0; i < n; ++i) samples[i] = uint8_t(br_.bits(8));
    return true;
  }
  // The DC blocks, levels as they stand.
  int block(int cat, int comp, int, int16_t* levels) {
    if (cat == avc::CABAC_CAT_LUMA_DC) return avcdec_cavlc_residual_block(br_, luma(0, 0), 0, 16, levels);
    (void)comp;
    return avcdec_cavlc_residual_block(br_, -1, 0, 4, levels);
  }
  int block_scaled(int cat, int comp, int idx, const avcdec_coef_target& t) {
    if (cat == avc::CABAC_CAT_CHROMA_AC)
      return avcdec_cavlc_residual_scaled(br_, chroma(comp, idx & 1, idx >> 1), 1, 15, t);
    const bool ac = cat == avc::CABAC_CAT_LUMA_AC;
    return avcdec_cavlc_residual_scaled(br_, luma(idx & 3, idx >> 2), ac ? 1 : 0, ac ? 15 : 16, t);
  }
  // An 8x8 block comes as four interleaved 4x4 blocks, each with its own count.
  int block8x8(int q, const avcdec_coef_target& t, uint8_t nz[4]) {
    avcdec_mb_info& m = c_.mbs[c_.mb_addr];
    int total = 0;
    for (int k = 0; k < 4; ++k) {
      const int r = blk_raster(4 * q + k);
      avcdec_coef_target part = t;
      part.map = mb_scan8_part(c_, k);
      const int n = avcdec_cavlc_residual_scaled(br_, luma(r & 3, r >> 2), 0, 16, part);
      if (n < 0) return -1;
      m.nz[r] = nz[k] = uint8_t(n);  // the next block's nC sees it
      total += n;
    }
    return total;
  }
  bool done() const { return br_.bits_left() >= 0; }

 private:
  int luma(int col, int row) const { return c_.mbaff ? luma_nc(c_, col, row) : raster_.luma(col, row); }
  int chroma(int comp, int col, int row) const {
    return c_.mbaff ? chroma_nc(c_, comp, col, row) : raster_.chroma(comp, col, row);
  }

  avcdec_slice_ctx& c_;
  avcdec_bitreader& br_;
  raster_nc raster_{};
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
  return avcdec_mb_parser<cavlc_reader>(c, r).macroblock();
}

}  // namespace zandu::avcdec
