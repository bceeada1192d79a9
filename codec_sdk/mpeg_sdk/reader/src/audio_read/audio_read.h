// Decoded audio samples: seeking a sample and reading on from it. The exports are declared in
// mpegin.h; the audio input and its frame buffer live in the reader state.
#pragma once

#include "reader_state.h"

// Opens the audio input on first use: 0, or 1 with the message printed.
int audio_input_open(mpegInInfo* info);
// Split readers: the first audio frame at or after byte `position` with a time, left in
// `audio.frame_time` and `audio.frame_pos` (nothing decoded). 0, or 1 with the message.
int audio_position_at_byte(mpegInInfo* info, int64_t position);
// GOP mode (use_all_frames) at open: audio that starts after the video is led by silence from
// the video start, in whole samples; the sample count grows by them.
void gop_audio_lead(mpegInInfo* info);
// The whole samples from time `from` to time `to` (27 MHz ticks), to the nearest: where the
// seeks place a sample, and so where the quick count starts its samples.
int64_t samples_between(const mpegInInfo* info, int64_t from, int64_t to);
