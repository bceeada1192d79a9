// The program stream map of MPEG-2 program streams; its elementary-stream descriptors are
// those of the PMT in their program-stream form (psi_descriptors).
#pragma once

#include <cstdint>

#include "mux_object.h"

// The map's stream_type of an audio input.
uint8_t psm_audio_stream_type(const mux_audio_input* in);
// Builds the whole map (start code to CRC-32) at `out`, which holds `capacity` bytes; the map's
// length, or 0 when it does not fit.
int32_t ps_build_psm(const mpeg_mux* mux, uint8_t* out, int32_t capacity);
