// Row drivers of the banded picture output and their table. A driver converts the rows of
// one band_job (a whole picture or one band of it) by calling a row kernel once per output
// row; it decides which source rows feed each output row. Three slots per chroma format,
// output format and tier: progressive, interlaced and deinterlaced.
#pragma once

#include <cstdint>

#include "row_kernels.h"

namespace zandu::mpgvdec {

// Picture-structure bits of a band_job.
constexpr uint32_t BAND_INTERLACED = 0x1;  // interlaced frame: 4:2:0 chroma rows belong to the fields
constexpr uint32_t BAND_DEINTERLACE = 0x2;  // deinterlaced output, each row blended with the one above

// One conversion, or one band of it. Row pointers name the job's first rows; pitches are
// those of the whole picture.
struct band_job {
  const uint8_t* src_y;
  const uint8_t* src_u;
  const uint8_t* src_v;
  uint8_t* dst;    // packed output, or the Y plane of YV12
  uint8_t* dst_u;  // YV12 only
  uint8_t* dst_v;  // YV12 only
  int32_t width;
  int32_t rows;
  int32_t src_pitch_y;
  int32_t src_pitch_u;
  int32_t src_pitch_v;
  int32_t dst_pitch;
  int32_t dst_pitch_u;
  int32_t dst_pitch_v;
  uint32_t flags;
};

using row_driver_fn = void (*)(const band_job*);

enum driver_slot : int32_t { slot_progressive = 0, slot_interlaced = 1, slot_deinterlaced = 2 };

// The driver of a slot for a chroma index (0 4:2:0, 1 4:2:2), output format (band_format)
// and tier (row_tier; others give MMX), its kernels the tier's SSE2 code when `simd` is set.
// Null for indexes out of range.
row_driver_fn row_driver(int32_t chroma_index, int32_t format, int32_t tier, bool simd, int32_t slot);

// The row walks themselves, with the kernels given (the drivers call them with their tier's
// kernels; tests pass kernels that record the rows they are fed). band_walk_yv12 copies the
// rows it does not average.
void band_walk_packed(int32_t chroma_index, int32_t slot, const band_job& job, yuv_row_fn one, yuv_row_avg2_fn two);
void band_walk_yv12(int32_t chroma_index, int32_t slot, const band_job& job, plane_row_avg2_fn avg);

}  // namespace zandu::mpgvdec
