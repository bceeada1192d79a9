// The PCM family (audio kinds 10 to 14): uncompressed samples the reader unpacks itself from
// the stream's units into interleaved little-endian sample frames, and positions by sample.
#pragma once

#include <stdint.h>

#include "reader_state.h"

// Input bytes of one sample frame: an AES3 sample pair per two channels (kind 10), one 32-byte
// sample period (11), one channel's sample (12), a frame of samples (13, 14). 0 when unknown.
uint32_t pcm_family_block_bytes(uint32_t kind, uint32_t bits, uint32_t channels);
// Unpacks one input block of kinds 10, 11, 13 and 14 into little-endian samples of 2 bytes (16
// bits) or 3 bytes (20 bits shifted up to 24, and 24 bits): the bytes written.
uint32_t unpack_pcm_block(uint32_t kind, uint32_t bits, uint32_t channels, const uint8_t* in, uint8_t* out);

bool pcm_family_kind(uint32_t kind);
// Positions the audio input at sample frame `frame` of the stream's payload: 0, or 1 at the end.
int seek_pcm_family(mpegInInfo* info, uint64_t frame);
// Reads up to n sample frames into `out`: the frames delivered (fewer at the end of the data),
// -1 when the units break the kind's layout.
int64_t read_pcm_family(mpegInInfo* info, uint8_t* out, int64_t n);

// Copies up to `room` of the frame buffer's undelivered sample frames (`leftover` from
// `leftover_at` on, `frame` bytes each) to `out`: the frames copied.
int64_t take_leftover(mpegin_reader_state* s, uint8_t* out, int64_t room, uint32_t frame);
