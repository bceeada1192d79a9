// Sub-picture units: their control sequence chains, the display state they build up and the
// times at which each sequence takes effect.
//
// A unit starts with its size and the offset of its first control sequence (16 bits each,
// big-endian). A control sequence is its delay (16 bits, units of 1024/90000 s after the
// unit's time stamp), the offset of the next sequence (the last one points to itself) and
// commands up to the code 0xFF. Every walk here stays inside the unit's declared size.
#include <climits>
#include <cstring>

#include "subpic.h"

namespace mpgvdec_subpic {

namespace {

inline uint32_t be16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// 27 MHz ticks of one video frame.
inline int64_t frame_ticks(bool pal) { return pal ? 1080000 : 900900; }

int64_t add_saturated(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Runs the commands of the sequence at `offset`, applying them to `state` when given.
// False when they run past the end of the unit before the end code.
bool walk_commands(const Unit& u, int32_t offset, DisplayState* state) {
  const uint8_t* b = u.bytes;
  const int32_t size = u.size;
  int32_t p = offset + 4;
  for (;;) {
    if (p >= size) return false;
    const uint8_t code = b[p++];
    switch (code) {
      case 0xFF:
        return true;
      case 0x00:  // forced start
      case 0x01:  // start display
        if (state) state->display = 1;
        break;
      case 0x02:  // stop display
        if (state) state->display = 0;
        break;
      case 0x03:    // palette indices
      case 0x04: {  // contrast values: nibbles for pixel codes 3, 2, 1, 0
        if (p + 2 > size) return false;
        if (state) {
          uint8_t* v = code == 0x03 ? state->colour : state->contrast;
          v[3] = b[p] >> 4;
          v[2] = b[p] & 15;
          v[1] = b[p + 1] >> 4;
          v[0] = b[p + 1] & 15;
        }
        p += 2;
        break;
      }
      case 0x05:  // area: 12-bit start and 10-bit end, x then y
        if (p + 6 > size) return false;
        if (state) {
          state->x_start = static_cast<int32_t>((b[p] << 4) | (b[p + 1] >> 4));
          state->x_end = static_cast<int32_t>(((b[p + 1] & 3) << 8) | b[p + 2]);
          state->y_start = static_cast<int32_t>((b[p + 3] << 4) | (b[p + 4] >> 4));
          state->y_end = static_cast<int32_t>(((b[p + 4] & 3) << 8) | b[p + 5]);
        }
        p += 6;
        break;
      case 0x06:  // pixel data offsets of the two fields
        if (p + 4 > size) return false;
        if (state) {
          state->top_offset = static_cast<int32_t>(be16(b + p));
          state->bottom_offset = static_cast<int32_t>(be16(b + p + 2));
        }
        p += 4;
        break;
      case 0x07: {  // colour-and-contrast change: a 16-bit length that counts itself
        if (p + 2 > size) return false;
        const int32_t length = static_cast<int32_t>(be16(b + p));
        if (length < 2 || p + length > size) return false;
        if (state) {
          state->change_size = length - 2;
          state->change_position = p + 2;
        }
        p += length;
        break;
      }
      default:  // unknown codes are skipped byte by byte
        break;
    }
  }
}

// Offset of the sequence after the one at `offset`, or -1 at the last one.
int32_t next_sequence(const Unit& u, int32_t offset) {
  const int32_t next = static_cast<int32_t>(be16(u.bytes + offset + 2));
  return next > offset ? next : -1;  // the chain was checked to run forwards
}

int64_t sequence_start(const Unit& u, int32_t offset, bool pal) {
  const int64_t frames = delay_frames(be16(u.bytes + offset), pal);
  return add_saturated(u.pts, frames * frame_ticks(pal));
}

}  // namespace

void empty_unit(Unit& u) {
  u.size = 0;
  u.received = 0;
  u.first_control = -1;
  std::memset(&u.start_state, 0, sizeof(u.start_state));
  u.pts = -1;
  u.end_time = -1;
}

bool check_unit(const Unit& u) {
  if (u.size < 4 || u.size > kUnitBytes || u.received != u.size) return false;
  int32_t offset = u.first_control;
  for (;;) {
    if (offset < 4 || offset > u.size - 4) return false;
    if (!walk_commands(u, offset, nullptr)) return false;
    const int32_t next = static_cast<int32_t>(be16(u.bytes + offset + 2));
    if (next == offset) return true;
    if (next < offset) return false;  // backwards: a loop, or at best out of order
    offset = next;
  }
}

int32_t delay_frames(uint32_t delay, bool pal) {
  return static_cast<int32_t>(delay * 1024u / (pal ? 3600u : 3003u)) + 1;
}

DisplayState next_start_state(const Unit* previous) {
  DisplayState state;
  std::memset(&state, 0, sizeof(state));
  if (!previous || previous->size <= 0) return state;
  state = previous->start_state;
  for (int32_t offset = previous->first_control; offset >= 0; offset = next_sequence(*previous, offset)) {
    walk_commands(*previous, offset, &state);
  }
  return state;
}

int64_t unit_end_time(const Unit& u, bool pal) {
  if (u.pts < 0) return -1;
  int32_t last = u.first_control;
  for (int32_t next = next_sequence(u, last); next >= 0; next = next_sequence(u, last)) last = next;
  return sequence_start(u, last, pal);
}

const Unit* state_at(const Decoder& d, int64_t t, DisplayState& state) {
  const bool pal = d.pal != 0;
  for (int32_t i = d.oldest; i != d.current; i = (i + 1) % kSlots) {
    const Unit& u = d.units[i];
    if (u.pts < 0 || u.pts > t || u.end_time < t) continue;
    state = u.start_state;
    int32_t offset = u.first_control;
    walk_commands(u, offset, &state);
    for (int32_t next = next_sequence(u, offset); next >= 0; next = next_sequence(u, offset)) {
      if (sequence_start(u, next, pal) > t) break;
      walk_commands(u, next, &state);
      offset = next;
    }
    return &u;
  }
  return nullptr;
}

}  // namespace mpgvdec_subpic
