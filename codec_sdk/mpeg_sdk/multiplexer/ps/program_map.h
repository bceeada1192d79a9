// The program stream map of MPEG-2 program streams; its elementary-stream descriptors are
// those of the PMT in their program-stream form (psi_descriptors).
#pragma once

#include <cstdint>

#include "mux_object.h"

// The map's stream_type of an audio input (ADTS AAC of either MPEG version: 0x0F).
uint8_t psm_audio_stream_type(const mux_audio_input* in);
// Builds the whole map (start code to CRC-32) at `out`, which holds `capacity` bytes; the map's
// length, or 0 when it does not fit.
int32_t ps_build_psm(const mpeg_mux* mux, uint8_t* out, int32_t capacity);
// An MPEG-2 program stream carrying AAC: readers take its MPEG audio stream id for MPEG audio
// unless a map declares it, so the opening pack holds the map whatever the type.
bool ps_declares_aac(const mpeg_mux* mux);
