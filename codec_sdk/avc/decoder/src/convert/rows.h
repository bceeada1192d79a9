// The row stage of the output conversion: the vertical filters that make one row of a plane
// from two, four or six source rows, and the packers that turn a luma row and the chroma rows
// serving it into one destination row of a packed format.
#pragma once

#include <cstdint>

#include "kernel_model.h"

namespace zandu::avcdec {

// The two roundings of the two-row average: `up` is (a + b + 1) >> 1; `odd` is
// (s >> 1) | (s & 1) with s = a + b, which rounds a half to the odd neighbour.
enum class cvt_average : int { up, odd };

// dst[x] = average of a[x] and b[x], x < n.
void cvt_average_row(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, cvt_average rounding);
// dst[x] = min(255, max(0, 5 (r1 + r2) - r0 - r3) >> 3), x < n: taps (-1, 5, 5, -1) / 8
// truncated, the destination row lying between r1 and r2.
void cvt_interp4_row(uint8_t* dst, const uint8_t* const rows[4], int32_t n);
// Six-tap chroma filter, x < n: with p_k = c_k r_k (low 16 bits), A = sat(sat(p0 + p2) - p1
// held at 0, + 257) and B = sat(p3 + p5) - p4 held at 0, dst = sat16(A + B) >> 8. `taps` are
// the set's magnitudes (taps 1 and 4 subtract).
void cvt_filter6_row(uint8_t* dst, const uint8_t* const rows[6], const uint16_t taps[6], int32_t n);

// Packs `width` pixels: luma y[x], chroma u/v[x >> 1]. RGB by the BT.601 step (video range to
// full range, fixed point, rounded down); YUY2 and UYVY unchanged samples. An odd last pixel
// of YUY2 ends with its luma and Cb byte, of UYVY with its Cb and luma byte.
using cvt_pack_fn = void (*)(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width);
// The packer of a destination format index (2..7), or null.
cvt_pack_fn cvt_packer(int dst_format);
// Bytes a pixel of a packed destination format index.
int cvt_bytes_per_pixel(int dst_format);

// One pixel's RGB from Y, Cb, Cr (the conversion step every RGB packer uses).
using cvt_rgb = cvt_model::rgb;
cvt_rgb cvt_yuv_to_rgb(int y, int cb, int cr);

}  // namespace zandu::avcdec
