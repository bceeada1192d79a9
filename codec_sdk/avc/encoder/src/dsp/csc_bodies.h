// Conversion bodies of the input colour conversion: packed 4:2:2 YUV and 24/32-bit RGB into
// the encoder's planar 4:2:0 picture (frame form: chroma from two adjacent rows; field form:
// from rows u and u + 2 of one field, the fields' chroma rows interleaved), and RGB into planar
// 4:2:2.
//
// Every body: (source, source pitch, destination luma pitch, planes, width, height, unused).
// Chroma rows of both planes lie (luma pitch >> 1) apart. Pitches are signed. Every pixel of
// the frame is converted: an odd width's last column forms its chroma with itself as partner
// (packed YUV: the sample its half group lacks comes from the column before, 128 without
// one), and a row whose partner lies past the frame is paired with itself.
//
// Each body exists in three forms that write the same bytes: `_plain` (the reference), `_mmx`
// (SSE2, ordinary stores) and `_sse` (SSE2 with non-temporal prefetch of the source rows,
// non-temporal stores of the full passes and one store fence). Arithmetic: RGB by BT.601 in
// 16-bit fixed point through the high half of signed 16-bit products (full-swing RGB to video
// range for BGR3/BGR4, 16..235 RGB for R24C/R32C); packed chroma rows averaged with truncation.
#pragma once

#include <cstdint>

namespace avcenc {

// Destination planes: luma, chroma plane 1, chroma plane 2.
struct avcenc_plane_set {
  uint8_t* plane[3];
};

using avcenc_csc_body = void (*)(const uint8_t* src, int32_t src_pitch, int32_t dst_luma_pitch,
                                 const avcenc_plane_set* planes, int32_t width, int32_t height, int32_t unused);

#define AVCENC_CSC_BODY(name)                                                                                    \
  void name##_plain(const uint8_t*, int32_t, int32_t, const avcenc_plane_set*, int32_t, int32_t, int32_t);     \
  void name##_mmx(const uint8_t*, int32_t, int32_t, const avcenc_plane_set*, int32_t, int32_t, int32_t);       \
  void name##_sse(const uint8_t*, int32_t, int32_t, const avcenc_plane_set*, int32_t, int32_t, int32_t);

// Packed 4:2:2 to planar 4:2:0. YUY2 order: Y0 byte 0, Y1 byte 2, plane 1 byte 1, plane 2
// byte 3; UYVY order: plane 1 byte 0, Y0 byte 1, plane 2 byte 2, Y1 byte 3.
AVCENC_CSC_BODY(yuy2_to_yuv420_frame)
AVCENC_CSC_BODY(yuy2_to_yuv420_field)
AVCENC_CSC_BODY(uyvy_to_yuv420_frame)
AVCENC_CSC_BODY(uyvy_to_yuv420_field)
// RGB (B, G, R[, unused]) to planar 4:2:0, Cb to plane 1 and Cr to plane 2.
AVCENC_CSC_BODY(bgr3_to_yuv420_frame)
AVCENC_CSC_BODY(bgr3_to_yuv420_field)
AVCENC_CSC_BODY(bgr4_to_yuv420_frame)
AVCENC_CSC_BODY(bgr4_to_yuv420_field)
AVCENC_CSC_BODY(r24c_to_yuv420_frame)
AVCENC_CSC_BODY(r24c_to_yuv420_field)
AVCENC_CSC_BODY(r32c_to_yuv420_frame)
AVCENC_CSC_BODY(r32c_to_yuv420_field)
// Full-swing RGB to planar 4:2:2: chroma of each horizontal pair of one row.
AVCENC_CSC_BODY(bgr3_to_yuv422)
AVCENC_CSC_BODY(bgr4_to_yuv422)

#undef AVCENC_CSC_BODY

// The detected processor features of the process (the encoder's feature word), ANDed with
// `mask`; the conversion entries choose their form by it (0x2000 SSE, then 0x20 MMX).
uint32_t avcenc_cpu_has(uint32_t mask);

}  // namespace avcenc
