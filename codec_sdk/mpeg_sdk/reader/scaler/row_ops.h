// Row operations the resampling kernels are assembled from: horizontal resampling through an
// axis map (two taps or one), 1-2-1 smoothing, 2:1 half-band halving, vertical two-row
// combination and one-row output, for 1-, 3- and 4-byte pixels, palette indexes and packed
// 4:2:2 pairs. Byte channel by byte channel, no state.
#pragma once

#include <stdint.h>

#include "axis_map.h"

namespace mpegin_scaler {

// Horizontal resampling of n output pixels; `chroma` is the 4:2:2 chroma map (others ignore
// it), `palette` is read by the LUT8 forms only.
typedef void (*hresample_fn)(const imgscale_map_entry* map, const imgscale_map_entry* chroma, int32_t n,
                             const uint8_t* src, uint8_t* out, const uint8_t* palette);
// Vertical combination of two rows with one weight (0 to 65536), n pixels.
typedef void (*vcombine_fn)(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t n, int32_t weight);
// One-row output of n pixels.
typedef void (*rowcopy_fn)(uint8_t* out, const uint8_t* row, int32_t n);
// 1-2-1 smoothing of n pixels (out may be src); rows under 3 pixels are copied as they are.
typedef void (*smooth_fn)(uint8_t* out, const uint8_t* src, int32_t n);
// In place: the first n / 2 pixels become the 2:1 halving of the n pixels (rows under 4
// pixels are left as they are).
typedef void (*halve_fn)(uint8_t* row, int32_t n);

void imgscale_hlinear_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_bgra(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_bgra(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_bgra_to_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_bgra_to_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_lut8_to_bgra(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_lut8_to_bgra(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_lut8_to_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_lut8_to_bgr3(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_plane8(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_plane8(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_yuyv(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_yuyv(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hlinear_uyvy(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);
void imgscale_hnearest_uyvy(const imgscale_map_entry*, const imgscale_map_entry*, int32_t, const uint8_t*, uint8_t*, const uint8_t*);

void imgscale_vlinear_bgr3_to_bgra(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_bgr3(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_bgra(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_gray_to_bgra(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_gray_to_bgr3(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_plane8(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);
void imgscale_vlinear_pairs(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);

void imgscale_copy_bgr3_to_bgra(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_bgr3(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_bgra(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_gray_to_bgra(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_gray_to_bgr3(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_plane8(uint8_t*, const uint8_t*, int32_t);
void imgscale_copy_pairs(uint8_t*, const uint8_t*, int32_t);

void imgscale_smooth_row1(uint8_t*, const uint8_t*, int32_t);
void imgscale_smooth_row3(uint8_t*, const uint8_t*, int32_t);
void imgscale_smooth_row4(uint8_t*, const uint8_t*, int32_t);
void imgscale_smooth_row_yuyv(uint8_t*, const uint8_t*, int32_t);
void imgscale_smooth_row_uyvy(uint8_t*, const uint8_t*, int32_t);

void imgscale_halve_row1(uint8_t*, int32_t);
void imgscale_halve_row3(uint8_t*, int32_t);
void imgscale_halve_row4(uint8_t*, int32_t);
void imgscale_halve_row_yuyv(uint8_t*, int32_t);
void imgscale_halve_row_uyvy(uint8_t*, int32_t);

// Vertical 1-2-1 over n bytes: out = (a + 2b + c + 2) >> 2.
void imgscale_vertical_121(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n);

}  // namespace mpegin_scaler
