// Input kernels of the encoder: one call converts a caller frame in one packed pixel format
// (32- and 24-bit RGB, VUYA, packed YUV 4:2:2) into the encoder's planar picture, for one
// picture structure.
//
// Members are named by source format, structure and "_mmx" (the name the processor builds
// share: they write the same bytes, so one implementation serves them). Every member has a
// plain form, the reference, and an SSE2 form writing the same bytes; `input_kernel_for` picks
// one from the processor alone.
//
// Call: (src, src_stride, dst_pitch, planes, width, height).
//   src         first byte of the first pixel to convert; rows are src_stride bytes apart
//               (signed: a negative stride walks a bottom-up frame from its top row).
//   dst_pitch   bytes between luma rows; both chroma planes use dst_pitch >> 1 (arithmetic).
// A row converts as width >> 1 pixel pairs; an odd last column is neither read nor written.
// Progressive 4:2:0 members convert height >> 1 row pairs (rows 2j, 2j + 1 give chroma row j),
// interlaced ones height >> 2 groups (rows 4g, 4g + 2 give chroma row 2g, rows 4g + 1, 4g + 3
// chroma row 2g + 1), 4:2:2 members every row. Rows after the last pair or group are neither
// read nor written. Kernels check nothing, keep no state, allocate nothing.
#pragma once

#include <cstdint>

// The encoder's planar picture: plane pointers in the order luma, Cb, Cr. One luma pitch
// travels beside it; both chroma planes use that pitch shifted right by one.
struct yuv_planes {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
};

namespace zandu::mpgv_input {

using input_kernel_fn = void (*)(const uint8_t* src, int32_t src_stride, int32_t dst_pitch, const yuv_planes* planes,
                                 int32_t width, int32_t height);

// Source formats. bgr4 (also "BGRA") and bgr3: B, G, R(, A) at computer levels into video
// range; r32c and r24c: the same bytes at video levels; vuya: Cr, Cb, Y, A as they stand;
// yuy2 (Y0 Cb Y1 Cr) and uyvy (Cb Y0 Cr Y1) limited to video range on loading; yuy2raw
// ("YuYv") and uyvyraw ("UyVy") the same orders taken as delivered.
enum class input_format : int { bgr4, r32c, bgr3, r24c, vuya, yuy2, yuy2raw, uyvy, uyvyraw };
constexpr int input_format_count = 9;

// Picture structures: progressive 4:2:0 (also single-field mode), interlaced 4:2:0 (chroma
// per field), 4:2:2.
enum class input_structure : int { progressive, interlaced, yuv422 };

// Bytes per source pixel.
int input_format_bytes(input_format f);

struct input_kernel_entry {
  const char* name;  // e.g. "bgr4_to_yuv420_interlaced_mmx"
  input_format format;
  input_structure structure;
  input_kernel_fn plain;  // the reference form
  input_kernel_fn sse2;   // same bytes, needs SSE2
};

// Every member (27), in a fixed order; `count` receives their number.
const input_kernel_entry* input_kernel_entries(int* count);
const input_kernel_entry* find_input_kernel(const char* name);
const input_kernel_entry* find_input_kernel(input_format f, input_structure s);

// Whether this processor runs the SSE2 forms (CPUID, never a "CPUFeatures" override).
bool input_kernels_sse2_available();
input_kernel_fn input_kernel_form(const input_kernel_entry& e, bool sse2);
input_kernel_fn input_kernel_for(const input_kernel_entry& e);

}  // namespace zandu::mpgv_input
