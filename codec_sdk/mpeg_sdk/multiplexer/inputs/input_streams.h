// The two streams of a file or caller-stream input: opening them for a named file, the
// record-file reader of timestamped units, the scanner slot of the record stream, and the
// AC-3 payload reader that drops a 16-byte preamble before every 1536 payload bytes.
#pragma once

#include <cstdint>

#include "mux_input.h"

enum {
  MUX_VIDEO_DATA_BUFFER = 131328,
  MUX_DATA_BUFFER = 32768,
  MUX_SCAN_BUFFER = 32768,
  MUX_RECORD_UNIT_BUFFER = 65536
};

// Opens the data and scan streams of a named file input (the record-file reader for other
// inputs with flag 8); prints the kind's message and returns 16 on failure, leaving none open.
int32_t mux_open_file_input(mux_input* in, const char* file_name);
// Takes the caller's two streams.
void mux_take_caller_streams(mux_input* in, bufstream* data, bufstream* scan);
// Puts the scanner into the scan stream's copy_bytes slot and the input into its aux-context
// word, keeping both old values.
void mux_install_scanner(mux_input* in, bufstream_copy_fn scanner);
// A pushed input: the producer's fifo read end delivers the payload, a record fifo of the given
// size the access-unit records; the handler goes into the data stream's auxinfo slot and the
// input into its aux-context word (both old values kept). 16 when memory is short.
int32_t mux_open_pushed_input(mux_input* in, bufstream* data, uint32_t record_fifo_size, bufstream_aux_fn handler);
// Pushed inputs, on the loop's side: the i-th record not yet read (taken out of the record fifo
// into the input's look-ahead as needed), null when it is not queued; the next record, moved
// out; whether the producer said the input ended. The producer's side marks the end.
const uint8_t* mux_pushed_peek_record(mux_input* in, int32_t i);
bool mux_pushed_next_record(mux_input* in, uint8_t* record);
bool mux_pushed_ended(const mux_input* in);
void mux_pushed_mark_ended(mux_input* in);
// Gives the scan stream its own slot and word back (caller streams), or closes both streams
// with the abort flag (the input's own). The input no longer holds any stream afterwards.
void mux_release_input_streams(mux_input* in, int32_t abort);

// The record-file reader: a read stream that delivers the units of a file of
// {8-byte big-endian time stamp, unit beginning with its 16-bit big-endian length}; null when
// the file cannot be opened, the first unit cannot be loaded or memory is short.
bufstream* open_record_file_reader(const char* file_name);

// Payload of an AC-3 input whose frames each follow a 16-byte preamble: up to n bytes into dst;
// the bytes delivered, or 0 when the data stream fails.
uint32_t mux_ac3_preamble_read(mux_audio_input* a, uint8_t* dst, uint32_t n);
