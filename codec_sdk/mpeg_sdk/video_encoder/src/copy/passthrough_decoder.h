// Pass-through decoder: an MPEG-1/MPEG-2 video decoder (frame and field pictures, 4:2:0,
// 4:2:2 and 4:4:4) that decodes a coded picture handed to the encoder for copying straight
// into the planes of its queued frame, so that pictures the encoder codes itself can predict
// from what a player reconstructs. Every decoded or skipped macroblock is reported through a
// callback.
//
// Input is read through the shared MPEG video bit reader: reads past the end of the data give
// zero bits and never touch memory beyond it. Vectors whose reference block leaves the reference
// picture are replaced by zero, slices beyond the picture are refused, and a sequence header
// whose geometry differs from the one the buffers were set up for stops decoding until a
// matching one follows. Damage is reported in the picture's error word and status bits.
//
// This header holds the decoder's records; passthrough_headers.h declares its header and
// start-code layer, passthrough_slices.h its slice layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.h"
#include "mpeg_video_bitreader.h"
#include "mpeg_video_headers.h"
#include "prediction.h"

struct venc_macroblock;

// Status word bits of raw_input (reported per call of raw_decode_picture).
enum : uint32_t {
  RAW_STATUS_COMPLETION = 0x1,
  RAW_STATUS_SEQUENCE = 0x100,
  RAW_STATUS_EXTENSION = 0x200,
  RAW_STATUS_GOP = 0x400,
  RAW_STATUS_PICTURE = 0x800,
  RAW_STATUS_USER_DATA = 0x1000,
  RAW_STATUS_SEQUENCE_END = 0x2000,
  RAW_STATUS_SLICE = 0x4000,
  RAW_STATUS_OTHER = 0x8000,
  RAW_STATUS_START_CODE = 0x10000,
  RAW_STATUS_PICTURE_COMPLETE = 0x100000,
  RAW_STATUS_ALL_MACROBLOCKS = 0x200000,
  RAW_STATUS_INCOMPLETE_1 = 0x400000,
  RAW_STATUS_INCOMPLETE_2 = 0x800000,
  RAW_STATUS_ERROR_1 = 0x1000000,  // a slice began beyond the picture
  RAW_STATUS_ERROR_2 = 0x2000000,  // a macroblock error (illegal code, vector outside)
};

// Start-code kinds of the stop and skip masks (the status kind bits shifted down by 8).
enum : uint32_t {
  RAW_KIND_SEQUENCE = 0x1,
  RAW_KIND_EXTENSION = 0x2,
  RAW_KIND_GOP = 0x4,
  RAW_KIND_PICTURE = 0x8,
  RAW_KIND_USER_DATA = 0x10,
  RAW_KIND_SEQUENCE_END = 0x20,
  RAW_KIND_SLICE = 0x40,
  RAW_KIND_OTHER = 0x80,
};

// Slice state bits of raw_input.
enum : uint32_t {
  RAW_SLICE_IN_PICTURE = 0x1,
  RAW_SLICE_HEADER_READ = 0x10,
  RAW_SLICE_DECODING = 0x20,
  RAW_SLICE_OUT_OF_INPUT = 0x100,
  RAW_SLICE_PREDICTION_SET = 0x200,
};

// Flags of a picture buffer.
enum : uint32_t {
  RAW_BUFFER_HOLDS_PICTURE = 0x1,
  RAW_BUFFER_TOP_FIELD = 0x2,
  RAW_BUFFER_BOTTOM_FIELD = 0x4,
  RAW_BUFFER_INCOMPLETE_1 = 0x10,  // not every macroblock of the first field (or frame)
  RAW_BUFFER_INCOMPLETE_2 = 0x20,  // not every macroblock of the second field
};

// Result codes of raw_decode_picture.
constexpr int32_t RAW_PICTURE_DONE = 0;
constexpr int32_t RAW_NEED_INPUT = 262;
constexpr int32_t RAW_SEQUENCE_END = -1;

// Per-macroblock callback: (context, macroblock address, bits read since the previous call,
// skipped (1), type flags, motion type, dct_type (1 for a skipped macroblock), quantiser_scale,
// coded block pattern, 8 vector components (half samples, frame units), 4 field selects,
// 2 dual-prime values, coefficient blocks after inverse quantisation (null when skipped)).
using raw_mb_callback_fn = void (*)(void* context, int32_t address, uint32_t bits, int32_t skipped, int32_t type,
                                    int32_t motion_type, int32_t dct_type, int32_t quantiser, int32_t cbp,
                                    const int32_t* vectors, const int32_t* field_select, const int32_t* dmv,
                                    const int16_t* blocks);
// Picture-output callbacks (no effect in the pass-through use).
using raw_output_fn = void (*)(void* context, uint8_t* const planes[3], int32_t row, int32_t rows);

struct raw_picture_buffer {
  uint8_t* plane[3];  // Y, Cb, Cr, each with the decoder's strides
  uint32_t flags;     // RAW_BUFFER_*
  uint8_t* own;       // the decoder's own allocation behind the planes, or null
};

struct raw_decoder {
  // Allocator.
  void* (*allocate)(size_t);
  void (*release)(void*);
  int32_t initialised;

  // Callbacks.
  raw_mb_callback_fn mb_callback;
  void* mb_context;
  raw_output_fn output_begin, output_rows;
  void* output_context;
  predict_block_clipped_fn predict;
  idct_fn idct;

  int32_t error;  // set by a parser on an illegal code

  // Sequence values.
  int32_t horizontal_size, vertical_size, aspect_ratio, frame_rate_code;
  int32_t bit_rate, vbv_buffer_size, constrained_parameters;
  int32_t mpeg2, profile_and_level, progressive_sequence, chroma_format, low_delay;
  int32_t frame_rate_extension_n, frame_rate_extension_d;
  int32_t video_format, colour_primaries, transfer_characteristics, matrix_coefficients;
  int32_t display_horizontal_size, display_vertical_size;
  int32_t closed_gop, broken_link, gop_time_code;

  // Quantiser matrices in raster order: intra luma, non-intra luma, intra chroma, non-intra chroma.
  uint8_t matrix[4][64];

  // Picture values.
  int32_t temporal_reference, picture_coding_type, vbv_delay;
  int32_t full_pel[2], mpeg1_f_code[2];
  int32_t f_code[2][2];
  int32_t intra_dc_precision, picture_structure, top_field_first, frame_pred_frame_dct;
  int32_t concealment_motion_vectors, q_scale_type, intra_vlc_format, alternate_scan;
  int32_t repeat_first_field, chroma_420_type, progressive_frame;
  int32_t composite_display, v_axis, field_sequence, sub_carrier, burst_amplitude, sub_carrier_phase;
  int32_t second_field;       // the picture being decoded is the second field of its frame
  int32_t expected_structure; // parity the pending second field must have (0 none pending)
  int32_t quantiser_scale;
  int32_t p_count;            // P pictures since the last I picture
  int32_t decoding;           // the current picture is decoded (else read past)
  uint32_t picture_error;     // bit 0 slice beyond the picture, bit 1 macroblock error

  // Geometry, and the one the buffers were set up for.
  int32_t mb_width, mb_height, coded_width, coded_height, chroma_width, chroma_height, blocks;
  int32_t setup_mb_width, setup_mb_height, setup_chroma_format;
  int32_t luma_stride, chroma_stride;

  // Picture buffers: newest and older reference, B picture, and the target.
  raw_picture_buffer newest, older, bpic;
  raw_picture_buffer* target;
  uint8_t* forward_ref[3];
  uint8_t* backward_ref[3];
  uint8_t* second_field_ref[3];  // the first field of the frame, for a P second field

  // Input is read through the shared MPEG video bit reader; the bits that moving it over
  // start codes and skipped units passed are not counted as read.
  zandu::mpgv::mpeg_bit_reader reader;
  int64_t skipped_bits;
  // The values of the headers read, as the shared header parsers keep them.
  zandu::mpgv::mpeg_header_values headers;
};

struct raw_input {
  uint32_t status;
  uint32_t stop_mask;
  uint32_t skip_mask;
  uint32_t completion_mask;
  int32_t decode_level;
  uint32_t slice_state;
  int32_t mb_count;
  int32_t slice_vertical_position, slice_vertical_position_extension;
  int32_t mb_address;
  int32_t pmv[8];
  int32_t dc_pred[3];
  // Macroblock values kept for skipped macroblocks.
  int32_t last_type, last_motion_type;
  int32_t mv[8];
  int32_t field_select[4];
  int32_t dmv[2];
  uint64_t bits_at_callback;
};
