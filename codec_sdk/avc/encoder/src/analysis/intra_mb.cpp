// Intra decision and coding of one macroblock.
#include "analysis/intra_mb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "avc_tables.h"

namespace avcenc {

namespace {

struct lambda_table {
  int32_t v[52];
  lambda_table() {
    for (int qp = 0; qp < 52; ++qp) v[qp] = static_cast<int32_t>(std::lround(16.0 * 0.85 * std::pow(2.0, (qp - 12) / 6.0)));
  }
};

// Coding order (luma4x4BlkIdx) of each raster 4x4 block.
constexpr int kCodingIndex[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

struct avail {
  bool left = false, up = false, up_left = false, up_right = false;
};

avail neighbours(const avcenc_intra_picture* pic, int index) {
  if (const avcenc_mb_neighbours* g = pic->given) return {g->left != nullptr, g->up != nullptr, g->up_left != nullptr, g->up_right != nullptr};
  const int w = pic->width_mbs, x = index % w, y = index / w;
  auto same = [&](int other) { return !pic->slice_of || pic->slice_of[other] == pic->slice_of[index]; };
  avail a;
  a.left = x > 0 && same(index - 1);
  a.up = y > 0 && same(index - w);
  a.up_left = x > 0 && y > 0 && same(index - w - 1);
  a.up_right = x + 1 < w && y > 0 && same(index - w + 1) && !(pic->mbaff && !pic->field && (y & 1));
  return a;
}

// Fills the neighbour arrays of an n-sample block side (top[-1..2n-1], left[-1..n-1]) from
// `sample(x, y)` relative to the block, substituting what is missing so that every allowed
// mode reads only defined values: a missing above-right repeats the last sample above, a
// missing side takes the other (a one-sided DC), neither side gives 128.
template <typename Sample>
void fill_arrays(int n, int top_len, bool up, bool left, bool corner, bool up_right, Sample sample, uint8_t* top,
                 uint8_t* lft) {
  for (int i = 0; i < n; ++i) {
    top[i] = up ? sample(i, -1) : 128;
    lft[i] = left ? sample(-1, i) : 128;
  }
  for (int i = n; i < top_len; ++i) top[i] = up_right ? sample(i, -1) : top[n - 1];
  if (!up && left) std::memcpy(top, lft, static_cast<size_t>(n));
  if (up && !left) std::memcpy(lft, top, static_cast<size_t>(n));
  top[-1] = lft[-1] = corner ? sample(-1, -1) : 128;
}

bool luma_mode_allowed(int mode, bool up, bool left, bool corner) {
  switch (mode) {
    case 0: case 3: case 7: return up;
    case 1: case 8: return left;
    case 2: return true;
    default: return up && left && corner;
  }
}

// The allowed Intra 4x4 or 8x8 mode of the nine with the lowest 16 * SATD + lambda * (1 for the
// predicted mode, 4 for another); its cost into `*cost`. DC is always allowed.
int cheapest_luma_mode(const int32_t* satd, int predicted, int32_t lambda, bool up, bool left, bool corner,
                       int64_t* cost) {
  int best = -1;
  int64_t best_cost = INT64_MAX;
  for (int m = 0; m < 9; ++m) {
    if (!luma_mode_allowed(m, up, left, corner)) continue;
    const int64_t c = 16 * int64_t{satd[m]} + lambda * (m == predicted ? 1 : 4);
    if (c < best_cost) {
      best_cost = c;
      best = m;
    }
  }
  *cost = best_cost;
  return best;
}

}  // namespace

int avcenc_luma8x8_put(const int16_t* v, bool cabac, int b8, uint8_t* total_coeff, int16_t* out) {
  if (cabac) {
    // One scan of 64; the counts of every fourth position (the four lanes of each word).
    uint64_t counts = 0;
    for (int k = 0; k < 64; k += 4) counts += avcenc_nonzero_lanes(avcenc_load4(v + k)) >> 15;
    for (int part = 0; part < 4; ++part)
      total_coeff[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>((counts >> (16 * part)) & 0xFFFF);
    return avcenc_put_trimmed(out, v, 64);
  }
  // Four interleaved lists of 16, each trimmed as a 4x4 block's.
  int written = 0;
  for (int part = 0; part < 4; ++part) {
    total_coeff[avcenc_luma_raster(4 * b8 + part)] = static_cast<uint8_t>(avcenc_count_nonzero(v + 16 * part, 16));
    written += avcenc_put_trimmed(out + written, v + 16 * part, 16);
  }
  return written;
}

bool avcenc_levels_writable(const avcenc_intra_picture* pic, const int16_t* levels, size_t n) {
  if (pic->cabac || pic->high_profile) return true;
  return std::none_of(levels, levels + n, [](int16_t v) { return v >= 2048 || v <= -2048; });
}

bool avcenc_levels_writable(const avcenc_intra_picture* pic, const std::vector<int16_t>& levels) {
  return avcenc_levels_writable(pic, levels.data(), levels.size());
}

int32_t avcenc_intra_lambda16(int32_t qp) {
  static const lambda_table t;
  return t.v[std::clamp(qp, 0, 51)];
}

int avcenc_chroma_residual(const avcenc_resid_kernels* k, const avcenc_quant_ctx* qc, const uint8_t (*src)[64],
                           const uint8_t (*pred)[64], uint8_t (*recon)[64], uint8_t* total_coeff, int16_t* levels,
                           int* count, int64_t* half_bits) {
  alignas(16) int16_t cdc[2][4], cac[2][64];
  avcenc_job_chroma cj;
  for (int c = 0; c < 2; ++c) {
    cj.src[c] = src[c];
    cj.pred[c] = pred[c];
    cj.recon[c] = recon[c];
    cj.dc[c] = cdc[c];
    cj.ac[c] = cac[c];
  }
  int32_t cr = 0;
  for (int c = 0; c < 2; ++c) cr |= k->chroma(&cj, &qc[c], c);
  const int chroma_cbp = (cr & 2) ? 2 : (cr & 1) ? 1 : 0;
  // The routine's statistics of what it coded: the pattern sends all of it (a component
  // without DC or AC levels has none listed).
  int n = 0;
  if (chroma_cbp >= 1) {
    for (int c = 0; c < 2; ++c) {
      if (!cj.dc_nonzero[c]) std::fill(cdc[c], cdc[c] + 4, int16_t{0});
      total_coeff[AVCENC_BLK_CB_DC + c] = cj.stats[c].count[0];
      std::memcpy(levels + n, cdc[c], sizeof cdc[c]);
      n += cj.stats[c].length[0];
    }
  }
  if (chroma_cbp == 2) {
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 4; ++b) {
        const int slot = (c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b;
        total_coeff[slot] = cj.stats[c].count[1 + b];
        if (!cj.stats[c].length[1 + b]) continue;  // an uncoded block: no levels
        std::memcpy(levels + n, cac[c] + 16 * b + 1, 15 * sizeof(int16_t));
        n += cj.stats[c].length[1 + b];
      }
  }
  *count = n;
  if (half_bits) *half_bits = chroma_cbp ? int64_t{cj.stats[0].half_bits} + cj.stats[1].half_bits : 0;
  return chroma_cbp;
}

int avcenc_chroma_residual(const avcenc_resid_kernels* k, const avcenc_quant_ctx* qc, const uint8_t (*src)[64],
                           const uint8_t (*pred)[64], uint8_t (*recon)[64], uint8_t* total_coeff,
                           std::vector<int16_t>* levels) {
  int16_t buf[128];
  int n = 0;
  const int cbp = avcenc_chroma_residual(k, qc, src, pred, recon, total_coeff, buf, &n, nullptr);
  levels->insert(levels->end(), buf, buf + n);
  return cbp;
}

int32_t avcenc_picture_chroma_qp(const avcenc_intra_picture* pic, int32_t qp, int c) {
  const avcenc_pps* pps = pic ? pic->pps : nullptr;
  const int32_t offset = !pps ? 0 : c ? pps->second_chroma_qp_index_offset : pps->chroma_qp_index_offset;
  return zandu::avc::chroma_qp_of(qp, offset);
}

void avcenc_intra_chroma_code(const avcenc_intra_picture* pic, int32_t index, avcenc_intra_chroma* out) {
  if (!pic->chroma) {
    *out = avcenc_intra_chroma{};
    return;
  }
  const int w = pic->width_mbs, mx = index % w, my = index / w;
  const avail nb = neighbours(pic, index);
  const int32_t lambda = avcenc_intra_lambda16(pic->qp);
  const avcenc_cost_width& satd8 = pic->satd->w[1];
  avcenc_quant_ctx qc[2];
  for (int c = 0; c < 2; ++c)
    avcenc_quant_ctx_set(&qc[c], pic->quant, c ? kQuantCr : kQuantCb, false, avcenc_picture_chroma_qp(pic, pic->qp, c), 2,
                         pic->cabac, pic->field);
  // The best allowed mode over both components. The modes measured run from DC to the last
  // allowed one (plane needs both sides, so only horizontal can be missing among them).
  const int cx = 8 * mx, cy = 8 * my;
  alignas(16) uint8_t csrc[2][64], cpred[2][4][64];
  uint8_t ctop[2][17], cleft[2][9];
  for (int c = 0; c < 2; ++c) {
    const uint8_t* s = pic->src[1 + c] + cy * pic->src_pitch[1 + c] + cx;
    for (int y = 0; y < 8; ++y) std::memcpy(csrc[c] + 8 * y, s + y * pic->src_pitch[1 + c], 8);
    const uint8_t* rc = pic->recon[1 + c] + cy * pic->recon_pitch[1 + c] + cx;
    const int crp = pic->recon_pitch[1 + c];
    fill_arrays(8, 8, nb.up, nb.left, nb.up_left, false, [&](int x, int y) { return rc[y * crp + x]; }, ctop[c] + 1,
                cleft[c] + 1);
  }
  const bool allowed[4] = {true, nb.left, nb.up, nb.up && nb.left && nb.up_left};
  const int modes = allowed[3] ? 4 : allowed[2] ? 3 : allowed[1] ? 2 : 1;
  for (int k = 0; k < 2; ++k) {
    const uint8_t* t = ctop[k] + 1;
    const uint8_t* l = cleft[k] + 1;
    // The four 4x4 DC values by the side rules of chroma DC prediction.
    auto sum = [](const uint8_t* v) { return v[0] + v[1] + v[2] + v[3]; };
    uint8_t dc[4];
    for (int b = 0; b < 4; ++b) {
      const int xo = 4 * (b & 1), yo = 4 * (b >> 1);
      const bool diag = xo == yo;
      const int st = sum(t + xo), sl = sum(l + yo);
      int v = 128;
      if (diag) v = nb.up && nb.left ? (st + sl + 4) >> 3 : nb.up ? (st + 2) >> 2 : nb.left ? (sl + 2) >> 2 : 128;
      else if (xo)  // upper right
        v = nb.up ? (st + 2) >> 2 : nb.left ? (sl + 2) >> 2 : 128;
      else  // lower left
        v = nb.left ? (sl + 2) >> 2 : nb.up ? (st + 2) >> 2 : 128;
      dc[b] = static_cast<uint8_t>(v);
    }
    const uint8_t upper[2] = {dc[0], dc[1]}, lower[2] = {dc[2], dc[3]};
    pic->intra->chroma[0](cpred[k][0], upper, lower);
    for (int m = 1; m < modes; ++m) {
      if (allowed[m]) pic->intra->chroma[m](cpred[k][m], t, l);
      else std::memset(cpred[k][m], 0, 64);  // measured with the others, never chosen
    }
  }
  int32_t satd[2][4];
  for (int k = 0; k < 2; ++k) {
    if (pic->satd->packed8_many) pic->satd->packed8_many(csrc[k], cpred[k][0], modes, satd[k]);
    else for (int m = 0; m < modes; ++m) satd[k][m] = satd8.strided(csrc[k], cpred[k][m], 8, 8, 8);
  }
  int cmode = 0;
  int64_t ccost = INT64_MAX;
  for (int m = 0; m < modes; ++m) {
    if (!allowed[m]) continue;
    const int64_t c = lambda * (m == 0 ? 1 : 3) + 16 * int64_t{satd[0][m]} + 16 * int64_t{satd[1][m]};
    if (c < ccost) {
      ccost = c;
      cmode = m;
    }
  }
  out->mode = cmode;

  // The residual of the chosen prediction (both luma candidates share it).
  alignas(16) uint8_t chosen[2][64];
  std::memcpy(chosen[0], cpred[0][cmode], 64);
  std::memcpy(chosen[1], cpred[1][cmode], 64);
  out->levels.clear();
  std::fill(std::begin(out->counts), std::end(out->counts), uint8_t{0});
  out->cbp = avcenc_chroma_residual(pic->resid, qc, csrc, chosen, out->recon, out->counts, &out->levels);
  out->writable = avcenc_levels_writable(pic, out->levels);
}

int32_t avcenc_intra_code_mb(const avcenc_intra_picture* pic, int32_t index, avcenc_coded_mb* mbs, int64_t* cost,
                             const avcenc_intra_chroma* chroma, int64_t motion_cost) {
  if (!pic || !mbs || !pic->intra || !pic->satd || !pic->resid || !pic->quant || index < 0 ||
      index >= pic->width_mbs * pic->height_mbs || pic->qp < 0 || pic->qp > 51)
    return -1;
  const int w = pic->width_mbs, mx = index % w, my = index / w;
  const avail nb = neighbours(pic, index);
  const int qp = pic->qp;
  const int qpc[2] = {avcenc_picture_chroma_qp(pic, qp, 0), avcenc_picture_chroma_qp(pic, qp, 1)};
  const int32_t lambda = avcenc_intra_lambda16(qp);
  const avcenc_cost_width& satd4 = pic->satd->w[0];
  const avcenc_cost_width& satd16 = pic->satd->w[2];

  const int lx = 16 * mx, ly = 16 * my;
  const uint8_t* src_y = pic->src[0] + ly * pic->src_pitch[0] + lx;
  uint8_t* rec_y = pic->recon[0] + ly * pic->recon_pitch[0] + lx;
  const int rp = pic->recon_pitch[0];

  avcenc_coded_mb& out = mbs[index];
  const avcenc_coded_mb* left_mb = pic->given ? pic->given->left : nb.left ? &mbs[index - 1] : nullptr;
  const avcenc_coded_mb* up_mb = pic->given ? pic->given->up : nb.up ? &mbs[index - w] : nullptr;
  const uint32_t slice = pic->slice_of ? static_cast<uint32_t>(pic->slice_of[index]) : 0u;

  alignas(16) uint8_t src16[256];
  for (int y = 0; y < 16; ++y) std::memcpy(src16 + 16 * y, src_y + y * pic->src_pitch[0], 16);
  avcenc_mb_black_level(src16, pic->black_level);

  const uint32_t kinds = avcenc_intra_luma_kinds(pic->intra_kinds, avcenc_picture_t8(pic));
  const bool try16 = (kinds & AVCENC_INTRA_ENABLE_16X16) != 0, try8 = (kinds & AVCENC_INTRA_ENABLE_8X8) != 0,
             try4 = (kinds & AVCENC_INTRA_ENABLE_4X4) != 0;

  // ---- Intra 16x16: the best allowed mode by its transformed difference ----
  uint8_t top16[33], left16[17];
  fill_arrays(16, 16, nb.up, nb.left, nb.up_left, false, [&](int x, int y) { return rec_y[y * rp + x]; }, top16 + 1,
              left16 + 1);
  alignas(16) uint8_t pred16[256], best16[256];
  int mode16 = -1;
  int64_t cost16 = INT64_MAX;
  for (int m = 0; m < (try16 ? 4 : 0); ++m) {
    if (!luma_mode_allowed(m == 3 ? 4 : m == 2 ? 2 : m, nb.up, nb.left, nb.up_left)) continue;
    pic->intra->intra16[m](pred16, top16 + 1, left16 + 1);
    const int64_t c = 16 * int64_t{satd16.strided(src16, pred16, 16, 16, 16)} + lambda * (m == 0 ? 1 : 3);
    if (c < cost16) {
      cost16 = c;
      mode16 = m;
      std::memcpy(best16, pred16, sizeof best16);
    }
  }

  // FastIntraDecision's cut-offs against the best motion cost M* (16 times it in these
  // units): Intra 16x16 goes when twice M* is below its cost, Intra 8x8 as soon as one block
  // costs more than (M* + 1) / 2, Intra 4x4 as soon as one block costs more than (M* + 4) / 8.
  const bool cut = motion_cost >= 0;
  const bool ok16_fast = try16 && (!cut || !(2 * 16 * motion_cost < cost16));
  bool ok8_fast = try8, ok4_fast = try4;

  // ---- Intra 8x8: each block in coding order predicted from the reconstruction so far, its
  // neighbours through the reference filter ----
  alignas(16) uint8_t local8[256];  // the macroblock's reconstruction under Intra 8x8
  alignas(16) int16_t lev8[4][128];  // 64 levels and the routines' work space
  uint8_t modes8[4] = {}, pred_modes8[4] = {};
  int coded8[4] = {};
  int64_t cost8 = lambda;  // transform_size_8x8_flag
  if (try8) {
    avcenc_quant_ctx q8;
    avcenc_quant_ctx_set(&q8, pic->quant, kQuantLuma, true, qp, 2, pic->cabac, pic->field);
    const avcenc_cost_width& satd8 = pic->satd->w[1];
    for (int b8 = 0; b8 < 4; ++b8) {
      const int bx = b8 & 1, by = b8 >> 1;
      const bool up = by > 0 || nb.up, left = bx > 0 || nb.left;
      const bool corner = b8 == 0 ? nb.up_left : b8 == 1 ? nb.up : b8 == 2 ? nb.left : true;
      // Above-right: the macroblock above for block 0, the one above-right for block 1, block 1
      // for block 2; block 3's comes later in decoding order.
      const bool up_right = b8 == 0 ? nb.up : b8 == 1 ? nb.up_right : b8 == 2;
      // The row above and the column left of the block as for Intra 4x4.
      const uint8_t* above = !(up || up_right) ? nullptr : by > 0 ? local8 + 7 * 16 + 8 * bx : rec_y - rp + 8 * bx;
      const int beside_pitch = bx > 0 ? 16 : rp;
      const uint8_t* beside = !(left || corner) ? nullptr : bx > 0 ? local8 + 8 * by * 16 + 7 : rec_y + 8 * by * rp - 1;
      auto sample = [&](int x, int y) -> uint8_t {
        if (y >= 0) return beside[y * beside_pitch];
        if (x >= 0) return above[x];
        return bx == 0 ? beside[-beside_pitch] : above[-1];
      };
      // The filter reads every neighbour it is told is there and the above-right eight after
      // the repetition; what is missing holds 128 and stays as it is.
      // (The left array is as long as the top one: a one-sided DC passes it in the top's place.)
      uint8_t top_buf[17], left_buf[17] = {};
      uint8_t* top = top_buf + 1;
      uint8_t* lft = left_buf + 1;
      for (int i = 0; i < 8; ++i) {
        top[i] = up ? sample(i, -1) : 128;
        lft[i] = left ? sample(-1, i) : 128;
      }
      for (int i = 8; i < 16; ++i) top[i] = up && up_right ? sample(i, -1) : top[7];
      top[-1] = lft[-1] = corner ? sample(-1, -1) : 128;
      pic->intra->ref_filter(top, lft, corner ? -1 : 0, up ? -1 : 0, left ? -1 : 0);
      // DC of one side takes that side twice.
      const uint8_t* dc_a = up ? top : lft;
      const uint8_t* dc_b = left ? lft : top;
      const int mode_left = bx > 0 ? modes8[b8 - 1] : left_mb ? left_mb->modes4[8 * by + 3] : -1;
      const int mode_up = by > 0 ? modes8[b8 - 2] : up_mb ? up_mb->modes4[12 + 2 * bx] : -1;
      const int predicted = avcenc_predicted_intra_mode(mode_left, mode_up);
      alignas(32) uint8_t src8[64], pred8[9][64];
      for (int y = 0; y < 8; ++y) std::memcpy(src8 + 8 * y, src16 + (8 * by + y) * 16 + 8 * bx, 8);
      // All nine predictions at once (DC again from one side when the other is missing).
      pic->intra->intra8x8_all(pred8[0], top, lft);
      if (!(up && left)) pic->intra->intra8x8[2](pred8[2], dc_a, dc_b);
      int32_t satd[9];
      if (pic->satd->packed8_many) pic->satd->packed8_many(src8, pred8[0], 9, satd);
      else for (int m = 0; m < 9; ++m) satd[m] = satd8.packed(src8, pred8[m]);
      int64_t best_cost;
      const int best = cheapest_luma_mode(satd, predicted, lambda, up, left, corner, &best_cost);
      if (cut && best_cost > 16 * ((motion_cost + 1) / 2)) {
        ok8_fast = false;
        break;
      }
      cost8 += best_cost;
      modes8[b8] = static_cast<uint8_t>(best);
      pred_modes8[b8] = static_cast<uint8_t>(predicted);
      avcenc_job_block job{src8, pred8[best], local8 + 8 * by * 16 + 8 * bx, 0, lev8[b8]};
      coded8[b8] = pic->resid->i8x8(&job, &q8);
    }
  }

  avcenc_quant_ctx q4;
  avcenc_quant_ctx_set(&q4, pic->quant, kQuantLuma, false, qp, 2, pic->cabac, pic->field);

  // ---- Intra 4x4: each block in coding order predicted from the reconstruction so far ----
  alignas(16) uint8_t local[256];  // the macroblock's reconstruction under Intra 4x4
  alignas(16) int16_t lev4[16][16];
  uint8_t modes4[16], pred_modes[16];
  int coded4[16] = {};
  int64_t cost4 = 6 * int64_t{lambda};
  for (int blk = 0; blk < (try4 ? 16 : 0); ++blk) {
    const int r = avcenc_luma_raster(blk), bx = r & 3, by = r >> 2;
    const bool up = by > 0 || nb.up, left = bx > 0 || nb.left;
    const bool corner = (bx > 0 && by > 0) || (bx == 0 && by > 0 && nb.left) || (by == 0 && bx > 0 && nb.up) ||
                        (bx == 0 && by == 0 && nb.up_left);
    const bool up_right = by == 0 ? (bx < 3 ? nb.up : nb.up_right) : (bx < 3 && kCodingIndex[r - 3] < blk);
    // The row above and the column left of the block: inside the macroblock its reconstruction
    // so far, outside the picture's (set only where a neighbour is there). The corner is the
    // column's sample above it at the macroblock's left edge, else the row's before it.
    const uint8_t* above = !(up || up_right) ? nullptr : by > 0 ? local + (4 * by - 1) * 16 + 4 * bx : rec_y - rp + 4 * bx;
    const int beside_pitch = bx > 0 ? 16 : rp;
    const uint8_t* beside = !(left || corner) ? nullptr : bx > 0 ? local + 4 * by * 16 + 4 * bx - 1 : rec_y + 4 * by * rp - 1;
    auto sample = [&](int x, int y) -> uint8_t {
      if (y >= 0) return beside[y * beside_pitch];
      if (x >= 0) return above[x];
      return bx == 0 ? beside[-beside_pitch] : above[-1];
    };
    uint8_t top[9], lft[5];
    fill_arrays(4, 8, up, left, corner, up_right, sample, top + 1, lft + 1);
    const int mode_left = bx > 0 ? modes4[r - 1] : left_mb ? left_mb->modes4[by * 4 + 3] : -1;
    const int mode_up = by > 0 ? modes4[r - 4] : up_mb ? up_mb->modes4[12 + bx] : -1;
    const int predicted = avcenc_predicted_intra_mode(mode_left, mode_up);
    alignas(16) uint8_t src4[16], pred4[9][16];
    for (int y = 0; y < 4; ++y) std::memcpy(src4 + 4 * y, src16 + (4 * by + y) * 16 + 4 * bx, 4);
    // All nine predictions and their transformed differences at once; the allowed modes compete.
    int32_t satd[9];
    pic->intra->intra4x4_all(pred4[0], top + 1, lft + 1);
    if (pic->satd->packed4_many) pic->satd->packed4_many(src4, pred4[0], 9, satd);
    else for (int m = 0; m < 9; ++m) satd[m] = satd4.packed(src4, pred4[m]);
    int64_t best_cost;
    const int best = cheapest_luma_mode(satd, predicted, lambda, up, left, corner, &best_cost);
    const uint8_t* best4 = pred4[best];
    if (cut && best_cost > 16 * ((motion_cost + 4) / 8)) {
      ok4_fast = false;
      break;
    }
    cost4 += best_cost;
    modes4[r] = static_cast<uint8_t>(best);
    pred_modes[blk] = static_cast<uint8_t>(predicted);
    avcenc_job_block job{src4, best4, local + 4 * by * 16 + 4 * bx, 0, lev4[r]};
    coded4[r] = pic->resid->i4x4(&job, &q4);
    if (!coded4[r]) std::fill(lev4[r], lev4[r] + 16, int16_t{0});
  }

  if (!ok16_fast && !ok8_fast && !ok4_fast) return 1;  // no intra candidate: the macroblock is left as it was

  avcenc_mb_record& rec = out.rec;
  rec = avcenc_mb_record{};
  out.levels.clear();
  rec.address = pic->mbaff ? avcenc_mbaff_address(pic, index) : index;
  rec.flags = (slice << 16) | (pic->field ? uint32_t{AVCENC_MB_FIELD} : 0u);
  rec.qp = static_cast<int8_t>(qp);
  rec.qp_cb = static_cast<int8_t>(qpc[0]);
  rec.qp_cr = static_cast<int8_t>(qpc[1]);
  for (auto& list : rec.motion)
    for (auto& m : list) m = avcenc_mb_motion{0, 0, -1, 0};
  rec.luma_x = static_cast<int16_t>(lx);
  // Records place a field picture's macroblocks on the frame's lines (the deblocking's planes).
  rec.luma_y = static_cast<int16_t>(pic->field ? 2 * ly + pic->bottom_field : ly);
  rec.chroma_x = static_cast<int16_t>(8 * mx);
  rec.chroma_y = static_cast<int16_t>(pic->field ? 16 * my + pic->bottom_field : 8 * my);

  // ---- Chroma: the decision made before (the inter decision's fast bound), or here ----
  avcenc_intra_chroma own;
  if (!chroma) {
    avcenc_intra_chroma_code(pic, index, &own);
    chroma = &own;
  }
  rec.intra_chroma_pred_mode = static_cast<uint8_t>(chroma->mode);
  const int chroma_cbp = chroma->cbp;
  const std::vector<int16_t>& chroma_levels = chroma->levels;
  const uint8_t* chroma_counts = chroma->counts;
  const auto& crec = chroma->recon;
  const bool chroma_ok = chroma->writable;

  // ---- The luma candidates: Intra 16x16 coded (when it competes), Intra 8x8 and 4x4 coded above ----
  alignas(16) uint8_t o16[256];
  alignas(16) int16_t dc[16], ac[256];
  int cbp16 = 0;
  // Each candidate's luma levels (room for a macroblock's and the appends' whole-block writes).
  struct level_buf {
    int16_t v[256 + 64];
    int n = 0;
    bool writable(const avcenc_intra_picture* p) const { return avcenc_levels_writable(p, v, static_cast<size_t>(n)); }
  };
  level_buf levels16;
  uint8_t counts16[16] = {};
  uint8_t dc_count = 0;
  if (ok16_fast) {
    avcenc_job_i16x16 job{src16, best16, o16, dc, ac};
    cbp16 = pic->resid->i16x16(&job, &q4);
    if (!job.dc_nonzero) std::fill(dc, dc + 16, int16_t{0});
    dc_count = static_cast<uint8_t>(avcenc_count_nonzero(dc, 16));
    levels16.n += avcenc_put_trimmed(levels16.v + levels16.n, dc, 16);
    if (cbp16) {
      for (int b = 0; b < 16; ++b) {
        const int raster = avcenc_luma_raster(b);
        int16_t* v = ac + 16 * raster;
        if (!((job.ac_mask >> (15 - raster)) & 1)) continue;  // an uncoded block: no levels, count 0
        counts16[raster] = static_cast<uint8_t>(avcenc_count_nonzero(v + 1, 15));
        levels16.n += avcenc_put_trimmed(levels16.v + levels16.n, v + 1, 15);
      }
    }
  }
  int cbp8 = 0;
  level_buf levels8;
  uint8_t counts8[16] = {};
  if (ok8_fast)
    for (int b8 = 0; b8 < 4; ++b8)
      if (coded8[b8]) {
        cbp8 |= 1 << b8;
        levels8.n += avcenc_luma8x8_put(lev8[b8], pic->cabac, b8, counts8, levels8.v + levels8.n);
      }
  int cbp4 = 0;
  for (int r = 0; r < 16; ++r)
    if (coded4[r]) cbp4 |= 1 << (kCodingIndex[r] >> 2);
  // The 4x4 levels only for a candidate that coded all its blocks: one its cut-off stopped
  // left the blocks after it unwritten, and is not chosen.
  level_buf levels4;
  for (int blk = 0; blk < (ok4_fast ? 16 : 0); ++blk)
    if ((cbp4 >> (blk >> 2)) & 1) levels4.n += avcenc_put_trimmed(levels4.v + levels4.n, lev4[avcenc_luma_raster(blk)], 16);

  // A candidate whose levels the entropy codes cannot carry is not chosen; with none (or
  // with unwritable chroma) the macroblock goes out as I_PCM. The cheapest of the others wins,
  // on equal costs the first of Intra 16x16, 8x8, 4x4.
  const bool ok16 = ok16_fast && chroma_ok && levels16.writable(pic);
  const bool ok8 = ok8_fast && chroma_ok && levels8.writable(pic);
  const bool ok4 = ok4_fast && chroma_ok && levels4.writable(pic);
  if (!ok16 && !ok8 && !ok4) {
    avcenc_mb_to_pcm(pic, index, &out);
    if (cost) *cost = INT64_MAX;
    return 0;
  }
  enum kind_t { kI16, kI8, kI4 };
  const avcenc_mb_record proto = rec;  // position, QPs, the chroma mode
  // Candidate `k` as a coded macroblock into `dst` (record, levels, modes); answers its luma
  // reconstruction (pitch 16).
  auto fill = [&](kind_t k, avcenc_coded_mb* dst) -> const uint8_t* {
    avcenc_mb_record& r = dst->rec;
    r = proto;
    int luma_cbp = 0;
    const uint8_t* luma = nullptr;
    if (k == kI8) {
      luma_cbp = cbp8;
      r.flags |= AVCENC_MB_I_NXN | AVCENC_MB_T8X8;
      for (int blk = 0; blk < 16; ++blk) {
        r.intra_modes[blk][0] = modes8[blk >> 2];
        r.intra_modes[blk][1] = pred_modes8[blk >> 2];
      }
      std::memcpy(r.total_coeff, counts8, 16);
      dst->levels.assign(levels8.v, levels8.v + levels8.n);
      for (int i = 0; i < 16; ++i) dst->modes4[i] = modes8[(i >> 3) * 2 + ((i & 3) >> 1)];
      luma = local8;
    } else if (k == kI16) {
      luma_cbp = cbp16;
      r.flags |= AVCENC_MB_I_16X16;
      r.total_coeff[AVCENC_BLK_LUMA_DC] = dc_count;
      std::memcpy(r.total_coeff, counts16, 16);
      dst->levels.assign(levels16.v, levels16.v + levels16.n);
      std::fill(std::begin(dst->modes4), std::end(dst->modes4), uint8_t{2});
      luma = o16;
    } else {
      luma_cbp = cbp4;
      r.flags |= AVCENC_MB_I_NXN;
      for (int blk = 0; blk < 16; ++blk) {
        const int i = avcenc_luma_raster(blk);
        r.intra_modes[blk][0] = modes4[i];
        r.intra_modes[blk][1] = pred_modes[blk];
        if ((luma_cbp >> (blk >> 2)) & 1) r.total_coeff[i] = static_cast<uint8_t>(avcenc_count_nonzero(lev4[i], 16));
      }
      dst->levels.assign(levels4.v, levels4.v + levels4.n);
      std::memcpy(dst->modes4, modes4, 16);
      luma = local;
    }
    dst->levels.insert(dst->levels.end(), chroma_levels.begin(), chroma_levels.end());
    for (int b = AVCENC_BLK_CB_DC; b < AVCENC_BLOCK_SLOTS; ++b) r.total_coeff[b] = chroma_counts[b];
    r.coded_block_pattern = static_cast<uint8_t>(luma_cbp | (chroma_cbp << 4));
    r.mb_type = k == kI16 ? static_cast<uint8_t>(1 + mode16 + 4 * chroma_cbp + (luma_cbp ? 12 : 0)) : uint8_t{0};
    return luma;
  };
  kind_t kind = kI4;
  int64_t kind_cost = INT64_MAX;
  if (ok8 && pic->rd.estimate_bits) {
    // Where Intra 8x8 competes the coded candidates are weighed as the inter decision weighs
    // its own (mode lambda times estimated bits plus 16 times the squared error), since the
    // prediction cost does not see what the 8x8 transform saves.
    const avcenc_cost_width& ssd16 = (pic->rd.ssd ? *pic->rd.ssd : avcenc_ssd_plain()).w[2];
    thread_local avcenc_coded_mb trial;  // its level list keeps its capacity
    for (const kind_t k : {kI16, kI8, kI4}) {
      if (!(k == kI16 ? ok16 : k == kI8 ? ok8 : ok4)) continue;
      const uint8_t* luma = fill(k, &trial);
      const int64_t bits = pic->rd.estimate_bits(&trial.rec, trial.levels, pic->slice_type, pic->cabac);
      const int64_t j = avcenc_rd_cost(pic->rd.lambda[qp], bits, ssd16.strided(src16, luma, 16, 16, 16));
      if (j < kind_cost) kind = k, kind_cost = j;
    }
  } else {
    if (ok4) kind_cost = cost4;
    if (ok8 && cost8 <= kind_cost) kind = kI8, kind_cost = cost8;
    if (ok16 && cost16 <= kind_cost) kind = kI16, kind_cost = cost16;
  }
  if (cost) *cost = kind_cost;
  const uint8_t* luma = fill(kind, &out);
  for (int y = 0; y < 16; ++y) std::memcpy(rec_y + y * rp, luma + 16 * y, 16);
  const int cx = 8 * mx, cy = 8 * my;
  for (int c = 0; c < (pic->chroma ? 2 : 0); ++c) {
    uint8_t* d = pic->recon[1 + c] + cy * pic->recon_pitch[1 + c] + cx;
    for (int y = 0; y < 8; ++y) std::memcpy(d + y * pic->recon_pitch[1 + c], crec[c] + 8 * y, 8);
  }
  if (avcenc_mb_over_limit(pic, index, mbs, out)) {
    avcenc_mb_to_pcm(pic, index, &out);
    if (cost) *cost = INT64_MAX;
  }
  return 0;
}

void avcenc_mb_to_pcm(const avcenc_intra_picture* pic, int32_t index, avcenc_coded_mb* mb) {
  const int w = pic->width_mbs, mx = index % w, my = index / w;
  avcenc_mb_record& rec = mb->rec;
  rec.flags = (rec.flags & ~uint32_t{AVCENC_MB_INTRA | AVCENC_MB_INTER | AVCENC_MB_INTER_8X8 | AVCENC_MB_SKIP |
                                      AVCENC_MB_DIRECT | AVCENC_MB_T8X8}) |
              AVCENC_MB_I_PCM;
  rec.mb_type = 25;
  rec.intra_chroma_pred_mode = 0;
  rec.coded_block_pattern = 0;
  for (auto& list : rec.motion)
    for (auto& m : list) m = avcenc_mb_motion{0, 0, -1, 0};
  mb->levels.clear();
  for (int c = 0; c < (pic->chroma ? 3 : 1); ++c) {
    const int n = c ? 8 : 16;
    const uint8_t* s = pic->src[c] + n * my * pic->src_pitch[c] + n * mx;
    uint8_t* d = pic->recon[c] + n * my * pic->recon_pitch[c] + n * mx;
    for (int y = 0; y < n; ++y) {
      std::memcpy(d + y * pic->recon_pitch[c], s + y * pic->src_pitch[c], static_cast<size_t>(n));
      mb->levels.insert(mb->levels.end(), s + y * pic->src_pitch[c], s + y * pic->src_pitch[c] + n);
    }
  }
  std::fill(std::begin(rec.total_coeff), std::end(rec.total_coeff), uint8_t{16});
  std::fill(std::begin(mb->modes4), std::end(mb->modes4), uint8_t{2});
}

void avcenc_mb_black_level(uint8_t* block, int32_t b) {
  if (b <= 16) return;
  if (b < 30) {
    for (int i = 0; i < 256; ++i)
      if (block[i] <= b) block[i] = 16;
    return;
  }
  bool mark[256];
  for (int i = 0; i < 256; ++i) mark[i] = block[i] <= b;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (!mark[16 * y + x]) continue;
      int around = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx || dy) && nx >= 0 && nx < 16 && ny >= 0 && ny < 16 && mark[16 * ny + nx]) ++around;
        }
      if (around >= 4) block[16 * y + x] = 16;
    }
}

int32_t avcenc_mb_syntax_bits(const avcenc_intra_picture* pic, int32_t index, const avcenc_coded_mb* mbs,
                              const avcenc_coded_mb& mb) {
  if (!pic->sps || !pic->pps) return -1;
  avcenc_mb_record rec = mb.rec;
  if (rec.flags & AVCENC_MB_INTRA) rec.mb_type = static_cast<uint8_t>(rec.mb_type + (pic->slice_type == 0 ? 6 : pic->slice_type == 1 ? 23 : 0));
  const avail nb = neighbours(pic, index);
  avcenc_mb_writer_state st;
  st.sps = pic->sps;
  st.pps = pic->pps;
  st.slice_type = pic->slice_type;
  st.num_ref_idx_active[0] = pic->num_ref_idx_active[0];
  st.num_ref_idx_active[1] = pic->num_ref_idx_active[1];
  st.mb = &rec;
  if (const avcenc_mb_neighbours* g = pic->given) {
    st.left = g->left ? &g->left->rec : nullptr;
    st.up = g->up ? &g->up->rec : nullptr;
  } else {
    st.left = nb.left ? &mbs[index - 1].rec : nullptr;
    st.up = nb.up ? &mbs[index - pic->width_mbs].rec : nullptr;
  }
  st.predicted_qp = rec.qp;
  st.levels = mb.levels.data();
  st.levels_end = mb.levels.data() + mb.levels.size();
  uint8_t unused[16];  // the counters read a writer's position only
  avcenc_bitwriter w;
  avcenc_bitwriter_attach(&w, unused, sizeof unused);
  st.writer = &w;
  if (pic->pps->entropy_coding_mode_flag) {
    avcenc_cabac_init_contexts(st.contexts, pic->slice_type, rec.qp);
    return avcenc_cabac_mb_bits(&st);
  }
  return avcenc_cavlc_mb_bits(&st);
}

bool avcenc_mb_over_limit(const avcenc_intra_picture* pic, int32_t index, const avcenc_coded_mb* mbs,
                          const avcenc_coded_mb& mb) {
  if (pic->max_mb_bits <= 0 || !pic->sps || !pic->pps) return false;
  if (mb.rec.flags & (AVCENC_MB_I_PCM | AVCENC_MB_SKIP)) return false;
  // A level costs at most 32 bits in either entropy mode, the rest of a macroblock well under
  // 512: macroblocks with few levels need no estimate.
  if (static_cast<int64_t>(mb.levels.size()) * 32 + 512 <= pic->max_mb_bits) return false;
  const int32_t b = avcenc_mb_syntax_bits(pic, index, mbs, mb);
  if (b < 0) return true;
  // CABAC: the contexts of the slice start, not the ones the writer reaches, hence a margin.
  const int64_t bits = pic->pps->entropy_coding_mode_flag ? int64_t{b} + b / 4 + 64 : b;
  return bits > pic->max_mb_bits;
}

int32_t avcenc_intra_code_picture(const avcenc_intra_picture* pic, std::vector<avcenc_coded_mb>* mbs) {
  if (!pic || !mbs || pic->width_mbs <= 0 || pic->height_mbs <= 0) return -1;
  const int n = pic->width_mbs * pic->height_mbs;
  mbs->assign(static_cast<size_t>(n), avcenc_coded_mb{});
  for (int i = 0; i < n; ++i) {
    const int32_t r = avcenc_intra_code_mb(pic, i, mbs->data());
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace avcenc
