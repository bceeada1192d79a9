// The pass-through decoder's header and start-code layer: set-up, input, the picture loop
// over start codes, and the position of its bit reader.
#pragma once

#include <cstdint>

#include "passthrough_decoder.h"

// Header and start-code layer.
void raw_decoder_init(raw_decoder* d, raw_input* in);
// 0, or 1 when the geometry is unusable or a buffer cannot be allocated.
int32_t raw_decoder_setup_sequence(raw_decoder* d, raw_input* in);
void raw_decoder_attach_input(raw_decoder* d, raw_input* in);
// RAW_PICTURE_DONE, RAW_NEED_INPUT or RAW_SEQUENCE_END; *data and *count describe the input
// not yet consumed.
int32_t raw_decode_picture(raw_decoder* d, raw_input* in, const uint8_t** data, uint32_t* count, uint32_t slack);
void raw_decoder_release(raw_decoder* d);

// Position of the reader: the first byte after the bits read (a partly read byte counts as
// read); moving it to a byte inside its input; the bits read since the input was attached.
const uint8_t* raw_reader_position(const raw_decoder* d);
void raw_reader_seek(raw_decoder* d, const uint8_t* position);
uint64_t raw_bits_read(const raw_decoder* d);
