// H.264 header parsing for the multiplexer: sequence and picture parameter sets, slice headers
// through the reference marking, buffering-period and picture-timing SEI, the picture order
// count, and the scan of a byte range for NAL units. Syntax is read through es_bits over the
// NAL payload with its emulation-prevention bytes removed; every id is checked before it
// indexes a table.
#pragma once

#include <cstddef>
#include <cstdint>

enum { H264_MAX_SPS = 32, H264_MAX_PPS = 256, H264_PEEK_BYTES = 64 };

struct h264_sps {
  int32_t valid;
  int32_t profile_idc, constraint_flags, level_idc, chroma_format_idc, separate_colour_plane;
  int32_t log2_max_frame_num, max_frame_num;
  int32_t poc_type, log2_max_poc_lsb;
  int32_t delta_pic_order_always_zero;
  int32_t offset_for_non_ref_pic, offset_for_top_to_bottom_field;
  int32_t num_ref_frames_in_poc_cycle;
  int32_t offset_for_ref_frame[256];
  int32_t num_ref_frames, gaps_allowed;
  int32_t pic_width_in_mbs_minus1, pic_height_in_map_units_minus1;
  int32_t frame_mbs_only, mb_adaptive_frame_field;
  int32_t crop_left, crop_right, crop_top, crop_bottom;
  int32_t aspect_ratio_idc, sar_width, sar_height;
  int32_t timing_info_present;
  uint32_t num_units_in_tick, time_scale;
  int32_t fixed_frame_rate;
  int64_t hrd_bit_rate;   // bits per second of the last HRD entry, 0 when absent
  int64_t hrd_cpb_size;   // bits of the last HRD entry, 0 when absent
  int32_t nal_hrd, vcl_hrd, cpb_cnt;
  int32_t initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1;
  int32_t dpb_output_delay_length_minus1, time_offset_length;
  int32_t low_delay_hrd, pic_struct_present;
  int32_t bitstream_restriction;  // the VUI's bitstream restriction fields were read
  int32_t max_num_reorder_frames, max_dec_frame_buffering;
};

struct h264_pps {
  int32_t valid;
  int32_t sps_id;
  int32_t entropy_coding_mode, pic_order_present;
  int32_t num_slice_groups_minus1, redundant_pic_cnt_present;
  int32_t weighted_pred, weighted_bipred_idc;
  int32_t num_ref_idx_l0, num_ref_idx_l1;
};

struct h264_slice {
  int32_t nal_ref_idc, nal_unit_type, idr;
  int32_t pps_id, sps_id;
  int32_t frame_num, field_pic, bottom_field, idr_pic_id;
  int32_t poc_lsb, delta_poc_bottom, delta_poc[2];
  int32_t slice_type, slice_class;  // class 1 I/SI, 2 P/SP, 3 B
  int32_t mmco5;
};

struct h264_parser {
  h264_sps sps[H264_MAX_SPS];
  h264_pps pps[H264_MAX_PPS];
  h264_slice cur, prev;
  int32_t have_prev;
  int32_t prev_nal_unit_type;
  int32_t active_sps;
  int32_t new_picture;        // the last slice began a new picture
  int32_t pic_struct;         // of the last picture timing SEI, -1 when none
  int32_t initial_cpb_removal_delay;  // first buffering period SEI, 90 kHz units, 0 when none
  // Picture order count state (clause 8.2.1).
  int64_t prev_poc_msb, prev_poc_lsb, prev_frame_num_offset, prev_frame_num;
  int32_t prev_mmco5, prev_bottom_field;
  int64_t prev_top_poc;
  int64_t top_poc, bottom_poc, poc;  // of the last slice; poc is the value used
};

// Clears the state and gives every sequence parameter set the inferred HRD lengths.
void h264_parser_reset(h264_parser* p);
// The parsers take the bytes behind the NAL header byte. Each returns 1 when the syntax was
// whole and every id in range, else 0 (and leaves the tables as they were).
int h264_parse_sps(h264_parser* p, const uint8_t* data, size_t size);
int h264_parse_pps(h264_parser* p, const uint8_t* data, size_t size);
int h264_parse_sei(h264_parser* p, const uint8_t* data, size_t size);
// A slice header into *out without changing the state; nal_header is the NAL header byte.
int h264_read_slice(const h264_parser* p, uint8_t nal_header, const uint8_t* data, size_t size, h264_slice* out);
// Whether the slice begins a new picture against the last accepted slice.
int h264_slice_starts_picture(const h264_parser* p, const h264_slice* s);
// Makes the slice the current one: new_picture and the picture order count.
void h264_accept_slice(h264_parser* p, const h264_slice* s);
// Read and accept.
int h264_parse_slice(h264_parser* p, uint8_t nal_header, const uint8_t* data, size_t size);
// Pictures a decoder may hold back for reordering: the bitstream restriction's
// max_num_reorder_frames, else what the standard infers (0 for the intra profiles, else the
// level's MaxDpbFrames for the picture size), at most 16.
int32_t h264_reorder_frames(const h264_sps* sps);
// Class of a slice_type (0-9): 1 I or SI, 2 P or SP, 3 B.
int32_t h264_slice_class(int32_t slice_type);
// primary_pic_type of a set of slice types (bit k = slice_type % 5 == k seen).
int32_t h264_primary_pic_type(uint32_t slice_type_set);

// Walks [data, data + size) for NAL units behind 3- or 4-byte start codes, parsing parameter
// sets, SEI and slices, up to the first slice (stop_at_sps: up to the first sequence
// parameter set). 0 when found, 16 when not. *found_at receives the start code offset.
int32_t h264_scan_headers(h264_parser* p, const uint8_t* data, size_t size, int stop_at_sps, size_t* found_at);
