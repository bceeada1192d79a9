// Row kernels of the banded picture output: one call converts one output row from rows of
// the decoded planes (Y, and U = Cb, V = Cr at half width) into one row of a packed format
// (UYVY, YUY2, BGR4, BGR3, R565, R555), or builds one plane row as the average of two rows.
//
// Three tiers, MMX, MMXext and SSE2, each with its own arithmetic for two-row averages:
//   MMX:    every average is (s >> 1) | (s & 1), s = a + b (a tie goes to the odd value);
//   MMXext: every average is (s + 1) >> 1 (a tie rounds up);
//   SSE2:   (s + 1) >> 1, except the YUY2/UYVY packing kernels, which take (s >> 1) | (s & 1).
// Colour conversion is the same in every tier (32-bit BT.601, rgb_of in video_convert/yuv_pixels.h).
// Every kernel converts exactly `width` pixels (or `count` bytes), any value from 1 up, and
// writes nothing outside its row; an odd last pixel takes chroma sample (width - 1) >> 1.
// No kernel needs any alignment.
//
// Each tier's table exists as the plain form (the reference) and as SSE2 code computing the
// same bytes; row_kernels() hands out either.
#pragma once

#include <cstdint>

namespace zandu::mpgvdec {

struct yuv_row_args {
  const uint8_t* y_row;
  const uint8_t* u_row;
  const uint8_t* v_row;
  uint8_t* dst;
  uint32_t width;  // pixels
};

struct yuv_row_avg2_args {
  const uint8_t* y_rows[2];
  const uint8_t* u_rows[2];
  const uint8_t* v_rows[2];
  uint8_t* dst;
  uint32_t width;  // pixels
};

struct plane_row_avg2_args {
  const uint8_t* row_a;
  const uint8_t* row_b;
  uint8_t* dst;
  uint32_t count;  // bytes
};

using yuv_row_fn = void (*)(const yuv_row_args*);
using yuv_row_avg2_fn = void (*)(const yuv_row_avg2_args*);
using plane_row_avg2_fn = void (*)(const plane_row_avg2_args*);

// Output formats of the band converter, by index.
enum band_format : int32_t {
  band_uyvy = 0,
  band_yuy2 = 1,
  band_yv12 = 2,
  band_bgr4 = 3,
  band_bgr3 = 4,
  band_r565 = 5,
  band_r555 = 6,
  band_format_count = 7
};

// Tiers, by index.
enum row_tier : int32_t { row_tier_mmx = 0, row_tier_mmxext = 1, row_tier_sse2 = 2 };

// One tier's kernels. `row` and `row_avg2` are indexed by band_format (YV12 entries null).
struct row_kernel_table {
  yuv_row_fn row[band_format_count];
  yuv_row_avg2_fn row_avg2[band_format_count];
  plane_row_avg2_fn plane_row_avg2;   // YV12 from 4:2:0 pictures
  plane_row_avg2_fn chroma_row_avg2;  // YV12 chroma from 4:2:2 pictures
};

// The tier's table (tiers outside 0..2 give the MMX tier): its SSE2 code when `simd` is set,
// else its plain form. Callers pass `simd` only when the processor has SSE2.
const row_kernel_table& row_kernels(int32_t tier, bool simd);

// Bytes per pixel of a packed format (0 for YV12).
int32_t band_bytes_per_pixel(int32_t format);

// The tiers' kernels under their own names: plain forms in namespace rows_plain, SSE2 code
// in rows_sse2, each holding the functions of every tier (for example
// rows_sse2::yuv_row_avg2_to_r565_mmx computes the MMX tier's values with SSE2).
#define ZANDU_ROW_KERNEL_DECLS(tier)                                   \
  void yuv_row_to_uyvy_##tier(const yuv_row_args*);                    \
  void yuv_row_to_yuy2_##tier(const yuv_row_args*);                    \
  void yuv_row_to_bgr4_##tier(const yuv_row_args*);                    \
  void yuv_row_to_bgr3_##tier(const yuv_row_args*);                    \
  void yuv_row_to_r565_##tier(const yuv_row_args*);                    \
  void yuv_row_to_r555_##tier(const yuv_row_args*);                    \
  void yuv_row_avg2_to_uyvy_##tier(const yuv_row_avg2_args*);          \
  void yuv_row_avg2_to_yuy2_##tier(const yuv_row_avg2_args*);          \
  void yuv_row_avg2_to_bgr4_##tier(const yuv_row_avg2_args*);          \
  void yuv_row_avg2_to_bgr3_##tier(const yuv_row_avg2_args*);          \
  void yuv_row_avg2_to_r565_##tier(const yuv_row_avg2_args*);          \
  void yuv_row_avg2_to_r555_##tier(const yuv_row_avg2_args*);          \
  void plane_row_avg2_##tier(const plane_row_avg2_args*);              \
  void chroma_row_avg2_##tier(const plane_row_avg2_args*);

namespace rows_plain {
ZANDU_ROW_KERNEL_DECLS(mmx)
ZANDU_ROW_KERNEL_DECLS(mmxext)
ZANDU_ROW_KERNEL_DECLS(sse2)
extern const row_kernel_table tables[3];
}  // namespace rows_plain

namespace rows_sse2 {
ZANDU_ROW_KERNEL_DECLS(mmx)
ZANDU_ROW_KERNEL_DECLS(mmxext)
ZANDU_ROW_KERNEL_DECLS(sse2)
extern const row_kernel_table tables[3];
}  // namespace rows_sse2

}  // namespace zandu::mpgvdec
