// Video frame index builders and compaction.
#include "video_index_build.h"

#include <math.h>
#include <stdio.h>

#include <vector>

#include "es_bit_reader.h"
#include "frame_count.h"
#include "video_stream.h"

namespace {

// Stream times here count ticks of the 27 MHz MPEG system clock, so a 25 fps frame lasts 1080000
// ticks.
constexpr int64_t kSecond = 27000000;

// H.264 video that starts at an I picture that is not an IDR: the pictures of its first GOP
// shown before it reference the GOP that is not there. They are no frames of the file (ffmpeg
// skips them too); the holes they leave are compacted away.
// A decode from the first I picture still outputs them: the seeks count them by type.
bool leading_h264_picture(mpegInInfo* info, const video_index_numbering& n, const indexed_picture& p) {
  if (!info->is_h264 || n.stored == 0 || n.gops != 1 || p.tr >= n.first_tr) return false;
  if (p.type < 4) ++reader_state(info)->skipped_leading[p.type];
  return true;
}

// Places one picture: its display number (out), or -1 with the message printed.
int64_t place_picture(mpegInInfo* info, video_index_numbering& n, const indexed_picture& p, bool new_gop) {
  // Called for each kept picture before store_picture, because the counters it reads are advanced
  // there. A picture that opens the index opens a GOP too, even without a GOP header.
  if (new_gop || n.stored == 0) {
    n.gop_pictures = 0;
    ++n.gops;
  }
  if (n.stored == 0) n.first_tr = p.tr;
  // The first picture's place can only be judged when the second arrives, so the first GOP is
  // repaired here, while a single entry has to be moved.
  if (n.stored == 1) {
    const int32_t k = n.first_tr;
    video_index_entry moved{};
    if (k > 0 && p.tr > k && video_index_get(info, k, &moved) == 0) {
      // The pictures shown before the first I picture are missing: it becomes frame 0.
      moved.display_number = 0;
      if (video_index_put(info, 0, moved) || video_index_put(info, k, empty_video_entry())) return -1;
      n.shift = k;
      // The anchor has to follow the moved entry, or the next P picture would refer to the slot
      // just emptied. older_anchor is not set yet at this point and needs no change.
      n.last_anchor -= k;
    } else if (k == 0 && p.tr < 0 && video_index_get(info, 0, &moved) == 0) {
      // Orders below zero mean that pictures are shown before the first one. With a second order
      // of -2, the first picture moves from 0 to 2, shift becomes -2 and the new picture lands on
      // 0.
      const int32_t m = -p.tr;
      if (m >= int32_t(kVideoIndexBlockEntries)) {
        reader_error(info, "Invalid display order");
        return -1;
      }
      moved.display_number = m;
      if (video_index_put(info, m, moved) || video_index_put(info, 0, empty_video_entry())) return -1;
      mpegin_reader_state* s = reader_state(info);
      if (m > s->video_index_top) s->video_index_top = m;
      n.shift = -m;
      n.last_anchor += m;
    }
  }
  mpegin_reader_state* s = reader_state(info);
  const int64_t gop_shift = n.gops == 1 ? n.shift : 0;
  int64_t d = int64_t(p.tr) - n.gop_pictures + n.indexed - gop_shift;
  // A taken slot is never overwritten. Raising indexed moves this picture up by one and, as the
  // counter keeps the increase, all later pictures with it.
  while (d >= 0 && video_index_used(info, d)) {
    ++n.indexed;
    d = int64_t(p.tr) - n.gop_pictures + n.indexed - gop_shift;
  }
  // Entries lie at or after 0 and at most one block past those stored.
  if (d < 0 || d > 0x7FFFFFFF || d >= s->video_index_top + 1 + int64_t(kVideoIndexBlockEntries)) {
    reader_error(info, "Invalid display order");
    return -1;
  }
  return d;
}

// Completes and stores an entry placed at `d`: 0, or 1 with the message printed.
int store_picture(mpegInInfo* info, video_index_numbering& n, const indexed_picture& p, int64_t d) {
  mpegin_reader_state* s = reader_state(info);
  video_index_entry e{};
  e.position = p.position;
  // Numbers the pictures that share one packet position 1, 2, 3 and so on, so that they can be
  // told apart. The entry's byte field stops at 255.
  n.count = p.multiplexed && p.position == n.previous_position ? n.count + 1 : 1;
  n.previous_position = p.position;
  e.count = uint8_t(n.count > 255 ? 255 : n.count);
  e.picture_type = p.type;
  e.temporal_reference = int16_t(p.tr);
  if (p.type == 1 || p.type == 2) {
    // Taken before last_anchor is replaced, since a P picture refers to the anchor before itself.
    const int64_t previous = n.last_anchor;
    n.older_anchor = n.last_anchor;
    n.last_anchor = d;
    // A demultiplexer access point may be typed P and still have nothing to refer to, so it skips
    // the reference check below.
    if (p.type == 1 || p.intra_entry) {
      e.forward_reference = -1;
    } else {
      if (previous < 0 || previous > d) {
        reader_error(info, "Invalid forward reference for P frame");
        return 1;
      }
      e.forward_reference = int32_t(previous);
    }
  } else {
    e.forward_reference = int32_t(n.older_anchor >= 0 ? n.older_anchor : n.last_anchor);
  }
  e.decode_number = int32_t(info->video_frame_count);
  e.display_number = int32_t(d);
  e.time = p.time;
  if (video_index_put(info, d, e)) return 1;
  // Pictures arrive in decode order, so a B picture often lands below the top and must not lower
  // it.
  if (d > s->video_index_top) s->video_index_top = d;
  ++info->video_frame_count;
  ++n.indexed;
  ++n.gop_pictures;
  ++n.stored;
  return 0;
}

// The progress report of a whole-percent change: 0, or 1 when the caller asked to stop.
int report_progress(mpegInInfo* info, int64_t position, int* last_percent) {
  mpegin_reader_state* s = reader_state(info);
  if (!info->file_size || position < 0) return 0;
  const int percent = int(double(position) / double(info->file_size) * 100.0);
  if (percent == *last_percent) return 0;
  *last_percent = percent;
  char text[96];
  snprintf(text, sizeof text, "%u frames found, %d%% complete", info->video_frame_count, percent);
  if (s->prg_printf) s->prg_printf(percent, "%s\n", text);
  // The callback gets the address of the abort flag and can stop the build by setting it, which is
  // why the flag is read after the call.
  if (info->progress_callback) info->progress_callback(text, &s->abort);
  return s->abort ? 1 : 0;
}

void reset_index(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  release_index_blocks(info);
  // A top of -1 stands for an empty index; the display number limit in place_picture counts from
  // it.
  s->video_index_top = -1;
  s->empty_leading = 0;
  for (int32_t& k : s->skipped_leading) k = 0;
  info->video_frame_count = 0;
}

}  // namespace

void set_video_index_times(mpegInInfo* info, int64_t fallback_start) {
  mpegin_reader_state* s = reader_state(info);
  video_index_entry first{};
  int64_t start = fallback_start;
  // empty_leading must be current, so the builders compact the index before they ask for the
  // times.
  if (video_index_used(info, s->empty_leading) && video_index_get(info, s->empty_leading, &first) == 0 &&
      first.time >= 0) {
    start = first.time;
  }
  info->video_start_time = start < 0 ? 0 : start;
  const double rate = info->source_frame_rate > 0 ? info->source_frame_rate : info->frame_rate;
  // Rounded up to a whole tick: 50 frames at 25 fps end 54000000 ticks after the start. Without a
  // known rate the end equals the start.
  info->video_end_time =
      info->video_start_time + (rate > 0 ? int64_t(ceil(double(info->video_frame_count) / rate * double(kSecond))) : 0);
}

int index_picture(mpegInInfo* info, video_index_numbering& n, const indexed_picture& p, bool new_gop) {
  // The new_gop test is needed because gops is still 1 when the second GOP's first picture
  // arrives; its low order would otherwise have it dropped as a leading picture. A dropped picture
  // returns 0 and is not counted as a frame.
  if (!new_gop && leading_h264_picture(info, n, p)) return 0;
  const int64_t d = place_picture(info, n, p, new_gop);
  return d < 0 || store_picture(info, n, p, d) ? 1 : 0;
}

int compact_video_index(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const int64_t top = s->video_index_top;
  int64_t first = 0;
  while (first <= top && !video_index_used(info, first)) ++first;
  // Empty slots before the first used entry are kept and only counted here. An index without any
  // used entry gets 0 and counts as success.
  s->empty_leading = int32_t(first > top ? 0 : first);
  if (first > top) return 0;
  // Holes before each entry from the first used one: an entry and every reference to it move
  // down by that many.
  std::vector<uint32_t> holes(size_t(top - first + 1));
  uint32_t running = 0;
  for (int64_t k = first; k <= top; ++k) {
    // Stored before this slot itself is tested, so it counts only the holes below. With slots 0,
    // 1, 3 and 4 used, the values are 0, 0, 0, 1, 1: entry 3 moves to 2, and a reference to 3
    // becomes 2.
    holes[size_t(k - first)] = running;
    if (!video_index_used(info, k)) ++running;
  }
  if (!running) return 0;
  // Compaction works in place: write never passes read, so no entry is overwritten before it has
  // been read.
  int64_t write = first;
  for (int64_t read = first; read <= top; ++read) {
    if (!video_index_used(info, read)) continue;
    video_index_entry e{};
    if (video_index_get(info, read, &e)) return 1;
    const int64_t ref = e.forward_reference;
    // A reference of -1, or one outside the compacted range, has no hole count and stays as it is.
    if (e.picture_type != 1 && ref >= first && ref <= top) e.forward_reference = int32_t(ref - holes[size_t(ref - first)]);
    if (video_index_put(info, write, e)) return 1;
    // The old slot is emptied so that it does not remain as a duplicate. An entry that has not
    // moved must be left out, or it would erase itself.
    if (write != read && video_index_put(info, read, empty_video_entry())) return 1;
    ++write;
  }
  s->video_index_top = write - 1;
  return 0;
}

int build_video_index_by_scan(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  reset_index(info);
  if (open_video_stream(info)) return 1;
  // Sequential reading needs no index, so the open succeeds here with an empty one.
  if (info->sequential_only) return 0;
  if (!s->quiet && s->inf_printf) s->inf_printf("Searching for video frames...\n");
  if (info->system_stream_type == 3) {
    const int rc = build_video_index_from_demux(info);
    if (rc == 0) return 0;
    if (rc == 2 || s->abort) return 1;
    // A result of 1 can come after some pictures were already stored, so the walk starts again
    // from an empty index.
    reset_index(info);
  }
  seek_video_data_start(info);
  info->first_repeat_first_field = 0;
  video_index_numbering n;
  int64_t start = -1;
  int last_percent = -1;
  int32_t span = 0;  // largest temporal reference of the GOP + 1
  const bool multiplexed = info->system_stream_type != 0;
  while (!s->abort && next_picture_time(info) == 0) {
    // A new GOP begins at its header, or at an I picture in streams without GOP headers.
    const int32_t tr = int32_t(info->temporal_reference);
    const bool new_gop = info->gop_header_seen || (t->i_picture && n.stored && span && tr < span - 1);
    if (new_gop) span = 0;
    if (tr + 1 > span) span = tr + 1;
    // The entry keeps the order in 16 signed bits, so larger values are refused here.
    if (tr >= 32768) {
      reader_error(info, "Invalid display order");
      return 1;
    }
    indexed_picture p{tr, uint8_t(info->picture_coding_type), multiplexed ? t->access_packet : t->access_offset,
                 t->picture_time, multiplexed, false};
    if (!new_gop && leading_h264_picture(info, n, p)) continue;
    const int64_t d = place_picture(info, n, p, new_gop);
    if (d < 0) return 1;
    if (d == 0 && info->repeat_first_field) info->first_repeat_first_field = 1;
    if (store_picture(info, n, p, d)) return 1;
    // Subtracting the picture's order in frames gives the time at which its GOP starts; the
    // earliest is kept as the fallback start. At 25 fps, time 3240000 with order 2 gives 1080000.
    if (p.time >= 0 && (start < 0 || p.time - int64_t(tr) * t->frame_duration < start)) {
      start = p.time - int64_t(tr) * t->frame_duration;
    }
    if (report_progress(info, es_offset(&s->video_reader), &last_percent)) break;
  }
  // A stop request also ends the loop through the break above, so it is told apart from the end of
  // the stream here.
  if (s->abort) return 1;
  if (!info->video_frame_count) return 1;
  if (compact_video_index(info)) return 1;
  set_video_index_times(info, start);
  return 0;
}

int build_video_index_from_demux(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const mpgdmux_entries& f = s->mpgdmux_fn;
  if (!s->mpgdmux_handle || !f.CreateIndex || !f.GetIndexCount || !f.GetIndexEntry) return 1;
  const int32_t program = int32_t(s->video_id.program), stream = int32_t(s->video_id.stream);
  uint32_t total = f.GetIndexCount(s->mpgdmux_handle, program, stream);
  // An index that already exists is reused; it is created only when the count is zero, and then
  // counted again.
  if (!total) {
    if (f.CreateIndex(s->mpgdmux_handle, 1) != 0) return 1;
    total = f.GetIndexCount(s->mpgdmux_handle, program, stream);
    if (!total) return 1;
  }
  const bool avc = info->is_h264 != 0;
  video_index_numbering n;
  int last_percent = -1;
  int64_t start = -1;
  for (uint32_t k = 0; k < total && !s->abort; ++k) {
    mpgdmux_index_entry de{};
    if (f.GetIndexEntry(s->mpgdmux_handle, program, stream, &de, k) != 0) return 2;
    const bool access = avc ? (de.flags & 4) != 0 : de.picture_type == 1;
    // Pictures before the first access point are passed over, so numbering starts at one that can
    // be decoded by itself.
    if (!n.stored && !access) continue;
    if (de.picture_type < 1 || de.picture_type > 3 || de.order == 0xFFFF) return 1;  // not analysed
    int32_t tr = int32_t(de.order);
    // Orders that advance by two per frame are halved: 0, 2, 4 become 0, 1, 2.
    if (avc && !info->h264_output_option) tr >>= 1;
    if (start < 0 && de.pts > 0) start = de.pts;
    const bool new_gop = avc ? (de.flags & 4) != 0 : (de.flags & 3) != 0;
    indexed_picture p{tr, de.picture_type, de.position, de.pts, true, (de.flags & 4) != 0};
    if (!new_gop && leading_h264_picture(info, n, p)) continue;
    const int64_t d = place_picture(info, n, p, new_gop);
    if (d < 0) return 2;
    if (d == 0) {
      // The first displayed picture is parsed for its repeated first field.
      mpegin_video_timing* t = &s->timing;
      seek_stream(info, &s->video_reader, de.position, 0);
      // Clears the time state left by earlier parsing, as the stream has just jumped to another
      // position.
      t->have_time = 0;
      t->picture_time = -1;
      if (next_picture_time(info) != 0) {
        reader_error(info, "Unable to find first frame");
        return 2;
      }
      info->first_repeat_first_field = info->repeat_first_field;
    }
    if (store_picture(info, n, p, d)) return 2;
    if (report_progress(info, de.position, &last_percent)) return 2;
  }
  if (s->abort) return 2;  // the caller stopped the open
  if (!info->video_frame_count) return 1;
  if (compact_video_index(info)) return 2;
  set_video_index_times(info, start);
  return 0;
}

int build_video_index_from_mxf(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const int64_t frame_duration = s->timing.frame_duration;
  reset_index(info);
  info->video_start_time = 0;
  s->timing.video_data_start = 0;
  if (info->sequential_only) return 0;
  const uint8_t* table = s->mxf_index_table;
  const int64_t units = s->mxf_index_entries;
  if (!table || units <= 0) return 1;
  auto stored_at = [&](int64_t i) -> int64_t {
    // The first byte of an entry is a signed distance from display to stored position. For I P B B
    // shown as I B B P, display 3 holds 0xFE, which is -2, and so finds stored unit 1.
    const int64_t j = i + int8_t(table[i * 15]);
    return j >= 0 && j < units ? j : -1;
  };
  int64_t anchor = -1, since_sequence = 0;
  for (int64_t i = 0; i < units; ++i) {
    const int64_t j = stored_at(i);
    if (j < 0) {
      reader_error(info, "Invalid display order");
      return 1;
    }
    const uint8_t* u = table + j * 15;
    if (table[i * 15 + 2] & 0x40) since_sequence = 0;
    video_index_entry e{};
    // The position is a big-endian 64-bit number in bytes 3 to 10 of the stored unit's entry.
    e.position = int64_t(uint64_t(u[3]) << 56 | uint64_t(u[4]) << 48 | uint64_t(u[5]) << 40 | uint64_t(u[6]) << 32 |
                         uint64_t(u[7]) << 24 | uint64_t(u[8]) << 16 | uint64_t(u[9]) << 8 | uint64_t(u[10]));
    e.count = 1;
    const uint8_t kind = u[2] & 0x30;
    e.picture_type = kind == 0 ? 1 : kind == 0x20 ? 2 : 3;
    e.temporal_reference = int16_t(since_sequence++);
    if (e.picture_type == 1) {
      e.forward_reference = -1;
    } else {
      if (e.picture_type == 2 && anchor < 0) {
        reader_error(info, "Invalid forward reference for P frame");
        return 1;
      }
      e.forward_reference = int32_t(anchor);
    }
    if (e.picture_type != 3) anchor = i;
    e.decode_number = int32_t(j);
    e.display_number = int32_t(i);
    e.time = i * frame_duration;
    if (video_index_put(info, i, e)) return 1;
    s->video_index_top = i;
  }
  if (compact_video_index(info)) return 1;
  // Has to be set before the times, since the end time is worked out from this count.
  info->video_frame_count = uint32_t(units);
  set_video_index_times(info, 0);
  return 0;
}
