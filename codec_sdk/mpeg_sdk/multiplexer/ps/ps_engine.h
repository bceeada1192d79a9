// The program stream pack loop of MPEG-1 system and MPEG-2 program streams: one pack per step,
// built in the object's pack buffer and written with one copy_bytes.
#pragma once

#include <cstdint>

#include "mux_object.h"

// Reads the first access-unit record of every input: 0, 1 (video), 2 (audio) or 32 (other).
int32_t mux_read_first_records(mpeg_mux* mux, int32_t tolerant);
// Allocates the pack buffer and opens the clock; called once after the plan. 0 or 16.
int32_t ps_start(mpeg_mux* mux);
// Writes one pack; 0 or 16 after a message.
int32_t ps_mux_step(mpeg_mux* mux);
// True while any input has bytes to send.
bool mux_any_data_pending(const mpeg_mux* mux);
// The program end code: the 4 bytes 00 00 01 B9 for types 0 and 2, a whole sector ending in
// them for VCD and SVCD; 0 or 16.
int32_t ps_write_last_pack(mpeg_mux* mux, int32_t final_part);
// Done's flush: the data still pending, the pictures still waiting for their display turn in the
// index, the program end code; 0 or 16.
int32_t ps_finish(mpeg_mux* mux);
// Pushed inputs that waited for a record read it once it is queued (or end when the producer
// said so).
void ps_refill_awaiting(mpeg_mux* mux);
// Frees the pack buffer.
void ps_release(mpeg_mux* mux);
// The timestamp flags of a picture: 0xC0 PTS and DTS, 0x80 PTS only, 0 none.
int32_t video_timestamp_flags(const mpeg_mux* mux, int32_t coding_type);
// The flags of the input's current picture: an H.264 B picture decoded before it is presented
// (B pyramids, reorder depths other than one) carries its DTS too, since a PTS alone stands for
// both.
int32_t video_unit_timestamp_flags(const mpeg_mux* mux, const mux_input* in);
