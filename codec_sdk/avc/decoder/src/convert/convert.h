// Output conversion of decoded pictures: planar 4:2:0 into planar YV12, packed YUY2 and UYVY
// or RGB (BGR4, BGR3, R565, R555), under seven structure codes (frame, interlaced frame,
// single field, blend, progressive and interlaced chroma filter, field exchange). One driver a
// (tier, source format, destination format, structure code) in `avcdec_convert_table`; a
// driver walks the picture row by row and makes every destination row by one call of a row
// kernel (`kernels.h`) from one, two, four or six source rows (`recipes.h`). Drivers check
// nothing: the converter (`avcdec_converter`) fills the parameter block and chooses the tier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zandu::avcdec {

// Format indices; other FourCCs (I420 among them) have none.
enum avcdec_cvt_format : int {
  kCvtYV12 = 0,
  kCvtYV16 = 1,
  kCvtUYVY = 2,
  kCvtYUY2 = 3,
  kCvtBGR4 = 4,
  kCvtBGR3 = 5,
  kCvtR565 = 6,
  kCvtR555 = 7,
};
constexpr int kCvtFormatSlots = 10;  // 8 and 9 have no FourCC and no driver
constexpr int kCvtSources = 2;       // YV12 and YV16
constexpr int kCvtCodes = 7;
constexpr int kCvtTiers = 3;         // 0 MMX, 1 integer SSE, 2 SSE2

// Structure codes.
enum avcdec_cvt_code : int {
  kCodeFrame = 0,
  kCodeInterlaced = 1,
  kCodeSingleField = 2,
  kCodeBlend = 3,
  kCodeChromaFilter = 4,
  kCodeChromaFilterFields = 5,
  kCodeFieldExchange = 6,
};

// One call's parameters. Pitches are byte distances between rows (negative runs bottom-up).
struct avcdec_cvt_params {
  const uint8_t* src_y;
  const uint8_t* src_u;
  const uint8_t* src_v;
  uint8_t* dst_plane0;  // Y of a YV12 destination, the only plane of the others
  uint8_t* dst_plane1;  // U of a YV12 destination
  uint8_t* dst_plane2;  // V of a YV12 destination
  int32_t width;
  int32_t height;
  int32_t src_y_pitch, src_u_pitch, src_v_pitch;
  int32_t dst_pitch0, dst_pitch1, dst_pitch2;
  int32_t field_select;  // structure code 2: 1 keeps the bottom field, 0 the top field
  uint8_t* scratch;      // the converter's; no driver reads it (null)
  uint32_t reserved[2];  // zero
};

using avcdec_cvt_driver = void (*)(const avcdec_cvt_params*);

// [tier][source][destination][structure code]; null where nothing converts (4:2:2 sources,
// a YV16 destination, slots 8 and 9).
using avcdec_cvt_table =
    std::array<std::array<std::array<std::array<avcdec_cvt_driver, kCvtCodes>, kCvtFormatSlots>, kCvtSources>, kCvtTiers>;
extern const avcdec_cvt_table avcdec_convert_table;

// A FourCC from its four characters, the first in the low byte.
constexpr uint32_t avcdec_fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The format index of a FourCC (first character in the low byte), or -1.
int avcdec_cvt_format_index(uint32_t fourcc);
// The structure code of a flag word; `field_select` receives code 2's field (else 0).
int avcdec_cvt_structure(uint32_t flags, int32_t* field_select);
// The tier for these parameters: 2 with SSE2 (0x2000) when the width is a multiple of 32 and
// every plane base and pitch used is a multiple of 16; else 1 with integer SSE (0x200) when
// the width is a multiple of 16; else 0.
int avcdec_cvt_tier(uint32_t features, const avcdec_cvt_params& p, int dst_format);

// Bytes a pixel of plane 0 of a destination format index.
constexpr int cvt_bytes_per_pixel(int dst_format) {
  return dst_format == kCvtBGR4 ? 4 : dst_format == kCvtBGR3 ? 3 : dst_format == kCvtYV12 || dst_format == kCvtYV16 ? 1 : 2;
}

// The frame descriptor as the converter reads it (source and destination).
struct avcdec_cvt_frame {
  int32_t width, height;
  uint32_t fourcc;
  uint8_t* plane[3];
  int32_t pitch[3];
};

// The output converter: the processor feature word.
class avcdec_converter {
 public:
  explicit avcdec_converter(uint32_t features) : features_(features) {}
  // Converts `src` (its width and height, already cut to the destination's) into `dst` under
  // the flag word. 1: converted; -1: nothing to convert (a FourCC without an index, no driver,
  // a missing plane, an empty picture).
  int convert(const avcdec_cvt_frame& dst, const avcdec_cvt_frame& src, uint32_t flags);
  uint32_t features() const { return features_; }

 private:
  uint32_t features_;
};

// Test hook: the tier and the kernels' form (`cvt_form`) of this thread's last conversion.
struct avcdec_cvt_run {
  int tier, form;
};
avcdec_cvt_run avcdec_cvt_last_run();

}  // namespace zandu::avcdec
