// Building blocks of residual coding: forward transforms, scaling, scans, the DC sides and
// the reconstruction through the decoder's inverse kernels.
#include <algorithm>
#include <cstring>

#include "avc_tables.h"
#include "avcdec_kernels.h"
#include "dsp/residual.h"

namespace avcenc {

namespace {

// The clamp works on 64 bits so that a large product saturates instead of wrapping: 40000 becomes
// 32767.
inline int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// One 8-point forward stage (truncating arithmetic shifts).
void fdct8_1d(const int32_t x[8], int32_t y[8]) {
  // Mirrored samples are paired first: their sums feed the even outputs, their differences the odd
  // ones. Eight samples of 1 give four sums of 2, a0 = a1 = 4 and y[0] = 8, with every other
  // output 0.
  const int32_t s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
  const int32_t d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
  const int32_t a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
  // The shift rounds towards minus infinity, so d07 = -3 contributes -3 + -2 = -5. A division by 2
  // would give -4 and change the coefficients.
  const int32_t a4 = d16 + d25 + (d07 + (d07 >> 1));
  const int32_t a5 = d07 - d34 - (d25 + (d25 >> 1));
  const int32_t a6 = d07 + d34 - (d16 + (d16 >> 1));
  const int32_t a7 = d16 - d25 + (d34 + (d34 >> 1));
  y[0] = a0 + a1;
  y[4] = a0 - a1;
  y[2] = a2 + (a3 >> 1);
  y[6] = (a2 >> 1) - a3;
  y[1] = a4 + (a7 >> 2);
  y[3] = a5 + (a6 >> 2);
  y[5] = a6 - (a5 >> 2);
  y[7] = (a4 >> 2) - a7;
}

}  // namespace

// Transforms the difference of source and prediction, rows first and then columns, into raster
// order without normalising. A constant difference of 1 gives 4 at the head of each row and then
// 16 in out[0]; the scale is left for the quantiser's multipliers to absorb.
void avcenc_fdct4x4_block(const uint8_t* src, int32_t src_pitch, const uint8_t* pred, int32_t pred_pitch,
                          int16_t* out) {
  int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    int32_t d[4];
    for (int x = 0; x < 4; ++x) d[x] = src[y * src_pitch + x] - pred[y * pred_pitch + x];
    const int32_t s03 = d[0] + d[3], s12 = d[1] + d[2], d03 = d[0] - d[3], d12 = d[1] - d[2];
    t[4 * y + 0] = s03 + s12;
    t[4 * y + 1] = 2 * d03 + d12;
    t[4 * y + 2] = s03 - s12;
    t[4 * y + 3] = d03 - 2 * d12;
  }
  for (int x = 0; x < 4; ++x) {
    const int32_t s03 = t[x] + t[12 + x], s12 = t[4 + x] + t[8 + x];
    const int32_t d03 = t[x] - t[12 + x], d12 = t[4 + x] - t[8 + x];
    // The narrowing loses nothing: differences lie within ±255 and a pass multiplies the magnitude
    // by at most 6, so no coefficient exceeds 36 · 255 = 9180.
    out[x] = static_cast<int16_t>(s03 + s12);
    out[4 + x] = static_cast<int16_t>(2 * d03 + d12);
    out[8 + x] = static_cast<int16_t>(s03 - s12);
    out[12 + x] = static_cast<int16_t>(d03 - 2 * d12);
  }
}

void avcenc_fdct8x8_block(const uint8_t* src, int32_t src_pitch, const uint8_t* pred, int32_t pred_pitch,
                          int16_t* out) {
  int32_t t[64], x[8], y[8];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) x[c] = src[r * src_pitch + c] - pred[r * pred_pitch + c];
    fdct8_1d(x, y);
    // A row pass grows a difference to at most 8 · 255 = 2040 and the column pass to about 16320,
    // so both casts to 16 bits keep the value.
    for (int c = 0; c < 8; ++c) t[8 * r + c] = static_cast<int16_t>(y[c]);
  }
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) x[r] = t[8 * r + c];
    fdct8_1d(x, y);
    for (int r = 0; r < 8; ++r) out[8 * r + c] = static_cast<int16_t>(y[r]);
  }
}

// Scales by 2^qp_per before the rounded shift, so one formula covers every non-negative qp_per:
// from 4 upwards the product is a multiple of 16 and the added 8 has no effect. Level 3 with ls
// 160 and qp_per 1 gives (960 + 8) >> 4 = 60. Multiplying by the power, not shifting the level,
// keeps negative levels well defined.
int16_t avcenc_dequant4(int32_t level, int32_t ls, int32_t qp_per) {
  return sat16(((static_cast<int64_t>(level) * ls * (int64_t{1} << qp_per)) + 8) >> 4);
}

// The 8x8 form drops 6 bits instead of 4, so here the rounding term matters while qp_per is below
// 6.
int16_t avcenc_dequant8(int32_t level, int32_t ls, int32_t qp_per) {
  return sat16(((static_cast<int64_t>(level) * ls * (int64_t{1} << qp_per)) + 32) >> 6);
}

// Entry k of a scan is the raster position of the k-th level: the low two bits are the column and
// the rest the row, or three bits for the column in the 8x8 tables.
const uint8_t* avcenc_scan4x4(bool field) { return field ? zandu::avc::field_scan4x4 : zandu::avc::zigzag_scan4x4; }
const uint8_t* avcenc_scan8x8(bool field) { return field ? zandu::avc::field_scan8x8 : zandu::avc::zigzag_scan8x8; }

void avcenc_i16_dc_inverse(const int16_t* dc_list, bool field, int32_t qp_per, int32_t ls0, int16_t* out) {
  // The decoder's slots: decoding order of the 4x4 grid, DC at 16·slot (the transform reads
  // and writes those entries only). A level at row y, column x of the DC matrix goes to the
  // slot of the block at column y, row x.
  int16_t slots[256];
  // Interleaves the coordinate bits, 8x8 quadrant first and then the block within it. Column 3,
  // row 0 gives 4 + 1 = slot 5, though its raster index is 3.
  auto slot = [](int col, int row) { return ((row >> 1) << 3) | ((col >> 1) << 2) | ((row & 1) << 1) | (col & 1); };
  const uint8_t* scan = avcenc_scan4x4(field);
  for (int k = 0; k < 16; ++k) {
    const int x = scan[k] & 3, y = scan[k] >> 2;
    slots[16 * slot(y, x)] = dc_list[k];
  }
  zandu::avcdec::avcdec_luma_dc_transform(slots, qp_per, ls0);
  // Read back without the swap used on the way in, so out[b] belongs to the 4x4 block at column b
  // & 3, row b >> 2.
  for (int b = 0; b < 16; ++b) out[b] = slots[16 * slot(b & 3, b >> 2)];
}

// Unlike the luma version this needs neither scan nor slot mapping: entry k of the list goes
// straight to block k.
void avcenc_chroma_dc_inverse(const int16_t* dc_list, int32_t qp_per, int32_t ls0, int16_t* out) {
  int16_t slots[64];  // DC of block k at 16k, the only entries the transform touches
  for (int k = 0; k < 4; ++k) slots[16 * k] = dc_list[k];
  zandu::avcdec::avcdec_chroma_dc_transform(slots, qp_per, ls0);
  for (int k = 0; k < 4; ++k) out[k] = slots[16 * k];
}

// Transforms, quantises and rebuilds the 16 luma DCs, given in raster order of their blocks. It
// fills both dc_list and scaled in all cases and returns 1 when a level is nonzero, else 0.
int32_t avcenc_i16_dc_side(const int16_t* dc, int16_t* dc_list, int16_t* scaled, const avcenc_quant_ctx* q) {
  int32_t d[4][4], t[4][4];
  // Halving before the transform keeps the result in 16 bits: a DC is at most 16 · 255 = 4080, so
  // 2040 summed 16 times is 32640. The cast at the quantiser below relies on this.
  for (int b = 0; b < 16; ++b) d[b >> 2][b & 3] = dc[b] >> 1;
  // T = H D H with H rows (1 1 1 1), (1 1 -1 -1), (1 -1 -1 1), (1 -1 1 -1).
  for (int r = 0; r < 4; ++r) {
    const int32_t a = d[r][0] + d[r][1], b = d[r][0] - d[r][1], c = d[r][2] + d[r][3], e = d[r][2] - d[r][3];
    t[r][0] = a + c;
    t[r][1] = a - c;
    t[r][2] = b - e;
    t[r][3] = b + e;
  }
  for (int c = 0; c < 4; ++c) {
    const int32_t a = t[0][c] + t[1][c], b = t[0][c] - t[1][c], e = t[2][c] + t[3][c], f = t[2][c] - t[3][c];
    d[0][c] = a + e;
    d[1][c] = a - e;
    d[2][c] = b - f;
    d[3][c] = b + f;
  }
  const bool field = q->field_scan != 0;
  const uint8_t* scan = avcenc_scan4x4(field);
  // The shift below is one more than the 4x4 AC quantiser uses, so the bias is doubled to stay the
  // same fraction of a step.
  const uint32_t m0 = q->mf[0][0], o0 = 2 * q->bias[0][0];
  int32_t any = 0;
  for (int k = 0; k < 16; ++k) {
    const int pos = scan[k];
    dc_list[k] = avcenc_quant_coef(static_cast<int16_t>(d[pos >> 2][pos & 3]), m0, o0, 16 + q->qp_per);
    any |= dc_list[k];
  }
  if (any) avcenc_i16_dc_inverse(dc_list, field, q->qp_per, q->ls[0][0], scaled);
  else std::fill(scaled, scaled + 16, int16_t{0});
  return any != 0;
}

// Swaps each block's DC for its reconstructed value in place. The AC coefficients stay untouched,
// to be quantised separately from position 1.
int32_t avcenc_i16_dc(int16_t* blocks, int16_t* dc_list, const avcenc_quant_ctx* q) {
  int16_t dc[16], scaled[16];
  for (int b = 0; b < 16; ++b) dc[b] = blocks[16 * b];
  const int32_t any = avcenc_i16_dc_side(dc, dc_list, scaled, q);
  for (int b = 0; b < 16; ++b) blocks[16 * b] = scaled[b];
  return any;
}

int32_t avcenc_chroma_dc_side(const int16_t* dc, int16_t* dc_list, int16_t* scaled, const avcenc_quant_ctx* q) {
  const int32_t c00 = dc[0], c01 = dc[1], c10 = dc[2], c11 = dc[3];
  // The 2x2 transform, not halved: four DCs of 10 give 40, 0, 0, 0. The sums reach at most 4 ·
  // 4080 = 16320.
  const int32_t f[4] = {c00 + c01 + c10 + c11, c00 - c01 + c10 - c11, c00 + c01 - c10 - c11, c00 - c01 - c10 + c11};
  const int set = q->row;
  const uint32_t m0 = q->mf[set][0], o0 = 2 * q->bias[set][0];
  int32_t any = 0;
  for (int k = 0; k < 4; ++k) {
    dc_list[k] = avcenc_quant_coef(f[k], m0, o0, 16 + q->qp_per);
    any |= dc_list[k];
  }
  if (any) avcenc_chroma_dc_inverse(dc_list, q->qp_per, q->ls[set][0], scaled);
  else std::fill(scaled, scaled + 4, int16_t{0});
  return any != 0;
}

int32_t avcenc_chroma_dc(int16_t* blocks, int16_t* dc_list, const avcenc_quant_ctx* q) {
  const int16_t dc[4] = {blocks[0], blocks[16], blocks[32], blocks[48]};
  int16_t scaled[4];
  const int32_t any = avcenc_chroma_dc_side(dc, dc_list, scaled, q);
  for (int k = 0; k < 4; ++k) blocks[16 * k] = scaled[k];
  return any;
}

// Rebuilds the level statistics from levels already stored in the job. With t8 the pattern selects
// the 8x8 blocks; without it job->mask selects the 4x4 blocks and pattern is ignored, so the mask
// must be set beforehand.
void avcenc_inter_stats_fill(avcenc_job_inter* job, bool t8, bool cabac, int32_t pattern) {
  avcenc_level_stats& st = job->stats;
  // Cleared first because the skipped blocks below write nothing and must read as zero.
  st = avcenc_level_stats{};
  int64_t half = 0;
  for (int b8 = 0; b8 < 4; ++b8) {
    if (t8 && !((pattern >> b8) & 1)) continue;
    for (int k = 0; k < 4; ++k) {
      const int slot = avcenc_luma_slot(b8, k);
      if (t8 && cabac) {
        const int16_t* v = job->levels + 64 * b8;
        int count = 0;
        // One list of 64 levels is counted as four interleaved ones: nonzero levels at 0, 1 and 5
        // give a count of 1 for k = 0 and 2 for k = 1.
        for (int j = k; j < 64; j += 4) count += v[j] != 0;
        st.count[slot] = static_cast<uint8_t>(count);
        // Length and bit cost describe the whole 64-level list, so they are entered once, at the
        // first slot; repeating them would count the cost four times.
        if (k) continue;
        const int length = avcenc_trimmed_length(v, 64);
        st.length[slot] = static_cast<uint8_t>(length);
        half += avcenc_levels_half_bits(v, static_cast<size_t>(length));
        continue;
      }
      if (!t8 && !((job->mask >> (15 - slot)) & 1)) continue;
      const int16_t* v = t8 ? job->levels + 64 * b8 + 16 * k : job->levels + 16 * slot;
      const int length = avcenc_trimmed_length(v, 16);
      st.count[slot] = static_cast<uint8_t>(avcenc_count_nonzero(v, 16));
      st.length[slot] = static_cast<uint8_t>(length);
      half += avcenc_levels_half_bits(v, static_cast<size_t>(length));
    }
  }
  st.half_bits = static_cast<int32_t>(half);
}

// Entry 0 describes the DC list and entries 1 to 4 the AC lists. dc_nonzero and ac_mask for this
// component must already be set, since they decide which lists are read.
void avcenc_chroma_stats_fill(avcenc_job_chroma* job, int32_t comp) {
  avcenc_chroma_level_stats& st = job->stats[comp];
  st = avcenc_chroma_level_stats{};
  int64_t half = 0;
  auto list = [&](int at, const int16_t* v, int n) {
    const int length = avcenc_trimmed_length(v, n);
    st.count[at] = static_cast<uint8_t>(avcenc_count_nonzero(v, n));
    st.length[at] = static_cast<uint8_t>(length);
    half += avcenc_levels_half_bits(v, static_cast<size_t>(length));
  };
  // The AC lists below start one level in and hold 15, because position 0 belongs to the DC and is
  // not written by the AC quantiser.
  if (job->dc_nonzero[comp]) list(0, job->dc[comp], 4);
  for (int b = 0; b < 4; ++b)
    if ((job->ac_mask[comp] >> (3 - b)) & 1) list(1 + b, job->ac[comp] + 16 * b + 1, 15);
  st.half_bits = static_cast<int32_t>(half);
}

const avcenc_inverse_kernels& avcenc_inverse_plain() {
  static const avcenc_inverse_kernels k{zandu::avcdec::avcdec_idct4x4, zandu::avcdec::avcdec_idct8x8,
                                        zandu::avcdec::avcdec_add_residual4x4, zandu::avcdec::avcdec_add_residual8x8};
  return k;
}

namespace {
// The decoder's inverse kernels take the coefficients transposed.
template <int N>
void transpose_into(int16_t* c, const int16_t* scaled) {
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) c[N * x + y] = scaled[N * y + x];
}
}  // namespace

// Copies the prediction to the output and adds the residual there, leaving pred and scaled
// unchanged. Any n other than 4 is handled as 8.
void avcenc_recon_block(int n, const int16_t* scaled, const uint8_t* pred, int32_t pred_pitch, uint8_t* out,
                        int32_t out_pitch, const avcenc_inverse_kernels& k) {
  alignas(16) int16_t c[64];
  if (n == 4) {
    transpose_into<4>(c, scaled);
    avcenc_copy_rows<4>(out, out_pitch, pred, pred_pitch, 4);
    k.idct4(c);
    k.add4(out, c, out_pitch);
  } else {
    transpose_into<8>(c, scaled);
    avcenc_copy_rows<8>(out, out_pitch, pred, pred_pitch, 8);
    k.idct8(c);
    k.add8(out, c, out_pitch);
  }
}

}  // namespace avcenc
