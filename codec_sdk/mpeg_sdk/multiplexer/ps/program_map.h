// The program stream map of MPEG-2 program streams and the elementary-stream descriptors it
// carries (the program-stream form: AVC video and the private and AAC audio kinds).
#pragma once

#include <cstdint>

#include "mux_object.h"

// Descriptors of a video or audio input in the map; the bytes written (at most 32).
int32_t psi_video_descriptors(const mpeg_mux* mux, const mux_video_input* in, uint8_t* out);
int32_t psi_audio_descriptors(const mpeg_mux* mux, const mux_audio_input* in, uint8_t* out);
// The map's stream_type of an audio input.
uint8_t psm_audio_stream_type(const mux_audio_input* in);
// Builds the whole map (start code to CRC-32) at `out`, which holds `capacity` bytes; the map's
// length, or 0 when it does not fit.
int32_t ps_build_psm(const mpeg_mux* mux, uint8_t* out, int32_t capacity);
