// The AVC/H.264 decoder library (zandustdh264dec): a stream object that takes an Annex B byte
// stream through copy_bytes and answers numbered requests through auxinfo (settings, status,
// sequence and picture information, fetching the held picture into the caller's frame, side
// data). The stream holds at most one decoded picture at a time; every picture request answers
// about that picture, and the next copy_bytes releases it.
//
// Driving it: open; request AVCDEC_REQ_INIT; a settings request (AVCDEC_REQ_SETTINGS or
// AVCDEC_REQ_THREAD_MODE .. AVCDEC_REQ_DEBLOCKING) switches decoding on; feed with copy_bytes,
// which returns the bytes it took and stops early when a picture is ready (status 0x1) or new
// sequence parameters arrived (0x100); fetch the picture, then call copy_bytes again with the
// rest. At the end feed a null buffer, then keep calling copy_bytes(bs, any non-null, 0) until
// no picture is ready. done resets the decoder, free destroys it.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "bufstream.h"

#ifdef __cplusplus
extern "C" {
#endif

// The stream object is a bufstream record: copy_bytes, auxinfo, done and free do the work;
// bytes_available, request, confirm, chunk_size and split answer 0.
typedef bufstream h264in_video_stream;

// Both open the decoder with its engine and output converter; null when memory is short. The
// arguments of the _ex form are not used.
h264in_video_stream* open_h264in_Video_stream(void);
h264in_video_stream* open_h264in_Video_stream_ex(void* reserved0, int32_t reserved1, int32_t reserved2);

// Requests (auxinfo id). Results are 0 for success and -1 for failure unless noted.
enum {
  AVCDEC_REQ_INIT = 0x10000,          // release the held picture, reset and initialise
  AVCDEC_REQ_SETTINGS = 0x10001,      // offs: skip mode (0..3); ptr/size: a 64-byte settings block
  AVCDEC_REQ_STREAM_FLAGS = 0x10002,  // offs: AVCDEC_FLAG_* bits
  AVCDEC_REQ_STATUS = 0x10003,        // result: the accumulated status bits
  AVCDEC_REQ_SEQ_INFO = 0x10004,      // ptr: avcdec_seq_info** (words 0..6)
  AVCDEC_REQ_PIC_INFO = 0x10006,      // ptr: avcdec_pic_info** (words 0..7)
  AVCDEC_REQ_GET_FRAME = 0x10007,     // offs: conversion flags; ptr: avcdec_frame_descriptor*, size: its bytes (fails below sizeof)
  AVCDEC_REQ_SET_SAMPLE_INFO = 0x10008,  // ptr/size: up to 64 bytes for the next picture
  AVCDEC_REQ_GET_SAMPLE_INFO = 0x10009,  // ptr: const uint8_t** to the held picture's bytes
  AVCDEC_REQ_DRAIN = 0x1000C,         // flush and drop every waiting picture, status 0
  AVCDEC_REQ_PIC_INFO_FULL = 0x1000F, // ptr: avcdec_pic_info** (every word)
  AVCDEC_REQ_STATUS_CLEAR = 0x10010,  // result: the status bits, which are then cleared
  AVCDEC_REQ_SEQ_INFO_FULL = 0x10014, // ptr: avcdec_seq_info** (aspect and frame rate too)
  AVCDEC_REQ_THREAD_MODE = 0x10083,   // offs: 0 caller's thread, 1 slice workers, 2 picture workers
  AVCDEC_REQ_WORKERS = 0x10084,       // offs: worker count
  AVCDEC_REQ_DEBLOCKING = 0x10085,    // offs: 0 none, 2 reference pictures only, else all
  AVCDEC_REQ_SPS = 0x10086,           // ptr: const void** to 1,308 bytes; size must be 1308
  AVCDEC_REQ_CAPTIONS = 0x101B2,      // ptr: avcdec_caption_list**
  AVCDEC_REQ_HEADERS_ONLY = 0x101B3,  // reset and initialise with picture decoding off
  AVCDEC_REQ_RELEASE = 0x10202        // release the held picture
};

// Stream flags (AVCDEC_REQ_STREAM_FLAGS).
enum {
  AVCDEC_FLAG_HOLD_OUTPUT = 0x10,       // output follows the bumping rules instead of at once
  AVCDEC_FLAG_COUNT_FIELDS = 0x40,      // picture numbers and frame-rate denominators in fields
  AVCDEC_FLAG_CONVERSION_MASK = 0x0F00, // default conversion flags of AVCDEC_REQ_GET_FRAME
  AVCDEC_FLAG_DISPLAY_MASK = 0x1E000    // any of them: picture type and structure drawn on output
};

// Status bits (AVCDEC_REQ_STATUS).
enum {
  AVCDEC_STATUS_PICTURE = 0x1,         // a picture is held (with 0x800, 0x100000, 0x200000)
  AVCDEC_STATUS_SEQUENCE = 0x100,      // new sequence parameters
  AVCDEC_STATUS_PICTURE_READY = 0x800,
  AVCDEC_STATUS_CAPTIONS = 0x1000,     // the held picture carries caption bytes
  AVCDEC_STATUS_SLICE = 0x4000,        // a slice was decoded
  AVCDEC_STATUS_PICTURE_A = 0x100000,
  AVCDEC_STATUS_PICTURE_B = 0x200000,
  AVCDEC_STATUS_DECODED = 0x400000,    // the held picture was decoded, not skipped
  AVCDEC_STATUS_DAMAGED = 0x1000000,   // the held picture has decoding errors
  // Slices were dropped that the decoder does not decode: of a sequence whose format it does
  // not decode (bit depths above 8, 4:2:2 or 4:4:4 chroma, lossless transform bypass: High 10,
  // High 4:2:2, High 4:4:4 Predictive and their intra profiles), or the Extended profile's
  // slice data partitions, SP and SI slices and macroblock-adaptive frames with slice groups:
  // those pictures never come (or are partly grey). Raised once per stream (until
  // AVCDEC_REQ_INIT or done), with one line on the debugger output that says what is not
  // decoded (for a format: the sequence, its profile and what of its format). Raised too, once
  // per stream with a line of its own, when pictures none of whose slices decoded were dropped:
  // no picture comes before one with a decoded slice, so data that holds no AVC video (an
  // MPEG-2 stream, whose start codes read as AVC units) gives none.
  AVCDEC_STATUS_UNSUPPORTED = 0x2000000
};

// Sequence information (44 bytes). Words 7 to 10 are filled by AVCDEC_REQ_SEQ_INFO_FULL only.
typedef struct avcdec_seq_info {
  int32_t width;              // cropped display width
  int32_t height;             // cropped display height
  int32_t aspect_ratio_idc;   // 0 without VUI
  int32_t reserved3;          // 0
  int32_t reserved4;          // 0x3FFFF
  int32_t reserved5;          // 1
  int32_t constraint_flags;   // set0 x 128 + set1 x 64 + set2 x 32 + set3 x 16
  int32_t aspect_numerator;   // sar_width for aspect_ratio_idc 255; the display width otherwise; 1 without VUI
  int32_t aspect_denominator;
  int32_t frame_rate_numerator;    // time_scale, or 50 / 60000 without timing information
  int32_t frame_rate_denominator;  // 2 x num_units_in_tick, or 2 / 2002 (halved when counting fields)
} avcdec_seq_info;

// Picture information (160 bytes). Words 8 to 28 are filled by AVCDEC_REQ_PIC_INFO_FULL only.
typedef struct avcdec_pic_info {
  int32_t output_number;      // output order value, halved unless AVCDEC_FLAG_COUNT_FIELDS
  int32_t coding_type;        // 1 I, 2 P, 3 B
  int32_t coding_type2;       // the same
  int32_t reserved3[5];       // 0
  int32_t reserved8[4];       // 0
  int32_t reserved12;         // 8
  int32_t picture_structure;  // 0 frame, 1 top field, 2 bottom field
  int32_t top_field_first;
  int32_t reserved15[5];      // 0
  int32_t repeat_first_field;
  int32_t reserved21;         // 0
  int32_t progressive_frame;
  int32_t reserved23[2];      // 0
  int32_t interlaced_sequence;  // frame_mbs_only_flag 0
  int32_t reserved26[3];      // 0
  int32_t unused29[11];       // not written
} avcdec_pic_info;

// The caller's frame of AVCDEC_REQ_GET_FRAME: the decoder writes "YV12" (three 4:2:0 planes:
// plane 0 Y, plane 1 U (Cb), plane 2 V (Cr)); pitches are bytes between rows, negative for
// bottom-up rows. At most width x height of the cropped picture is written.
typedef struct avcdec_frame_descriptor {
  int32_t width;
  int32_t height;
  uint32_t fourcc;       // four ASCII characters, the first in the low byte
  uint32_t reserved3;
  uint8_t* plane[3];
  void* reserved7;
  int32_t pitch[3];
  uint32_t reserved11[5];
} avcdec_frame_descriptor;

// Side data of the held picture.
typedef struct avcdec_caption_block {
  const uint8_t* data;
  uint32_t bytes;  // at most 256
} avcdec_caption_block;
typedef struct avcdec_caption_list {
  const avcdec_caption_block* blocks;
  uint32_t count;  // 0 to 32
} avcdec_caption_list;

// AVCDEC_REQ_SET_SAMPLE_INFO keeps at most this many bytes; AVCDEC_REQ_SPS hands out this many.
enum { AVCDEC_SAMPLE_INFO_BYTES = 64, AVCDEC_SPS_BYTES = 1308 };

#ifdef __cplusplus
static_assert(sizeof(avcdec_seq_info) == 44, "seq_info is 11 words");
static_assert(sizeof(avcdec_pic_info) == 160, "pic_info is 40 words");
}
#endif
