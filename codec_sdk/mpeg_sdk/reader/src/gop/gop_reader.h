// GOP reading: one group of pictures at a time gathered into a record (its bytes and one entry
// per picture in display order, with times and decodability marks), two records filled
// alternately, the next GOP read ahead by a reader thread, the coded pictures handed out in
// decode order, and GOP-mode decoding from the records.
#pragma once

#include <atomic>
#include <vector>

#include "reader_state.h"
#include "video_decode.h"
#include "video_stream.h"

constexpr int kGopEntries = 1024;
// A GOP's bytes may grow to this before the read fails.
constexpr uint32_t kGopBufferLimit = 64u << 20;
// H.264: tables of the GOPs fed last kept for delivery (the decoder's output runs behind).
constexpr uint32_t kFedTables = 8;

struct gop_entry {
  uint8_t picture_type;      // 1 I, 2 P, 3 B; 0 an empty position
  uint8_t picture_structure, top_field_first, repeat_first_field, progressive_frame;
  uint8_t not_decodable;
  int16_t temporal_reference;
  int32_t forward_anchor;    // display index of the anchor before, -1 for I
  int32_t decode_number;     // -1 for a placeholder
  int64_t time;              // 27 MHz, -1 unknown
  uint32_t start, length;    // in the record's buffer, from the picture start code
  int64_t es_offset;         // of the picture start code
  int64_t packet;            // position of the packet it starts in, -1 none
  uint8_t second_field;      // a field picture whose second field was gathered with it
};

// The table of a record (everything but its bytes): what frame delivery keeps of the GOP being
// shown while the reader thread refills the record.
struct gop_table {
  int32_t count;                   // highest display index + 1 after gap filling
  int32_t pictures;                // pictures gathered
  int32_t highest;
  int32_t i_index, last_anchor, last_anchor_decodable;
  int32_t first_repeat_index;
  int64_t number;                  // GOP number, -1 empty
  uint8_t not_decodable_seen, sequence_header_seen, gop_header_seen;
  uint8_t closed_gop, broken_link, hours, minutes, seconds, time_code_pictures, drop_frame_flag;
  int64_t start_position;          // packet position (multiplexed input), else stream offset
  int64_t first_time, end_time;    // first picture in display order; last one's end
  int64_t gop_time;                // from the GOP header's time code, -1 none
  int16_t by_decode[kGopEntries];  // display index of each picture in decode order
  gop_entry entries[kGopEntries];  // by display index
};

struct gop_record {
  gop_table table;
  uint8_t* buffer;
  uint32_t used, capacity;
  uint32_t read_position;          // GOP-mode decoding: the next byte to feed
  int32_t pictures_fed;            // pictures whose first bytes were fed
};

// What the reader thread needs of the record and the stream, taken when the records are made
// (the thread never reads the public record, which the caller's thread writes).
struct gop_stream_values {
  int64_t frame_duration, field_duration;
  int32_t progressive_sequence, mpeg2, multiplexed, index_driven;
  int32_t rates_differ;            // the source rate differs from the coded one
  int32_t max_reference_distance;
  int32_t h264, h264_full_order;   // H.264 video; display indexes are whole order counts
  double frame_rate;
  uint32_t frame_rate_code;
};

// A picture start code read that begins the next GOP (an I picture without a header before it).
struct gop_pending_picture {
  uint8_t bytes[6];
  int32_t length;
  int64_t pts, packet, es_offset;
};

// H.264 units read that begin the next GOP: their bytes (from their access unit's first unit)
// and, when they end in the next GOP's first picture, that picture already parsed.
struct gop_pending_h264 {
  std::vector<uint8_t> bytes;
  int32_t has_picture;        // else the last unit is an SPS still to be parsed
  uint32_t last_unit;         // where the SPS unit begins in `bytes`
  h264_gop_picture picture;
  int64_t pts, packet, es_offset;
};

struct mpegin_gop_state {
  mpegInInfo* info;                // the reader the records belong to
  gop_record records[2];
  gop_stream_values values;
  int32_t current;                 // the record being handed out or fed
  int32_t decode_position;         // decode number last handed out
  es_bit_reader reader;            // the GOP reader's own input
  gop_pending_picture pending;
  mpegin_h264_state* h264;         // the GOP reader's own H.264 parse state
  gop_pending_h264 pending_h264;
  int32_t stream_ended;
  int64_t next_number;             // number of the next GOP read after a restart
  // GOP-mode decoding: pictures fed to the decoder whose output is still to come, in decode
  // order (a ring), and the table of the GOP whose frames are being delivered.
  gop_picture_id fed[2 * kGopEntries];
  uint32_t fed_head, fed_tail;
  gop_table showing;
  // H.264: the decoder puts pictures out several pictures after their bytes went in, so the
  // tables of the GOPs fed last stay at hand for delivery after the feed has moved on.
  std::vector<gop_table> fed_tables;
  uint32_t fed_tables_next;
  // Reader thread: the consumer fills the request while the index is -1, then sets it; the
  // thread reads the record and sets it back to -1.
  void* thread;
  void* event;
  std::atomic<int32_t> request_index;
  std::atomic<int32_t> stop;
  int64_t request_number;
  int64_t request_start_time;
  int32_t request_anchor_decodable;
  int32_t request_result;
};

// Reads the next GOP into record `index`: 0, 1 error with the message printed, 2 end of stream.
// `start_time` times the GOP when it carries no time stamps; `anchor_decodable` says whether the
// last anchor before it was decodable.
int read_gop(mpegInInfo* info, int index, int64_t start_time, int anchor_decodable, int64_t number);
// Frees the records, stopping and joining the reader thread first.
void free_gop_buffers(mpegInInfo* info);

// GOP mode: frames delivered from the records (use_all_frames, and always for a secondary input).
bool gop_mode(const mpegInInfo* info);
// Restarts GOP reading at the access unit at `offset` (through packet `packet`; at the packet
// itself when `offset` is negative): the GOP there into the first record and the one after it
// into the second. 0, or 1 with the message.
int gop_restart(mpegInInfo* info, int64_t offset, int64_t packet, int64_t start_time);
// The two records after gop_restart (the second may be empty at the end of the stream).
const gop_table* gop_first(mpegInInfo* info);
const gop_table* gop_second(mpegInInfo* info);
// The display index of the entry with temporal reference `tr` in `table`, -1 none.
int32_t gop_find_picture(const gop_table* table, int32_t tr);
// The display index of the `decoded`-th picture of `table` in decode order, -1 none.
int32_t gop_find_decoded(const gop_table* table, int64_t decoded);
// Delivers entry `display` of `table` (one of the two records after gop_restart), decoding
// from the first record's start: 0, or 1 with the message. A not-decodable entry is black.
int gop_deliver_after_restart(mpegInInfo* info, const gop_table* table, int32_t display);
// Chooses the next frame in GOP mode by the running time: 0 a decodable entry, 1 error with the
// message, 2 the stream has no further GOP (black delivered), 3 the entry cannot be decoded or
// no entry holds the time (the caller substitutes).
int gop_choose_next(mpegInInfo* info);
// Delivers the entry chosen: 0, 1 with the message, -1 when it must be sought in full (the
// decoder has not seen the frames before it). A secondary input not asked for pictures locates
// the entry's coded bytes without decoding.
int gop_decode_chosen(mpegInInfo* info);
// Waits until the reader thread is idle (before other work reads the file).
void gop_wait_idle(mpegInInfo* info);
