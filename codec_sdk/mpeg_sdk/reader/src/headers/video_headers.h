// Header parsing of MPEG-1/2 video for stream discovery: a bounded bit reader over a byte range
// (with H.264 emulation-prevention removal), the MPEG sequence, extension, GOP and picture
// headers, the GOP time code, and the record's fields of an H.264 sequence.
// Every read is bounded: bits past the range read as zero and set `end`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mpegin.h"

struct range_bit_reader {
  const uint8_t* data;
  size_t size;
  size_t bit;        // position in bits
  int emulation;     // drop 00 00 03 emulation-prevention bytes (H.264)
  int end;           // a read went past the range
  int zeros;         // zero bytes just passed (emulation prevention)
};

void rbr_init(range_bit_reader* r, const uint8_t* data, size_t size, int emulation);
uint32_t rbr_read(range_bit_reader* r, int n);  // 0 to 32 bits
uint32_t rbr_ue(range_bit_reader* r);
int32_t rbr_se(range_bit_reader* r);

// MPEG video, each starting just behind its start code. Results: 0 parsed, 1 not usable.
// A sequence header with frame_rate_code 0 counts as none (nothing is written).
int parse_mpeg_sequence_header(mpegInInfo* info, const uint8_t* p, size_t n, int vro);
void parse_mpeg_extension(mpegInInfo* info, const uint8_t* p, size_t n);
int parse_mpeg_gop_header(mpegInInfo* info, const uint8_t* p, size_t n);
int parse_mpeg_picture_header(mpegInInfo* info, const uint8_t* p, size_t n);
// Frame number of a GOP time code (before multiplication by the frame duration).
int64_t gop_time_code_frames(const mpegInInfo* info);
// The same from the time code's own fields.
int64_t gop_time_code_frames_of(double frame_rate, uint32_t frame_rate_code, uint32_t drop_frame_flag, uint32_t hours,
                                uint32_t minutes, uint32_t seconds, uint32_t pictures);
// Frame rate of a frame_rate_code (1-8; 9-15 read as code AND 7); 0 for none.
double mpeg_frame_rate(uint32_t code);

// The fields of an H.264 sequence parameter set the record takes. Timing with
// num_units_in_tick or time_scale 0 counts as absent.
struct h264_sps_info {
  int profile_idc, level_idc, sps_id, chroma_format_idc;
  int log2_max_frame_num, pic_order_cnt_type, log2_max_poc_lsb;
  int num_ref_frames, frame_mbs_only;
  int width, height;
  int vui, timing_info, pic_struct_present, video_format, video_signal_type;
  uint32_t num_units_in_tick, time_scale;
  int sar_width, sar_height;
};
// Fills the record's video fields from an SPS (size, aspect, rate, profile flags).
void apply_h264_sps(mpegInInfo* info, const h264_sps_info& sps);
