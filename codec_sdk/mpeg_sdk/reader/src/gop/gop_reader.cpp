// GOP records of MPEG and H.264 video, the GOP reader thread, mpegInGetNextCodedFrame and GOP-mode
// decoding from the records.
#include "gop_reader.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "es_bit_reader.h"
#include "system_wrappers.h"
#include "video_headers.h"

namespace {

constexpr int64_t kSecond = 27000000;
// Bytes offered to the decoder at a time: it takes what completes a picture.
constexpr uint32_t kFeedChunk = 65536;

mpegin_gop_state* gop_of(mpegInInfo* info) { return static_cast<mpegin_gop_state*>(reader_state(info)->gop); }

void reset_table(gop_table* t) {
  memset(t, 0, sizeof *t);
  for (gop_entry& e : t->entries) {
    e.time = -1;
    e.decode_number = -1;
    e.packet = -1;
    e.es_offset = -1;
  }
  t->number = -1;
  t->highest = -1;
  t->i_index = t->last_anchor = -1;
  t->first_repeat_index = -1;
  t->start_position = -1;
  t->first_time = t->end_time = t->gop_time = -1;
}

void reset_record(gop_record* rec) {
  reset_table(&rec->table);
  rec->used = 0;
  rec->read_position = 0;
  rec->pictures_fed = 0;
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

// How long a picture is shown, by its flags.
int64_t picture_duration(const gop_stream_values& v, const gop_entry& e) {
  if (v.progressive_sequence) {
    return v.frame_duration * (1 + (e.repeat_first_field ? (e.top_field_first ? 2 : 1) : 0));
  }
  // A field picture gathered with its second field is shown as long as a frame.
  if (e.picture_structure == 3 || e.second_field) {
    return v.frame_duration + (e.progressive_frame && e.repeat_first_field ? v.field_duration : 0);
  }
  return v.field_duration;
}

// With pull-down material, how long the stored frame at display index `d` lasts: the steps of
// the film rate's cadence (two coded frames each at code 6; two and three at code 7; one frame
// and one frame and a field otherwise), alternating by the parity of `d` from the GOP's first
// picture, whose own flags say whether it takes the longer step. The material runs from the
// first picture that repeats a field to the GOP's end; false when that is less than two
// pictures or `d` lies past it (the picture's flags time it then).
bool pulldown_step(const gop_stream_values& v, const gop_table& t, int32_t d, int64_t* step) {
  if (!v.rates_differ || t.first_repeat_index < 0 || t.count - t.first_repeat_index < 2 || d >= t.count) return false;
  if (v.frame_rate_code == 6) {
    *step = 2 * v.frame_duration;
    return true;
  }
  const int64_t shorter = v.frame_rate_code == 7 ? 2 * v.frame_duration : v.frame_duration;
  const int64_t longer = v.frame_rate_code == 7 ? 3 * v.frame_duration : v.frame_duration + v.field_duration;
  const bool first_long = picture_duration(v, t.entries[0]) >= longer;
  *step = ((d & 1) == 0) == first_long ? longer : shorter;
  return true;
}

// Gap filling: positions no picture took become placeholders that cannot be decoded.
void fill_gaps(const gop_stream_values& v, gop_table* t) {
  const int32_t count = t->highest + 1;
  if (t->pictures == count || t->i_index < 0) return;
  bool repeats = false;
  for (int32_t d = 0; d < count; ++d) repeats |= t->entries[d].picture_type && t->entries[d].repeat_first_field;
  // Gap filling alternates the repeated field where the source rate differs from the coded one
  // and the frame rate code is not 6.
  const bool alternate = v.rates_differ && v.frame_rate_code != 6 && repeats;
  const gop_entry& i_picture = t->entries[t->i_index];
  int32_t run = 0;  // B pictures and B placeholders in a row
  for (int32_t d = 0; d < count; ++d) {
    gop_entry& e = t->entries[d];
    if (e.picture_type) {
      run = e.picture_type == 3 ? run + 1 : 0;
      continue;
    }
    if (d < t->i_index || run < v.max_reference_distance - 1) {
      e.picture_type = 3;
      ++run;
    } else {
      e.picture_type = 2;
      run = 0;
      if (d > t->last_anchor) t->last_anchor = d;
    }
    e.not_decodable = 1;
    e.time = -1;
    e.decode_number = -1;
    e.temporal_reference = int16_t(d);
    e.forward_anchor = -1;
    e.picture_structure = i_picture.picture_structure;
    e.second_field = i_picture.second_field;
    e.top_field_first = i_picture.top_field_first;
    e.progressive_frame = i_picture.progressive_frame;
    const int32_t steps = d > t->i_index ? d - t->i_index : t->i_index - d;
    e.repeat_first_field = alternate ? uint8_t(i_picture.repeat_first_field ^ (steps & 1)) : i_picture.repeat_first_field;
    t->not_decodable_seen = 1;
  }
}

// Times of every entry from the anchor (the smallest positive time), by the pictures' durations.
void set_times(const gop_stream_values& v, gop_table* t, int64_t start_time) {
  const int32_t count = t->highest + 1;
  int32_t anchor = -1;
  for (int32_t d = 0; d < count; ++d) {
    const int64_t time = t->entries[d].time;
    if (time > 0 && (anchor < 0 || time < t->entries[anchor].time)) anchor = d;
  }
  int64_t base;
  if (anchor >= 0) {
    base = t->entries[anchor].time;
  } else {
    anchor = 0;
    base = !v.multiplexed && t->gop_header_seen && !v.index_driven && t->gop_time >= 0 ? t->gop_time : start_time;
    // Without a start time the GOP header's time is the best there is.
    if (base < 0 && !v.multiplexed && t->gop_header_seen) base = t->gop_time;
  }
  if (base < 0) return;
  t->entries[anchor].time = base;
  for (int32_t d = anchor - 1; d >= 0; --d) {
    t->entries[d].time = t->entries[d + 1].time - picture_duration(v, t->entries[d]);
  }
  for (int32_t d = anchor + 1; d < count; ++d) {
    t->entries[d].time = t->entries[d - 1].time + picture_duration(v, t->entries[d - 1]);
  }
  t->first_time = t->entries[0].time;
  t->end_time = t->entries[count - 1].time + picture_duration(v, t->entries[count - 1]);
}

// Decodability: a lost anchor takes every later picture with it and the B pictures before it;
// leading B pictures of an open GOP need the anchor before the GOP.
void mark_decodable(gop_table* t, int anchor_decodable) {
  const int32_t count = t->highest + 1;
  bool lost = false;
  for (int32_t d = 0; d < count; ++d) {
    gop_entry& e = t->entries[d];
    if (lost) e.not_decodable = 1;
    if (e.not_decodable && e.picture_type != 3 && !lost) {
      lost = true;
      for (int32_t b = d - 1; b >= 0 && t->entries[b].picture_type == 3; --b) t->entries[b].not_decodable = 1;
    }
  }
  if (!anchor_decodable && (!t->closed_gop || !t->gop_header_seen)) {
    for (int32_t d = 0; d < t->i_index; ++d) {
      if (t->entries[d].picture_type == 3) t->entries[d].not_decodable = 1;
    }
  }
  for (int32_t d = 0; d < count; ++d) t->not_decodable_seen |= t->entries[d].not_decodable;
  t->last_anchor_decodable = t->last_anchor >= 0 && !t->entries[t->last_anchor].not_decodable;
}

// Places the gathered pictures (entries by decode order in `order`) by display index: 0, or 1.
int place_pictures(mpegInInfo* info, gop_table* t, gop_entry* order, int32_t n) {
  int32_t highest = -1, lowest = kGopEntries;
  for (int32_t i = 0; i < n; ++i) {
    int32_t d = order[i].temporal_reference;
    if (d >= 0 && d < kGopEntries && t->entries[d].picture_type) d += highest + 1;
    if (d < 0 || d >= kGopEntries) {
      reader_error(info, "Unsupported temp ref %d", d);
      return 1;
    }
    gop_entry& e = t->entries[d];
    e = order[i];
    e.decode_number = i;
    if (e.picture_type == 1) {
      e.forward_anchor = -1;
      t->i_index = d;
      t->last_anchor = d;
    } else {
      e.forward_anchor = t->last_anchor;
      if (e.picture_type == 2) t->last_anchor = d;
    }
    if (d > highest) highest = d;
    if (d < lowest) lowest = d;
  }
  // Without a GOP header the display indexes start at the lowest one.
  if (!t->gop_header_seen && lowest > 0 && lowest < kGopEntries) {
    for (int32_t d = lowest; d <= highest; ++d) {
      gop_entry& e = t->entries[d - lowest];
      e = t->entries[d];
      if (e.forward_anchor >= 0) e.forward_anchor -= lowest;
      t->entries[d] = gop_entry{};
      t->entries[d].time = -1;
      t->entries[d].decode_number = -1;
    }
    highest -= lowest;
    t->i_index -= lowest;
    t->last_anchor -= lowest;
  }
  t->highest = highest;
  t->pictures = n;
  for (int32_t d = 0; d <= highest; ++d) {
    if (t->entries[d].picture_type) t->by_decode[t->entries[d].decode_number] = int16_t(d);
  }
  t->first_repeat_index = highest + 1;
  for (int32_t d = highest; d >= 0; --d) {
    if (t->entries[d].picture_type && t->entries[d].repeat_first_field) t->first_repeat_index = d;
  }
  return 0;
}

// The picture coding extension's fields after 00 00 01 B5 (ext id 8).
void take_coding_extension(gop_entry* p, const uint8_t* x) {
  p->picture_structure = x[2] & 3;
  p->top_field_first = x[3] >> 7;
  p->repeat_first_field = (x[3] >> 1) & 1;
  p->progressive_frame = x[4] >> 7;
}

// The MPEG gathering loop. Results: 0 a GOP gathered (or the data ended after some pictures), 1
// error, 2 the data ended before a picture.
int gather_mpeg(mpegInInfo* info, mpegin_gop_state* g, gop_record* rec, gop_entry* order, int32_t* count) {
  es_bit_reader* r = &g->reader;
  gop_table* t = &rec->table;
  const gop_stream_values& v = g->values;
  int32_t n = 0;
  bool started = false, header_since_picture = false;
  auto copy = [&](int bytes, uint8_t* out) -> int {  // 0, 1 error, 2 the data ended
    for (int i = 0; i < bytes; ++i) {
      if (!es_has_bits(r, 8)) return 2;
      const uint8_t b = uint8_t(get_bits(r, 8));
      if (append(info, rec, b)) return 1;
      if (out) out[i] = b;
    }
    return 0;
  };
  auto begin_picture = [&](uint32_t at, int32_t tr, uint8_t type, int64_t pts, int64_t packet, int64_t offset) {
    gop_entry& p = order[n++];
    p = gop_entry{};
    p.start = at;
    p.temporal_reference = int16_t(tr);
    p.picture_type = type;
    p.picture_structure = 3;
    p.progressive_frame = v.mpeg2 ? 0 : 1;
    p.time = v.multiplexed ? pts : -1;
    p.packet = packet;
    p.es_offset = offset;
  };
  if (g->pending.length) {
    const gop_pending_picture pend = g->pending;
    g->pending.length = 0;
    for (int i = 0; i < pend.length; ++i) {
      if (append(info, rec, pend.bytes[i])) return 1;
    }
    t->start_position = v.multiplexed && pend.packet >= 0 ? pend.packet : pend.es_offset;
    begin_picture(0, int32_t(pend.bytes[4]) << 2 | pend.bytes[5] >> 6, 1, pend.pts, pend.packet, pend.es_offset);
    started = true;
  }
  for (;;) {
    if (!es_has_bits(r, 8)) break;
    if (!es_has_bits(r, 32) || show_bits(r, 24) != 1) {
      if (!started && !rec->used) {
        skip_bits(r, 8);  // bytes before the first header belong to no GOP
        continue;
      }
      const int rc = copy(1, nullptr);
      if (rc == 1) return 1;
      if (rc == 2) break;
      continue;
    }
    const uint8_t code = uint8_t(show_bits(r, 32));
    const int64_t offset = es_offset(r), packet = r->packet_line[0];
    if (code == 0xB7) {
      if (!started) {
        g->stream_ended = 1;
        return 2;
      }
      skip_bits(r, 32);
      break;
    }
    if (code == 0xB3 || code == 0xB8) {
      if (started) break;  // the next GOP begins here
      if (!rec->used) t->start_position = v.multiplexed && packet >= 0 ? packet : offset;
      uint8_t h[8];
      const int rc = copy(code == 0xB8 ? 8 : 4, h);
      if (rc) return rc == 1 ? 1 : 2;
      header_since_picture = true;
      if (code == 0xB3) {
        t->sequence_header_seen = 1;
      } else {
        t->gop_header_seen = 1;
        t->drop_frame_flag = h[4] >> 7;
        t->hours = (h[4] >> 2) & 31;
        t->minutes = uint8_t((h[4] & 3) << 4 | h[5] >> 4);
        t->seconds = uint8_t((h[5] & 7) << 3 | h[6] >> 5);
        t->time_code_pictures = uint8_t((h[6] & 31) << 1 | h[7] >> 7);
        t->closed_gop = (h[7] >> 6) & 1;
        t->broken_link = (h[7] >> 5) & 1;
        t->gop_time = gop_time_code_frames_of(v.frame_rate, v.frame_rate_code, t->drop_frame_flag, t->hours,
                                              t->minutes, t->seconds, t->time_code_pictures) *
                      v.frame_duration;
      }
      continue;
    }
    if (code == 0x00) {
      // A time stamp is used once: by the first picture that starts in its unit.
      const int64_t pts = r->pts_line[0];
      for (int64_t& stamp : r->pts_line) stamp = -1;
      const uint32_t at = rec->used;
      uint8_t h[6];
      const int rc = copy(6, h);
      if (rc == 1) return 1;
      if (rc == 2) break;
      const int32_t tr = int32_t(h[4]) << 2 | h[5] >> 6;
      const uint8_t type = (h[5] >> 3) & 7;
      if (type < 1 || type > 3) continue;
      if (n && order[n - 1].picture_structure != 3 && !order[n - 1].second_field && order[n - 1].temporal_reference == tr) {
        order[n - 1].second_field = 1;  // the second field of the picture before
        continue;
      }
      if (!started) {
        if (type != 1) {
          // A GOP starts at an I picture: what was gathered before is dropped.
          reset_table(t);
          rec->used = 0;
          header_since_picture = false;
          continue;
        }
        if (t->start_position < 0) t->start_position = v.multiplexed && packet >= 0 ? packet : offset;
        started = true;
      } else if (type == 1 && !header_since_picture) {
        // An I picture without a header before it starts the next GOP.
        memcpy(g->pending.bytes, rec->buffer + at, 6);
        g->pending.length = 6;
        g->pending.pts = pts;
        g->pending.packet = packet;
        g->pending.es_offset = offset;
        rec->used = at;
        break;
      }
      if (n >= kGopEntries) {
        reader_error(info, "Unsupported temp ref %d", kGopEntries);
        return 1;
      }
      header_since_picture = false;
      begin_picture(at, tr, type, pts, packet, offset);
      continue;
    }
    if (code == 0xB5 && n) {
      uint8_t x[9];
      int rc = copy(5, x);
      if (rc == 1) return 1;
      if (rc == 2) break;
      if ((x[4] >> 4) == 8) {
        rc = copy(4, x + 5);
        if (rc == 1) return 1;
        if (rc == 2) break;
        if (!order[n - 1].second_field) take_coding_extension(&order[n - 1], x + 4);
      }
      continue;
    }
    if (!started && !rec->used) {
      skip_bits(r, 32);  // a slice or user data before the first header
      continue;
    }
    const int rc = copy(4, nullptr);
    if (rc == 1) return 1;
    if (rc == 2) break;
  }
  if (!n) {
    rec->used = 0;
    return 2;
  }
  *count = n;
  return 0;
}

// H.264: a unit that begins an access unit when it follows a picture's slices.
bool begins_access_unit(int type) { return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18); }

// Display indexes of the gathered H.264 pictures from their order counts (`orders`, in decode
// order): counted from the GOP's lowest, halved unless whole counts were asked for, and moved
// past the highest index so far when a position is taken twice. 0, or 1 with the message.
int h264_display_indexes(mpegInInfo* info, const gop_stream_values& v, gop_entry* order, const int64_t* orders,
                         int32_t n) {
  int64_t lowest = orders[0];
  for (int32_t i = 1; i < n; ++i) lowest = orders[i] < lowest ? orders[i] : lowest;
  bool taken[kGopEntries] = {};
  int64_t shift = 0, highest = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t relative = orders[i] - lowest;
    int64_t d = (v.h264_full_order ? relative : relative / 2) + shift;
    if (d >= 0 && d < kGopEntries && taken[d]) {
      shift += highest + 1;
      d += highest + 1;
    }
    if (d < 0 || d >= kGopEntries) {
      reader_error(info, "Unsupported temp ref %d", int32_t(d > 0x7FFFFFFF ? 0x7FFFFFFF : d));
      return 1;
    }
    taken[d] = true;
    if (d > highest) highest = d;
    order[i].temporal_reference = int16_t(d);
  }
  return 0;
}

// The H.264 gathering loop: NAL units copied whole behind four-byte start codes, the parameter
// sets and timing messages parsed from the copies, the GOP from the first I picture up to an
// SPS or IDR picture after it (kept as the pending units). Results as gather_mpeg's.
int gather_h264(mpegInInfo* info, mpegin_gop_state* g, gop_record* rec, gop_entry* order, int64_t* orders,
                int32_t* count) {
  es_bit_reader* r = &g->reader;
  gop_table* t = &rec->table;
  const gop_stream_values& v = g->values;
  gop_pending_h264& pend = g->pending_h264;
  int32_t n = 0;
  bool started = false, after_slices = true, open_field = false;
  h264_gop_picture first_field{};
  int64_t au_start = -1, au_packet = -1, au_offset = -1;
  int64_t pts = -1;  // the time stamp of the unit the next picture starts in
  auto begin_picture = [&](uint32_t at, const h264_gop_picture& pic, int64_t time, int64_t packet, int64_t offset) {
    gop_entry& p = order[n];
    p = gop_entry{};
    p.start = at;
    p.picture_type = pic.picture_type;
    p.picture_structure = pic.field ? (pic.bottom ? 2 : 1) : 3;
    p.top_field_first = pic.field && !pic.bottom;
    p.progressive_frame = !pic.field;
    p.time = time;
    p.packet = packet;
    p.es_offset = offset;
    orders[n++] = pic.order;
    open_field = pic.field;
    first_field = pic;
  };
  // Moves what begins at `from` into the pending units.
  auto keep_pending = [&](uint32_t from, uint32_t last_unit) {
    pend.bytes.assign(rec->buffer + from, rec->buffer + rec->used);
    pend.last_unit = last_unit - from;
    pend.packet = au_start >= 0 ? au_packet : r->packet_line[0];
    pend.es_offset = au_start >= 0 ? au_offset : es_offset(r);
    rec->used = from;
  };
  if (!pend.bytes.empty()) {
    for (uint8_t b : pend.bytes) {
      if (append(info, rec, b)) return 1;
    }
    const int64_t position = v.multiplexed && pend.packet >= 0 ? pend.packet : pend.es_offset;
    t->start_position = position;
    if (pend.has_picture) {
      begin_picture(0, pend.picture, v.multiplexed ? pend.pts : pend.picture.clock_time, pend.packet, pend.es_offset);
      started = true;
    } else {
      au_start = 0;
      au_packet = pend.packet;
      au_offset = pend.es_offset;
      after_slices = false;
      pts = pend.pts;
      h264_gop_picture unused;
      const uint32_t at = pend.last_unit + 4;
      h264_parse_gop_unit(g->h264, rec->buffer + at, rec->used - at, v.frame_rate, &unused);
    }
    pend.bytes.clear();
    pend.has_picture = 0;
  }
  for (;;) {
    if (!next_start_code(r, 0xFFFFFF00u, 0x00000100u)) break;
    const int64_t offset = es_offset(r), packet = r->packet_line[0];
    if (v.multiplexed && r->pts_line[0] >= 0) {
      pts = r->pts_line[0];
      for (int64_t& stamp : r->pts_line) stamp = -1;
    }
    skip_bits(r, 24);
    if (!es_has_bits(r, 8)) break;
    const int type = int(show_bits(r, 8) & 31);
    const bool slice = type >= 1 && type <= 5;
    if (!slice && begins_access_unit(type) && after_slices) {
      // Before the GOP's first I picture only the access unit being read is kept.
      if (!started) rec->used = 0;
      au_start = rec->used;
      au_packet = packet;
      au_offset = offset;
      after_slices = false;
    }
    const uint32_t at = rec->used;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    for (uint8_t b : kStartCode) {
      if (append(info, rec, b)) return 1;
    }
    // The unit runs to the next start code (a zero before it begins a four-byte code).
    while (es_has_bits(r, 8) && !(es_has_bits(r, 24) && show_bits(r, 24) == 1) &&
           !(es_has_bits(r, 32) && show_bits(r, 32) == 1)) {
      if (append(info, rec, uint8_t(get_bits(r, 8)))) return 1;
    }
    const uint8_t* unit = rec->buffer + at + 4;
    const uint32_t size = rec->used - at - 4;
    if (!slice) {
      if (type == 7 && started) {
        // A new sequence begins the next GOP.
        keep_pending(au_start >= 0 ? uint32_t(au_start) : at, at);
        pend.has_picture = 0;
        pend.pts = pts;
        break;
      }
      if (type == 6 || type == 7 || type == 8) {
        h264_gop_picture unused;
        h264_parse_gop_unit(g->h264, unit, size, v.frame_rate, &unused);
      }
      continue;
    }
    after_slices = true;
    const uint32_t start = au_start >= 0 ? uint32_t(au_start) : at;
    const int64_t start_packet = au_start >= 0 ? au_packet : packet, start_offset = au_start >= 0 ? au_offset : offset;
    au_start = -1;
    h264_gop_picture pic{};
    // A slice header lies in the unit's first bytes.
    const int fresh = type == 1 || type == 5 ? h264_parse_gop_unit(g->h264, unit, size < 4096 ? size : 4096, v.frame_rate, &pic) : 0;
    if (!fresh) {
      if (!started) rec->used = 0;  // slices of a picture before the GOP
      continue;
    }
    if (pic.field && open_field && n && pic.frame_num == first_field.frame_num && pic.bottom != first_field.bottom) {
      // The second field of the picture before: the pair is ordered by its earlier field.
      order[n - 1].second_field = 1;
      if (pic.order < orders[n - 1]) orders[n - 1] = pic.order;
      open_field = false;
      continue;
    }
    const int64_t time = v.multiplexed ? pts : pic.clock_time;
    if (!started) {
      if (pic.picture_type != 1) {
        rec->used = 0;  // a GOP starts at an I picture
        open_field = false;
        continue;
      }
      if (start) {
        memmove(rec->buffer, rec->buffer + start, rec->used - start);
        rec->used -= start;
      }
      t->start_position = v.multiplexed && start_packet >= 0 ? start_packet : start_offset;
      started = true;
      begin_picture(0, pic, time, start_packet, start_offset);
      pts = -1;
      continue;
    }
    if (pic.idr) {
      // An IDR picture begins the next GOP.
      au_start = start;
      au_packet = start_packet;
      au_offset = start_offset;
      keep_pending(start, at);
      pend.has_picture = 1;
      pend.picture = pic;
      pend.pts = pts;
      break;
    }
    if (n >= kGopEntries) {
      reader_error(info, "Unsupported temp ref %d", kGopEntries);
      return 1;
    }
    begin_picture(start, pic, time, start_packet, start_offset);
    pts = -1;
  }
  if (!n) {
    rec->used = 0;
    return 2;
  }
  *count = n;
  return 0;
}

}  // namespace

int read_gop(mpegInInfo* info, int index, int64_t start_time, int anchor_decodable, int64_t number) {
  mpegin_gop_state* g = gop_of(info);
  gop_record* rec = &g->records[index];
  reset_record(rec);
  gop_table* t = &rec->table;
  static thread_local gop_entry order[kGopEntries];
  static thread_local int64_t orders[kGopEntries];
  int32_t n = 0;
  const int rc = g->values.h264 ? gather_h264(info, g, rec, order, orders, &n) : gather_mpeg(info, g, rec, order, &n);
  if (rc == 1) {
    reset_record(rec);
    return 1;
  }
  if (rc == 2) {
    reset_record(rec);
    return g->reader.end_flag && !g->reader.stop_flag ? 1 : 2;
  }
  // Zero bytes at the end are stuffing before the next start code, except the first of them: the
  // last bits of the last slice (an end of block, say) may lie in a byte that is otherwise zero.
  while (rec->used > order[n - 1].start + 2 && rec->buffer[rec->used - 1] == 0 && rec->buffer[rec->used - 2] == 0)
    --rec->used;
  for (int32_t i = 0; i < n; ++i) {
    order[i].length = (i + 1 < n ? order[i + 1].start : rec->used) - order[i].start;
  }
  if ((g->values.h264 && h264_display_indexes(info, g->values, order, orders, n)) || place_pictures(info, t, order, n)) {
    reset_record(rec);
    return 1;
  }
  fill_gaps(g->values, t);
  t->count = t->highest + 1;
  set_times(g->values, t, start_time);
  mark_decodable(t, anchor_decodable);
  t->number = number;
  return 0;
}

namespace {

DWORD gop_thread(void* argument) {
  auto* g = static_cast<mpegin_gop_state*>(argument);
  while (!g->stop.load(std::memory_order_acquire)) {
    zandu_wait(g->event, 0xFFFFFFFFu);
    if (g->stop.load(std::memory_order_acquire)) break;
    const int32_t index = g->request_index.load(std::memory_order_acquire);
    if (index < 0) continue;
    g->request_result = read_gop(g->info, index, g->request_start_time, g->request_anchor_decodable, g->request_number);
    g->request_index.store(-1, std::memory_order_release);
  }
  return 0;
}

void wait_for_request(mpegin_gop_state* g) {
  while (g->request_index.load(std::memory_order_acquire) >= 0) zandu_sleep_ms(1);
}

// Waits while the thread fills record `index` only: the other record may be read meanwhile.
void wait_for_record(mpegin_gop_state* g, int32_t index) {
  while (g->request_index.load(std::memory_order_acquire) == index) zandu_sleep_ms(1);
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
  s->wait_gop = &gop_wait_idle;
  g->request_index.store(-1);
  g->stop.store(0);
  gop_stream_values& v = g->values;
  v.frame_duration = s->timing.frame_duration > 0 ? s->timing.frame_duration : 1080000;
  v.field_duration = s->timing.field_duration > 0 ? s->timing.field_duration : v.frame_duration / 2;
  // H.264 pictures last by their structure: a frame or field pair a frame, a lone field a field.
  v.progressive_sequence = info->is_h264 ? 0 : info->is_mpeg2 ? int32_t(info->progressive_sequence) : 1;
  v.h264 = info->is_h264 != 0;
  v.h264_full_order = info->h264_output_option != 0;
  v.mpeg2 = int32_t(info->is_mpeg2);
  v.multiplexed = info->system_stream_type != 0;
  v.index_driven = s->index_mode;
  v.rates_differ = info->source_frame_rate > 0 && info->source_frame_rate != info->frame_rate;
  v.max_reference_distance = info->max_reference_distance;
  v.frame_rate = info->frame_rate;
  v.frame_rate_code = info->frame_rate_code;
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
  reset_table(&g->showing);
  if (v.h264 && !(g->h264 = h264_parser_new(info))) {
    reader_error(info, "Unable to create gop buffer 0");
    return 1;
  }
  if (open_es_stream(info, &g->reader, s->video_id.program, s->video_id.stream)) return 1;
  seek_stream(info, &g->reader, 0, 1);
  g->current = 0;
  g->decode_position = -1;
  g->info = info;
  // A secondary input reads its GOPs on the caller's thread.
  if (s->secondary) return 0;
  g->event = zandu_create_event(0, 0);
  if (!g->event) {
    reader_error(info, "Unable to create a GOP thread event");
    return 1;
  }
  g->thread = zandu_create_thread(&gop_thread, g);
  if (!g->thread) {
    reader_error(info, "Unable to create a GOP thread");
    return 1;
  }
  return 0;
}

int ensure_gop_buffers(mpegInInfo* info) {
  if (reader_state(info)->gop) return 0;
  if (create_gop_buffers(info) == 0) return 0;
  free_gop_buffers(info);
  return 1;
}

// H.264: keeps a copy of a record's table among the GOPs fed last.
void remember_fed_table(mpegin_gop_state* g, const gop_table& t) {
  if (!g->values.h264 || t.number < 0) return;
  if (g->fed_tables.size() < kFedTables) {
    g->fed_tables.push_back(t);
    return;
  }
  g->fed_tables[g->fed_tables_next] = t;
  g->fed_tables_next = (g->fed_tables_next + 1) % kFedTables;
}

// Asks the thread to read the GOP after record `after` into record `into`.
void request_read_ahead(mpegin_gop_state* g, int into, int after) {
  if (!g->thread || g->stream_ended) return;
  const gop_table& t = g->records[after].table;
  g->request_number = t.number + 1;
  g->request_start_time = t.end_time;
  g->request_anchor_decodable = t.last_anchor_decodable;
  g->request_index.store(into, std::memory_order_release);
  zandu_set_event(g->event);
}

// Makes the other record hold the GOP after the current one and flips to it: 0, 1 or 2.
int next_gop(mpegInInfo* info) {
  mpegin_gop_state* g = gop_of(info);
  wait_for_request(g);
  const gop_table& cur = g->records[g->current].table;
  const int other = g->current ^ 1;
  if (g->records[other].table.number != cur.number + 1) {
    const int rc = read_gop(info, other, cur.end_time, cur.last_anchor_decodable, cur.number + 1);
    if (rc) return rc;
    // A secondary input copies what it reads: a jump in the pictures' times cannot be followed.
    const gop_table& next = g->records[other].table;
    if (reader_state(info)->secondary && cur.end_time >= 0 && next.first_time >= 0 &&
        llabs(next.first_time - cur.end_time) > kSecond) {
      reader_error(info, "Discontinuous video timecode, must use index mode");
      return 1;
    }
  }
  g->current = other;
  g->records[other].read_position = 0;
  g->records[other].pictures_fed = 0;
  remember_fed_table(g, g->records[other].table);
  // The thread reads the GOP after it into the record just used up.
  request_read_ahead(g, other ^ 1, other);
  return 0;
}

// The record numbered `number` when it is one of the two (the other read when it is the next
// one): null when there is none.
const gop_table* record_numbered(mpegInInfo* info, int64_t number) {
  mpegin_gop_state* g = gop_of(info);
  // Delivery runs behind the feed: the GOP it moves on to is mostly the record the feed is
  // reading from, while the thread reads the one after it into the other record. A record the
  // thread is not filling is read without waiting for the thread (waiting here held every GOP's
  // delivery until the read-ahead of the next one had finished).
  const int32_t filling = g->request_index.load(std::memory_order_acquire);
  for (int i = 0; i < 2; ++i) {
    const int index = g->current ^ i;
    if (index == filling) continue;
    const gop_table* t = &g->records[index].table;
    if (t->number == number && t->pictures) return t;
  }
  wait_for_request(g);
  for (int i = 0; i < 2; ++i) {
    const gop_table* t = &g->records[g->current ^ i].table;
    if (t->number == number && t->pictures) return t;
  }
  for (const gop_table& t : g->fed_tables) {
    if (t.number == number && t.pictures) return &t;
  }
  const gop_table& cur = g->records[g->current].table;
  if (number != cur.number + 1 || !cur.pictures) return nullptr;
  const int other = g->current ^ 1;
  if (read_gop(info, other, cur.end_time, cur.last_anchor_decodable, number)) return nullptr;
  return &g->records[other].table;
}

// GOP-mode feed: the current record's bytes from its read position, then the next record's.
bool feed_bytes(mpegInInfo* info, const uint8_t** data, uint32_t* size) {
  mpegin_gop_state* g = gop_of(info);
  for (int guard = 0; guard < 4; ++guard) {
    gop_record* rec = &g->records[g->current];
    if (rec->table.pictures && rec->read_position < rec->used) {
      uint32_t end = rec->used;
      const gop_table& t = rec->table;
      if (g->values.h264 && rec->pictures_fed < t.pictures) {
        // H.264: each picture goes in on its own, behind the tag that names it.
        const int32_t d = t.by_decode[rec->pictures_fed];
        const gop_entry& e = t.entries[d];
        if (e.start == rec->read_position) {
          tag_next_picture(info, {t.number, d, rec->pictures_fed});
          end = e.start + e.length;
        } else if (e.start > rec->read_position) {
          end = e.start;
        }
      }
      const uint32_t left = end - rec->read_position;
      *data = rec->buffer + rec->read_position;
      *size = left < kFeedChunk ? left : kFeedChunk;
      return true;
    }
    if (next_gop(info)) return false;
  }
  return false;
}

void feed_advance(mpegInInfo* info, uint32_t n) {
  mpegin_gop_state* g = gop_of(info);
  gop_record* rec = &g->records[g->current];
  const uint32_t from = rec->read_position;
  const uint32_t to = n > rec->used - from ? rec->used : from + n;
  rec->read_position = to;
  // Pictures whose first bytes went in are on their way out of the decoder, in decode order.
  const gop_table& t = rec->table;
  while (rec->pictures_fed < t.pictures) {
    const int32_t d = t.by_decode[rec->pictures_fed];
    if (t.entries[d].start >= to) break;
    if (g->fed_tail - g->fed_head < 2 * kGopEntries) g->fed[g->fed_tail++ % (2 * kGopEntries)] = {t.number, d, rec->pictures_fed};
    ++rec->pictures_fed;
  }
}

bool feed_next_fed(mpegInInfo* info, gop_picture_id* id) {
  mpegin_gop_state* g = gop_of(info);
  if (g->fed_head == g->fed_tail) return false;
  *id = g->fed[g->fed_head++ % (2 * kGopEntries)];
  return true;
}

const video_feed kRecordFeed = {&feed_bytes, &feed_advance, &feed_next_fed};

mpegin_playback* playback(mpegInInfo* info) { return &reader_state(info)->play; }

// The record holding GOP `number`, -1 none.
int record_index(const mpegin_gop_state* g, int64_t number) {
  for (int i = 0; i < 2; ++i) {
    if (g->records[i].table.number == number && g->records[i].table.pictures) return i;
  }
  return -1;
}

// Points the coded-frame fields at entry `display` of GOP `number` in its record.
void point_at_coded(mpegInInfo* info, int64_t number, int32_t display) {
  const mpegin_gop_state* g = gop_of(info);
  const int k = record_index(g, number);
  if (k < 0) return;
  const gop_record& rec = g->records[k];
  const gop_entry& e = rec.table.entries[display];
  if (!e.picture_type || e.decode_number < 0 || e.start + e.length > rec.used) return;
  info->coded_frame = rec.buffer + e.start;
  info->coded_frame_size = e.length;
}

// Whether delivering from `table` decodes: always for a primary reader; a secondary input
// decodes when the caller asks for pictures (and it has a decoder) or when the GOP has a
// picture that cannot be decoded, so the decode path stands in for it.
bool decoding_needed(const mpegInInfo* info, const gop_table& table) {
  const auto* s = static_cast<const mpegin_reader_state*>(info->state);
  if (!s->secondary) return true;
  if (!s->video_decoder) return false;
  return (info->decode_flags & 1) || table.not_decodable_seen;
}

// A secondary input's frame without decoding: the coded bytes of entry `display` of `table`,
// its picture fields and the GOP header fields of the record in use after it. At the record's
// last picture the next GOP is read, so the fields describe the GOP that follows. 0, or 1.
// The picture fields of `mpegInInfo` from the entry at display index `display`.
void set_picture_fields(mpegInInfo* info, const gop_entry& e, int32_t display) {
  info->picture_coding_type = e.picture_type;
  info->temporal_reference = uint32_t(display);
  info->picture_structure = e.picture_structure;
  info->top_field_first = e.top_field_first;
  info->repeat_first_field = e.repeat_first_field;
  info->progressive_frame = e.progressive_frame;
}

int deliver_coded(mpegInInfo* info, const gop_table& table, int32_t display) {
  mpegin_gop_state* g = gop_of(info);
  mpegin_playback* p = playback(info);
  info->temporal_reference = 0xFFFFFFFFu;
  info->coded_frame = nullptr;
  info->coded_frame_size = 0;
  p->coded_only = 1;
  const int k = record_index(g, table.number);
  if (k < 0) {
    reader_error(info, "Decode_Next_Picture_SR(), no frames left");
    return 1;
  }
  g->current = k;
  if (display >= table.count - 1) {
    const int rc = next_gop(info);
    if (rc == 1) {
      reader_error(info, "Decode_Next_Picture_SR(), no frames left");
      return 1;
    }
  }
  const gop_table& now = g->records[g->current].table;
  if (now.gop_header_seen) {
    info->drop_frame_flag = now.drop_frame_flag;
    info->gop_hours = now.hours;
    info->gop_minutes = now.minutes;
    info->gop_seconds = now.seconds;
    info->gop_pictures = now.time_code_pictures;
    info->closed_gop = now.closed_gop;
  }
  const gop_entry& e = table.entries[display];
  set_picture_fields(info, e, display);
  if (e.not_decodable) {
    info->substituted = 1;
    return 0;
  }
  point_at_coded(info, table.number, display);
  return 0;
}

// Decodes entry `display` of the shown GOP; a secondary input also points at its coded bytes.
int decode_entry(mpegInInfo* info, int32_t display) {
  mpegin_gop_state* g = gop_of(info);
  const gop_table& t = g->showing;
  if (decode_next_picture_sr(info, {t.number, display, t.entries[display].decode_number})) return 1;
  if (reader_state(info)->secondary) point_at_coded(info, t.number, display);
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
  h264_parser_free(info, g->h264);
  delete g;
  s->gop = nullptr;
  s->play.feed = nullptr;
}

bool gop_mode(const mpegInInfo* info) {
  const auto* s = static_cast<const mpegin_reader_state*>(info->state);
  // Secondary inputs of H.264 sources keep the direct path.
  return (info->use_all_frames || (s && s->secondary && !info->is_h264)) && !info->external_frame_buffer;
}

void gop_wait_idle(mpegInInfo* info) {
  mpegin_gop_state* g = reader_state(info)->gop ? gop_of(info) : nullptr;
  if (g) wait_for_request(g);
}

int gop_restart(mpegInInfo* info, int64_t offset, int64_t packet, int64_t start_time) {
  if (ensure_gop_buffers(info)) return 1;
  mpegin_gop_state* g = gop_of(info);
  wait_for_request(g);
  if (offset < 0) seek_stream(info, &g->reader, packet, 0);
  else es_move_to_access_unit(info, &g->reader, offset, packet);
  g->pending.length = 0;
  g->pending_h264.bytes.clear();
  g->pending_h264.has_picture = 0;
  if (g->h264) h264_parser_restart(g->h264);
  g->stream_ended = 0;
  g->fed_head = g->fed_tail = 0;
  g->decode_position = -1;
  const int64_t number = g->next_number;
  g->next_number += 1 << 20;  // records of an earlier restart never match
  g->current = 0;
  g->records[1].table.number = -1;
  int rc = read_gop(info, 0, start_time, 0, number);
  if (rc) {
    if (rc == 2) reader_error(info, info->is_h264 ? "Unable to find initial H264 picture header" : "Unable to find initial picture header");
    return 1;
  }
  const gop_table& first = g->records[0].table;
  g->fed_tables.clear();
  g->fed_tables_next = 0;
  remember_fed_table(g, first);
  rc = read_gop(info, 1, first.end_time, first.last_anchor_decodable, number + 1);
  if (rc == 1) return 1;
  return 0;
}

const gop_table* gop_first(mpegInInfo* info) { return &gop_of(info)->records[0].table; }
const gop_table* gop_second(mpegInInfo* info) { return &gop_of(info)->records[1].table; }

int32_t gop_find_picture(const gop_table* t, int32_t tr) {
  for (int32_t d = 0; d < t->count; ++d) {
    const gop_entry& e = t->entries[d];
    if (e.picture_type && e.decode_number >= 0 && e.temporal_reference == tr) return d;
  }
  return -1;
}

int32_t gop_find_decoded(const gop_table* t, int64_t decoded) {
  return decoded >= 0 && decoded < t->pictures ? t->by_decode[decoded] : -1;
}

int gop_deliver_after_restart(mpegInInfo* info, const gop_table* table, int32_t display) {
  mpegin_gop_state* g = gop_of(info);
  mpegin_playback* p = playback(info);
  g->showing = *table;
  p->gop_picture = display;
  const gop_entry& e = g->showing.entries[display];
  p->running_time = e.time;
  info->substituted = 0;
  info->coded_frame = nullptr;
  info->coded_frame_size = 0;
  if (!decoding_needed(info, g->showing)) {
    p->feed = &kRecordFeed;  // the next frames come from the records too
    return deliver_coded(info, g->showing, display);
  }
  p->coded_only = 0;
  start_video_after_seek_sr(info, &kRecordFeed);
  if (e.not_decodable) {
    deliver_black(info);
    info->substituted = 1;
    return 0;
  }
  return decode_entry(info, display);
}

int gop_choose_next(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_gop_state* g = s->gop ? gop_of(info) : nullptr;
  mpegin_playback* p = playback(info);
  if (!g || !p->feed || g->showing.number < 0) return 3;
  const gop_table* t = &g->showing;
  const int32_t at = p->gop_picture >= 0 && p->gop_picture < t->count ? p->gop_picture : 0;
  int64_t step = 0;
  const bool pulled = pulldown_step(g->values, *t, at, &step);
  int64_t time = p->running_time + (pulled ? step : picture_duration(g->values, t->entries[at]));
  // The cadence's time is exact while the records' times come from 90 kHz time stamps (a field
  // of 29.97 is 1501.5 of their ticks): at a record's end it may fall short by a rounding.
  const int64_t slack = pulled ? g->values.field_duration / 2 : 0;
  if (t->end_time >= 0 && time >= t->end_time - slack) {
    const gop_table* next = record_numbered(info, t->number + 1);
    if (!next) {
      // The stream has no further GOP: the end shows black.
      const uint32_t frame = uint32_t(p->current_frame);
      if (g->reader.end_flag && !g->reader.stop_flag) {
        reader_error(info, "Unable to find next frame %u, time %.02fms", frame, double(time) / 27000.0);
        return 1;
      }
      deliver_black(info);
      info->substituted = 1;
      p->running_time = time;
      return 2;
    }
    if (time > next->end_time + kSecond || time < next->first_time - kSecond) {
      reader_error(info, "Discontinuous timecode, must use index mode");
      return 1;
    }
    g->showing = *next;
    t = &g->showing;
  }
  int32_t chosen = -1;
  for (int32_t d = 0; d < t->count; ++d) {
    const int64_t here = t->entries[d].time;
    const int64_t after = d + 1 < t->count ? t->entries[d + 1].time : t->end_time;
    const int64_t half = (after - here) / 2;
    const int64_t upper = d + 1 < t->count ? here + half : t->end_time;
    if (time >= here - half && time < upper) {
      chosen = d;
      break;
    }
  }
  if (chosen < 0) {
    p->gop_picture = 0;
    p->running_time = time;
    return 3;
  }
  p->gop_picture = chosen;
  // The cadence keeps its own time; without it the picture's time is taken.
  p->running_time = pulled ? time : t->entries[chosen].time;
  return t->entries[chosen].not_decodable ? 3 : 0;
}

int gop_decode_chosen(mpegInInfo* info) {
  mpegin_gop_state* g = gop_of(info);
  mpegin_playback* p = playback(info);
  const int32_t d = p->gop_picture;
  info->coded_frame = nullptr;
  info->coded_frame_size = 0;
  if (!decoding_needed(info, g->showing)) return deliver_coded(info, g->showing, d);
  // The decoder has not seen the frames that were only located: decoding starts afresh.
  if (p->coded_only) return -1;
  return decode_entry(info, d);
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
  if (!s->gop) {
    if (ensure_gop_buffers(info)) return 1;
    const int rc = read_gop(info, 0, info->video_start_time, 0, 0);
    if (rc == 2) {
      reader_error(info, "End of stream");
      return 2;
    }
    if (rc) return 1;
  }
  mpegin_gop_state* g = gop_of(info);
  // The current record is never the one the thread reads ahead into: its coded pictures are
  // handed out while the next GOP is read (next_gop waits for that read).
  wait_for_record(g, g->current);
  int32_t next = g->decode_position + 1;
  if (g->records[g->current].table.pictures == 0) {
    reader_error(info, "No raw frame available");
    return 1;
  }
  if (next >= g->records[g->current].table.pictures) {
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
  const gop_table& t = rec->table;
  const int32_t d = t.by_decode[next];
  const gop_entry& e = t.entries[d];
  if (e.decode_number == next) {
    g->decode_position = next;
    info->coded_frame = rec->buffer + e.start;
    info->coded_frame_size = e.length;
    set_picture_fields(info, e, d);
    return 0;
  }
  reader_error(info, "No raw frame available");
  return 1;
}
