// Stream mode: the producers' messages on their pushed inputs, the readiness test of the queued
// access units, the loop that runs on whichever thread completed a unit, the writer's first look
// at every pushed input, and the drain of an input that ended.
#pragma once

#include <cstdint>

#include "mux_object.h"
#include "stream_setup.h"

// The handlers installed in the auxinfo slot of a pushed input's stream, by kind.
const mux_push_handlers* mux_stream_handlers();

// Side information for the whole multiplexer (mpegOutMuxAuxinfo); the video handler passes the
// same identifiers on.
int32_t mux_side_info(mpeg_mux* mux, uint32_t offset, uint32_t id, void* ptr, uint32_t size);

// 0 when every input holds enough queued access units for the next pack; else the mask of the
// classes that ran dry (1 video, 2 audio, 0x20 other), or 8 when nothing is left to wait for.
int32_t mux_check_inputs(mpeg_mux* mux);

// The stream-mode loop of mpegOutMux: starts the job on the first call once every input holds
// its first unit, then steps while the inputs are ready. A caller that finds the loop busy leaves
// a mark and returns 0; the running loop checks the mark before it stops. Returns the readiness
// mask that stopped it, or 16 after a failure (the handlers answer -1 from then on).
int32_t mux_stream_run(mpeg_mux* mux);

// 0xE0004: the input ended; the loop runs on this thread (waiting while another runs it) until
// the input has sent every byte. 0 or 16.
int32_t mux_stream_drain(mpeg_mux* mux, mux_input* in);

// Done in stream mode: every producer has finished; a job that never started is started with
// what is queued. 0 or 16.
int32_t mux_stream_finish_start(mpeg_mux* mux);

// HDV HD2: the end of video input 0 moves the picture group still held into its record fifo
// (without auxiliary records), so the writer sees every unit before the end. 0 or -1.
int32_t mux_hd2_end(mpeg_mux* mux, mux_video_input* v);
