// The DVD sub-picture decoder's object and its stages: unit ring and control sequences
// (control.cpp), run-length pixel decoding (rle.cpp), palette and blending (blend.cpp), and the
// stream record's entries (interface.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpgvdec_subpic.h"

namespace mpgvdec_subpic {

constexpr int kSlots = 10;              // unit ring: complete units plus the one being received
constexpr int kUnitBytes = 65536;       // a unit's size is a 16-bit count
constexpr int kBitmapWidth = 720;
constexpr int kBitmapLinesPal = 576;
constexpr int kBitmapLinesNtsc = 480;

// What the control sequences have set so far (44 bytes).
struct DisplayState {
  int32_t display;        // 1: shown
  int32_t x_start;        // inclusive pixel coordinates of the area
  int32_t y_start;
  int32_t x_end;
  int32_t y_end;
  int32_t top_offset;     // byte offsets in the unit of the top- and bottom-field pixel data
  int32_t bottom_offset;
  int32_t change_size;    // colour-and-contrast-change data: kept, not applied
  int32_t change_position;
  uint8_t colour[4];      // palette index per pixel code 0..3
  uint8_t contrast[4];    // contrast per pixel code 0..3
};
static_assert(sizeof(DisplayState) == 44, "the display state is 44 bytes");

struct Unit {
  int32_t size;           // from the unit's first two bytes; 0 when the slot is empty
  int32_t received;
  int32_t first_control;  // offset of the first control sequence; -1 when the slot is empty
  DisplayState start_state;  // the state after all control sequences of the previous unit
  int64_t pts;            // -1 when unknown
  int64_t end_time;       // -1 when unknown
  uint8_t bytes[kUnitBytes];
};

using malloc_fn = void* (*)(size_t);
using free_fn = void (*)(void*);

struct Decoder {
  bufstream bs;           // first, so the record's address is the object's
  uint32_t state;
  Unit units[kSlots];
  int32_t oldest;
  int32_t current;
  int64_t now;
  int32_t pal;
  int32_t stream_flags;
  uint8_t palette[64];    // per entry: reserved, Y, Cb, Cr
  uint8_t rgb[64];        // per entry: unused, R, G, B
  uint8_t* bitmap;        // kBitmapWidth x bitmap_lines bytes
  int32_t bitmap_lines;
  malloc_fn alloc;
  free_fn release;
};

// ---- control sequences (control.cpp) -------------------------------------------------
void empty_unit(Unit& u);
// True when the unit's control sequence chain lies inside the unit, runs forwards and ends
// in a sequence that points to itself, and every sequence's commands end before the unit does.
bool check_unit(const Unit& u);
// Frames after the time stamp at which a sequence with this delay starts.
int32_t delay_frames(uint32_t delay, bool pal);
// Start state of the unit that completes after `previous` (null: nothing before it).
DisplayState next_start_state(const Unit* previous);
// Time stamp plus the frame count of the last sequence; -1 without a time stamp.
int64_t unit_end_time(const Unit& u, bool pal);
// The unit that applies at time `t` and its display state at that time, or null.
const Unit* state_at(const Decoder& d, int64_t t, DisplayState& state);

// ---- pixels (rle.cpp) -----------------------------------------------------------------
// Decodes the state's area (its width and height must be at least 1) into `out`, one byte a
// pixel (palette index in the low nibble, contrast in the high one), width bytes a line.
// False when the pixel data offsets lie outside the unit or the data ends before the area.
bool decode_pixels(const Unit& u, const DisplayState& state, uint8_t* out);

// ---- palette and blending (blend.cpp) --------------------------------------------------
void compute_rgb_palette(const uint8_t palette[64], uint8_t rgb[64]);
// Blends a decoded area (width x height bytes) at the state's position into the picture.
// Returns SUBPIC_RESULT_DONE, or SUBPIC_RESULT_REFUSED when the area does not lie inside the
// picture or the descriptor's planes and pitches cannot hold it. Unknown FourCCs are left alone.
int32_t blend_into_picture(const uint8_t* bitmap, const DisplayState& state, const uint8_t palette[64],
                           const uint8_t rgb[64], const mpeg_output_frame& picture);

}  // namespace mpgvdec_subpic
