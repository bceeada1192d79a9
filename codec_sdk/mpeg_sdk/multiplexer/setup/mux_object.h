// The multiplexer object: the shared part the inputs see, the inputs, the output, the tables of
// free stream ids and PIDs, the transport defaults, the loop lock and the MXF binding.
#pragma once

#include <cstdint>

#include "mux_input.h"
#include "mxf_binding.h"
#include "win32/sync.h"

enum { MUX_MAX_VIDEO = 8, MUX_MAX_AUDIO = 8, MUX_MAX_OTHER = 32, MUX_PID_COUNT = 8192, MUX_DVD_VR_BLOCK = 1979 };

struct svcd_scan_state;
struct dvd_nav_state;
struct ts_writer_state;

// The multiplexing plan: rates, pack timing and the clock start, computed once per job.
struct mux_plan {
  int32_t done;                 // the plan was built
  int32_t mux_rate;             // units of 50 bytes per second (22 bits)
  int64_t bytes_per_second;
  int64_t packs_per_second;
  double pack_duration;         // ticks
  double clock_start;           // ticks
  int64_t start_bytes;
  int64_t split_threshold;      // bytes, 0 = no split
  int64_t video_start_delay;    // largest start delay of the video inputs, ticks
  int64_t start_delay;          // the rounded start delay every input waits, ticks
  int64_t needed_rate;          // bytes per second all inputs need
  int32_t exact_atsc;           // 1 or 2 for the exact ATSC rates
  int32_t no_pcr_stream;
  // Transport streams: the system TB and system buffer of the target decoder, set up with the
  // plan and released by Done. No writer step enters the table sections into them.
  std_buffer_queue system_tb, system_buffer;
  int32_t system_rate;          // bytes per second from the system TB
};

// A picture's side record with the copy of its first bytes (MUX_EXT_INFO_MESSAGES).
struct ps_side_slot {
  mux_picture_side record;
  int32_t offset;               // where the picture begins in the packet's payload
  uint8_t bytes[512];
};

// The program stream pack loop: the clock, the pack being built and the byte counts.
struct ps_state {
  double scr;                   // ticks
  int64_t pack_scr;
  uint32_t pack_number;
  uint32_t steps;               // steps taken, counted or not (a VBR step writes nothing)
  int32_t failed;               // a step failed: the object is not repaired, Done writes no more
  int32_t packet_in_pack;
  int32_t last_step_sector;     // the last step wrote a whole sector (or packs hold one packet)
  int32_t header_due;
  int32_t system_due;
  int32_t vcd_audio_system_due; // VCD: the second opening pack lists the audio inputs
  int32_t first_records_read;
  int32_t finished;             // the last pack was written
  uint8_t* pack;                // the pack being built, written with one copy_bytes
  int32_t pack_capacity;
  int32_t pack_length;
  int64_t total_bytes;
  int64_t part_bytes;
  // File parts.
  int32_t split_requested;      // the caller asked for a new part (mpegOutMuxAuxinfo 0xF0040)
  int32_t switch_pending;       // a new part begins at the I picture of video input 0
  int64_t switch_time;          // ticks: inputs send only data presented before it
  uint32_t part_pack_base;      // pack number at which the current part began
  int32_t parts;                // parts begun after the first
  ps_side_slot* sides;          // side records of the pictures beginning in one packet
  int32_t side_capacity;
  int32_t side_running;         // running header byte count of the side records
  // DVD navigation.
  uint32_t last_nav_pack;       // pack number of the latest navigation (or DVD-VR data) pack
  uint32_t prev_nav_pack;       // the one before it
  int32_t nav_writing;          // a navigation pack is being written: it opens a new VOBU
  int32_t after_nav;            // the pack before was a VOBU's navigation pack: video input 0 goes next
  int64_t vobu_accum;           // picture time since the last navigation pack, ticks (0: a VOBU starts)
  int64_t vobu_start;           // presentation start of the current VOBU, ticks
  int64_t next_vobu_time;       // audio-only DVD: when the next VOBU starts, ticks (-1 unknown)
  int32_t ref_state;            // 1-4: which reference picture of the VOBU ends next
  uint32_t ref_end[3];          // pack numbers where the VOBU's first three reference pictures end
  int32_t refs_noted;
  int32_t vobu_gop_display;     // display index of the VOBU's first group start
  uint32_t vobu_ordinal;        // VOBUs begun
  int64_t latest_end;           // latest presentation end of video input 0, ticks (-1 none)
  int64_t vob_start_time;       // presentation start of the VOB, ticks (-1 none)
  int64_t cell_start_time;      // presentation start of the current cell, ticks (-1 none)
  int32_t svcd_field;           // SVCD: where the staged payload holds an I picture's scan fields; -1 none
};

struct mpeg_mux {
  mux_shared shared;
  int32_t stream_mode;
  int32_t started;
  mux_video_input* video[MUX_MAX_VIDEO];
  int32_t video_count;
  mux_audio_input* audio[MUX_MAX_AUDIO];
  int32_t audio_count;
  mux_other_input* other[MUX_MAX_OTHER];
  int32_t other_count;
  // Pushed inputs that ended without a unit and were left out of the job as it started. They stay
  // allocated (with their streams) until Done: their producers' threads may still be on their
  // way into a handler.
  mux_input* left_out[MUX_MAX_VIDEO + MUX_MAX_AUDIO + MUX_MAX_OTHER];
  int32_t left_out_count;
  bufstream* out;
  int32_t callers_output;
  int32_t output_attached;

  // Free stream ids (1 = free), filled when the output is attached.
  uint8_t free_video_ids[8];    // 0xE0-0xE7
  uint8_t free_mpeg_audio_ids[8];  // 0xC0-0xC7
  uint8_t free_ac3_ids[8];      // 0x80-0x87
  uint8_t free_lpcm_ids[8];     // 0xA0-0xA7
  uint8_t free_subpic_ids[32];  // 0x20-0x3F
  uint8_t pid_in_use[MUX_PID_COUNT];

  // Transport defaults.
  int32_t video_pid_base, audio_pid_base;
  int32_t pmt_pid, nit_pid, sdt_pid, eit_pid, tdt_pid, pcr_pid;
  int64_t pat_period, nit_period, sdt_period, eit_period, tdt_period, pcr_period, pcr_limit;
  int32_t program_number, network_id, ts_id;
  int32_t tables_due;           // periodic program tables are written
  uint8_t* descriptors;         // copy of the caller's program descriptors
  int32_t descriptor_length;

  // DVD navigation defaults.
  int64_t vobu_length;
  int32_t vob_id, cell_number;
  int32_t vob_start_sector;     // logical block base of the VOB (auxinfo 0xE0001)
  int32_t nav_still_mark;       // a still-picture first video with an odd number of audio inputs
  uint8_t nav_template[694];    // navigation pack template (auxinfo 0xE0010): 692 bytes and a 16-bit value
  int32_t nav_template_present; // a template was given
  int32_t nav_template_value;   // the value given with it
  int32_t nav_tables;           // the output keeps navigation tables (auxinfo 0xF1000 sent)
  int32_t cell_fifo_open;       // new cells may be given (auxinfo 0xE0040)
  uint32_t cell_fifo[256];      // picture numbers at which new cells start
  int32_t cell_head, cell_count;
  uint8_t dvd_vr_block[MUX_DVD_VR_BLOCK];
  int32_t dvd_vr_block_present;

  int32_t hdmv_rate, avchd_rate;  // bytes per second
  int64_t audio_packet_span;
  int32_t aes3_unit, aes3_padding;

  mux_plan plan;
  ps_state ps;
  svcd_scan_state* svcd;        // SVCD scan-offset buffering in front of the output, or null
  dvd_nav_state* dvd;           // DVD navigation buffering in front of the output, or null
  ts_writer_state* ts;          // the transport stream writer, or null

  HANDLE semaphore;
  int32_t busy;
  // The engine of a transport job: its start behind the pack loop's and its step, which the
  // stream-mode loop calls in place of the program stream step when they are set.
  int32_t (*engine_start)(mpeg_mux* mux);
  int32_t (*engine_step)(mpeg_mux* mux);
  int32_t loop_again;           // stream mode: a producer found the loop busy; it runs once more
  int32_t stream_failed;        // stream mode: a step failed; the handlers answer -1 (atomic)
  mxf_binding mxf;
  int32_t forward;              // calls go to the MXF instance
  mxf_mux_instance* mxf_instance;
};

inline mpeg_mux* mux_of(mux_input* in) { return reinterpret_cast<mpeg_mux*>(in->mux); }
static_assert(offsetof(mpeg_mux, shared) == 0, "the shared part begins the object");
