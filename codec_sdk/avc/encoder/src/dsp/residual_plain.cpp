// The plain residual routines: each block transformed, quantised in scan order with its
// scaled coefficients written back in one pass, then inverse-transformed and added to the
// prediction by the decoder's plain kernels.
#include <cstring>

#include "dsp/residual.h"

namespace avcenc {

namespace {

// Quantises positions start..15 of a raster block in scan order: level k to levels[k], the
// scaled coefficient back at its raster place. True when a level is nonzero.
bool quant4x4(int16_t* block, int16_t* levels, const avcenc_quant_ctx* q, int set, int start) {
  const uint8_t* scan = avcenc_scan4x4(q->field_scan != 0);
  const uint16_t* mf = q->mf[set];
  const int16_t* ls = q->ls[set];
  const uint32_t* bias = q->bias[set];
  // qp_per raises the shift by one for each doubling of the step, matching the power of two in
  // avcenc_dequant4.
  const int32_t shift = 15 + q->qp_per;
  bool any = false;
  for (int k = start; k < 16; ++k) {
    const int pos = scan[k], x = pos & 3, y = pos >> 2;
    // The multiplier and scale tables are laid out eight to a row, the bias in 4x4 raster order.
    // Position 6 is x = 2, y = 1, so it takes mf[10] and bias[6].
    const int16_t l = avcenc_quant_coef(block[pos], mf[x + 8 * y], bias[pos], shift);
    levels[k] = l;
    any |= l != 0;
    // Reconstruction continues from this value, not the original coefficient. With start = 1,
    // block[0] and levels[0] are not touched, which preserves a DC already put back by the DC
    // stage.
    block[pos] = avcenc_dequant4(l, ls[x + 8 * y], q->qp_per);
  }
  return any;
}

// The same over the 64 positions of an 8x8 block, levels in scan order (CABAC) or the four
// CAVLC lists.
bool quant8x8(int16_t* block, int16_t* levels, const avcenc_quant_ctx* q, int set) {
  const uint8_t* scan = avcenc_scan8x8(q->field_scan != 0);
  const int32_t shift = 16 + q->qp_per;
  bool any = false;
  for (int k = 0; k < 64; ++k) {
    const int pos = scan[k];
    const int16_t l = avcenc_quant_coef(block[pos], q->mf[set][pos], q->bias[set][pos], shift);
    // For CAVLC the scan is dealt out in turn to four lists of 16: k = 6 goes to list 2, entry 1,
    // index 33. avcenc_inter_stats_fill reads the same layout.
    levels[q->cabac ? k : 16 * (k & 3) + (k >> 2)] = l;
    any |= l != 0;
    block[pos] = avcenc_dequant8(l, q->ls[set][pos], q->qp_per);
  }
  return any;
}

// Raster block k of a w-block-wide grid of 4x4 blocks at pitch p.
inline int grid_offset(int k, int across, int32_t pitch) { return 4 * (k / across) * pitch + 4 * (k % across); }

}  // namespace

// Works in separate passes because the DC stage needs the first coefficient of all 16 blocks, and
// reconstruction needs both the rebuilt DC and the scaled AC. The result reports AC alone: 15 if
// any block has a nonzero AC level, else 0.
int32_t avcenc_code_i16x16(avcenc_job_i16x16* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[256];
  for (int k = 0; k < 16; ++k) {
    const int o = grid_offset(k, 4, 16);
    avcenc_fdct4x4_block(job->src + o, 16, job->pred + o, 16, c + 16 * k);
  }
  job->dc_nonzero = avcenc_i16_dc(c, job->dc, q) ? -1 : 0;
  uint32_t mask = 0;
  // Shifting in one bit per block leaves raster block 0 at bit 15 and block 15 at bit 0.
  for (int k = 0; k < 16; ++k) mask = (mask << 1) | (quant4x4(c + 16 * k, job->ac + 16 * k, q, 0, 1) ? 1u : 0u);
  job->ac_mask = mask;
  for (int k = 0; k < 16; ++k) {
    const int o = grid_offset(k, 4, 16);
    avcenc_recon_block(4, c + 16 * k, job->pred + o, 16, job->recon + o, 16, avcenc_inverse_plain());
  }
  return mask ? 15 : 0;
}

// Source and prediction are packed at pitch 4, while the reconstruction is written at pitch 16.
int32_t avcenc_code_i4x4(avcenc_job_block* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[16];
  avcenc_fdct4x4_block(job->src, 4, job->pred, 4, c);
  const bool any = quant4x4(c, job->levels, q, 0, 0);
  avcenc_recon_block(4, c, job->pred, 4, job->recon, 16, avcenc_inverse_plain());
  return any ? 1 : 0;
}

// The DC is quantised with the other coefficients here, so each block can be finished in a single
// pass, using table set 1 where the intra routines use set 0.
int32_t avcenc_code_inter4x4(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[256];
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) {
    const int o = grid_offset(k, 4, 16);
    avcenc_fdct4x4_block(job->src + o, 16, job->pred + o, 16, c + 16 * k);
    mask = (mask << 1) | (quant4x4(c + 16 * k, job->levels + 16 * k, q, 1, 0) ? 1u : 0u);
    avcenc_recon_block(4, c + 16 * k, job->pred + o, 16, job->recon + o, 16, avcenc_inverse_plain());
  }
  job->mask = mask;
  job->cleared = 0;
  // Reads job->mask and job->levels, so it has to follow both.
  avcenc_inter_stats_fill(job, false, q->cabac != 0, 0);
  // Folds the 16 block bits into one bit per 8x8 quadrant. Block 6 alone sets bit 9, 0x0200, which
  // falls in 0x3300 and returns 2, the top right quadrant.
  return ((mask & 0xCC00) ? 1 : 0) | ((mask & 0x3300) ? 2 : 0) | ((mask & 0x00CC) ? 4 : 0) | ((mask & 0x0033) ? 8 : 0);
}

int32_t avcenc_code_i8x8(avcenc_job_block* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[64];
  avcenc_fdct8x8_block(job->src, 8, job->pred, 8, c);
  const bool any = quant8x8(c, job->levels, q, 0);
  avcenc_recon_block(8, c, job->pred, 8, job->recon, 16, avcenc_inverse_plain());
  return any ? 1 : 0;
}

int32_t avcenc_code_inter8x8(avcenc_job_inter* job, const avcenc_quant_ctx* q) {
  alignas(16) int16_t c[64];
  // The bit of each quadrant's top left 4x4 block, raster blocks 0, 2, 8 and 10: the slot where a
  // 64-level list has its length recorded.
  static constexpr uint32_t kCabacBits[4] = {1u << 15, 1u << 13, 1u << 7, 1u << 5};
  int32_t pattern = 0;
  uint32_t mask = 0;
  for (int b = 0; b < 4; ++b) {
    const int o = 8 * (b >> 1) * 16 + 8 * (b & 1);
    avcenc_fdct8x8_block(job->src + o, 16, job->pred + o, 16, c);
    if (quant8x8(c, job->levels + 64 * b, q, 1)) {
      pattern |= 1 << b;
      mask |= kCabacBits[b];
    }
    avcenc_recon_block(8, c, job->pred + o, 16, job->recon + o, 16, avcenc_inverse_plain());
  }
  job->cleared = 0;
  // With CAVLC the mask is left at 0 and the statistics rely on pattern instead.
  job->mask = q->cabac ? mask : 0;
  avcenc_inter_stats_fill(job, true, q->cabac != 0, pattern);
  return pattern;
}

// Codes one chroma component, DC before AC as for 16x16 luma. Bit 0 of the result means nonzero DC
// levels and bit 1 nonzero AC levels, so 3 means both.
int32_t avcenc_code_chroma(avcenc_job_chroma* job, const avcenc_quant_ctx* q, int32_t comp) {
  alignas(16) int16_t c[64];
  for (int k = 0; k < 4; ++k) {
    const int o = grid_offset(k, 2, 8);
    avcenc_fdct4x4_block(job->src[comp] + o, 8, job->pred[comp] + o, 8, c + 16 * k);
  }
  const bool dc = avcenc_chroma_dc(c, job->dc[comp], q) != 0;
  uint32_t mask = 0;
  for (int k = 0; k < 4; ++k)
    mask = (mask << 1) | (quant4x4(c + 16 * k, job->ac[comp] + 16 * k, q, q->row, 1) ? 1u : 0u);
  for (int k = 0; k < 4; ++k) {
    const int o = grid_offset(k, 2, 8);
    avcenc_recon_block(4, c + 16 * k, job->pred[comp] + o, 8, job->recon[comp] + o, 8, avcenc_inverse_plain());
  }
  // Both flags must be stored before the statistics call, which uses them to choose its lists.
  job->dc_nonzero[comp] = dc ? -1 : 0;
  job->ac_mask[comp] = mask;
  avcenc_chroma_stats_fill(job, comp);
  return (mask ? 2 : 0) | (dc ? 1 : 0);
}

const avcenc_resid_kernels& avcenc_resid_plain() {
  // The initialisers are positional, and several routines share a signature, such as the 8x8 and
  // 4x4 intra ones, so swapping those two would still compile.
  static const avcenc_resid_kernels k{avcenc_code_inter8x8, avcenc_code_chroma, avcenc_code_i16x16,
                                      avcenc_code_i8x8,     avcenc_code_inter4x4, avcenc_code_i4x4};
  return k;
}

}  // namespace avcenc
