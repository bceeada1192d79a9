// GOP records of MPEG video, the GOP reader thread and mpegInGetNextCodedFrame.
#include "gop_reader.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "es_bit_reader.h"
#include "system_wrappers.h"

namespace {

// One picture as gathered, in decode order.
struct gathered_picture {
  uint32_t start;
  int32_t temporal_reference;
  uint8_t type, structure, top_field_first, repeat_first_field, progressive_frame;
  bool second_field;
};

mpegin_gop_state* gop_of(mpegInInfo* info) { return static_cast<mpegin_gop_state*>(reader_state(info)->gop); }

void reset_record(gop_record* rec) {
  memset(rec->entries, 0, sizeof rec->entries);
  for (gop_entry& e : rec->entries) e.time = -1;
  rec->count = rec->pictures = 0;
  rec->number = -1;
  rec->closed_gop = rec->broken_link = rec->gop_header = 0;
  rec->first_time = rec->end_time = -1;
  rec->used = 0;
}

// Appends a byte, growing the buffer by a quarter: 0, or 1 past the limit.
int append(mpegInInfo* info, gop_record* rec, uint8_t b) {
  if (rec->used == rec->capacity) {
    const uint64_t grown = uint64_t(rec->capacity) + rec->capacity / 4 + 4096;
    if (grown > kGopBufferLimit) {
      reader_error(info, "Unable to change gop size from %d to %d", int32_t(rec->capacity),
                   int32_t(grown > 0x7FFFFFFF ? 0x7FFFFFFF : grown));
      return 1;
    }
    auto* bigger = static_cast<uint8_t*>(realloc(rec->buffer, size_t(grown)));
    if (!bigger) {
      reader_error(info, "Unable to change gop size from %d to %d", int32_t(rec->capacity), int32_t(grown));
      return 1;
    }
    rec->buffer = bigger;
    rec->capacity = uint32_t(grown);
  }
  rec->buffer[rec->used++] = b;
  return 0;
}

// The next byte of the GOP reader's input, or -1 at its end.
int next_byte(es_bit_reader* r) {
  if (!es_has_bits(r, 8) || r->end_flag) return -1;
  return int(get_bits(r, 8));
}

// Places the gathered pictures by display index and fills the record's entries: 0, or 1.
int place_pictures(mpegInInfo* info, gop_record* rec, std::vector<gathered_picture>& pics) {
  int32_t highest = -1;
  int32_t last_anchor = -1;
  for (size_t i = 0; i < pics.size(); ++i) {
    const gathered_picture& p = pics[i];
    int32_t d = p.temporal_reference;
    if (d >= 0 && d < kGopEntries && rec->entries[d].picture_type) d += highest + 1;
    if (d < 0 || d >= kGopEntries) {
      reader_error(info, "Unsupported temp ref %d", d);
      return 1;
    }
    gop_entry& e = rec->entries[d];
    e.picture_type = p.type;
    e.picture_structure = p.structure;
    e.top_field_first = p.top_field_first;
    e.repeat_first_field = p.repeat_first_field;
    e.progressive_frame = p.progressive_frame;
    e.temporal_reference = int16_t(p.temporal_reference);
    e.decode_number = int32_t(i);
    e.start = p.start;
    e.length = (i + 1 < pics.size() ? pics[i + 1].start : rec->used) - p.start;
    e.forward_anchor = p.type == 1 ? -1 : last_anchor;
    if (p.type != 3) last_anchor = d;
    if (d > highest) highest = d;
  }
  rec->count = highest + 1;
  rec->pictures = int32_t(pics.size());
  // Positions no picture took are placeholders that cannot be decoded.
  for (int32_t d = 0; d < rec->count; ++d) {
    gop_entry& e = rec->entries[d];
    if (e.picture_type) continue;
    e.picture_type = 3;
    e.not_decodable = 1;
    e.decode_number = -1;
  }
  return 0;
}

// The picture coding extension's fields after 00 00 01 B5 (ext id 8).
void take_coding_extension(gathered_picture* p, const uint8_t* x) {
  p->structure = x[2] & 3;
  p->top_field_first = x[3] >> 7;
  p->repeat_first_field = (x[3] >> 1) & 1;
  p->progressive_frame = x[4] >> 7;
}

}  // namespace

int read_gop(mpegInInfo* info, int index, int64_t number) {
  mpegin_gop_state* g = gop_of(info);
  gop_record* rec = &g->records[index];
  reset_record(rec);
  es_bit_reader* r = &g->reader;
  std::vector<gathered_picture> pics;
  uint32_t shift = 0xFFFFFFFFu;
  bool started = false, header_since_picture = false;
  // Bytes of a start code that ended the last GOP come first.
  std::vector<uint8_t> carried(g->pending, g->pending + g->pending_length);
  g->pending_length = 0;
  size_t carried_at = 0;
  auto fetch = [&]() -> int {
    if (carried_at < carried.size()) return carried[carried_at++];
    return next_byte(r);
  };
  auto take = [&](int n, uint8_t* out) -> bool {
    for (int i = 0; i < n; ++i) {
      const int b = fetch();
      if (b < 0 || append(info, rec, uint8_t(b))) return false;
      shift = shift << 8 | uint32_t(b);
      if (out) out[i] = uint8_t(b);
    }
    return true;
  };
  bool ended = false;
  for (;;) {
    const int b = fetch();
    if (b < 0) {
      ended = true;
      break;
    }
    if (append(info, rec, uint8_t(b))) return 1;
    shift = shift << 8 | uint32_t(b);
    if ((shift & 0xFFFFFF00u) != 0x100u) continue;
    const uint32_t code_at = rec->used - 4;
    const uint8_t code = uint8_t(b);
    if (code == 0xB3 || code == 0xB8) {
      if (started && !pics.empty()) {
        // The next GOP begins here.
        memcpy(g->pending, rec->buffer + code_at, 4);
        g->pending_length = 4;
        rec->used = code_at;
        break;
      }
      header_since_picture = true;
      if (code == 0xB8) {
        uint8_t h[4];
        if (!take(4, h)) {
          ended = true;
          break;
        }
        rec->gop_header = 1;
        rec->closed_gop = (h[3] >> 6) & 1;
        rec->broken_link = (h[3] >> 5) & 1;
        shift = 0xFFFFFFFFu;
      }
    } else if (code == 0x00) {
      uint8_t h[2];
      if (!take(2, h)) {
        ended = true;
        break;
      }
      shift = 0xFFFFFFFFu;
      const int32_t tr = int32_t(h[0]) << 2 | h[1] >> 6;
      const uint8_t type = (h[1] >> 3) & 7;
      if (type < 1 || type > 3) continue;
      if (!pics.empty() && pics.back().structure != 3 && !pics.back().second_field &&
          pics.back().temporal_reference == tr) {
        pics.back().second_field = true;  // the second field of the picture before
        continue;
      }
      if (!started) {
        if (type != 1) {
          rec->used = 0;  // a GOP starts at an I picture
          continue;
        }
        started = true;
      } else if (type == 1 && !header_since_picture) {
        // An I picture without a header before it starts the next GOP.
        memcpy(g->pending, rec->buffer + code_at, 6);
        g->pending_length = 6;
        rec->used = code_at;
        break;
      }
      header_since_picture = false;
      gathered_picture p{};
      p.start = code_at;
      p.temporal_reference = tr;
      p.type = type;
      p.structure = 3;
      p.progressive_frame = info->is_mpeg2 ? 0 : 1;
      pics.push_back(p);
    } else if (code == 0xB5 && !pics.empty()) {
      uint8_t x[5];
      if (!take(1, x)) {
        ended = true;
        break;
      }
      if ((x[0] >> 4) == 8) {
        if (!take(4, x + 1)) {
          ended = true;
          break;
        }
        if (!pics.back().second_field) take_coding_extension(&pics.back(), x);
      }
      shift = 0xFFFFFFFFu;
    } else if (code == 0xB7) {
      g->stream_ended = 1;
      ended = true;
      break;
    }
  }
  if (ended && pics.empty()) {
    rec->used = 0;
    return r->end_flag && !r->stop_flag ? 1 : 2;
  }
  // Zero bytes at the end belong to no picture.
  while (rec->used > pics.back().start + 1 && rec->buffer[rec->used - 1] == 0) --rec->used;
  if (place_pictures(info, rec, pics)) {
    reset_record(rec);
    return 1;
  }
  rec->number = number;
  return 0;
}

namespace {

DWORD gop_thread(void* argument) {
  auto* info = static_cast<mpegInInfo*>(argument);
  mpegin_gop_state* g = gop_of(info);
  while (!g->stop.load(std::memory_order_acquire)) {
    zandu_wait(g->event, 0xFFFFFFFFu);
    if (g->stop.load(std::memory_order_acquire)) break;
    const int32_t index = g->request_index.load(std::memory_order_acquire);
    if (index < 0) continue;
    g->request_result = read_gop(info, index, g->request_number);
    g->request_index.store(-1, std::memory_order_release);
  }
  return 0;
}

void wait_for_request(mpegin_gop_state* g) {
  while (g->request_index.load(std::memory_order_acquire) >= 0) zandu_sleep_ms(1);
}

void stop_gop_thread(mpegin_gop_state* g) {
  if (!g->thread) return;
  g->stop.store(1, std::memory_order_release);
  zandu_set_event(g->event);
  // The thread has ended once its handle signals; closing it then joins it.
  zandu_wait(g->thread, 0xFFFFFFFFu);
  zandu_close_handle(g->thread);
  g->thread = nullptr;
  zandu_close_handle(g->event);
  g->event = nullptr;
  g->request_index.store(-1, std::memory_order_release);
}

// The records, the input at the video's start and the reader thread: 0, or 1 with the message.
int create_gop_buffers(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->gop) return 0;
  auto* g = new (std::nothrow) mpegin_gop_state();
  if (!g) {
    reader_error(info, "Unable to create gop buffer 0");
    return 1;
  }
  s->gop = g;
  s->release_gop = &free_gop_buffers;
  g->request_index.store(-1);
  g->stop.store(0);
  double size = info->frame_rate > 0 && info->video_bit_rate > 0
                    ? 1.25 * double(int64_t(info->video_bit_rate / 8 / info->frame_rate)) * double(info->max_gop_length)
                    : 0;
  if (size < 1) size = 0x100000;
  // A start of at most 4 MB: the buffers grow to the GOPs the stream really has.
  if (size > 4.0 * 1024 * 1024) size = 4.0 * 1024 * 1024;
  for (int i = 0; i < 2; ++i) {
    reset_record(&g->records[i]);
    g->records[i].buffer = static_cast<uint8_t*>(malloc(size_t(size)));
    g->records[i].capacity = uint32_t(size);
    if (!g->records[i].buffer) {
      reader_error(info, "Unable to create gop buffer %d", i);
      return 1;
    }
  }
  if (open_es_stream(info, &g->reader, s->video_id.program, s->video_id.stream)) return 1;
  seek_stream(info, &g->reader, 0, 1);
  g->current = 0;
  g->decode_position = -1;
  g->event = zandu_create_event(0, 0);
  if (!g->event) {
    reader_error(info, "Unable to create a GOP thread event");
    return 1;
  }
  g->thread = zandu_create_thread(&gop_thread, info);
  if (!g->thread) {
    reader_error(info, "Unable to create a GOP thread");
    return 1;
  }
  return 0;
}

// Makes the other record hold the GOP after the current one and flips to it: 0, 1 or 2.
int next_gop(mpegInInfo* info) {
  mpegin_gop_state* g = gop_of(info);
  wait_for_request(g);
  gop_record* cur = &g->records[g->current];
  const int other = g->current ^ 1;
  if (g->records[other].number != cur->number + 1) {
    const int rc = read_gop(info, other, cur->number + 1);
    if (rc) return rc;
  }
  g->current = other;
  // The thread reads the GOP after it into the record just used up.
  if (g->thread && !g->stream_ended) {
    g->request_number = g->records[other].number + 1;
    g->request_index.store(other ^ 1, std::memory_order_release);
    zandu_set_event(g->event);
  }
  return 0;
}

}  // namespace

void free_gop_buffers(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_gop_state* g = s ? static_cast<mpegin_gop_state*>(s->gop) : nullptr;
  if (!g) return;
  stop_gop_thread(g);
  if (g->reader.output) close_es_stream(info, &g->reader);
  for (gop_record& rec : g->records) free(rec.buffer);
  delete g;
  s->gop = nullptr;
}

extern "C" MPEGIN_EXPORT int32_t mpegInGetNextCodedFrame(mpegInInfo* info) {
  mpegin_reader_state* s = info ? reader_state(info) : nullptr;
  if (!s) return 1;
  info->coded_frame = nullptr;
  info->coded_frame_size = 0;
  if (!info->has_video) {
    reader_error(info, "No video available");
    return 1;
  }
  if (info->is_h264) {
    reader_error(info, "No raw frame available");
    return 1;
  }
  if (!s->gop) {
    if (create_gop_buffers(info)) {
      free_gop_buffers(info);
      return 1;
    }
    const int rc = read_gop(info, 0, 0);
    if (rc == 2) {
      reader_error(info, "End of stream");
      return 2;
    }
    if (rc) return 1;
  }
  mpegin_gop_state* g = gop_of(info);
  int32_t next = g->decode_position + 1;
  if (g->records[g->current].pictures == 0) {
    reader_error(info, "No raw frame available");
    return 1;
  }
  if (next >= g->records[g->current].pictures) {
    const int rc = next_gop(info);
    if (rc == 2) {
      reader_error(info, "End of stream");
      return 2;
    }
    if (rc) {
      reader_error(info, "No raw frame available");
      return 1;
    }
    next = 0;
  }
  const gop_record* rec = &g->records[g->current];
  for (int32_t d = 0; d < rec->count; ++d) {
    const gop_entry& e = rec->entries[d];
    if (e.decode_number != next || e.not_decodable) continue;
    g->decode_position = next;
    info->coded_frame = rec->buffer + e.start;
    info->coded_frame_size = e.length;
    info->picture_coding_type = e.picture_type;
    info->temporal_reference = uint32_t(d);
    info->picture_structure = e.picture_structure;
    info->top_field_first = e.top_field_first;
    info->repeat_first_field = e.repeat_first_field;
    info->progressive_frame = e.progressive_frame;
    return 0;
  }
  reader_error(info, "No raw frame available");
  return 1;
}
