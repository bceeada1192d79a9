// The sub-picture decoder's stream record: open, feed, commands and free.
#include <cstdlib>
#include <cstring>
#include <new>

#include "subpic.h"
#include "win32/types.h"

namespace mpgvdec_subpic {

namespace {

// Wraps one Decoder as a bufstream: open allocates the object and fills the record's function
// slots, which find it again through the state pointer. Fed bytes gather in the ring slot
// `current`; a unit that passes its check moves `current` on, so the slots from `oldest` up to it
// hold complete units. A time stamp is written to the slot being received, so it has to be set
// before that unit's last byte arrives. The bitmap and blend commands choose a unit by `now`,
// which the time command sets, and share one scratch bitmap.
void* runtime_malloc(size_t n) { return std::malloc(n); }
void runtime_free(void* p) { std::free(p); }

Decoder* decoder_of(bufstream* bs) { return bs ? static_cast<Decoder*>(bs->state) : nullptr; }

// Only the ring and the state bits start over; the palette, `now` and the stream flags keep their
// values.
void reset(Decoder& d) {
  d.state = 0;
  d.oldest = 0;
  d.current = 0;
  for (Unit& u : d.units) empty_unit(u);
}

void set_default_palette(Decoder& d) {
  // 0x80 in each byte gives grey entries with neutral chroma, so only the Y bytes, at entry * 4 +
  // 1, need their own values for black (0), white (7) and light grey (9).
  std::memset(d.palette, 0x80, sizeof(d.palette));
  d.palette[0 * 4 + 1] = 16;
  d.palette[7 * 4 + 1] = 235;
  d.palette[9 * 4 + 1] = 176;
  compute_rgb_palette(d.palette, d.rgb);
}

// A unit whose last byte has arrived: refused when its chain is broken, else it joins the
// complete units with its start state and end time.
void complete_unit(Decoder& d) {
  Unit& u = d.units[d.current];
  if (!check_unit(u)) {
    empty_unit(u);
    d.state |= SUBPIC_STATE_UNIT_REFUSED;
    return;
  }
  // Adding kSlots - 1 steps back without going negative: from slot 0 it gives slot 9. An empty
  // slot there means no predecessor, which is passed on as null.
  const int32_t previous = (d.current + kSlots - 1) % kSlots;
  u.start_state = next_start_state(d.units[previous].size > 0 ? &d.units[previous] : nullptr);
  u.end_time = unit_end_time(u, d.pal != 0);
  d.current = (d.current + 1) % kSlots;
  // One slot is kept for receiving, so at most nine units are complete. With `oldest` 0, finishing
  // slot 9 wraps `current` to 0; `oldest` moves to 1 and the unit in slot 0 is given up.
  if (d.current == d.oldest) d.oldest = (d.oldest + 1) % kSlots;
  empty_unit(d.units[d.current]);
  d.state |= SUBPIC_STATE_UNIT_COMPLETE;
}

uint32_t feed(bufstream* bs, uint8_t* data, uint32_t count) {
  Decoder* d = decoder_of(bs);
  const int32_t length = static_cast<int32_t>(count);
  if (!d || !data || length <= 0) return 0;
  // The bits describe this call alone; a caller that wants them must read them before feeding
  // again.
  d->state = 0;
  Unit& u = d->units[d->current];
  int32_t taken = 0;
  if (u.size <= 0) {
    // The header is read in one piece: with fewer than four bytes nothing is consumed, and the
    // caller has to offer them again with more data.
    if (length < 4) return 0;
    u.size = static_cast<int32_t>((data[0] << 8) | data[1]);
    u.first_control = static_cast<int32_t>((data[2] << 8) | data[3]);
    std::memcpy(u.bytes, data, 4);
    u.received = 4;
    taken = 4;
    if (u.size < 4) {  // too small to hold its own header
      empty_unit(u);
      d->state |= SUBPIC_STATE_UNIT_REFUSED;
      return static_cast<uint32_t>(taken);
    }
  }
  // Takes no more than the current unit still lacks, so one call finishes at most one unit and the
  // caller feeds the remainder again. For a size of 100 with 4 received and 200 bytes offered, 96
  // follow the header and 100 is returned.
  int32_t n = u.size - u.received;
  if (n > length - taken) n = length - taken;
  std::memcpy(u.bytes + u.received, data + taken, static_cast<size_t>(n));
  u.received += n;
  taken += n;
  if (u.received == u.size) complete_unit(*d);
  return static_cast<uint32_t>(taken);
}

int64_t read_time(const void* ptr) {
  int64_t t;
  // Copied bytewise because the caller's pointer need not be aligned for a 64-bit read.
  std::memcpy(&t, ptr, sizeof(t));
  return t;
}

int32_t get_bitmap(Decoder& d, subpicture_bitmap_request& request) {
  DisplayState state;
  const Unit* u = state_at(d, d.now, state);
  if (!u) return SUBPIC_RESULT_NONE;
  const int32_t width = state.x_end - state.x_start + 1;
  const int32_t height = state.y_end - state.y_start + 1;
  if (state.display) {
    // These bounds keep decode_pixels inside the scratch bitmap, which holds kBitmapWidth x
    // bitmap_lines bytes.
    if (width < 1 || height < 1 || width > kBitmapWidth || height > d.bitmap_lines) return SUBPIC_RESULT_REFUSED;
    if (!request.buffer || request.width < width || request.height < height) return SUBPIC_RESULT_REFUSED;
    if (!decode_pixels(*u, state, d.bitmap)) return SUBPIC_RESULT_REFUSED;
    // Lines are packed at the area's own width, not the caller's, so one copy is enough and the
    // pitch reported below equals the width. A hidden area skips this and reports only its
    // geometry.
    std::memcpy(request.buffer, d.bitmap, static_cast<size_t>(width) * static_cast<size_t>(height));
  }
  request.width = width > 0 ? width : 0;
  request.height = height > 0 ? height : 0;
  request.pitch = request.width;
  request.x = state.x_start;
  request.y = state.y_start;
  return SUBPIC_RESULT_DONE;
}

int32_t blend(Decoder& d, const mpeg_output_frame& picture) {
  DisplayState state;
  const Unit* u = state_at(d, d.now, state);
  if (!u) return SUBPIC_RESULT_NONE;
  // A hidden area counts as done and leaves the picture untouched.
  if (!state.display) return SUBPIC_RESULT_DONE;
  const int32_t width = state.x_end - state.x_start + 1;
  const int32_t height = state.y_end - state.y_start + 1;
  if (width < 1 || height < 1 || width > kBitmapWidth || height > d.bitmap_lines) return SUBPIC_RESULT_REFUSED;
  if (!decode_pixels(*u, state, d.bitmap)) return SUBPIC_RESULT_REFUSED;
  return blend_into_picture(d.bitmap, state, d.palette, d.rgb, picture);
}

int32_t command(bufstream* bs, uint32_t argument, uint32_t id, void* ptr, uint32_t size) {
  Decoder* d = decoder_of(bs);
  if (!d) return 0;
  switch (id) {
    case SUBPIC_CMD_RESET:
    case SUBPIC_CMD_RESTART:
      reset(*d);
      return 0;
    case SUBPIC_CMD_CLEAR_STATE:
      d->state = 0;
      return 0;
    case SUBPIC_CMD_SET_FLAGS:
      d->stream_flags = static_cast<int32_t>(argument);
      return 0;
    case SUBPIC_CMD_GET_STATE:
      return static_cast<int32_t>(d->state);
    case SUBPIC_CMD_TAKE_STATE: {
      const uint32_t s = d->state;
      d->state = 0;
      return static_cast<int32_t>(s);
    }
    case SUBPIC_CMD_GET_BITMAP:
      if (!ptr || size != sizeof(subpicture_bitmap_request)) return 0;
      return get_bitmap(*d, *static_cast<subpicture_bitmap_request*>(ptr));
    case SUBPIC_CMD_BLEND:
      if (!ptr || size != sizeof(mpeg_output_frame)) return 0;
      return blend(*d, *static_cast<const mpeg_output_frame*>(ptr));
    case SUBPIC_CMD_LAST_PTS: {
      if (!ptr || size != 8) return 0;
      // Stays -1 when no complete unit has a time stamp; the unit still being received is not
      // looked at.
      int64_t last = -1;
      for (int32_t i = d->oldest; i != d->current; i = (i + 1) % kSlots) {
        if (d->units[i].pts > last) last = d->units[i].pts;
      }
      std::memcpy(ptr, &last, sizeof(last));
      return 0;
    }
    case SUBPIC_CMD_GET_PALETTE:
      if (!ptr || size != sizeof(d->palette)) return 1;
      std::memcpy(ptr, d->palette, sizeof(d->palette));
      return 0;
    case SUBPIC_CMD_SET_PALETTE:
      if (!ptr || size != sizeof(d->palette)) return 1;
      std::memcpy(d->palette, ptr, sizeof(d->palette));
      compute_rgb_palette(d->palette, d->rgb);
      return 0;
    case SUBPIC_CMD_SET_PTS:
      if (!ptr || size != 8) return 0;
      d->units[d->current].pts = read_time(ptr);
      return 0;
    case SUBPIC_CMD_SET_TIME:
      if (!ptr || size != 8) return 0;
      d->now = read_time(ptr);
      return 0;
    default:
      return 0;
  }
}

void done_slot(bufstream*, int32_t) {}

void free_slot(bufstream* bs) {
  Decoder* d = decoder_of(bs);
  if (!d) return;
  // Copied out first because the object that holds the pointer is destroyed before its own memory
  // is released.
  free_fn release = d->release;
  release(d->bitmap);
  d->~Decoder();
  release(d);
}

}  // namespace

}  // namespace mpgvdec_subpic

using namespace mpgvdec_subpic;

ZANDU_EXPORT bufstream* open_MPEGin_Subpic_stream(resource_lookup lookup, int32_t pal_flag) {
  malloc_fn alloc = runtime_malloc;
  free_fn release = runtime_free;
  if (lookup) {
    void* m = lookup("malloc");
    void* f = lookup("free");
    // The two functions must come as a pair, since memory from one allocator cannot go back to
    // another.
    if (!m || !f) return nullptr;
    alloc = reinterpret_cast<malloc_fn>(m);
    release = reinterpret_cast<free_fn>(f);
  }
  void* mem = alloc(sizeof(Decoder));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(Decoder));
  Decoder* d = new (mem) Decoder;
  d->alloc = alloc;
  d->release = release;
  d->pal = pal_flag;
  d->bitmap_lines = pal_flag ? kBitmapLinesPal : kBitmapLinesNtsc;
  d->bitmap = static_cast<uint8_t*>(alloc(static_cast<size_t>(kBitmapWidth) * static_cast<size_t>(d->bitmap_lines)));
  if (!d->bitmap) {
    d->~Decoder();
    release(d);
    return nullptr;
  }
  set_default_palette(*d);
  d->bs.copy_bytes = feed;
  d->bs.auxinfo = command;
  d->bs.done = done_slot;
  d->bs.free = free_slot;
  d->bs.state = d;
  reset(*d);
  return &d->bs;
}
