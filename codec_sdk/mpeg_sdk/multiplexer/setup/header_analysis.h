// Analysis of the first header of an input's elementary stream: its kind, sizes, rates, frame
// lengths and durations, the buffer parameters and queues, and the stream id and PID chosen
// for it. Each returns 0, or 16 after printing why the stream cannot be taken (the caller adds
// its M009/M011 line).
#pragma once

#include <cstdint>

#include "mux_object.h"

int32_t mux_analyse_video(mpeg_mux* mux, mux_video_input* v);
int32_t mux_analyse_audio(mpeg_mux* mux, mux_audio_input* a);
int32_t mux_analyse_other(mpeg_mux* mux, mux_other_input* o);

// Buffer parameters of an input (program stream STD buffer, or transport TB, MB and EB) and
// their queues.
int32_t mux_video_buffers(mpeg_mux* mux, mux_video_input* v);
int32_t mux_audio_buffers(mpeg_mux* mux, mux_audio_input* a);
// Releases every queue of an input.
void mux_release_buffers(mpeg_mux* mux, mux_input* in);

// Stream ids and PIDs of the set-up.
int32_t mux_take_free_id(uint8_t* table, int32_t count, int32_t base);  // first free id, cleared; 0 when none
int32_t mux_choose_pid(mpeg_mux* mux, int32_t base);                    // first free from base, marked; 0 when none
