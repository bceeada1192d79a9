// Layer I/II frame coding: staging of the caller's PCM into frames, scale factors, bit
// allocation, quantisation, CRC and the frame syntax.
#pragma once

#include <cstdint>

struct mpeg_audio_encoder;

namespace mpga {

// Per-stream set-up at Init: tables, header record, slot accounting, cleared buffers.
// 0, or 2 after "A001" for an unknown sample rate.
int frame_coder_init(mpeg_audio_encoder* e);
// Stages the samples and codes every completed frame; 0, or 2 after "A002".
int frame_coder_put(mpeg_audio_encoder* e, const uint8_t* data, uint32_t length);
// Codes the staged samples as a last frame padded with silence; 0, or 2 after "A002".
int frame_coder_flush(mpeg_audio_encoder* e);
// Largest frame of the stream in bytes (padding included).
int frame_coder_max_frame_bytes(const mpeg_audio_encoder* e);

}  // namespace mpga
