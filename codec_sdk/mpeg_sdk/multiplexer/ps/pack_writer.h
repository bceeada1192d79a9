// What every packet writer of the program stream pack loop shares: access-unit records and
// payload reads, the pack, system, PES and padding packets, writing a whole pack, and the rules
// of file parts. All of it works on the object's pack buffer.
#pragma once

#include <cstdint>

#include "mux_object.h"

bool mpeg1(const mpeg_mux* m);
bool vcd(const mpeg_mux* m);
// VCD and SVCD packets carry the STD buffer fields every time.
bool std_every_packet(const mpeg_mux* m);
// The k-th input of a kind and the count of a kind: asked for every input at every step.
inline mux_input* input_at(mpeg_mux* m, int32_t kind, int32_t k) {
  return kind == MUX_INPUT_VIDEO ? &m->video[k]->in : kind == MUX_INPUT_AUDIO ? &m->audio[k]->in : &m->other[k]->in;
}
inline int32_t count_of(const mpeg_mux* m, int32_t kind) {
  return kind == MUX_INPUT_VIDEO ? m->video_count : kind == MUX_INPUT_AUDIO ? m->audio_count : m->other_count;
}

// The next access-unit record of an input; false when its record stream has ended or the
// record is broken (then the object has failed with a message).
bool read_record(mux_input* in);
// Frame period of a video or audio input in ticks (0 for other inputs).
int64_t frame_period(const mux_input* in);

// Pack header at the current pack length.
void put_pack_header(mpeg_mux* m);
int32_t stream_id_of(const mux_input* in);
// Scale bit of the STD fields: 1 (1024-byte units) for video and private streams, 0 (128) for MPEG audio.
int32_t std_scale(const mux_input* in);
// The system header listing the chosen classes; csps and the locks as given.
void put_system_header(mpeg_mux* m, bool with_video, bool with_audio, bool csps, bool locks);
// The system header of the opening packs; true when this is the audio-only pack of VCD.
bool put_opening_system_header(mpeg_mux* m);
// A padding packet with n payload bytes at the pack end.
void put_padding_packet(mpeg_mux* m, int32_t n);
// Sends bytes to the output, through the SVCD or DVD buffering when there is one.
bool ps_output(mpeg_mux* m, const uint8_t* bytes, uint32_t n);
// Writes the pack with one copy_bytes and counts it; 16 after `failure` is printed.
int32_t write_pack(mpeg_mux* m, const char* failure);
// A pack of padding that fills the sector (with the system header when it is due).
int32_t padding_pack(mpeg_mux* m);
// Moves n payload bytes of the input's data stream into `to`; the bytes read.
int32_t read_payload(mux_input* in, uint8_t* to, int32_t n);
// The PES header and trailing padding around `payload` staged bytes of an input, with the
// sub-stream header `sub` in front of the payload and `extra_stuffing` header bytes beside those
// of a short packet; ts: 0, 0x80 PTS, 0xC0 PTS and DTS. A leftover above 7 bytes becomes a
// padding packet, followed by the program end code (4 bytes of it) when `end_code` is asked and
// the leftover is above 10.
void put_pes(mpeg_mux* m, mux_input* in, const uint8_t* staged, int32_t payload, int32_t room, int32_t ts, int64_t pts,
             int64_t dts, bool aligned, const uint8_t* sub = nullptr, int32_t sub_length = 0, int32_t extra_stuffing = 0,
             bool end_code = false);
// The staging area of a packet's payload, behind the largest pack in the pack buffer.
uint8_t* staging(mpeg_mux* m);
// How far ahead of the clock an input may send, ticks.
int64_t lead_limit(const mux_input* in);
// When the decoder takes the current unit out of its buffer.
int64_t removal_time(const mux_input* in);
bool first_video(const mpeg_mux* m, const mux_input* in);
// A presentation time before the pack's SCR is counted and warned about ("M091" or "M092" with
// the kind's word).
void warn_underflow(mpeg_mux* m, mux_input* in, int64_t pts, const char* code, const char* kind);

// File parts: a new part is wished; video input 0 holds its I picture for a pending switch;
// the input has nothing more to send before the switch time.
bool part_switch_wished(const mpeg_mux* m, const mux_input* in);
// A file part ends: its held picture index records, the split message to the output, the part
// counted, the split request and the record's split flag cleared, the part's byte count reset.
void mux_close_part(mpeg_mux* m);
// The side record of a picture of video input 0 that begins now (its bytes are the writer's).
void fill_picture_side(mpeg_mux* m, const mux_video_input* v, int64_t pts, mux_picture_side* out);
bool hold_for_part_switch(mpeg_mux* m, mux_input* in);
bool at_switch_point(const mpeg_mux* m, const mux_input* in);

// The writers of private stream 1 data: sub-picture and other private units, one unit (or a
// piece of one) a packet; AES3 audio, one whole unit a packet, every packet of the same length.
int32_t ps_write_subpic_pack(mpeg_mux* m, mux_input* in);
int32_t ps_write_aes3_pack(mpeg_mux* m, mux_audio_input* a);
