// Adding and removing inputs, their packet payload sizes, and the run-time defaults derived
// when the output is attached (free ids, transport PIDs, table periods, program identifiers).
#pragma once

#include <cstdint>

#include "mux_object.h"

// A file input (named file, or the caller's data and scan streams when name is null).
// 0, or 16 with the object as it was before the call.
int32_t mux_add_file_input(mpeg_mux* mux, const stream_settings* set, const char* file_name, bufstream* data,
                           bufstream* scan, int32_t bit_rate);
// The handlers that turn a producer's messages into access-unit records, by kind.
struct mux_push_handlers {
  bufstream_aux_fn video, audio, other;
};
// A pushed input: `in` is the read end of the producer's fifo; its auxinfo slot gets the kind's
// handler. 0, or 16 with the object as it was.
int32_t mux_add_pushed_input(mpeg_mux* mux, const stream_settings* set, bufstream* in, const mux_push_handlers* handlers);
// Both kinds: file or caller streams when handler is null, else a pushed input.
int32_t mux_add_input(mpeg_mux* mux, const stream_settings* set, const char* file_name, bufstream* data,
                      bufstream* scan, int32_t bit_rate, bufstream_aux_fn handler);
// Removes the input of a kind at an index: closes its own streams, gives caller streams their
// slots back, releases queues and state, renumbers the later inputs.
void mux_remove_input(mpeg_mux* mux, int32_t kind, int32_t index, int32_t abort);
// Leaves a pushed input out of the job: out of its list, released at Done (mux_release_left_out).
void mux_leave_out_input(mpeg_mux* mux, int32_t kind, int32_t index);
void mux_release_left_out(mpeg_mux* mux, int32_t abort);
// Packet payload sizes of an input at add time.
void mux_set_payload_sizes(const mpeg_mux* mux, mux_input* in);
// Run-time defaults of the output's attach operations; 16 when memory is short.
int32_t mux_derive_defaults(mpeg_mux* mux);
// Byte size of the record fifo of a pushed input from the producer's fifo size (negative
// counts as 0).
uint32_t mux_record_fifo_size(int32_t kind, int32_t producer_fifo_size);

// DVD navigation (types 4 and 13 with private stream 2): the first video input enables the
// output's navigation tables and the cell fifo; audio and other inputs register their sync
// tables (inputs added before it register then).
void mux_nav_enable_tables(mpeg_mux* m);
void mux_nav_register(mpeg_mux* m, mux_input* in);
