// MPEG-1/2 video decoder library (zandumpgvdec): the video decoder stream.
//
// open_MPEGin_Video_stream(_ex) returns a bufstream record: compressed bytes go in through its
// copy_bytes slot (returning the bytes taken; offer the rest again), commands and queries
// through its auxinfo slot with the codes of mpeg_decoder_aux_command (the command's argument
// in the offset position), its done slot does nothing and its free slot releases the stream.
//
// Calling order: open; set stream flags (MPEGIN_CMD_SET_FLAGS); start decoding
// (MPEGIN_CMD_START with an output mode and, optionally, an output descriptor); feed bytes and
// after each feed read the state word (MPEGIN_CMD_GET_STATE or MPEGIN_CMD_TAKE_STATE): on
// MPEGIN_STATE_SEQUENCE read the sequence information, on MPEGIN_STATE_GOP the group of
// pictures information, on MPEGIN_STATE_PICTURE the picture information and, with
// MPEGIN_STATE_DECODED, the picture itself (MPEGIN_CMD_GET_FRAME). At the end of the data feed
// null data with length 0 repeatedly until the state word stops changing, then free.
//
// Records returned by pointer belong to the stream and stay valid until the next call into it.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else  // the header serves C callers too
#include <stddef.h>
#include <stdint.h>
#endif

#include "bufstream.h"
#include "mpeg_output_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// auxinfo codes of the video decoder stream. Every command returns 0 unless stated; a command
// whose buffer is null or whose size does not fit does nothing.
enum mpeg_decoder_aux_command {
  MPEGIN_CMD_RESET = 0x10000,          // full reset; the stored sequence header is fed again
  MPEGIN_CMD_START = 0x10001,          // argument: output mode (1 no B, 2 or 3 I only, else all);
                                       // ptr: optional mpeg_output_frame converted at every picture
  MPEGIN_CMD_SET_FLAGS = 0x10002,      // argument: MPEGIN_FLAG_* bits
  MPEGIN_CMD_GET_STATE = 0x10003,      // returns the state word
  MPEGIN_CMD_SEQUENCE_INFO = 0x10004,  // ptr: receives a const mpeg_sequence_info*, size sizeof(void*)
  MPEGIN_CMD_GOP_INFO = 0x10005,       // ptr: receives a const mpeg_gop_info*, size sizeof(void*)
  MPEGIN_CMD_PICTURE_INFO = 0x10006,   // ptr: receives a const mpeg_picture_info* (null without a picture)
  MPEGIN_CMD_GET_FRAME = 0x10007,      // argument: request flags (low 4 bits 1: half size);
                                       // ptr: mpeg_output_frame (size sizeof), or one byte before it
                                       // (size sizeof + 5 or more)
  MPEGIN_CMD_QUEUE_TAG = 0x10008,      // ptr: 0 to 32 caller bytes carried by the next picture
  MPEGIN_CMD_GET_TAG = 0x10009,        // ptr: receives a const uint8_t* to the picture's 32 tag bytes, or null
  MPEGIN_CMD_RESTART_DROP = 0x1000C,   // after a discontinuity: references dropped
  MPEGIN_CMD_PICTURE_INFO2 = 0x1000F,  // as MPEGIN_CMD_PICTURE_INFO
  MPEGIN_CMD_TAKE_STATE = 0x10010,     // returns the state word and clears it
  MPEGIN_CMD_USER_DATA = 0x101B2,      // ptr: mpeg_user_data_info (size at least its own) filled with user data
  MPEGIN_CMD_HEADER_MODE = 0x101B3,    // back to looking for sequence headers only
  MPEGIN_CMD_RESTART_SEEK = 0x10202    // after a seek: references kept unless the GOP was closed
};

// Stream flags (MPEGIN_CMD_SET_FLAGS).
#define MPEGIN_FLAG_REDUCED_MASK 0x3u     // reduced resolution: half-width decoding, pictures out at half width and height
#define MPEGIN_FLAG_DISPLAY_ORDER 0x10u   // deliver pictures in display order (else decode order)
#define MPEGIN_FLAG_STORED 0x20u          // stored; no effect
#define MPEGIN_FLAG_KIND_MASK 0xF00u      // hand pictures to the output as kind 2
#define MPEGIN_FLAG_OVERLAY_TIME_CODE 0x2000u
#define MPEGIN_FLAG_OVERLAY_TYPE 0x4000u
#define MPEGIN_FLAG_OVERLAY_MARKER 0x8000u
#define MPEGIN_FLAG_OVERLAY_DROP 0x10000u
#define MPEGIN_FLAG_OVERLAY_SCALE 0x20000u  // overlay scale fixed to bits 18..20
#define MPEGIN_FLAG_OVERLAY_SCALE_SHIFT 18

// State word bits.
#define MPEGIN_STATE_PICTURE 0x1u         // a picture was delivered: the output frame changed
#define MPEGIN_STATE_SEQUENCE 0x100u      // a sequence header was parsed
#define MPEGIN_STATE_GOP 0x400u           // a group-of-pictures start code was reached
#define MPEGIN_STATE_PICTURE_START 0x800u // a picture start code was reached
#define MPEGIN_STATE_USER_DATA 0x1000u    // user data after a sequence or GOP header, or on the picture
#define MPEGIN_STATE_DELIVERED 0x100000u  // a picture was delivered (always with MPEGIN_STATE_PICTURE)
#define MPEGIN_STATE_DECODED 0x600000u    // the delivered picture has pixels: MPEGIN_CMD_GET_FRAME works
#define MPEGIN_STATE_DAMAGED 0x1000000u   // the delivered picture is damaged

// MPEGIN_CMD_SEQUENCE_INFO (28 bytes).
typedef struct mpeg_sequence_info {
  int32_t horizontal_size;  // with the extension bits above bit 11
  int32_t vertical_size;
  int32_t aspect_ratio_information;
  int32_t frame_rate_code;
  int32_t bit_rate_value;  // 18-bit value, units of 400 bit/s
  int32_t vbv_buffer_size_value;
  int32_t constrained_parameters_flag;
} mpeg_sequence_info;

// MPEGIN_CMD_GOP_INFO (28 bytes).
typedef struct mpeg_gop_info {
  int32_t drop_frame_flag;
  int32_t time_code_hours;
  int32_t time_code_minutes;
  int32_t time_code_seconds;
  int32_t time_code_pictures;
  int32_t closed_gop;
  int32_t broken_link;
} mpeg_gop_info;

// MPEGIN_CMD_PICTURE_INFO (160 bytes): the values of the output frame's headers. f_codes are
// given minus 1.
typedef struct mpeg_picture_info {
  int32_t temporal_reference;
  int32_t picture_coding_type;  // 1 I, 2 P, 3 B
  int32_t picture_coding_type2;
  int32_t vbv_delay;
  int32_t full_pel_forward_vector;
  int32_t forward_f_code;
  int32_t full_pel_backward_vector;
  int32_t backward_f_code;
  int32_t f_code[2][2];
  int32_t intra_dc_precision;
  int32_t picture_structure;  // 1 top field, 2 bottom field, 3 frame
  int32_t top_field_first;
  int32_t frame_pred_frame_dct;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t repeat_first_field;
  int32_t chroma_420_type;
  int32_t progressive_frame;
  int32_t composite_display_flag;
  int32_t v_axis;
  int32_t field_sequence;
  int32_t sub_carrier;
  int32_t burst_amplitude;
  int32_t sub_carrier_phase;
  int32_t reserved[7];
  int32_t load_intra_quantiser_matrix;
  int32_t load_non_intra_quantiser_matrix;
  int32_t load_chroma_intra_quantiser_matrix;
  int32_t load_chroma_non_intra_quantiser_matrix;
} mpeg_picture_info;

// One user-data block: its bytes begin with the user-data start code.
typedef struct mpeg_user_data_block {
  uint32_t count;
  const uint8_t* bytes;
} mpeg_user_data_block;

// MPEGIN_CMD_USER_DATA.
typedef struct mpeg_user_data_info {
  int32_t count;
  int32_t start_code;  // 0x1B3, 0x1B8 or 0x100: the header the blocks followed
  const mpeg_user_data_block* const* blocks;
} mpeg_user_data_info;

// Returns 2.
int32_t MPEGin_decoder_version(void);
// flags: 0x10 asks for one decoding thread; the reserved arguments are ignored. Null when
// memory is short.
bufstream* open_MPEGin_Video_stream_ex(void* reserved, int32_t flags, int32_t reserved2);
bufstream* open_MPEGin_Video_stream(void);

#ifdef __cplusplus
}
static_assert(sizeof(mpeg_sequence_info) == 28, "sequence information is 28 bytes");
static_assert(sizeof(mpeg_gop_info) == 28, "GOP information is 28 bytes");
static_assert(sizeof(mpeg_picture_info) == 160, "picture information is 160 bytes");
static_assert(offsetof(mpeg_picture_info, repeat_first_field) == 80, "repeat_first_field at byte 80");
static_assert(offsetof(mpeg_picture_info, load_intra_quantiser_matrix) == 144, "load flags at byte 144");
static_assert(offsetof(mpeg_output_frame, fourcc) == 8, "FourCC at byte 8");
#endif
