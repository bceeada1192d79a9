// P macroblocks: P_Skip when the skip vector's prediction codes to no residual, else
// P_L0_16x16 at the searched vector, its residual through the inter routines.
#include <algorithm>
#include <cstring>

#include "avc_tables.h"
#include "motion/motion.h"

namespace avcenc {

namespace {

// Codes a P picture one macroblock at a time in raster order. Each macroblock is predicted at its
// skip vector first, and only when that leaves levels to code is it searched, predicted again and
// coded again. Vector prediction reads the records of the left and upper neighbours from the
// shared macroblock array, so those must be coded first. Each trial overwrites the same
// prediction, level and reconstruction buffers, and the last one is what reaches the record and
// the reconstructed picture.
avcenc_mv_neighbour neighbour(const avcenc_intra_picture* pic, const avcenc_coded_mb* mbs, int index, int dx, int dy) {
  const int w = pic->width_mbs, x = index % w + dx, y = index / w + dy;
  avcenc_mv_neighbour n;
  if (x < 0 || x >= w || y < 0) return n;
  const int other = y * w + x;
  if (pic->slice_of && pic->slice_of[other] != pic->slice_of[index]) return n;
  n.available = true;
  const avcenc_mb_record& r = mbs[other].rec;
  if (r.flags & AVCENC_MB_INTRA) return n;
  n.ref = r.motion[0][0].ref;
  n.mv = avcenc_mv{r.motion[0][0].x, r.motion[0][0].y};
  return n;
}

// The residual of a 16x16 prediction: levels in coding order into `levels`, block counts into
// the record, the reconstruction into `recon` (pitch 16, and 8 for chroma). Answers the pattern.
int code_residual(const avcenc_p_picture* p, const uint8_t* src16, const uint8_t* pred16, const uint8_t (*csrc)[64],
                  const uint8_t (*cpred)[64], uint8_t* recon16, uint8_t (*crecon)[64], avcenc_mb_record* rec,
                  std::vector<int16_t>* levels) {
  const avcenc_intra_picture& b = p->base;
  const int qp = b.qp, qpc = zandu::avc::chroma_qp[qp];
  avcenc_quant_ctx q4, qc[2];
  avcenc_quant_ctx_set(&q4, b.quant, kQuantLuma, false, qp, 0, b.cabac, b.field);
  for (int c = 0; c < 2; ++c) avcenc_quant_ctx_set(&qc[c], b.quant, c ? kQuantCr : kQuantCb, false, qpc, 0, b.cabac, b.field);
  alignas(16) int16_t lev[256];
  avcenc_job_inter job{src16, pred16, recon16, 0, lev};
  const int luma_cbp = b.resid->inter4x4(&job, &q4);
  // Cleared on entry because a macroblock that is not skipped comes through here twice; levels and
  // counts of the skip trial must not survive into the second.
  levels->clear();
  std::fill(std::begin(rec->total_coeff), std::end(rec->total_coeff), uint8_t{0});
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!((luma_cbp >> b8) & 1)) continue;
    for (int part = 0; part < 4; ++part) {
      // Blocks are visited in coding order but stored by raster index, and the mask runs from the
      // top bit down: raster 0 is bit 15, raster 4 is bit 11.
      const int raster = avcenc_luma_raster(4 * b8 + part);
      int16_t* v = lev + 16 * raster;
      // A block whose mask bit is clear has its levels zeroed, so it counts as 0 even inside an
      // 8x8 group that is coded.
      if (!((job.mask >> (15 - raster)) & 1)) std::fill(v, v + 16, int16_t{0});
      rec->total_coeff[raster] = static_cast<uint8_t>(avcenc_count_nonzero(v, 16));
      avcenc_append_trimmed(levels, v, 16);
    }
  }
  const int chroma_cbp = avcenc_chroma_residual(b.resid, qc, csrc, cpred, crecon, rec->total_coeff, levels);
  // Luma takes the low four bits and chroma starts at bit 4: luma 5 with chroma 2 gives 5 | 32 =
  // 37.
  return luma_cbp | (chroma_cbp << 4);
}

}  // namespace

int32_t avcenc_p_code_mb(const avcenc_p_picture* p, int32_t i, avcenc_coded_mb* all) {
  if (!p) return -1;
  const avcenc_intra_picture& b = p->base;
  // The QP range is checked before the QP indexes the chroma table.
  if (b.width_mbs <= 0 || b.height_mbs <= 0 || i < 0 || i >= b.width_mbs * b.height_mbs || !all || !p->ref[0] ||
      !p->ref[1] || !p->ref[2] || !p->sad || !p->mc || !b.satd || !b.resid || !b.quant || b.qp < 0 || b.qp > 51)
    return -1;
  const int32_t lambda = avcenc_intra_lambda16(b.qp);
  const int mx = i % b.width_mbs, my = i / b.width_mbs;
  avcenc_coded_mb& out = all[i];
  avcenc_mb_record& rec = out.rec;
  const uint32_t slice = b.slice_of ? static_cast<uint32_t>(b.slice_of[i]) : 0u;
  alignas(16) uint8_t src16[256], pred16[256], recon16[256];
  alignas(16) uint8_t csrc[2][64], cpred[2][64], crecon[2][64];
  for (int y = 0; y < 16; ++y) std::memcpy(src16 + 16 * y, b.src[0] + (16 * my + y) * b.src_pitch[0] + 16 * mx, 16);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 8; ++y)
      std::memcpy(csrc[c] + 8 * y, b.src[1 + c] + (8 * my + y) * b.src_pitch[1 + c] + 8 * mx, 8);
  // In a picture 4 wide, macroblock 7 has no above-right neighbour (x would be 4), so the vector
  // prediction falls back to the above-left one, macroblock 2.
  const avcenc_mv_neighbour na = neighbour(&b, all, i, -1, 0), nb = neighbour(&b, all, i, 0, -1),
                            nc = neighbour(&b, all, i, 1, -1), nd = neighbour(&b, all, i, -1, -1);
  auto predict = [&](avcenc_mv mv) {
    avcenc_predict_luma16(p->ref[0], 16 * mx, 16 * my, mv, p->mc, pred16);
    for (int c = 0; c < 2; ++c) avcenc_predict_chroma8(p->ref[1 + c], 8 * mx, 8 * my, mv, p->mc, cpred[c]);
  };
  rec = avcenc_mb_record{};
  rec.address = i;
  rec.flags = (slice << 16) | (b.field ? uint32_t{AVCENC_MB_FIELD} : 0u);
  rec.qp = static_cast<int8_t>(b.qp);
  rec.qp_cb = rec.qp_cr = static_cast<int8_t>(zandu::avc::chroma_qp[b.qp]);
  rec.luma_x = static_cast<int16_t>(16 * mx);
  rec.luma_y = static_cast<int16_t>(16 * my);
  rec.chroma_x = static_cast<int16_t>(8 * mx);
  rec.chroma_y = static_cast<int16_t>(8 * my);
  std::fill(std::begin(out.modes4), std::end(out.modes4), uint8_t{2});
  for (auto& list : rec.motion)
    for (auto& m : list) m = avcenc_mb_motion{0, 0, -1, 0};

  // P_Skip first: taken when its prediction leaves nothing to code.
  const avcenc_mv skip = avcenc_pskip_vector(na, nb, nc, nd);
  predict(skip);
  int pattern = code_residual(p, src16, pred16, csrc, cpred, recon16, crecon, &rec, &out.levels);
  avcenc_mv chosen = skip;
  // Skip wins on an empty pattern alone, with no cost compared and no search run.
  if (pattern == 0) {
    rec.flags |= AVCENC_MB_SKIP;
    out.levels.clear();
  } else {
    avcenc_search_args a;
    a.src = src16;
    a.src_pitch = 16;
    a.ref = p->ref[0];
    a.block_x = 16 * mx;
    a.block_y = 16 * my;
    a.range = p->range;
    // This can differ from the skip vector, which is zero whenever a left or above neighbour is
    // missing or rests at reference 0. With x components 4, 0 and 8, all at reference 0, and y
    // zero, skip gives 0 but the median gives 4.
    a.predicted = avcenc_mv_predict16(na, nb, nc, nd, 0);
    a.lambda16 = lambda;
    a.sad = p->sad;
    a.satd = b.satd;
    a.mc = p->mc;
    const avcenc_search_result whole = avcenc_integer_search(&a);
    const avcenc_search_result fine = avcenc_subpel_refine(&a, whole.mv);
    chosen = fine.mv;
    // The buffers still hold the skip prediction, and the search returns only a vector with its
    // costs, so the samples are made again.
    predict(chosen);
    pattern = code_residual(p, src16, pred16, csrc, cpred, recon16, crecon, &rec, &out.levels);
    if (!avcenc_levels_writable(&b, out.levels)) {
      // No level CAVLC cannot carry goes out: the macroblock is sent as its samples.
      rec.flags |= AVCENC_MB_I_PCM;
      rec.mb_type = 25 + 6;
      out.levels.clear();
      // The level list now carries 384 raw samples, 256 luma and then 64 for each chroma plane.
      for (int k = 0; k < 256; ++k) out.levels.push_back(src16[k]);
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 64; ++k) out.levels.push_back(csrc[c][k]);
      // Raw samples decode exactly, so the reconstruction is the source itself.
      std::memcpy(recon16, src16, 256);
      std::memcpy(crecon, csrc, sizeof csrc);
      // H.264 counts a raw macroblock's blocks as 16 coefficients when neighbours derive their
      // CAVLC context.
      std::fill(std::begin(rec.total_coeff), std::end(rec.total_coeff), uint8_t{16});
      // A negative pattern keeps the motion fill below from running, so the entries stay at
      // reference -1.
      pattern = -1;
    } else {
      rec.flags |= AVCENC_MB_INTER;
      rec.mb_type = 1;
      rec.partition = 0;
      // The pattern may be 0 here too; the macroblock still goes out as inter, since its vector
      // need not be the skip vector.
      rec.coded_block_pattern = static_cast<uint8_t>(pattern);
      for (int k = 0; k < 4; ++k) {
        rec.mvd[0][k][0] = static_cast<int16_t>(chosen.x - a.predicted.x);
        rec.mvd[0][k][1] = static_cast<int16_t>(chosen.y - a.predicted.y);
      }
    }
  }
  // Skipped macroblocks store their vector as well, because later neighbours predict from it.
  if (pattern >= 0)
    for (auto& m : rec.motion[0]) m = avcenc_mb_motion{chosen.x, chosen.y, 0, 0};
  uint8_t* ry = b.recon[0] + 16 * my * b.recon_pitch[0] + 16 * mx;
  for (int y = 0; y < 16; ++y) std::memcpy(ry + y * b.recon_pitch[0], recon16 + 16 * y, 16);
  for (int c = 0; c < 2; ++c) {
    uint8_t* d = b.recon[1 + c] + 8 * my * b.recon_pitch[1 + c] + 8 * mx;
    for (int y = 0; y < 8; ++y) std::memcpy(d + y * b.recon_pitch[1 + c], crecon[c] + 8 * y, 8);
  }
  return 0;
}

int32_t avcenc_p_code_picture(const avcenc_p_picture* p, std::vector<avcenc_coded_mb>* mbs) {
  if (!p || !mbs || p->base.width_mbs <= 0 || p->base.height_mbs <= 0) return -1;
  const int n = p->base.width_mbs * p->base.height_mbs;
  // Sized once before the loop, so the array stays in place while later macroblocks read earlier
  // records.
  mbs->assign(static_cast<size_t>(n), avcenc_coded_mb{});
  for (int i = 0; i < n; ++i) {
    const int32_t r = avcenc_p_code_mb(p, i, mbs->data());
    // The first failure ends the picture, leaving the remaining entries at their defaults.
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace avcenc
