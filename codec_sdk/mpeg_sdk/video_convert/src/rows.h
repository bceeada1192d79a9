// Row stage of the frame kernels: the routines that the structure engine (structures.h)
// calls for one output row. A form (plain, SSE2) is a `row_kit`: the row converter of each
// output format, the two-row mean and the pair mean of the half-size decimation. All forms
// write the same bytes.
#pragma once

#include <cstdint>

#include "video_convert/frame_kernels.h"

namespace zandu::video_convert {

// Converts `n` pixels of one output row starting at picture column `x0` (even): luma y[0..n),
// chroma cb/cr[0 .. (n + 1) / 2), the row's dither phase. Writes n * bytes-per-pixel bytes.
using row_convert_fn = void (*)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n,
                                int32_t x0, int32_t phase);
// dst[i] = (a[i] + b[i] + 1) >> 1, i < n.
using row_average_fn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n);
// dst[i] = (src[2i] + src[2i + 1] + 1) >> 1, i < n (reads 2n samples).
using row_decimate_fn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);

struct row_kit {
  row_convert_fn convert[frame_format_count];
  row_average_fn average;
  row_decimate_fn decimate;
};

const row_kit& plain_rows();
const row_kit& sse2_rows();

}  // namespace zandu::video_convert
