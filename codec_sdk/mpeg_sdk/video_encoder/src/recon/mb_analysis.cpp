#include "mb_analysis.h"

#include "encoder.h"
#include "recon.h"

uint32_t compute_macroblock_activity(venc_encoder* e, venc_macroblock* m, uint8_t* const source[3], int32_t x,
                                     int32_t y) {
  const kernel_table& k = e->kernels;
  const int32_t ls = e->params.luma_stride;
  const uint8_t* p = source[0] + x + static_cast<size_t>(y) * ls;
  int32_t v[4][2];
  k.block_variance_8x8(p, ls, v[0]);
  k.block_variance_8x8(p + 8, ls, v[1]);
  k.block_variance_8x8(p + 8 * ls, ls, v[2]);
  k.block_variance_8x8(p + 8 * ls + 8, ls, v[3]);
  auto var = [](const int32_t (&b)[2]) { return static_cast<uint32_t>(b[0]); };
  uint32_t s = 0, mn = 0xFFFFFFFFu, mx = 0;
  for (auto& b : v) {
    const uint32_t vv = var(b);
    s += vv;
    if (vv < mn) mn = vv;
    if (vv > mx) mx = vv;
  }
  uint32_t upper = static_cast<uint32_t>(v[0][1] + v[1][1]), lower = static_cast<uint32_t>(v[2][1] + v[3][1]);
  m->dct_type = 0;
  if (!e->picture.frame_pred_frame_dct && e->picture.picture_structure == 3 && s > 0x23FFF) {
    int32_t f[4][2];
    k.block_variance_8x8(p, 2 * ls, f[0]);
    k.block_variance_8x8(p + 8, 2 * ls, f[1]);
    k.block_variance_8x8(p + ls, 2 * ls, f[2]);
    k.block_variance_8x8(p + ls + 8, 2 * ls, f[3]);
    uint32_t fs = 0, fmn = 0xFFFFFFFFu, fmx = 0;
    for (auto& b : f) {
      const uint32_t vv = var(b);
      fs += vv;
      if (vv < fmn) fmn = vv;
      if (vv > fmx) fmx = vv;
    }
    upper = static_cast<uint32_t>(f[0][1] + f[1][1]);
    lower = static_cast<uint32_t>(f[2][1] + f[3][1]);
    if (fs + fs / 64 < s) {
      m->dct_type = 1;
      s = fs, mn = fmn, mx = fmx;
    }
  }
  const uint32_t a = (((s + 2) >> 2) + 7) >> 4;
  m->upper_sum = static_cast<uint16_t>(upper);
  m->lower_sum = static_cast<uint16_t>(lower);
  if (e->mpeg2) {
    m->cost = a;
  } else {
    const int32_t cs = e->params.chroma_stride;
    int32_t c0[2], c1[2];
    k.block_variance_8x8(source[1] + (x >> 1) + static_cast<size_t>(y >> 1) * cs, cs, c0);
    k.block_variance_8x8(source[2] + (x >> 1) + static_cast<size_t>(y >> 1) * cs, cs, c1);
    for (uint32_t vv : {static_cast<uint32_t>(c0[0]), static_cast<uint32_t>(c1[0])}) {
      if (vv < mn) mn = vv;
      if (vv > mx) mx = vv;
    }
    const uint32_t t = ((s + 2) >> 2) + static_cast<uint32_t>(c0[0]) + static_cast<uint32_t>(c1[0]);
    m->cost = (t + t / 2 + 7) >> 5;
  }
  m->min_activity = (mn + 7) >> 4;
  m->max_activity = (mx + 7) >> 4;
  m->luma_activity = a;
  return a;
}

void venc_extract_blocks(venc_picture_worker* c, int16_t* const* blocks, uint8_t* const source[3],
                         const venc_macroblock* m, int32_t x, int32_t y, int32_t index) {
  const kernel_table& k = c->encoder->kernels;
  const int32_t ls = c->luma_stride, cs = c->chroma_stride;
  size_t lo = static_cast<size_t>(x) + static_cast<size_t>(y) * ls;
  size_t co = c->blocks == 6 ? (x >> 1) + static_cast<size_t>(y >> 1) * cs : (x >> 1) + static_cast<size_t>(y) * cs;
  if (c->picture_structure == 2) {
    lo += static_cast<size_t>(c->width);
    co += static_cast<size_t>(c->chroma_width);
  }
  const uint8_t* sy = source[0] + lo;
  const uint8_t* sb = source[1] + co;
  const uint8_t* sr = source[2] + co;
  if (m->type & VENC_MB_INTRA) {
    k.get_block(sy, ls, blocks[0]);
    k.get_block(sy + 8, ls, blocks[1]);
    k.get_block(sy + 8 * ls, ls, blocks[2]);
    k.get_block(sy + 8 * ls + 8, ls, blocks[3]);
    k.get_block(sb, cs, blocks[4]);
    k.get_block(sr, cs, blocks[5]);
    if (c->blocks == 8) {
      k.get_block(sb + 8 * cs, cs, blocks[6]);
      k.get_block(sr + 8 * cs, cs, blocks[7]);
    }
    return;
  }
  uint8_t* pred[3];
  venc_prediction_slot(c, index, pred);
  k.diff_block(pred[0], 16, sy, ls, blocks[0]);
  k.diff_block(pred[0] + 8, 16, sy + 8, ls, blocks[1]);
  k.diff_block(pred[0] + 128, 16, sy + 8 * ls, ls, blocks[2]);
  k.diff_block(pred[0] + 136, 16, sy + 8 * ls + 8, ls, blocks[3]);
  k.diff_block(pred[1], 8, sb, cs, blocks[4]);
  k.diff_block(pred[2], 8, sr, cs, blocks[5]);
  if (c->blocks == 8) {
    k.diff_block(pred[1] + 64, 8, sb + 8 * cs, cs, blocks[6]);
    k.diff_block(pred[2] + 64, 8, sr + 8 * cs, cs, blocks[7]);
  }
}

namespace {

int32_t significant_bits(int32_t v) {
  if (v < 0) v = -v;
  int32_t n = 0;
  while ((v >> n) != 0) ++n;
  return n;
}

}  // namespace

bool venc_intra_redecision(venc_picture_worker* c, venc_macroblock* m, int16_t* const* blocks,
                           int16_t* const* intra_blocks, uint8_t* const source[3], int32_t x, int32_t y) {
  venc_encoder* e = c->encoder;
  const kernel_table& k = e->kernels;
  const int32_t n = c->blocks;
  // The predicted luma levels' magnitudes. Intra coding is chosen only where they exceed 4/5
  // of the intra estimate, which is never negative: without a luma level it is never chosen,
  // and the intra alternative need not be built.
  int64_t inter = 0;
  for (int32_t b = 0; b < 4; ++b)
    for (int i = 0; i < 64; ++i) inter += blocks[b][i] < 0 ? -blocks[b][i] : blocks[b][i];
  if (inter == 0) return false;
  venc_macroblock probe = *m;
  probe.type = VENC_MB_INTRA;
  venc_extract_blocks(c, intra_blocks, source, &probe, x, y, 0);
  if (m->dct_type) {
    k.field_permute_blocks(intra_blocks[0], intra_blocks[2]);
    k.field_permute_blocks(intra_blocks[1], intra_blocks[3]);
    if (n == 8) {
      k.field_permute_blocks(intra_blocks[4], intra_blocks[6]);
      k.field_permute_blocks(intra_blocks[5], intra_blocks[7]);
    }
  }
  for (int32_t b = 0; b < n; ++b) k.fdct(intra_blocks[b]);
  quantise_context qc = e->coding.quant;
  qc.q_scale_type = c->q_scale_type;
  qc.intra_dc_precision = c->intra_dc_precision;
  k.quantise(&qc, intra_blocks, 1, m->quantiser);
  int64_t intra = 0;
  int32_t pred = c->dc_pred[0];
  for (int32_t b = 0; b < 4; ++b) {
    for (int i = 1; i < 64; ++i) intra += intra_blocks[b][i] < 0 ? -intra_blocks[b][i] : intra_blocks[b][i];
    intra += significant_bits(intra_blocks[b][0] - pred);
    pred = intra_blocks[b][0];
  }
  if (5 * inter <= 4 * intra) return false;
  m->type = static_cast<uint8_t>((m->type & 0xF3) | VENC_MB_INTRA);
  for (int16_t& v : m->mv) v = 0;
  return true;
}
