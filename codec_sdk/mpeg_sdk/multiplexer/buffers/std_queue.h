// The timed ring with which the multiplexer models the STD and T-STD buffers of every input,
// and the profile and level limit tables those buffers are checked against.
#pragma once

#include <cstdint>

#include "mux_services.h"

enum { STD_QUEUE_ENTRIES = 8192 };

struct std_queue_entry {
  int32_t payload;
  int32_t pes_header;
  int32_t ts_header;
  int64_t removal_time;  // 27 MHz ticks
  int32_t expected;      // bytes of the entry's access unit
};

struct std_buffer_queue {
  int32_t size;
  int32_t fullness;
  int32_t overflow;
  int32_t ring_full;
  int32_t read_index;
  int32_t write_index;
  std_queue_entry* ring;  // STD_QUEUE_ENTRIES, allocated apart
};

// size as given, empty, the ring allocated and cleared; 16 (after M018) when memory is short.
int32_t std_queue_init(const mux_callbacks* cb, std_buffer_queue* q, int32_t size);
void std_queue_release(const mux_callbacks* cb, std_buffer_queue* q);
int32_t std_queue_free_space(const std_buffer_queue* q);
int32_t std_queue_fullness(const std_buffer_queue* q);
// Adds payload with a removal time (merged into a pending entry of the same time); 16 when the
// ring is full.
int32_t std_queue_add(const mux_callbacks* cb, std_buffer_queue* q, int32_t bytes, int64_t time, int32_t expected);
int32_t std_ts_queue_add(const mux_callbacks* cb, std_buffer_queue* q, int32_t payload, int32_t pes_header,
                         int32_t ts_header, int64_t time, int32_t expected);
// Removes every entry whose removal time is not after `time`.
void std_queue_drain(std_buffer_queue* q, int64_t time);

// MPEG-2 video bit rate (bytes per second) and VBV size (bytes) bounds by profile class g and
// level class f; 0 for a combination outside the tables.
struct mpeg2_limits {
  int64_t rate;
  int64_t vbv;
};
mpeg2_limits mpeg2_video_limits(int32_t g, int32_t f);
// g and f of a profile_and_level_indication; false for an unknown escape value or a profile or
// level outside the table.
bool mpeg2_profile_level_class(int32_t profile_and_level, int32_t* g, int32_t* f);

// H.264 level limits: rate and CPB size in bytes (MaxBR and MaxCPB × 1200, or × 1500 for the
// High profiles, / 8). False for an unknown level_idc.
struct h264_limits {
  int64_t rate;
  int64_t cpb;
};
bool h264_level_limits(int32_t level_idc, int32_t profile_idc, h264_limits* out);
