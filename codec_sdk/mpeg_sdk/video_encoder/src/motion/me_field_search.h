// Field motion search in frame pictures: for one macroblock and one reference direction, the
// two field vectors of field prediction (each with its reference field) and a frame vector
// searched narrowly around them. Five calls of the encoder's block-search slot: the four
// pairings of a macroblock field with a reference field on 8-line field blocks, each started
// from the results before it, then the 16-line frame block.
#pragma once

#include <cstdint>

struct venc_encoder;
struct venc_macroblock;
struct me_reference_set;

// The frame cost of a frame vector that was not searched.
constexpr int32_t ME_FRAME_NOT_SEARCHED = 0xFFFF;

// (encoder, reference set (the encoder's backward set is recognised by identity), current
// block's top-left luma pixel, macroblock position, search ranges of this direction (full
// samples, frame lines),
//   frame_x/y   in: largest vector length allowed (full samples); out: twice the frame position
//   top_x/y     in: start of the search (full samples, frame lines, inside the limits);
//               out: twice the top field's position (field lines doubled)
//   bottom_x/y  out: the same for the bottom field
//   frame_cost  out: cost of the frame vector, or ME_FRAME_NOT_SEARCHED
//   field_cost  out: sum of the two chosen field costs
//   top_select, bottom_select  out: the reference field of each (0 top, 1 bottom)
// and the record, whose luma half sums and dct type are read).
void me_field_search(const venc_encoder* e, const me_reference_set* ref, const uint8_t* cur, int32_t mbx, int32_t mby,
                     int32_t rx, int32_t ry, int32_t* frame_x, int32_t* frame_y, int32_t* top_x, int32_t* top_y,
                     int32_t* bottom_x, int32_t* bottom_y, int32_t* frame_cost, int32_t* field_cost,
                     int32_t* top_select, int32_t* bottom_select, const venc_macroblock* m);
