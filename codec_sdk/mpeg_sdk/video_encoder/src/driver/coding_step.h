// The picture coding step (one frame picture per call, in coding order) and the set-up of
// the coding stages.
#pragma once

#include <cstdint>

#include "quant_tables.h"

struct venc_encoder;
struct venc_macroblock;
struct venc_planes;

// Set-up of coding (Init, after the kernel table is installed): quantiser tables, prediction
// kernels and driver, prediction store, search level. 0, or 2 after a reported failure.
int32_t venc_coding_init(venc_encoder* e);
// Release of the coding stages' memory and workers (Done).
void venc_coding_release(venc_encoder* e);

