// Elementary-stream and program descriptors of the transport stream's PMT and of the program
// stream map, by mux type (program stream types take the generic form).
#pragma once

#include <cstdint>

#include "mux_object.h"

// The most bytes one input's descriptors take.
enum { PSI_MAX_ES_DESCRIPTORS = 32 };

// Descriptors of a video or audio input; the bytes written (at most PSI_MAX_ES_DESCRIPTORS).
int32_t psi_video_descriptors(const mpeg_mux* mux, const mux_video_input* in, uint8_t* out);
int32_t psi_audio_descriptors(const mpeg_mux* mux, const mux_audio_input* in, uint8_t* out);
// The program descriptors of the mux type (without the caller's); at most 64 bytes.
int32_t psi_program_descriptors(uint8_t* out, const mpeg_mux* mux);
// stream_type of a video input and of an audio input in the transport stream's PMT.
uint8_t psi_video_stream_type(const mux_video_input* in);
uint8_t psi_audio_stream_type(const mpeg_mux* mux, const mux_audio_input* in);
// AC-3 parameters from the first frame header the analysis kept: sample-rate code, bsid,
// bit-rate code, bsmod, acmod.
struct psi_ac3_params {
  int32_t fscod, bsid, rate_code, bsmod, acmod;
};
psi_ac3_params psi_ac3_parameters(const mux_audio_input* in);
