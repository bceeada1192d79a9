// Picture output: delivers a decoded frame into the caller's descriptor in the caller's pixel
// format. This build delivers the planar formats only: 4:2:0 ("I420", "IYUV", "YV12") and
// 4:2:2 ("I422", "YV16"), from 4:2:0 or 4:2:2 frames, at full or half size; other FourCCs
// and 4:4:4 frames are left alone (the call reports false).
//
// Chroma between 4:2:0 and 4:2:2 is converted line by line; an interlaced frame (kind 1)
// keeps its fields apart. The rows kernels are chosen from what the processor runs.
#pragma once

#include <cstdint>

#include "mpgvdec.h"

namespace zandu::mpgvdec {

// Row kernels of the output conversion.
using average_rows_fn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t n);

// The picture output's state inside a stream.
struct frame_converter {
  uint32_t processors = 1;
  bool pin_affinity = true;
  int32_t band_workers = 0;  // bands are converted on the calling thread in this build
  average_rows_fn average_rows = nullptr;
};

void frame_converter_init(frame_converter* c);
void frame_converter_release(frame_converter* c);

// A decoded frame as the output reads it.
struct mpeg_output_source {
  const uint8_t* plane[3];  // Y, Cb, Cr
  int32_t pitch[3];
  int32_t rows[3];     // rows of each plane in memory
  int32_t width;       // the decoded picture's size: nothing outside it is read
  int32_t height;
  int32_t chroma_format;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t kind;           // 0 progressive frame, 1 interlaced frame, 2 as the stream flags ask
};

// Converts at full size into the descriptor (its width and height cut to the picture).
// False when the format or the descriptor cannot be served.
bool get_frame_full_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst);
// Converts at half width and height: the descriptor's width and height give the output size
// (cut to half the picture).
bool get_frame_half_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t request_flags);

constexpr uint32_t mpeg_fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

}  // namespace zandu::mpgvdec
