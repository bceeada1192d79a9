// The pass-through decoder's slice layer: macroblocks, vectors and coefficient blocks, the
// lookup tables built from the shared codes, and the clearing of vectors outside the picture.
#pragma once

#include <cstdint>

#include "passthrough_decoder.h"

// Slice layer: -1 when the picture's last macroblock was decoded, 0 when a start code or an
// error ended the slice, 768 when the input ran out inside the slice.
int32_t raw_decode_slices(raw_decoder* d, raw_input* in);
// Macroblock address increment with its escapes (stuffing skipped): 1 or more, 0 when a
// start code follows, -1 for an illegal code or an increment above `limit`.
int32_t raw_read_address_increment(zandu::mpgv::mpeg_bit_reader* r, int32_t limit);
// Conflicting codes in the coefficient tables (0 when every table is a prefix code).
int32_t raw_coefficient_table_conflicts();
// Conflicting codes in all of the decoder's lookup tables (0 when each is a prefix code).
int32_t raw_vlc_table_conflicts();
// Clears the vector components of a macroblock record that point outside a picture of
// width x height for the macroblock at (x, y); returns the mask of the cleared components.
int32_t raw_clear_outside_vectors(venc_macroblock* m, int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t picture_coding_type, int32_t picture_structure, int32_t top_field_first);
