// The reader's picture scaler: one call resamples a picture from one pixel layout and size into
// another (point sampling or two-tap interpolation with optional anti-alias pre-filters),
// converts its colour format row by row and can composite the result over the destination.
// Internal to the reader; nothing here is exported.
#pragma once

#include <stdint.h>

namespace mpegin_scaler {

constexpr uint32_t fourcc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

constexpr uint32_t kBGR3 = fourcc("BGR3"), kBGRA = fourcc("BGRA"), kARGB = fourcc("ARGB"), kVUYA = fourcc("VUYA"),
                   kLUT8 = fourcc("LUT8"), kGRAY = fourcc("GRAY"), kYUYV = fourcc("YUYV"), kUYVY = fourcc("UYVY"),
                   kR555 = fourcc("R555"), kR565 = fourcc("R565"), kI420 = fourcc("I420"), kYV12 = fourcc("YV12");

// A per-row pixel converter: (context, destination row, source row, pixel count). It reads
// exactly the source bytes of the given pixels and writes exactly their output bytes; no
// alignment is needed and a count of 0 or less does nothing.
typedef void (*row_converter)(void* context, uint8_t* dst, const uint8_t* src, int32_t n);

struct row_stage {
  row_converter fn;
  void* context;
};

// The source rectangle in 1/256 of a source pixel: first and last source sample covered on
// each axis; x0 > x1 (or y0 > y1) mirrors the axis.
struct imgscale_rect {
  int32_t x0, y0, x1, y1;
};

// Mode word: bit 0 the rectangle argument is used; bits 8-15 compositing (0x01 over, 0x03
// under for BGRA and VUYA destinations, 0xFF the caller's stage).
constexpr uint32_t kModeUseRect = 0x1;
constexpr uint32_t kBlendOver = 0x01, kBlendUnder = 0x03, kBlendCaller = 0xFF;

// Flags: bits 0-3 filter mode (0 point, 1 filtered, 2-15 two-tap), 0x10 no scaling, 0x100
// fields, bits 12-13 horizontal and 14-15 vertical alignment (0 centre, 1 start, 2 end, 3 corners).
constexpr uint32_t kFlagNoScaling = 0x10, kFlagFields = 0x100;

// Scales and converts one picture. Pitches are signed bytes from one row to the next (planar
// I420 and YV12 pitches are positive, the chroma planes follow the luma plane). `palette`
// (256 four-byte entries in the destination's colour space) serves LUT8 sources; `rect` is
// read when bit 0 of `mode` is set; `caller` when the compositing mode is 0xFF. Returns 1
// when the pair of FourCCs was handled, 0 when it is not supported or a LUT8 source comes
// without a palette (nothing written). Sizes stay below 32768 and at least 1.
int imgscale_convert(uint32_t mode, uint32_t src_fourcc, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                     int32_t src_height, uint32_t dst_fourcc, uint8_t* dst, int32_t dst_pitch, int32_t dst_width,
                     int32_t dst_height, const uint8_t* palette, uint32_t flags, const imgscale_rect* rect,
                     const row_stage* caller);

}  // namespace mpegin_scaler
