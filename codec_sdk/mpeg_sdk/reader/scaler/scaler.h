// The reader's picture scaler: one call resamples a picture from one pixel layout and size into
// another (point sampling or two-tap interpolation with optional anti-alias pre-filters),
// converts its colour format row by row and can composite the result over the destination.
// Internal to the reader; nothing here is exported.
#pragma once

#include <stdint.h>

namespace mpegin_scaler {

// FourCCs as 32-bit values whose bytes in memory are the four characters.
constexpr uint32_t kBGR3 = 0x33524742, kBGRA = 0x41524742, kARGB = 0x42475241, kVUYA = 0x41595556,
                   kLUT8 = 0x3854554C, kGRAY = 0x59415247, kYUYV = 0x56595559, kUYVY = 0x59565955,
                   kR555 = 0x35353552, kR565 = 0x35363552, kI420 = 0x30323449, kYV12 = 0x32315659;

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
