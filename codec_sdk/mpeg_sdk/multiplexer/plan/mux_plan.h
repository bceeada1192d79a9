// The multiplexing plan of program streams: the bandwidth every input needs, the mux rate, the
// pack duration, the clock start and the start delay and time base of every input.
#pragma once

#include <cstdint>

#include "mux_object.h"

// The start delay of an H.264 input without a coded picture buffer size (ticks).
constexpr int64_t kH264DefaultDelay = 26460000;

// Builds mux->plan and the inputs' start values; 0, or 16 after a message.
int32_t mux_build_plan(mpeg_mux* mux);
// Releases the queues the plan set up (the system TB and system buffer).
void mux_release_plan(mpeg_mux* mux);
// The start delay of a video input (ticks) and its decoding lead limit, from the first picture's
// vbv_delay or the buffer (MPEG video) or the CPB and its buffering period (H.264).
void mux_video_start_delay(const mpeg_mux* mux, const mux_video_input* v, int64_t* delay, int64_t* limit);
