// The transport stream writer: one 188-byte packet a step (with a 4-byte arrival stamp in front
// when asked), carrying video and audio PES data, PCRs, null packets, the repeated sections and
// the HDV HD2 auxiliary packets; the transport buffer model of every input beside it.
#pragma once

#include <cstdint>

#include "hd2_queue.h"
#include "mux_object.h"
#include "psi_tables.h"

enum { TS_PACKET = 188, TS_PAYLOAD = 184, TS_NULL_PID = 0x1FFF };

// What the writer keeps per video and audio input.
struct ts_input_state {
  int32_t cc;                  // continuity counter
  int32_t hold;                // the buffer must empty before more is sent
  int64_t empty_since;         // ticks: when the buffer was last empty
  int64_t hd2_offset;          // HDV HD2 audio: scheduling offset within the unit, ticks
  int64_t reported_removal;    // the latest removal time whose underflow was reported
  int32_t room;                // payload room of this step
};

// AUX-A bookkeeping of audio input 0.
struct hd2_audio_state {
  int64_t time_sent;           // ticks of audio announced
  int64_t remainder;           // ticks
  int32_t frames;              // frames in the current group
  int64_t frames_total, pictures_total;
  int32_t not_first;
};

struct ts_writer_state {
  uint8_t packet[4 + TS_PACKET];  // arrival stamp and packet
  int32_t cc_pat, cc_pmt, cc_nit, cc_sdt, cc_eit, cc_tdt, cc_psip, cc_atsc_eit[PSI_ATSC_EITS], cc_null;
  int32_t cc_aux_v, cc_aux_a;
  double next_psi;             // ticks
  int32_t psi_state;           // 0 data, 1-10 the table being sent
  double next_padding;         // ticks
  int32_t owed_nulls;
  int64_t next_pcr, latest_pcr;
  int32_t pcr_sent;            // a PCR went out in this file part
  int64_t packet_time;         // ticks, the ceiling of the clock
  int64_t last_data;           // ticks: the last step an input could send
  uint32_t idle_packets;       // packets written since then
  int32_t forced_video, forced_audio;  // index of the PCR input that must send now, -1 none
  int32_t chosen_video, chosen_audio;  // -1 none
  psi_tables tables;
  ts_input_state video[MUX_MAX_VIDEO], audio[MUX_MAX_AUDIO];
  int64_t hd2_pictures_sent;
  hd2_audio_state hd2_audio;
};

// Sets the writer up once after the plan (tables, counters, clocks); 0 or 16 after a message.
int32_t ts_start(mpeg_mux* mux);
// Writes one packet (or nothing in a VBR step); 0 or 16.
int32_t ts_mux_step(mpeg_mux* mux);
// Done's flush: every pending byte, then whole 32-packet units for type 38; 0 or 16.
int32_t ts_finish(mpeg_mux* mux);
void ts_release(mpeg_mux* mux);

// The packet header and adaptation field at the packet start for `wanted` payload bytes (PCR
// time or -1, private data or null); the offset where the payload begins.
int32_t ts_packet_header(mpeg_mux* mux, int32_t payload_start, int32_t priority, int32_t pid, int32_t cc,
                         int32_t wanted, int64_t pcr, bool discontinuity, bool random_access, bool es_priority,
                         const uint8_t* private_data, int32_t private_length);
// Writes the packet (behind its arrival stamp with MuxFeatureFlags 0x01); 0 or 16.
int32_t ts_write_packet(mpeg_mux* mux, int64_t packet_time);
int32_t ts_write_null_packet(mpeg_mux* mux);

// The transport buffer model, once per packet: TB to MB to EB (video) or TB to EB (audio) at
// the input's rates for one packet duration, then the removal of the units due.
int32_t tstd_video_advance(mpeg_mux* mux, mux_input* in, int64_t time);
int32_t tstd_audio_advance(mpeg_mux* mux, mux_input* in, int64_t time);
// Enters a packet's bytes into the input's TB at the unit's removal time.
int32_t tstd_enter(mpeg_mux* mux, mux_input* in, int32_t payload, int32_t pes_header, int32_t ts_header, int64_t time);

// HDV HD2 auxiliary packets: 1 when one was written (0 none, -1 after a write failure).
int32_t hd2_send_aux_v(mpeg_mux* mux, mux_video_input* v);
int32_t hd2_send_aux_a(mpeg_mux* mux, mux_audio_input* a);
// The due test of video input 0's oldest AUX-V record.
bool hd2_vinfo_due(const mpeg_mux* mux, const mux_video_input* v);
int32_t hd2_ainfo_count(const mux_audio_input* a);
// Stream mode: whether the auxiliary packets the next step could send are known, that is, no
// picture group the producer has not released yet could be due in it.
bool hd2_aux_settled(mpeg_mux* mux);
// The 188-byte AUX-V and AUX-A packets of a record into the writer's packet buffer.
void hd2_build_aux_v_packet(mpeg_mux* mux, const mux_video_input* v, const hd2_aux_v_info* r);
void hd2_build_aux_a_packet(mpeg_mux* mux, const mux_video_input* v, const hd2_aux_a_info* r, const mux_audio_input* a,
                            int32_t frames);
