#include "mb_analysis.h"

#include "encoder.h"
#include "recon.h"

uint32_t compute_macroblock_activity(venc_encoder* e, venc_macroblock* m, uint8_t* const source[3], int32_t x,
                                     int32_t y) {
  const kernel_table& k = e->kernels;
  const int32_t ls = e->params.luma_stride;
  const uint8_t* p = source[0] + x + static_cast<size_t>(y) * ls;
  // The rows of the next macroblock are asked for now: a new picture's samples come from
  // memory, and the row's macroblocks are analysed one after the other.
  if (x + 16 < e->params.coded_width)
    for (int32_t r = 0; r < 16; ++r) __builtin_prefetch(p + 16 + static_cast<size_t>(r) * ls);
  int32_t v[4][2];
  k.block_variance_16x8(p, ls, v);
  k.block_variance_16x8(p + 8 * ls, ls, v + 2);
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
    k.block_variance_16x8(p, 2 * ls, f);
    k.block_variance_16x8(p + ls, 2 * ls, f + 2);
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

void venc_transform_blocks(venc_picture_worker* c, int16_t* const* blocks, uint8_t* const source[3],
                           const venc_macroblock* m, int32_t x, int32_t y, int32_t index, bool intra, uint32_t parts) {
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
  // Intra blocks are the samples themselves: the "prediction" is one row of zeros, stride 0.
  alignas(16) static const uint8_t zeros[8] = {};
  uint8_t* slot[3] = {nullptr, nullptr, nullptr};
  if (!intra) venc_prediction_slot(c, index, slot);
  const auto pred = [&](int32_t plane, int32_t offset) -> const uint8_t* {
    return intra ? zeros : slot[plane] + offset;
  };
  const auto stride = [intra](int32_t s) { return intra ? 0 : s; };
  // Field DCT puts the even lines of a 16-line block into its upper blocks and the odd lines
  // into the lower ones: the same transform read at twice the strides, one line down.
  const bool field = m->dct_type != 0;
  if (parts & VENC_LUMA_BLOCKS) {
    const int32_t lower_pred = field ? 16 : 128;
    const size_t lower_src = field ? static_cast<size_t>(ls) : static_cast<size_t>(8) * ls;
    const int32_t ps = stride(field ? 32 : 16), ss = field ? 2 * ls : ls;
    k.diff_fdct_pair(pred(0, 0), pred(0, 8), ps, sy, sy + 8, ss, blocks[0], blocks[1]);
    k.diff_fdct_pair(pred(0, lower_pred), pred(0, lower_pred + 8), ps, sy + lower_src, sy + lower_src + 8, ss,
                     blocks[2], blocks[3]);
  }
  if (parts & VENC_CHROMA_BLOCKS) {
    // Cb and Cr side by side; 4:2:2 has a second pair below (its field lines under field DCT).
    const bool field_chroma = field && c->blocks == 8;
    const int32_t ps = stride(field_chroma ? 16 : 8), ss = field_chroma ? 2 * cs : cs;
    k.diff_fdct_pair(pred(1, 0), pred(2, 0), ps, sb, sr, ss, blocks[4], blocks[5]);
    if (c->blocks == 8) {
      const int32_t lower_pred = field_chroma ? 8 : 64;
      const size_t lower_src = field_chroma ? static_cast<size_t>(cs) : static_cast<size_t>(8) * cs;
      k.diff_fdct_pair(pred(1, lower_pred), pred(2, lower_pred), ps, sb + lower_src, sr + lower_src, ss, blocks[6],
                       blocks[7]);
    }
  }
}

void venc_prefetch_macroblock(const venc_picture_worker* c, uint8_t* const source[3], int32_t x, int32_t y,
                              int32_t index) {
  const int32_t ls = c->luma_stride, cs = c->chroma_stride;
  size_t lo = static_cast<size_t>(x) + static_cast<size_t>(y) * ls;
  const bool c420 = c->blocks == 6;
  size_t co = c420 ? (x >> 1) + static_cast<size_t>(y >> 1) * cs : (x >> 1) + static_cast<size_t>(y) * cs;
  if (c->picture_structure == 2) {
    lo += static_cast<size_t>(c->width);
    co += static_cast<size_t>(c->chroma_width);
  }
  for (int32_t r = 0; r < 16; ++r) __builtin_prefetch(source[0] + lo + static_cast<size_t>(r) * ls);
  for (int32_t r = 0; r < (c420 ? 8 : 16); ++r) {
    __builtin_prefetch(source[1] + co + static_cast<size_t>(r) * cs);
    __builtin_prefetch(source[2] + co + static_cast<size_t>(r) * cs);
  }
  uint8_t* slot[3];
  venc_prediction_slot(c, index, slot);
  for (int32_t b = 0; b < c->blocks * 64; b += 64) __builtin_prefetch(slot[0] + b);
}

namespace {

int32_t significant_bits(int32_t v) {
  if (v < 0) v = -v;
  int32_t n = 0;
  while ((v >> n) != 0) ++n;
  return n;
}

// Sum of the level magnitudes of block[from..63]: levels are limited to 2047, so 64 of them
// stay far inside 32 bits, and 16-bit lanes widened to 32 bits vectorise.
int32_t magnitudes(const int16_t* block, int from) {
  int32_t sum = 0;
  for (int i = from; i < 64; ++i) sum += block[i] < 0 ? -block[i] : block[i];
  return sum;
}

}  // namespace

bool venc_intra_redecision(venc_picture_worker* c, venc_macroblock* m, int16_t* const* blocks,
                           int16_t* const* intra_blocks, uint8_t* const source[3], int32_t x, int32_t y) {
  venc_encoder* e = c->encoder;
  const kernel_table& k = e->kernels;
  // The predicted luma levels' magnitudes. Intra coding is chosen only where they exceed 4/5
  // of the intra estimate, which is never negative: without a luma level it is never chosen,
  // and the intra alternative need not be built.
  int64_t inter = 0;
  for (int32_t b = 0; b < 4; ++b) inter += magnitudes(blocks[b], 0);
  if (inter == 0) return false;
  // The luma blocks decide; the chroma blocks are transformed only when intra coding wins.
  venc_transform_blocks(c, intra_blocks, source, m, x, y, 0, true, VENC_LUMA_BLOCKS);
  quantise_context qc = e->coding.quant;
  const int32_t all = qc.blocks;
  qc.q_scale_type = c->q_scale_type;
  qc.intra_dc_precision = c->intra_dc_precision;
  qc.blocks = 4;
  k.quantise(&qc, intra_blocks, 1, m->quantiser);
  int64_t intra = 0;
  int32_t pred = c->dc_pred[0];
  for (int32_t b = 0; b < 4; ++b) {
    intra += magnitudes(intra_blocks[b], 1);
    intra += significant_bits(intra_blocks[b][0] - pred);
    pred = intra_blocks[b][0];
  }
  if (5 * inter <= 4 * intra) return false;
  venc_transform_blocks(c, intra_blocks, source, m, x, y, 0, true, VENC_CHROMA_BLOCKS);
  qc.blocks = all - 4;
  k.quantise(&qc, intra_blocks + 4, 1, m->quantiser);
  m->type = static_cast<uint8_t>((m->type & 0xF3) | VENC_MB_INTRA);
  for (int16_t& v : m->mv) v = 0;
  return true;
}
