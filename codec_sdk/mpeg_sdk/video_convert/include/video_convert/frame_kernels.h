// Frame conversion kernels of the MPEG video decoder's picture output: one call turns a
// decoded picture (three 8-bit planes, 4:2:0 or 4:2:2) into a packed frame of one output
// format, for one way of reading the picture.
//
// Members are named by chroma format, structure, output format, "_half" for half size and
// "_mmx" (the name the three processor builds share: they write the same bytes, so one
// implementation serves them). Every member has a plain form, which is the reference, and an
// SSE2 form that writes the same bytes; `frame_kernel_for` picks one for this processor.
//
// Call: (dst, dst_pitch, src_pitch, planes, width, height, reserved, request_flags).
//   dst        first byte of output row 0; rows are dst_pitch bytes apart (signed).
//   src_pitch  bytes between luma rows; both chroma planes use src_pitch >> 1 (arithmetic).
//   width, height  the output size; half-size members read a source twice as wide and high.
//   reserved   passed as 0, never read.
//   request_flags  read by the field-half members only: bit 0x20 puts the bottom field on the
//              even output rows, bit 0x10 the top field on the odd output rows.
// A member writes exactly width * bytes-per-pixel bytes of each of the `height` rows (for
// YUY2-order and UYVY output 2 * width bytes) and nothing else; it reads only the source
// rows and samples its structure uses, within `frame_source_needs`. Any width and height
// convert; zero or less writes nothing. Kernels keep no state,
// allocate nothing and may run on several threads at once.
#pragma once

#include <cstdint>

namespace zandu::video_convert {

// The decoded picture: plane pointers in the order luma, Cb, Cr.
struct frame_planes {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
};

using frame_kernel_fn = void (*)(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const frame_planes* planes,
                                 int32_t width, int32_t height, uint32_t reserved, uint32_t request_flags);

// The seven ways of reading a picture.
enum class frame_structure : int {
  progressive,       // 4:2:0, rows 2k and 2k + 1 share chroma row k
  progressive_half,  // 4:2:0, half size: rows 4k, 4k + 2 and chroma row 2k, pair averages
  field_half,        // 4:2:0 interlaced, half size, each field reduced on its own
  interlaced,        // 4:2:0, field by field: rows 4k + f and 4k + f + 2 share chroma row 2k + f
  deinterlaced,      // 4:2:0, top field kept, the other rows interpolated
  yuv422,            // 4:2:2, row r with chroma row r
  yuv422_half,       // 4:2:2, half size: row 2r, pair averages
};
constexpr int frame_structure_count = 7;

// Output formats. r32c: B, G, R, 255 with the luma passed through; bgr4: B, G, R, 255 and
// bgr3: B, G, R by BT.601 from video range; r565/r555: 16-bit words (low byte first) from
// lookup tables with a 2 x 2 dither; vuya: Cr, Cb, Y, 255; yuy2: Y0, Cb, Y1, Cr limited to
// video range; yuy2raw ("YuYv"): the same order unlimited; uyvy: Cb, Y0, Cr, Y1 limited.
enum class frame_format : int { r32c, bgr4, bgr3, r565, r555, vuya, yuy2, yuy2raw, uyvy };
constexpr int frame_format_count = 9;

// Bytes per output pixel (2 for the packed 4:2:2 orders).
int frame_format_bytes(frame_format f);

// What a picture must hold for an output of width x height in a structure: samples per
// luma and chroma row and the number of rows of each plane. A member reads within these.
struct frame_source_size {
  int32_t luma_width, luma_rows, chroma_width, chroma_rows;
};
frame_source_size frame_source_needs(frame_structure s, int32_t width, int32_t height);

struct frame_kernel_entry {
  const char* name;  // e.g. "yuv420_field_to_r32c_half_mmx"
  frame_structure structure;
  frame_format format;
  frame_kernel_fn plain;  // the reference form
  frame_kernel_fn sse2;   // same bytes, needs SSE2
};

// Every member, in a fixed order; `count` receives their number.
const frame_kernel_entry* frame_kernel_entries(int* count);
// The member of that name, or null.
const frame_kernel_entry* find_frame_kernel(const char* name);
// The member for a structure and format (every format has all seven), or null.
const frame_kernel_entry* find_frame_kernel(frame_structure s, frame_format f);

// Whether this processor runs the SSE2 forms (CPUID, never a "CPUFeatures" override).
bool frame_kernels_sse2_available();
// The SSE2 form when `sse2` is set, else the plain form.
frame_kernel_fn frame_kernel_form(const frame_kernel_entry& e, bool sse2);
// The form for this processor.
frame_kernel_fn frame_kernel_for(const frame_kernel_entry& e);

// dst[i] = (a[i] + b[i] + 1) >> 1 for i in 0 .. n - 1; nothing when n <= 0. Reads and
// writes exactly n bytes of each row. This is the plain form; `average_rows_rounded_form`
// gives the SSE2 form (same bytes), `average_rows_rounded_for` the one for this processor.
void average_rows_rounded(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n);
using average_rows_fn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n);
average_rows_fn average_rows_rounded_form(bool sse2);
average_rows_fn average_rows_rounded_for();

// The lookup tables of the 16-bit RGB formats: 256 entries of four signed 16-bit lanes
// (blue, green, red, 0) in units of 1/64, indexed by Y, Cb and Cr.
using rgb_table = int16_t[256][4];
const rgb_table& yuv_to_rgb_y_table();
const rgb_table& yuv_to_rgb_cb_table();
const rgb_table& yuv_to_rgb_cr_table();

}  // namespace zandu::video_convert
