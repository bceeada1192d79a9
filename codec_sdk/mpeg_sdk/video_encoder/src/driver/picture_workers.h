// Picture-coding workers: one picture whose modes and vectors are decided is coded in bands
// of macroblock rows, each band into its worker's memory stream, and the bands are joined in
// row order into the main writer; a picture that does not fit the VBV buffer is coded again
// with coarser quantisers.
#pragma once

#include <atomic>
#include <cstdint>

#include "bitwriter.h"
#include "kernels.h"

struct venc_encoder;
struct venc_macroblock;
struct venc_bitwriter;

// Per-picture syntax values. The picture loop sets them (venc_picture_setup) before the
// coding step; headers, coders and prediction read them.
struct venc_picture_params {
  int32_t picture_coding_type;  // 1 I, 2 P, 3 B
  int32_t picture_structure;    // 3 frame picture; 1 top field, 2 bottom field
  int32_t temporal_reference;
  int32_t f_code[2][2];         // [forward, backward][horizontal, vertical]; 15 when unused
  int32_t vector_limit[2][2];
  int32_t frame_pred_frame_dct;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t reconstruct;          // the picture is a reference (or PSNR is measured)
  int32_t prediction_kind;      // 1 I, 2 P, 3 B, 5 B predicted backward only
  int32_t zero_motion_mode;     // 0, 1 copy of the forward reference, 2 of the backward one
  int32_t repeat_picture;       // the picture is coded as a repeat of its reference
  int32_t display_number;
  int32_t frame_number;         // display number + frame-number offset
  int32_t frame_count;          // frames coded before this one
  int32_t gop_base_frame;       // frames coded before the current GOP
  int32_t gop_i_display;        // display number of the GOP's I picture
  int32_t closed_gop;
  int32_t b_index;              // index of the B picture within its group
  int32_t p_distance;           // P distance in force for the group
  double vbv_delay;             // 90 kHz ticks
};

// Intra coder (encoder, block, writer, DC difference, component) and non-intra coder.
struct venc_direct_writer;
using venc_intra_coder_fn = void (*)(const venc_encoder* e, const int16_t* block, venc_direct_writer* w,
                                     int32_t dc_difference, int32_t component);
using venc_nonintra_coder_fn = void (*)(const venc_encoder* e, const int16_t* block, venc_direct_writer* w);
using venc_predict_block_fn = void (*)(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                       uint8_t* const ref[3], int32_t field_offset, int32_t ref_stride, int32_t height,
                                       int32_t x, int32_t y, int32_t h, int32_t v, int32_t average);

// Encoder-wide coding state, fixed before any worker runs.
struct venc_coding_state {
  const uint8_t* scan;                 // zigzag or alternate scan, scan position -> raster index
  venc_intra_coder_fn intra_coder;
  venc_nonintra_coder_fn nonintra_coder;
  venc_predict_block_fn predict;       // prediction driver of the chroma format
  quantise_context quant;              // block count, q_scale_type, intra_dc_precision, tables
  uint8_t* prediction_base;            // prediction store: blocks x 64 bytes per macroblock
  int32_t search_level;                // bits 1..5 of motion_search_type
  int32_t multi_thread_coding;         // set while a picture is coded in several bands
  uint64_t picture_data_bits;          // bits of the last picture's bands
};

// Per-picture statistics of one band.
struct venc_band_stats {
  uint64_t header_bits;
  uint32_t intra_mbs, skipped_mbs, coded_blocks;
  uint64_t quant_sum;
};

// Worker context, one per band.
struct venc_picture_worker {
  int32_t index;
  venc_encoder* encoder;
  int32_t first_row, end_row;   // macroblock rows [first, end)
  int32_t mbs;
  uint64_t start_bits;
  venc_band_stats stats;
  // Copy of the picture parameters.
  int32_t picture_coding_type, picture_structure, frame_pred_frame_dct, q_scale_type;
  int32_t f_code[2][2];
  int32_t intra_dc_precision, reconstruct;
  // Geometry.
  int32_t vertical_size, blocks, width, luma_stride, chroma_width, chroma_stride, height, mb_width;
  int32_t mpeg2, d10_intra, chroma_format;
  // Slice state.
  int32_t current_quant;
  int32_t dc_pred[3];
  int32_t pmv[2][2][2];
  int32_t pending_increment;
  int32_t row_reference_quant;
  int32_t prev_type;            // prediction directions of the previous macroblock (B skipping)
  int32_t prev_motion_type;
  // A row coded on its own: the DC predictors and row quantiser it was coded from (those its
  // band's previous row would have left).
  int32_t entry_dc_pred[3];
  int32_t entry_reference_quant;
  std::atomic<int32_t> settle_state;  // of a row coded on its own (picture_workers.cpp)
  // Coefficient blocks: twelve plus twelve for the intra alternative, 32-byte aligned inside
  // this store (the object itself is only as aligned as the caller's allocator makes it).
  int16_t blocks_store[24 * 64 + 16];
  int16_t* block[24];
  venc_bitwriter writer;
  venc_bitwriter* writer_ref;
  bufstream* stream;
  uint32_t stream_size;
};

// Codes the picture (source ring index); 1 when written, 0 after a reported failure.
int32_t venc_write_picture(venc_encoder* e, uint32_t source_index);
// Teardown of the workers (Done): stops the threads and closes the memory streams.
void venc_picture_workers_release(venc_encoder* e);
