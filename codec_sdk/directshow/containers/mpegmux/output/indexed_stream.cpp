// The indexed stream: the library's index messages leave the output stream and go, in step
// with it, into the video and audio side streams. An entry is written once the output has
// passed the position of the entry after it; the newest always waits, and what is queued goes
// out at a split and at the end.
#include <cstdlib>
#include <cstring>
#include <new>

#include "output_streams.h"

namespace {

struct ring {
  uint8_t* entries = nullptr;
  uint32_t count = 0, size = 0;
  uint32_t read = 0, write = 0;
  uint32_t id = 0;  // the message each written entry is announced with
  bufstream* side = nullptr;

  uint8_t* at(uint32_t k) { return entries + static_cast<size_t>(k) * size; }
  uint32_t next(uint32_t k) const { return k + 1 == count ? 0 : k + 1; }
  int64_t position(uint32_t k) {
    int64_t p;
    std::memcpy(&p, at(k), 8);
    return p;
  }
  void write_out() {
    side->copy_bytes(side, at(read), size);
    side->auxinfo(side, 0, id, nullptr, 0);
    read = next(read);
  }
  void drain() {
    if (!entries) return;
    while (read != write) write_out();
  }
};

struct indexed_state {
  bufstream* main;
  ring video, audio;
};

indexed_state* state_of(bufstream* bs) { return static_cast<indexed_state*>(bs->state); }

// Queues an entry and writes out those the output has passed.
void queue(indexed_state* s, ring& r, const void* entry, uint32_t size, bool video) {
  if (!r.side || !r.entries || !entry || size < r.size) return;
  std::memcpy(r.at(r.write), entry, r.size);
  r.write = r.next(r.write);
  if (r.write == r.read) r.write_out();  // full: the oldest goes first
  int64_t written = 0;
  if (s->main->auxinfo(s->main, 0, BS_AUX_BYTE_COUNT, &written, 8) != 0) return;
  for (;;) {
    uint32_t after = r.next(r.read);
    if (after == r.write) return;
    // Pictures arrive in display order: an entry behind a later-positioned one waits for the
    // one after that.
    if (video && r.position(r.read) > r.position(after)) {
      after = r.next(after);
      if (after == r.write) return;
    }
    if (r.position(after) >= written) return;
    r.write_out();
  }
}

uint32_t bytes_available(bufstream* bs) { return state_of(bs)->main->bytes_available(state_of(bs)->main); }
uint8_t* request(bufstream* bs, uint32_t n) { return state_of(bs)->main->request(state_of(bs)->main, n); }
uint32_t confirm(bufstream* bs, uint32_t n) { return state_of(bs)->main->confirm(state_of(bs)->main, n); }
uint32_t copy_bytes(bufstream* bs, uint8_t* p, uint32_t n) {
  return state_of(bs)->main->copy_bytes(state_of(bs)->main, p, n);
}
uint32_t chunk_size(bufstream* bs) { return state_of(bs)->main->chunk_size(state_of(bs)->main); }
int32_t split(bufstream* bs) {
  bufstream* m = state_of(bs)->main;
  return m->split ? m->split(m) : 0;
}

int32_t auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  indexed_state* s = state_of(bs);
  if (!s) return 0;
  bufstream* v = s->video.side;
  bufstream* a = s->audio.side;
  switch (id) {
    case BS_AUX_FLUSH:
      s->main->auxinfo(s->main, offs, id, ptr, size);
      if (v) v->auxinfo(v, offs, id, ptr, size);
      if (a) a->auxinfo(a, offs, id, ptr, size);
      break;
    case BS_AUX_SPLIT:
      s->video.drain();
      s->audio.drain();
      if (a) a->auxinfo(a, offs, id, ptr, size);
      if (v) v->auxinfo(v, offs, id, ptr, size);
      s->main->auxinfo(s->main, offs, id, ptr, size);
      break;
    case 0xF0100:
      if (v && ptr && size >= INDEX_VIDEO_HEADER_SIZE) {
        v->copy_bytes(v, static_cast<uint8_t*>(ptr), INDEX_VIDEO_HEADER_SIZE);
        v->auxinfo(v, 0, id, nullptr, 0);
      }
      break;
    case 0xF0400:
      if (a && ptr && size >= INDEX_AUDIO_HEADER_SIZE) {
        a->copy_bytes(a, static_cast<uint8_t*>(ptr), INDEX_AUDIO_HEADER_SIZE);
        a->auxinfo(a, 0, id, nullptr, 0);
      }
      break;
    case 0xF0200:
      queue(s, s->video, ptr, size, true);
      break;
    case 0xF0800:
      queue(s, s->audio, ptr, size, false);
      break;
    default:
      s->main->auxinfo(s->main, offs, id, ptr, size);
  }
  return 0;
}

void done(bufstream* bs, int32_t abort) {
  indexed_state* s = state_of(bs);
  if (!s) return;
  if (!abort) {
    s->video.drain();
    s->audio.drain();
  }
  std::free(s->video.entries);
  std::free(s->audio.entries);
  delete s;
  bs->state = nullptr;
}

// The record's slots (a write stream); the state is set per stream.
const bufstream kSlots = {bytes_available, request, confirm, copy_bytes, chunk_size, auxinfo, split, done,
                          bufstream_free_common, nullptr, 0, 1, 0, nullptr};

}  // namespace

extern "C" int32_t init_bufstream_write_with_index(bufstream* bs, bufstream* main, bufstream* audio, bufstream* video,
                                                   bufstream_printer err) {
  if (!main) {
    if (err) err("No main stream buffer .");
    return -1;
  }
  auto* s = new (std::nothrow) indexed_state{};
  if (!s) {
    if (err) err("Unable to allocate memory for open_bufstream_write_with_index.");
    return -1;
  }
  s->main = main;
  auto make = [&](ring& r, bufstream* side, uint32_t count, uint32_t size, uint32_t id, const char* message) {
    r.side = side;
    r.count = count;
    r.size = size;
    r.id = id;
    if (!side) return true;
    r.entries = static_cast<uint8_t*>(std::calloc(count, size));
    if (!r.entries && err) err("%s", message);
    return r.entries != nullptr;
  };
  if (!make(s->video, video, INDEX_VIDEO_ENTRIES, INDEX_VIDEO_ENTRY_SIZE, 0xF0200, "Unable to allocate memory for vau buffer") ||
      !make(s->audio, audio, INDEX_AUDIO_ENTRIES, INDEX_AUDIO_ENTRY_SIZE, 0xF0800, "Unable to allocate memory for aau buffer")) {
    std::free(s->video.entries);
    delete s;
    return -1;
  }
  *bs = kSlots;
  bs->state = s;
  return 0;
}

extern "C" bufstream* open_bufstream_write_with_index(bufstream* main, bufstream* audio, bufstream* video,
                                                      bufstream_printer err) {
  auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (!bs) {
    if (err) err("Unable to allocate memory for open_bufstream_write_with_index.");
    return nullptr;
  }
  if (init_bufstream_write_with_index(bs, main, audio, video, err) != 0) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}
