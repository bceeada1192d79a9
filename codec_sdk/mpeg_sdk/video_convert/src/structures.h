// Structure stage of the frame kernels: which source rows feed each output row, and the walk
// over the picture. One engine serves every format: it maps output row r to its luma row (a
// plane row, the mean of two rows, or a row of pair means), its chroma rows and its dither
// phase, and hands the row to the format's row converter of the chosen form (rows.h).
#pragma once

#include <cstdint>

#include "rows.h"
#include "video_convert/frame_kernels.h"

namespace zandu::video_convert {

// Where output row r comes from. A second row (y1, cb1, cr1) different from the first means
// the rounded mean of the two; `half` means pair means of a row twice as wide.
struct source_row {
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* cb0;
  const uint8_t* cb1;
  const uint8_t* cr0;
  const uint8_t* cr1;
  int32_t phase;
  bool half;
};

// The row map of a structure. Rows past the structure's last whole pass or group are mapped
// as in that pass, a row the picture lacks replaced by the nearest row of the same field.
source_row map_row(frame_structure s, int32_t r, int32_t height, const frame_planes& planes, int32_t src_pitch,
                   uint32_t request_flags);

// Converts the whole picture with the given form.
void run_structure(frame_structure s, frame_format f, const row_kit& kit, uint8_t* dst, int32_t dst_pitch,
                   int32_t src_pitch, const frame_planes& planes, int32_t width, int32_t height,
                   uint32_t request_flags);

}  // namespace zandu::video_convert
