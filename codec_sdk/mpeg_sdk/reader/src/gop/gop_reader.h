// GOP reading: one group of pictures at a time gathered into a record (its bytes and one entry
// per picture in display order), two records filled alternately, the next GOP read ahead by a
// reader thread, and the coded pictures handed out in decode order.
#pragma once

#include <atomic>

#include "reader_state.h"

constexpr int kGopEntries = 1024;
// A GOP's bytes may grow to this before the read fails.
constexpr uint32_t kGopBufferLimit = 64u << 20;

struct gop_entry {
  uint8_t picture_type;      // 1 I, 2 P, 3 B; 0 an empty position
  uint8_t picture_structure, top_field_first, repeat_first_field, progressive_frame;
  uint8_t not_decodable;
  int16_t temporal_reference;
  int32_t forward_anchor;    // display index of the anchor before, -1 for I
  int32_t decode_number;
  int64_t time;              // 27 MHz, -1 unknown
  uint32_t start, length;    // in the record's buffer, from the picture start code
};

struct gop_record {
  gop_entry entries[kGopEntries];  // by display index
  int32_t count;                   // highest display index + 1
  int32_t pictures;                // pictures gathered
  int64_t number;                  // GOP number, -1 empty
  int32_t closed_gop, broken_link, gop_header;
  int64_t first_time, end_time;
  uint8_t* buffer;
  uint32_t used, capacity;
};

struct mpegin_gop_state {
  gop_record records[2];
  int32_t current;                 // the record being handed out
  int32_t decode_position;         // decode number last handed out
  es_bit_reader reader;            // the GOP reader's own input
  uint8_t pending[8];              // start code bytes read that begin the next GOP
  int32_t pending_length;
  int32_t stream_ended;
  // Reader thread: the consumer fills the request while the index is -1, then sets it; the
  // thread reads the record and sets it back to -1.
  void* thread;
  void* event;
  std::atomic<int32_t> request_index;
  std::atomic<int32_t> stop;
  int64_t request_number;
  int32_t request_result;
};

// Reads the next GOP into record `index`: 0, 1 error with the message printed, 2 end of stream.
int read_gop(mpegInInfo* info, int index, int64_t number);
// Frees the records, stopping and joining the reader thread first.
void free_gop_buffers(mpegInInfo* info);
