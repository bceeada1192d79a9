// Container choice and demultiplexer set-up: binds the demultiplexer that serves the file,
// opens it and fills the stream tables, the public counts, masks, PIDs and stream lists.
#pragma once

#include "reader_state.h"

// 0, or 1 with the message printed.
int container_setup(mpegInInfo* info);
// Closes and frees every demultiplexer handle and unbinds its library; clears `is_open`.
void container_release(mpegInInfo* info);
// Whether the chosen video stream's coding has a decoder here: MPEG-4 visual has none (false
// with the message printed, which names the stream).
bool video_supported(mpegInInfo* info);
// Reads the first headers of the chosen video stream into the record; 0 found, 1 none (a
// coding without a decoder with its message).
int probe_first_video(mpegInInfo* info);
// A stream as a caller knows it, for messages: its kind, number and identifier ("MPEG audio
// stream 1 (PID 0x101)"; a track, sub-stream or stream id by container).
void name_stream(const mpegInInfo* info, const char* kind, int32_t number, const mpegin_stream_identity& id,
                 char* text, size_t size);
// The first 150 bytes of the video stream's sequence header (H.264: from 00 00 00 01 and its
// sequence parameter set) into `sequence_header`: 0, or 1 with the message printed. Opens the
// stream's bit reader when it is closed and leaves it open.
int capture_sequence_header(mpegInInfo* info);
// The audio header check of the chosen audio stream; 0 parsed, 1 none (message printed when a
// header was refused).
int probe_first_audio(mpegInInfo* info);
// Whether the chosen audio stream, as probed, can be indexed and decoded: MPEG audio of
// Layer III or of the lower sampling frequencies (ID 0) cannot (the MPEG audio decoder takes
// MPEG-1 Layers I and II), outside caller-fed streams; false with the message printed.
bool audio_indexable(mpegInInfo* info);
// Sets the audio stream's identity from the record's stream numbers: false when none is chosen.
bool take_audio_choice(mpegInInfo* info);
// After the chosen audio stream was refused: the next stream of the default order when the
// stream was chosen by it (true), else false.
bool next_default_audio(mpegInInfo* info);
// Clears the audio fields an earlier open of the record may have left.
void clear_audio_fields(mpegInInfo* info);
// Frees the video frame index of the last open.
void release_frame_index(mpegInInfo* info);
// Copies the record's checked name (narrow first, else wide) into the state.
void reader_store_name(mpegInInfo* info);
