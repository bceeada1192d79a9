/*
 * Turns a coded macroblock back into samples in the encoder's `recon_target` planes. The
 * prediction store holds one packed slot per macroblock, which must be filled before a predicted
 * macroblock is rebuilt here. Full reconstruction maps each block to its place in picture and
 * slot, then writes either the inverse transform alone (intra), prediction plus residual, or
 * prediction alone. A macroblock without any residual takes the shorter path that copies whole
 * planes.
 */
#include "recon.h"

#include <cstring>

#include "encoder.h"

void venc_prediction_slot(const venc_picture_worker* c, int32_t index, uint8_t* out[3]) {
  uint8_t* base = c->encoder->coding.prediction_base + static_cast<size_t>(index) * c->blocks * 64;
  // Luma takes 256 bytes, then Cb, then Cr. With 6 blocks a slot is 384 bytes, so index 2 starts
  // at 768 and its Cr at 768 + 320 = 1088.
  out[0] = base;
  out[1] = base + 256;
  out[2] = base + (c->blocks == 6 ? 320 : c->blocks == 8 ? 384 : 512);
}

namespace {

// Destination of block k and its stride, and the matching place in the prediction store.
struct block_place {
  uint8_t* dst;
  int32_t dst_stride;
  const uint8_t* pred;
  int32_t pred_stride;
};

block_place place_of(const venc_picture_worker* c, uint8_t* const target[3], uint8_t* const pred[3], int32_t k,
                     bool field_dct, int32_t x, int32_t y) {
  const int32_t ls = c->luma_stride, cs = c->chroma_stride;
  if (k < 4) {
    const int32_t col = (k & 1) * 8;
    uint8_t* base = target[0] + x + static_cast<size_t>(y) * ls;
    if (field_dct) {
      const int32_t line = k >> 1;
      return {base + col + line * ls, 2 * ls, pred[0] + col + line * 16, 32};
    }
    const int32_t row = (k >> 1) * 8;
    return {base + col + row * ls, ls, pred[0] + col + row * 16, 16};
  }
  // Even k is Cb and odd k is Cr, so block 7 is the second Cr block.
  const int32_t comp = 1 + ((k - 4) & 1);
  if (c->blocks == 6) {
    uint8_t* base = target[comp] + (x >> 1) + static_cast<size_t>(y >> 1) * cs;
    // 4:2:0 chroma ignores `field_dct`: one 8x8 block covers the component.
    return {base, cs, pred[comp], 8};
  }
  // 4:2:2: Cb, Cr top then Cb, Cr bottom (field lines under field DCT).
  const int32_t half = (k - 4) >> 1;
  uint8_t* base = target[comp] + (x >> 1) + static_cast<size_t>(y) * cs;
  if (field_dct) return {base + half * cs, 2 * cs, pred[comp] + half * 8, 16};
  return {base + half * 8 * cs, cs, pred[comp] + half * 64, 8};
}

}  // namespace

void venc_reconstruct_macroblock(venc_picture_worker* c, const venc_macroblock* m, int16_t* const* blocks,
                                 uint32_t pattern, int32_t x, int32_t y, int32_t index, int32_t q) {
  venc_encoder* e = c->encoder;
  const kernel_table& k = e->kernels;
  uint8_t* pred[3];
  venc_prediction_slot(c, index, pred);
  const bool field_dct = m->dct_type != 0;
  const int32_t n = c->blocks;
  // MPEG-1 inverse quantisers take twice quantizer_scale, which is the record's value.
  if (m->type & VENC_MB_INTRA) {
    // Intra blocks are all rebuilt, whatever `pattern` says, and the slot is not read.
    k.iquant_intra(blocks, n, c->intra_dc_precision, e->intra_matrix, q);
    for (int32_t b = 0; b < n; ++b) {
      const block_place p = place_of(c, e->recon_target, pred, b, field_dct, x, y);
      // The transform works in place, so the levels in `blocks` are lost after this call.
      k.idct(blocks[b]);
      k.put_block(p.dst, p.dst_stride, blocks[b]);
    }
    return;
  }
  for (int32_t b = 0; b < n; ++b) {
    int16_t* blk = blocks[b];
    const block_place p = place_of(c, e->recon_target, pred, b, field_dct, x, y);
    // Block 0 owns the highest bit: with n = 6, pattern 0x20 selects block 0 and 0x01 block 5.
    if ((pattern >> (n - 1 - b)) & 1) {
      k.iquant_non_intra(&blk, 1, e->non_intra_matrix, q);
      k.idct(blk);
      k.add_block(p.pred, p.pred_stride, p.dst, p.dst_stride, blk);
    } else {
      // No residual: the prediction itself, which is what adding a zero block gives.
      for (int32_t r = 0; r < 8; ++r)
        std::memcpy(p.dst + static_cast<size_t>(r) * p.dst_stride, p.pred + static_cast<size_t>(r) * p.pred_stride, 8);
    }
  }
}

void venc_reconstruct_prediction_only(venc_picture_worker* c, int32_t x, int32_t y, int32_t index) {
  venc_encoder* e = c->encoder;
  uint8_t* pred[3];
  venc_prediction_slot(c, index, pred);
  const int32_t ls = c->luma_stride, cs = c->chroma_stride;
  uint8_t* dy = e->recon_target[0] + x + static_cast<size_t>(y) * ls;
  // No `dct_type` is needed: the slot keeps its lines in picture order.
  for (int r = 0; r < 16; ++r) std::memcpy(dy + static_cast<size_t>(r) * ls, pred[0] + r * 16, 16);
  const int32_t rows = c->blocks == 6 ? 8 : 16;
  const int32_t cy = c->blocks == 6 ? y >> 1 : y;
  for (int comp = 1; comp <= 2; ++comp) {
    uint8_t* d = e->recon_target[comp] + (x >> 1) + static_cast<size_t>(cy) * cs;
    for (int r = 0; r < rows; ++r) std::memcpy(d + static_cast<size_t>(r) * cs, pred[comp] + r * 8, 8);
  }
}
