// The picture coding step (one frame picture per call, in coding order) and the set-up of
// the coding stages. Rate control is reached through the functions of `venc_standin` until
// that stage exists.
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

// STAND-INS for rate control, with the names that stage will carry.
// Rate control: a fixed quantiser per picture type (the constant-quantiser setting when one
// is given, else 8, 10 and 12 for I, P and B), no VBV constraint, vbv_delay 0xFFFF.
void rc_begin_picture(venc_encoder* e);
int32_t rc_macroblock_quant_threaded(venc_encoder* e, int32_t index);
double vbv_fullness_before_picture(const venc_encoder* e);
void compute_vbv_delay(venc_encoder* e);

}  // namespace venc_standin
