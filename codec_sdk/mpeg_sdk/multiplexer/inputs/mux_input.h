// Per-input state of the multiplexer: the copy of the caller's stream_settings, the two
// streams of the input (payload and access-unit records), the scanner state and the values the
// header analysis learns. The state is one block from the caller's allocator, cleared.
#pragma once

#include <cstdint>

#include "h264_headers.h"
#include "hd2_queue.h"
#include "mux_services.h"
#include "std_queue.h"

enum mux_input_kind : int32_t { MUX_INPUT_VIDEO = 0, MUX_INPUT_AUDIO = 1, MUX_INPUT_OTHER = 2 };

// Access-unit record sizes.
enum { MUX_VIDEO_RECORD_SIZE = 80, MUX_AUDIO_RECORD_SIZE = 24 };

typedef uint32_t (*bufstream_copy_fn)(bufstream* bs, uint8_t* ptr, uint32_t n);
typedef int32_t (*bufstream_aux_fn)(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size);

// DVD navigation: a VOBU began at `time` (ticks) behind the navigation pack `nav_pack`; the
// input reports where its data reaches that time (audio) once it gets there.
struct mux_sync_record {
  int64_t time;
  uint32_t nav_pack;
  uint32_t vobu;  // ordinal of the VOBU
};
// A sub-picture unit presented at `time` whose first pack is sector `sector` of its part.
struct mux_unit_place {
  int64_t time;
  uint32_t sector;
};
enum { MUX_SYNC_QUEUE = 16, MUX_UNIT_PLACES = 32 };

struct mux_input {
  stream_settings settings;   // the caller's record, copied; ids and PID filled by the set-up
  int32_t kind;
  int32_t index;              // place in the object's list
  mux_shared* mux;
  bufstream* data;            // payload
  bufstream* scan;            // access-unit records (the scanner sits in its copy_bytes slot)
  int32_t callers_streams;    // both streams belong to the caller
  int32_t scanner_installed;
  bufstream_copy_fn saved_copy;  // the scan stream's own copy_bytes
  void* saved_aux_context;       // the scan stream's own aux-context word
  int32_t end;                // the input has ended
  int32_t end_of_sequence;
  int64_t known_bit_rate;     // bits per second given by the caller (0 = unknown)
  int64_t measured_bit_rate;  // stream mode: bits per second measured over the first units (0 = none)
  int32_t payload_l, payload_w;  // packet payload sizes
  int32_t buffer_kb;          // STD buffer, KB
  int32_t buffer_bound;       // STD buffer bound value of the packet headers
  int32_t needs_rate;         // bytes per second of mux bandwidth
  int32_t data_rate;          // bytes per second
  std_buffer_queue std_queue;
  std_buffer_queue tb, mb, eb;
  double rx, rbx;             // transport transfer rates, bytes per second
  // The current access unit of the pack loop (record times without the time base).
  int64_t au_left;            // bytes of the unit still to send
  int64_t au_size;
  int64_t au_pts, au_dts;
  int32_t au_type;            // picture coding type (video)
  int32_t au_header_bytes;    // bytes up to the first slice (video)
  int32_t au_flags;           // video record flags: 0x01 sequence header, 0x40 AVC delimiter, ...
  int32_t au_scan_offset;     // SVCD I pictures: offset of the scan information, negative: where it goes
  int32_t au_start_pending;   // the next payload byte begins the unit
  int32_t has_unit;
  int64_t au_count;           // records read so far (the current unit's number + 1)
  int32_t first_packet;       // no packet of the input was written yet
  int32_t std_due;            // the next packet carries the STD buffer fields
  int32_t extra_header;       // DVD: header bytes (0xFF) the next packet carries in place of the STD fields
  int32_t room;               // payload room of this step's packet
  int64_t schedule;           // scheduling time of this step
  int32_t eligible;
  // The plan.
  int64_t pts_lead_limit;     // the most a presentation time may lead the system clock, ticks
  int64_t dts_lead_limit;     // the same for decoding times
  double start_offset;        // ticks
  int64_t time_base;          // added to all the input's time stamps, ticks
  int64_t first_time;         // decoding time of the first unit (video DTS, else PTS), record time
  int64_t au_reorder;         // reorder delay of the current picture, ticks
  int32_t underflows;         // packets whose time stamp lay before the pack's SCR
  // DVD navigation.
  int32_t nav_slot;           // the output's sync table of the input (-1 none)
  mux_sync_record sync[MUX_SYNC_QUEUE];  // VOBU starts the input has not reached yet
  int32_t sync_head, sync_count;
  mux_unit_place places[MUX_UNIT_PLACES];  // sub-pictures: units not yet behind a VOBU start
  int32_t place_head, place_count;
  int32_t newest_place;       // sector of the newest unit at or before the last VOBU start; -1 none
  // Pushed inputs (stream mode): the data stream is the read end of the producer's fifo, the
  // record stream the read end of the input's own record fifo, which the producer's messages
  // fill on the producer's thread.
  int32_t pushed;
  fifo_bufstream* record_fifo;
  bufstream_aux_fn saved_auxinfo;  // the data stream's own auxinfo slot
  void* saved_data_context;        // and its aux-context word
  int32_t producer_end;       // the producer said the input ended (written by the producer's thread)
  int32_t awaiting;           // no further record was queued when the loop wanted one
  int64_t previous_time;      // decoding (video) or presentation time of the unit read before
  int32_t end_code_due;       // the producer ended its sequence: the last packet gets the end code (atomic)
  uint8_t* ahead;             // records taken out of the record fifo but not yet read (the loop's)
  int32_t ahead_head, ahead_count, ahead_capacity;
};

// What the video handler keeps between a producer's messages. Values the writer reads at its
// start (rate, buffer, fullness) are stored atomically: the producer may repeat them while the
// loop runs on another thread.
struct mux_push_video {
  int32_t decode_count, gop_pictures;
  int32_t temporal_reference, repeat_first_field, vbv_delay, top_field_first, progressive_frame;
  int32_t pulldown;
  int32_t frame_rate_code;
  int64_t period;             // ticks, from the first sequence header
  int64_t origin;             // the first decoding time (-1 until set)
  int32_t h264_checked, h264, pair_fields, half_pending;
  uint8_t half[MUX_VIDEO_RECORD_SIZE];
  int64_t bit_rate;           // bits per second of the latest sequence header
  int32_t vbv_size;           // bytes, from the first sequence header
  int32_t fullness;           // initial buffer fullness, percent
  int64_t gop_value;          // I-frame distance of the latest GOP message
  // HDV HD2: the picture group held back until the next one begins.
  int32_t hd2_held, hd2_sequence, hd2_groups;
};

struct mux_video_input {
  mux_input in;
  mux_push_video push;
  // Header analysis.
  int32_t h264;
  int32_t horizontal_size, vertical_size, aspect_ratio, frame_rate_code;
  int32_t bit_rate_value;         // units of 400 bit/s
  int32_t vbv_buffer_size_value;  // units of 2 KB
  int32_t profile_and_level;
  int32_t progressive_sequence, chroma_format, constrained_parameters;
  int64_t hrd_bit_rate;           // bytes per second from VUI, 0 when absent
  int64_t hrd_cpb_size;           // bytes from VUI, 0 when absent
  int32_t producer_vbv_size;      // bytes, from a producer (0 = none)
  int32_t still_size;             // still-picture byte size (0 unless recorded)
  int32_t vbv_override;           // VBV size the next sequence header gets (0 = none)
  int32_t vbv_patch_at;           // 1 + where the next VBV byte lies in the next payload (0 = search)
  int32_t vbv_patch_done;         // VBV bytes patched so far (of 2)
  int32_t broken_link;            // the next GOP header gets broken_link set
  int32_t broken_link_at;         // 1 + where its flag byte lies in the next payload (0 = search)
  int32_t broken_link_done;
  int32_t first_vbv_delay;        // vbv_delay of the first picture, 0xFFFF when unknown
  int32_t initial_fullness;       // producer's initial CPB fullness, percent (0 = none)
  int64_t start_delay;            // ticks the first decoding waits behind the clock start
  uint8_t sequence_header[256];
  int32_t sequence_header_length;
  // Scanner state.
  int32_t pulldown;
  int64_t period, half_period, period_and_half;
  int32_t mpeg2;
  int32_t decode_count, gop_pictures;
  int32_t own_scan_info;
  int32_t picture_structure, top_field_first, repeat_first_field, progressive_frame;
  h264_parser parser;
  int32_t reorder_frames;         // H.264: the largest reorder depth of the pictures' sets so far
  // The picture fields of the current record.
  int32_t au_display_index, au_decode_index, au_temporal_reference, au_repeat_first_field;
  // Picture records in display order, indices counted from the start of the file part.
  int32_t index_started;          // the part's bases are taken
  int32_t decode_base, display_base;
  int32_t newest_anchor, older_anchor;  // decode indices, -1 none
  int32_t last_display_sent;
  int32_t has_held;
  mux_picture_index held;
  hd2_queue hd2_units, hd2_aux;   // HDV HD2: held access-unit records and AUX-V records
};

struct mux_audio_input {
  mux_input in;
  int32_t audio_type;         // 1-3 MPEG audio layer III, II, I; 4 LPCM; 5 AC-3; 6, 7 AAC; 10 AES3; 13 HDMV
  int32_t frame_length[2];    // without and with padding
  int32_t bit_rate;           // bits per second
  int32_t sample_rate;        // Hz
  int32_t sample_rate_index;
  int32_t channels;
  double frame_duration;      // 27 MHz ticks
  double frame_duration2;
  int32_t private_header_length;  // 0, 4 or 7
  uint8_t private_header[7];
  int32_t byte_swapped;
  int32_t preamble_skip;      // AC-3: 16 bytes before every frame
  int32_t bsid;
  int32_t aac_profile, aac_channel_config;
  int32_t frame_counter;
  uint8_t header_copy[84];
  int32_t payload_position;   // AC-3 preamble reader: position in the current 1536 bytes
  hd2_queue hd2_aux;          // HDV HD2: AUX-A records
  int64_t push_bit_rate;      // pushed AAC: the producer's bit rate (bits per second, atomic)
};

struct mux_other_input {
  mux_input in;
  int32_t unit_counter;
  int64_t period;             // frame period of the first video input
};

// The state of the input that a scan stream belongs to (its aux-context word).
inline mux_input* mux_input_of(bufstream* scan) { return static_cast<mux_input*>(scan->aux_context); }
