// Conversion of caller frames into the encoder's planar pictures and of encoder pictures
// into caller frames.
#pragma once

#include <cstdint>

#include "mpegvout.h"

struct venc_encoder;

// Destination of a conversion: the three plane pointers (Y, Cb, Cr), then their strides.
struct venc_dest_planes {
  uint8_t* plane[3];
  int32_t stride[3];
};

// Chroma targets of convert_input_frame.
enum { VENC_CHROMA_444 = 1, VENC_CHROMA_422 = 2, VENC_CHROMA_420 = 3 };

// True for the FourCCs convert_input_frame accepts (it converts those it has a routine for).
bool venc_input_fourcc_accepted(uint32_t fourcc);
bool venc_input_fourcc_supported(uint32_t fourcc);

// Converts one caller frame into three planar 8-bit planes of dst_width x dst_height luma
// samples (chroma sized by the target). A wider source is centred; a smaller one is
// extended by repeating its last column and row. 0, or -1 for a format without a routine.
int32_t convert_input_frame(const venc_dest_planes* dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                            const uint8_t* pixels, int32_t src_stride, int32_t src_width, int32_t src_height,
                            uint32_t fourcc, uint32_t flags, int32_t chroma_target, int32_t progressive_frame,
                            int32_t deinterlacing_mode);

// Writes an encoder picture (4:2:0 or 4:2:2 planes, luma stride given) into the caller's
// frame in the frame's FourCC. Formats without a routine, and other chroma formats, write
// nothing. The frame's flags are left to the caller.
void convert_to_output_frame_mmx(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format,
                                 int32_t interlaced, int32_t luma_stride, uint32_t cpu_flags);

// A preview: writes a picture of width x height luma samples (planes with the given luma
// stride) into the caller's frame, never more rows or columns than the picture holds, and
// marks the frame written (0x120); a null picture marks it "no picture" (0x100).
void venc_write_preview(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format,
                        int32_t interlaced, int32_t luma_stride, int32_t width, int32_t height, uint32_t cpu_flags);

void input_conversion_init(venc_encoder* e);
