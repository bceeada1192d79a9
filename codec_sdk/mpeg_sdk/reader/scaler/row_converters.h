// The per-row converters that run on the resampling kernels' finished rows: BT.601 colour
// conversion between full-range RGB and video-range YCbCr in 16-bit fixed point, the
// table-driven YUYV to ARGB form, repacking between layouts and alpha compositing. Each is a
// row_converter: it reads exactly the source bytes of n pixels and writes exactly their output
// bytes. A 4:2:2 row of an odd count takes the last pixel's missing partner from inside the
// row: RGB and VUYA sources pair the last pixel with itself, 4:2:2 sources give it the V of
// the pair before (128 in a one-pixel row).
#pragma once

#include <stdint.h>

#include "scaler.h"

namespace mpegin_scaler {

// RGB to YUV.
void row_bgra_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_bgra_to_yuyv(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_bgra_to_uyvy(void*, uint8_t* dst, const uint8_t* src, int32_t n);

// YUV to RGB.
void row_vuya_to_bgra(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_vuya_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_vuya_to_r565(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_vuya_to_r555(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_yuyv_to_bgra(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_uyvy_to_bgra(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_yuyv_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_uyvy_to_bgr3(void*, uint8_t* dst, const uint8_t* src, int32_t n);

// YUYV to ARGB through the term table.
void row_yuyv_to_argb(void*, uint8_t* dst, const uint8_t* src, int32_t n);
// Row c of the term table: luma, U to green, U to blue, V to green, V to red, in 2^-23.
const int64_t* yuv_rgb_term_row(int c);

// Repacking.
void row_bgra_to_r565(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_bgra_to_r555(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_vuya_to_uyvy(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_vuya_to_yuyv(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_uyvy_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_yuyv_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n);

// Compositing (destination read and written).
void row_blend_over(void*, uint8_t* dst, const uint8_t* src, int32_t n);
void row_blend_under(void*, uint8_t* dst, const uint8_t* src, int32_t n);

}  // namespace mpegin_scaler
