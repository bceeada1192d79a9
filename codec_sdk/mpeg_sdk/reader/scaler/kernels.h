// The resampling kernels: one per pair of source layout and output layout, all of one shape
// (rows fetched once, resampled horizontally into a small cache, combined vertically, with a
// pyramid of 1-2-1 halvings when a filtered picture shrinks vertically).
#pragma once

#include <stdint.h>

#include "scaler.h"

namespace mpegin_scaler {

// The twelve arguments every kernel takes. `callback` null: finished rows go straight into
// the destination; else each row is made in a temporary row and handed to the stage with
// the destination row.
struct kernel_args {
  const uint8_t* src;
  int32_t src_pitch, src_width, src_height;
  uint8_t* dst;
  int32_t dst_pitch, dst_width, dst_height;
  const uint8_t* palette;
  uint32_t flags;
  imgscale_rect rect;
  const row_stage* callback;
};

typedef void (*imgscale_kernel)(const kernel_args& args);

void imgscale_bgr3_to_bgra(const kernel_args&);
void imgscale_bgr3_to_bgr3(const kernel_args&);
void imgscale_bgra_to_bgra(const kernel_args&);
void imgscale_bgra_to_bgr3(const kernel_args&);
void imgscale_lut8_to_bgra(const kernel_args&);
void imgscale_lut8_to_bgr3(const kernel_args&);
void imgscale_gray_to_bgra(const kernel_args&);
void imgscale_gray_to_bgr3(const kernel_args&);
void imgscale_plane8(const kernel_args&);
void imgscale_yuyv(const kernel_args&);
void imgscale_uyvy(const kernel_args&);

}  // namespace mpegin_scaler
