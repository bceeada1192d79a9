// DVD navigation: the VOBU decisions of the pack loop and the buffering in front of the output
// that holds each VOBU until the next one begins, so that its navigation pack can name the
// VOBU's end, its reference pictures and its times, and the last VOBU of a part can join the
// one before it.
#pragma once

#include <cstdint>

#include "mux_object.h"

// Navigation packs open the VOBUs (types 4, 13, 14, 15).
bool dvd_nav_mode(const mpeg_mux* m);
// DVD without video: audio input 0 opens a VOBU every VOBU length.
bool dvd_audio_only(const mpeg_mux* m);

// At the start of the job: the VOBU state, and the buffering where it applies; 16 after M019.
int32_t dvd_nav_open(mpeg_mux* m);
// Takes the bytes of a pack (the output route sends them here); false when they could not be
// held or passed on.
bool dvd_nav_write(mpeg_mux* m, const uint8_t* bytes, uint32_t n);
// End of a part or of the job: the held VOBUs go out (the last joins the one before when it is
// short); 0 or 16.
int32_t dvd_nav_flush(mpeg_mux* m);
// Releases the buffering (after an abort the held bytes still go out, fields as they stand).
void dvd_nav_close(mpeg_mux* m);
// A new part begins: the next picture of video input 0 starts a VOBU.
void dvd_nav_new_part(mpeg_mux* m);

// Video input 0 read the record of its next picture (the one before ended in this pack).
void dvd_video_record(mpeg_mux* m, mux_input* in);
// A picture of video input 0 begins in the packet being built.
void dvd_video_unit_started(mpeg_mux* m, mux_input* in);
// The next unit of the input must not start in this packet: a VOBU is due at it.
bool dvd_vobu_due_at(const mpeg_mux* m, const mux_input* in);
// The pack loop asks whether the chosen input opens a VOBU here (a navigation pack goes first).
bool dvd_vobu_begins(const mpeg_mux* m, const mux_input* chosen);
// Audio-only DVD: audio input 0 begins a packet.
void dvd_audio_packet(mpeg_mux* m, mux_input* in);
// Audio data at `time` (ticks) goes out in the current pack: the VOBU start it reaches takes
// the pack as its sync point. MPEG audio closes its packet in front of a unit that reaches one.
void dvd_audio_reached(mpeg_mux* m, mux_input* in, int64_t time);
bool dvd_audio_sync_due(const mpeg_mux* m, const mux_input* in, int64_t time);
// A sub-picture unit begins in the current pack.
void dvd_subpic_unit(mpeg_mux* m, mux_input* in);
// A new cell starts at a picture number (mpegOutMuxAuxinfo 0xE0040); the bytes taken (4) or 0.
int32_t dvd_nav_new_cell(mpeg_mux* m, uint32_t picture);
