// The input colour conversion: the conversion job the frame loader fills and the table of
// routines by destination layout (target) and colour code.
#pragma once

#include <cstdint>

namespace avcenc {

// Destination layouts of a conversion.
enum avcenc_csc_target : int32_t {
  CSC_TARGET_LUMA = 0,
  CSC_TARGET_420 = 1,
  CSC_TARGET_422 = 2,
  CSC_TARGET_NONE = 3,
  CSC_TARGET_444 = 4,
};

// One conversion, filled by the loader on its stack; the routines only read it.
struct avcenc_csc_job {
  uint8_t* dst_luma;
  uint8_t* dst_chroma1;  // Cb
  uint8_t* dst_chroma2;  // Cr
  const uint8_t* src;    // top source row (planar codes: the luma plane, the chroma planes after it)
  int32_t dst_width;
  int32_t dst_height;
  int32_t dst_luma_pitch;
  int32_t dst_chroma_pitch;
  int32_t width;
  int32_t height;
  int32_t src_pitch;  // signed: a negative pitch walks toward lower addresses
  int32_t frame_form;
};

// The plain entries: luma only, the planar 4:2:0 copies and packed 4:2:2 to planar 4:2:2.
void avcenc_csc_planar_luma(avcenc_csc_job* job);
void avcenc_csc_yuy2_luma(avcenc_csc_job* job);
void avcenc_csc_uyvy_luma(avcenc_csc_job* job);
void avcenc_csc_yv12_420(avcenc_csc_job* job);
void avcenc_csc_i420_420(avcenc_csc_job* job);
void avcenc_csc_yuy2_422(avcenc_csc_job* job);
void avcenc_csc_yvyu_422(avcenc_csc_job* job);
void avcenc_csc_uyvy_422(avcenc_csc_job* job);
// The packed 4:2:0 and RGB entries: their body's form for this processor, the frame form when
// the job's frame_form is set, else the field form (csc_bodies.h).
void avcenc_csc_yuy2_420(avcenc_csc_job* job);
void avcenc_csc_yvyu_420(avcenc_csc_job* job);  // YUY2 order with the chroma samples exchanged
void avcenc_csc_uyvy_420(avcenc_csc_job* job);
void avcenc_csc_bgr3_420(avcenc_csc_job* job);
void avcenc_csc_bgr4_420(avcenc_csc_job* job);
void avcenc_csc_r24c_420(avcenc_csc_job* job);
void avcenc_csc_r32c_420(avcenc_csc_job* job);
void avcenc_csc_bgr3_422(avcenc_csc_job* job);
void avcenc_csc_bgr4_422(avcenc_csc_job* job);
// Packed 4:4:4 (codes 6 and 7, target 4): each pixel of 3 or 4 bytes (the fourth not read)
// splits into the three full-size planes, byte 0 to luma, 1 to chroma plane 1, 2 to chroma
// plane 2, all three planes walked with the luma pitch.
void avcenc_csc_packed3(avcenc_csc_job* job);
void avcenc_csc_packed4(avcenc_csc_job* job);
// Converts nothing (cells that count as converted without a routine of their own).
void avcenc_csc_empty(avcenc_csc_job* job);

using avcenc_csc_entry = void (*)(avcenc_csc_job* job);
// The table: one for every processor and engine, never changed.
extern const avcenc_csc_entry avcenc_csc_cells[5][12];
// The cell of (target, colour code), or null (also for values out of range).
avcenc_csc_entry avcenc_csc_cell(int32_t target, int32_t colour_code);

}  // namespace avcenc
