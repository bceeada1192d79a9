// The picture coding step (one frame picture per call, in coding order) and the set-up of
// the coding stages. Motion search and rate control are reached through the functions of
// `venc_standin` until those stages exist.
#pragma once

#include <cstdint>

#include "kernels/quant_tables.h"

struct venc_encoder;
struct venc_macroblock;
struct venc_planes;

// Set-up of coding (Init, after the kernel table is installed): quantiser tables, prediction
// kernels and driver, prediction store, search level. 0, or 2 after a reported failure.
int32_t venc_coding_init(venc_encoder* e);
// Release of the coding stages' memory and workers (Done).
void venc_coding_release(venc_encoder* e);

// Base of the per-macroblock prediction store inside a picture buffer.
uint8_t* venc_prediction_store(venc_planes* prediction);

namespace venc_standin {

// STAND-INS for motion search and rate control, with the names those stages will carry.
// Motion search: every macroblock intra (I), predicted from the forward reference with the
// zero vector (P) or from both references with zero vectors (B), frame prediction; f_codes 1.
int32_t motion_estimation_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh,
                                  int32_t fv, int32_t bh, int32_t bv);
// Rate control: a fixed quantiser per picture type (the constant-quantiser setting when one
// is given, else 8, 10 and 12 for I, P and B), no VBV constraint, vbv_delay 0xFFFF.
void rc_begin_picture(venc_encoder* e);
int32_t rc_macroblock_quant_threaded(venc_encoder* e, int32_t index);
double vbv_fullness_before_picture(const venc_encoder* e);
void compute_vbv_delay(venc_encoder* e);

}  // namespace venc_standin
