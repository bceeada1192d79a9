// The access-unit scanners. Each is the copy_bytes slot of an input's record stream: one call
// scans the next access unit from the file through the stream's own slot (reading) and its
// request slot (peeking) and writes one record; it returns the record size, or 0 at the end of
// the input, on a read error or on a damaged unit.
#pragma once

#include <cstdint>

#include "mpgmux_video_times.h"
#include "mux_input.h"

uint32_t mpeg_video_scan(bufstream* scan, uint8_t* record, uint32_t size);
uint32_t h264_video_scan(bufstream* scan, uint8_t* record, uint32_t size);
uint32_t audio_scan(bufstream* scan, uint8_t* record, uint32_t size);
uint32_t other_scan(bufstream* scan, uint8_t* record, uint32_t size);

// SVCD scan information of an MPEG video I picture whose unit starts at p (n bytes of it seen):
// `at` when the unit holds scan information there (00 00 01 B2 with tag 0x10 and length 0x0E),
// else the distance to the first such user data behind the picture header, or minus the
// distance to the place where it is to be inserted (the first other user data or slice); 0 when
// neither lies in the bytes seen.
int32_t mpeg_svcd_scan_offset(const uint8_t* p, uint32_t n, uint32_t at);

// Little-endian writers of the access-unit records.
void record_put16(uint8_t* p, uint32_t v);
void record_put32(uint8_t* p, uint32_t v);
void record_put64(uint8_t* p, uint64_t v);
// The fields of the 80-byte video record (the length is written twice, the rest is zero).
struct video_record {
  uint32_t length;
  uint32_t picture_type;
  uint8_t flags;            // 0x01 sequence header or SPS, 0x02 GOP header, 0x40 delimiter
  int16_t offset8;          // SVCD scan offset, or H.264 primary_pic_type
  int16_t header_bytes;     // first header to the picture start
  uint32_t reorder_delay;
  int64_t dts, pts;
  int32_t display_index, decode_index, temporal_reference;
  int32_t repeat_first_field, vbv_delay, top_field_first, progressive_frame;
  uint8_t picture_structure;
};
// Writes the record and keeps its picture flags in the input's state for the writers.
void write_video_record(uint8_t* record, const video_record& v, mux_video_input* input);

// The 24-byte audio and other record {length, 0, time stamp, length, 0}.
void write_audio_record(uint8_t* record, uint32_t length, uint32_t word, int64_t pts);
