// Reconstruction of a coded macroblock into the reference picture being built: inverse
// quantisation, inverse DCT, and the residual put or added to the prediction.
#pragma once

#include <cstdint>

struct venc_picture_worker;
struct venc_macroblock;

// Prediction store of macroblock `index` (blocks x 64 bytes each): luma, Cb, Cr.
void venc_prediction_slot(const venc_picture_worker* c, int32_t index, uint8_t* out[3]);

// Rebuilds macroblock (x, y) from its quantised blocks (altered in place) into the
// reconstruction target; a non-intra macroblock adds to its prediction store.
void venc_reconstruct_macroblock(venc_picture_worker* c, const venc_macroblock* m, int16_t* const* blocks,
                                 uint32_t pattern, int32_t x, int32_t y, int32_t index, int32_t quantiser);
// Copies the prediction of a macroblock without residual (skipped or pattern 0).
void venc_reconstruct_prediction_only(venc_picture_worker* c, int32_t x, int32_t y, int32_t index);
