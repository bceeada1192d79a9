// Motion-compensated prediction of frame pictures: the eight put/average kernels of an
// 8-sample-wide block, the block drivers per chroma format (plain and clipping), and the
// macroblock routine that fills a macroblock's prediction store.
#pragma once

#include <atomic>
#include <cstdint>

#include "mc_pred.h"

struct venc_encoder;
struct venc_macroblock;

// Planes of one reference picture and its mean plane (motion search).
struct me_reference_set {
  uint8_t* source[3];  // source Y, Cb, Cr
  uint8_t* recon[3];   // reconstructed Y, Cb, Cr
  uint8_t* mean_plane;
};

// The table in use, set by select_prediction_kernels.
extern std::atomic<const prediction_kernel_table*> prediction_kernels;

// Block driver: (destination planes, destination offset, destination stride, reference planes,
// reference field offset, reference stride, luma height, x, y, horizontal and vertical vector in
// half samples, average flag).
using predict_block_fn = void (*)(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                                  int32_t field_offset, int32_t ref_stride, int32_t height, int32_t x, int32_t y,
                                  int32_t h, int32_t v, int32_t average);
// Clipping driver: the same, with the size of the reference picture in its own addressing
// (luma samples per line, and lines: those of one field for a field reference), so that no
// sample outside that picture is ever read. A vector whose block crosses the left or right
// edge loses its horizontal component; one whose block still leaves the picture (above,
// below, or in a chroma plane) is replaced by the zero vector and 1 is returned. A block that
// itself lies outside the picture is not predicted (1 as well). Else 0.
using predict_block_clipped_fn = int32_t (*)(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                             uint8_t* const ref[3], int32_t field_offset, int32_t ref_stride,
                                             int32_t ref_width, int32_t ref_lines, int32_t height, int32_t x,
                                             int32_t y, int32_t h, int32_t v, int32_t average);

void predict_block_420(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t field_offset, int32_t ref_stride, int32_t height, int32_t x, int32_t y, int32_t h,
                       int32_t v, int32_t average);
void predict_block_422(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t field_offset, int32_t ref_stride, int32_t height, int32_t x, int32_t y, int32_t h,
                       int32_t v, int32_t average);
void predict_block_444(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t field_offset, int32_t ref_stride, int32_t height, int32_t x, int32_t y, int32_t h,
                       int32_t v, int32_t average);
int32_t predict_block_clipped_420(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t field_offset, int32_t ref_stride,
                                  int32_t ref_width, int32_t ref_lines, int32_t height, int32_t x, int32_t y,
                                  int32_t h, int32_t v, int32_t average);
int32_t predict_block_clipped_422(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t field_offset, int32_t ref_stride,
                                  int32_t ref_width, int32_t ref_lines, int32_t height, int32_t x, int32_t y,
                                  int32_t h, int32_t v, int32_t average);
int32_t predict_block_clipped_444(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t field_offset, int32_t ref_stride,
                                  int32_t ref_width, int32_t ref_lines, int32_t height, int32_t x, int32_t y,
                                  int32_t h, int32_t v, int32_t average);

// Sets prediction_kernels from a fresh venc_cpu_detect (SIMD set with bit 0x20).
void select_prediction_kernels();
// Stores the driver for chroma format 1, 2 or 3 (others leave the slot) and selects the kernels.
void select_encoder_prediction_driver(predict_block_fn* slot, int32_t chroma_format);
void select_prediction_drivers(predict_block_clipped_fn* slot, int32_t chroma_format);

// Fills the prediction store of the macroblock at luma (x, y) of a frame picture from the
// forward and backward reconstructed planes; width is the luma line length of the references.
// Destination: luma 16 x 16 stride 16, chroma stride 8 (16 for 4:4:4).
void form_macroblock_prediction(venc_encoder* e, uint8_t* const fwd[3], uint8_t* const bwd[3], uint8_t* const dst[3],
                                int32_t width, int32_t x, int32_t y, int32_t picture_coding_type,
                                const venc_macroblock* m);
