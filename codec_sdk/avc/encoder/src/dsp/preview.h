// Preview entries: the encoder's contiguous 4:2:0 picture into a packed preview layout, through
// the MPEG video decoder's progressive frame kernels (one chroma row for two output rows,
// BT.601 video range for the RGB layouts, luma and chroma clamped to video range for the
// 4:2:2 orders). Any width converts; an odd last row is not written.
#pragma once

#include <cstdint>

#include "dsp/csc_bodies.h"

namespace avcenc {

// The source picture's planes come as an avcenc_plane_set (luma, Cb, Cr); they are only read.

// (destination, destination pitch, source luma pitch, planes, width, height, unused);
// chroma rows lie source luma pitch >> 1 apart.
using avcenc_preview_fn = void (*)(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                                   int32_t width, int32_t height, int32_t unused);
void avcenc_preview_to_rgb32(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                             int32_t width, int32_t height, int32_t unused);  // B, G, R, 255
void avcenc_preview_to_rgb24(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                             int32_t width, int32_t height, int32_t unused);  // B, G, R
void avcenc_preview_to_yuy2(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                            int32_t width, int32_t height, int32_t unused);  // Y0, Cb, Y1, Cr
void avcenc_preview_to_uyvy(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                            int32_t width, int32_t height, int32_t unused);  // Cb, Y0, Cr, Y1

}  // namespace avcenc
