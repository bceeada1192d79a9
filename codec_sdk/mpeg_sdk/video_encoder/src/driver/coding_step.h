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

// The coding step of one picture (a frame picture or one field) with the parameters the loop
// has set, in two calls. The analysis: a copied frame decoded into its planes, motion search
// over the ranges given, rate control's analysis. VENC_OK, VENC_FAILED (the coding status is
// then 2 as well), or VENC_PROMOTED_TO_I when a scene change makes the P picture an I picture:
// the loop then sets the picture up again and calls the analysis once more with `promoted` 1
// (searched and analysed again, without another chance to change).
int32_t venc_analyse_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t forward_h,
                             int32_t forward_v, int32_t backward_h, int32_t backward_v, uint32_t ring_index,
                             uint32_t old_anchor, int32_t promoted);
// The analysed picture written: previews, time and GOP announcements, sequence and GOP
// headers, rate control's target, the picture coded or copied, the VBV report and the
// caller's statistics. The ranges are those of the first analysis (a picture that rate
// control cannot afford is searched again as a repeat). 0, or 2 after a failure.
int32_t venc_write_analysed_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs,
                                    int32_t forward_h, int32_t forward_v, int32_t backward_h, int32_t backward_v,
                                    int32_t second_field, uint32_t ring_index);
