// The audio frame index: one entry per compressed audio frame (MPEG audio, ADTS, AC-3, E-AC-3)
// or per PCM frame of the DVD LPCM and PCM-family layouts, with the stream's sample totals.
#pragma once

#include "index_store.h"

// Walks every frame of the chosen audio stream from its start and stores its packet position
// (the elementary-stream offset without a system layer), its ordinal within the packet (PCM
// units of kinds 11 to 14: their samples) and its time. Sets `audio_sample_count`,
// `sample_count32`, `audio_start_time` and `audio_duration`: 0, or 1 ("Error creating audio
// index" when an entry could not be stored; totals 0).
int build_audio_index(mpegInInfo* info);
// The compressed frames of the chosen audio stream, walked by their headers from its start
// without storing entries (what the index would hold): the count, or -1 when the stream cannot
// be read or the walk was aborted.
int64_t count_audio_frames(mpegInInfo* info);
