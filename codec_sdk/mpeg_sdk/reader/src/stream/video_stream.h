// The video stream read through its es_bit_reader: the MPEG and H.264 header loops, and the
// timing probe that finds the first sequence and I picture, measures the GOP shape and gives
// pictures their times.
#pragma once

#include "es_bit_reader.h"

// The MPEG header loop. `wanted`: 0 a picture, 1 a sequence header, 2 a GOP header, other
// values read to the end. 0 found; 1 at the end of data; at `stop_flag` 0 when a field pair was
// pending, else 1. H.264 streams go to get_h264_header.
int get_mpeg_video_header(mpegInInfo* info, int wanted);
// Extension and user data after a header, up to the next other start code.
void extension_and_user_data(mpegInInfo* info);

// The H.264 header loop: `wanted` 0 a picture, 1 an SPS, 2 an SPS as a GOP start.
int get_h264_header(mpegInInfo* info, int wanted);
// Clears the slice and order-count memory; `full` also waits for the next SPS and restores the
// delay lengths of a stream without HRD.
void reset_h264_parse_state(mpegInInfo* info, int full);
// Parses one NAL unit (header byte first, emulation prevention still in place).
void parse_h264_nal(mpegInInfo* info, const uint8_t* nal, size_t size);
void release_h264_state(mpegInInfo* info);

// A parse state of its own for another reader of the H.264 stream (the GOP reader), which
// never writes the record.
struct mpegin_h264_state;
mpegin_h264_state* h264_parser_new(mpegInInfo* info);
void h264_parser_free(mpegInInfo* info, mpegin_h264_state* h);
// Forgets the slice and order-count memory and the last picture timing (after a seek); the
// parameter sets stay.
void h264_parser_restart(mpegin_h264_state* h);
// A picture's first slice as the GOP reader takes it.
struct h264_gop_picture {
  uint8_t picture_type;  // 1 I, 2 P, 3 B
  uint8_t idr, field, bottom;
  int32_t frame_num;
  int64_t order;         // picture order count (the smaller of a frame's two)
  int64_t clock_time;    // of the picture timing message before it, 27 MHz; -1 none
};
// Parses one NAL unit (header byte first, emulation prevention in place): 1 when it is the
// first slice of a new picture (or field), described in `out`; else 0. `rate` times the clock
// time stamps.
int h264_parse_gop_unit(mpegin_h264_state* h, const uint8_t* raw, size_t size, double rate, h264_gop_picture* out);
// The record's video fields from one SPS NAL unit (header byte first): 0, or 1 when it is none.
int h264_sps_to_record(mpegInInfo* info, const uint8_t* nal, size_t size);

// 0, or 1 (no sequence header, no I picture, time stamps that jump, or H.264 without an early
// I picture). The video reader must be open.
int probe_video_sequence(mpegInInfo* info);
// Parses the next picture and sets `timing.picture_time` (-1 when no time can be given): 0, or
// the header loop's non-zero result.
int next_picture_time(mpegInInfo* info);
// Display duration of the picture the record's picture fields describe, 27 MHz.
int64_t picture_display_duration(const mpegInInfo* info, const mpegin_video_timing* t);
