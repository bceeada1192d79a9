// Conversion of caller frames into the encoder's planar pictures (every input FourCC, 4:2:0
// or 4:2:2) and of encoder pictures into caller frames for the previews.
#pragma once

#include <cstdint>

#include "input_kernels.h"
#include "mpegvout.h"

// Chroma modes of convert_input_frame: 3 a 4:2:0 picture, 2 a 4:2:2 picture, 1 none.
enum { VENC_CHROMA_MODE_NONE = 1, VENC_CHROMA_MODE_422 = 2, VENC_CHROMA_MODE_420 = 3 };

// ---- The conversion routines -------------------------------------------------------------

// Converts the caller's frame into the picture (luma pitch dst_pitch, chroma pitch
// dst_pitch >> 1), centring a wider frame horizontally (the offset even for packed 4:2:2) and
// taking its top rows. Only the area frame and picture share is written. 1 when the FourCC
// does not convert or the chroma mode is 1 (nothing written), else 0. Nothing else is checked:
// the caller passes a frame of the size and stride its FourCC needs (venc_check_input).
int32_t convert_input_frame(const yuv_planes* planes, int32_t dst_pitch, int32_t encoder_width,
                            int32_t encoder_height, const uint8_t* source, int32_t source_stride,
                            int32_t source_width, int32_t source_height, uint32_t fourcc, uint32_t flags,
                            int32_t chroma_mode, int32_t progressive, int32_t single_field);
// The same with the horizontal offset (pixels) already chosen.
int32_t dispatch_input_conversion(const yuv_planes* planes, int32_t dst_pitch, int32_t encoder_width,
                                  int32_t encoder_height, const uint8_t* source, int32_t source_stride,
                                  int32_t source_width, int32_t source_height, uint32_t fourcc, uint32_t flags,
                                  int32_t chroma_mode, int32_t offset, int32_t progressive, int32_t single_field);

// Planar routines: plane copies with the chroma rows resampled. Arguments as the dispatcher's;
// each limits width and height to the common area itself.
#define VENC_PLANAR_ARGS                                                                                  \
  const yuv_planes *planes, int32_t dst_pitch, int32_t encoder_width, int32_t encoder_height,            \
      const uint8_t *source, int32_t source_stride, int32_t source_width, int32_t source_height,         \
      uint32_t flags, int32_t offset
void copy_yv16_to_yuv420(VENC_PLANAR_ARGS);
void copy_yv12_to_yuv422_progressive(VENC_PLANAR_ARGS);
void copy_yv12_to_yuv422_interlaced(VENC_PLANAR_ARGS);
void copy_i420_to_yuv422_progressive(VENC_PLANAR_ARGS);
void copy_i420_to_yuv422_interlaced(VENC_PLANAR_ARGS);
void copy_yv16_to_yuv422(VENC_PLANAR_ARGS);
#undef VENC_PLANAR_ARGS

// Copies exactly n bytes (nothing for n <= 0).
void copy_row_aligned32(uint8_t* dst, const uint8_t* src, int32_t n);

// One-time set-up of the conversion: there is none.
void input_conversion_init();

// Writes the picture (chroma type 1 = 4:2:0, 2 = 4:2:2; kind 0 progressive, 1 interlaced)
// into the caller's frame in the frame's FourCC: "I420"/"YV12" plane copies (4:2:2 chroma
// rows dropped, never averaged), the packed formats through the shared frame kernels. Other
// FourCCs, and packed ones with another chroma type, write nothing. The frame record itself is
// not changed.
void convert_to_output_frame_mmx(const mpeg_v_output_frame* frame, const yuv_planes* planes, int32_t chroma_type,
                                 int32_t kind, int32_t luma_pitch);

// ---- The encoder's use of them -----------------------------------------------------------

// Why a frame does not convert into the encoder's picture.
enum venc_input_refusal {
  VENC_INPUT_CONVERTS = 0,
  VENC_INPUT_UNKNOWN_FORMAT,  // a FourCC without a conversion ("ARGB" included)
  VENC_INPUT_NO_CHROMA_MODE,  // the encoder codes 4:4:4, which no conversion writes
  VENC_INPUT_BAD_STRIDE,      // planar: below the width or not positive; packed: |stride| below a row
  VENC_INPUT_TOO_SMALL,       // the frame gives the picture no luma or no chroma sample
};

// The encoder's picture a frame goes into.
struct venc_input_target {
  yuv_planes planes;
  int32_t pitch;          // luma pitch; chroma planes use pitch >> 1
  int32_t width, height;  // the picture's size
  int32_t chroma_format;  // the setting: 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t progressive;    // coded as progressive frames
  int32_t single_field;   // the deinterlacing mode
};

venc_input_refusal venc_check_input(const venc_input_target& t, uint32_t fourcc, int32_t stride, int32_t width,
                                    int32_t height);

// Converts a frame that venc_check_input accepted, then gives every picture sample the frame
// did not reach (columns and rows past the frame, an odd last column, rows after the last pair
// or group) the value of the nearest written one in its row or column.
void venc_convert_frame(const venc_input_target& t, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height, uint32_t fourcc, uint32_t flags);

// Bytes per source pixel of a FourCC that converts (2 for packed 4:2:2), 1 for planar ones,
// 0 for FourCCs without a conversion.
int32_t venc_input_bytes_per_pixel(uint32_t fourcc);

// A preview: writes a picture of width x height luma samples into the caller's frame, never
// more rows or columns than the picture holds, and marks the frame written (0x120); a null
// picture marks it "no picture" (0x100).
void venc_write_preview(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format, int32_t kind,
                        int32_t luma_pitch, int32_t width, int32_t height);
