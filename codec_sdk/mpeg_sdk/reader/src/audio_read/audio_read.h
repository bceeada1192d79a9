// Decoded audio samples: seeking a sample and reading on from it. The exports are declared in
// mpegin.h; the audio input and its frame buffer live in the reader state.
#pragma once

#include "reader_state.h"

// GOP mode (use_all_frames) at open: audio that starts after the video is led by silence from
// the video start, in whole samples; the sample count grows by them.
void gop_audio_lead(mpegInInfo* info);
