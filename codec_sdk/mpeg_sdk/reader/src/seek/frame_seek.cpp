// mpegInSeekFrame and mpegInGetNextFrame: where decoding of a frame starts (frame index,
// constant frame size or time search), which picture of the decode run it is, leading frames
// before the first decodable picture, forward decoding and the next frame.
#include "frame_seek.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "es_bit_reader.h"
#include "gop_reader.h"
#include "ifo_set.h"
#include "index_store.h"
#include "video_decode.h"
#include "subpicture_overlay.h"
#include "video_stream.h"

namespace {

constexpr int64_t kSecond = 27000000;
constexpr int64_t kTwoSeconds = 54000000;
constexpr int64_t kTenSeconds = 270000000;

bool external(const mpegInInfo* info) { return info->external_frame_buffer != nullptr; }

// Restarts decoding at the video input's position towards the count-th picture of `value`.
int decode_count(mpegInInfo* info, int32_t count, int32_t value) {
  return external(info) ? start_video_after_seek_no_reorder(info, count, value)
                        : start_video_after_seek(info, count, value);
}

// Decodes the picture after the last delivered one in display order.
int decode_next(mpegInInfo* info) {
  mpegin_playback* p = &reader_state(info)->play;
  if (external(info)) return decode_next_picture_no_reorder(info, -1);
  const int32_t expected = int32_t(info->temporal_reference) + 1;
  if (p->held_temporal_reference >= 0 && p->held_temporal_reference == expected) {
    deliver_held_anchor(info);
    return 0;
  }
  return decode_next_picture(info, expected);
}

// Black for a frame that has no picture of its own.
void emit_black(mpegInInfo* info) {
  deliver_black(info);
  info->substituted = 1;
}

// GOP mode: the delivered frame stands for a picture it cannot show; the last picture
// delivered is shown again (black when there is none).
void gop_substitute(mpegInInfo* info) {
  if (!info->output_frame) deliver_black(info);
  info->substituted = 1;
}

// GOP mode: the next frame by the running time. 0 delivered, 1 error; -1 the frame follows a
// substitute and is decodable again (the caller seeks it in full).
int gop_step(mpegInInfo* info) {
  mpegin_playback* p = &reader_state(info)->play;
  const int rc = gop_choose_next(info);
  if (rc == 1) return 1;
  if (rc == 2) return 0;
  if (rc == 3) {
    gop_substitute(info);
    p->substitute_delivered = 1;
    return 0;
  }
  if (p->substitute_delivered) return -1;
  return gop_decode_chosen(info);
}

// Restarts GOP reading with `i_time` the time of the first GOP's I picture (-1 none): the time
// given to a restart is its first entry's, which pictures shown before the I picture move back.
int gop_restart_at_i_picture(mpegInInfo* info, int64_t offset, int64_t packet, int64_t i_time) {
  if (gop_restart(info, offset, packet, i_time)) return 1;
  const gop_table* first = gop_first(info);
  if (i_time < 0 || first->i_index <= 0 || first->entries[0].time < 0 || first->entries[first->i_index].time == i_time) {
    return 0;
  }
  const int64_t lead = first->entries[first->i_index].time - first->entries[0].time;
  return gop_restart(info, offset, packet, i_time - lead);
}

// GOP mode after the decode start was found: frame n at time T from the two GOPs there.
// `i_time` is the decode start's picture time when the records cannot time themselves (H.264
// elementary streams without clock time stamps), else -1.
int gop_seek_time(mpegInInfo* info, int64_t n, int64_t T, int64_t offset, int64_t packet, int64_t i_time) {
  mpegin_playback* p = &reader_state(info)->play;
  if (gop_restart_at_i_picture(info, offset, packet, i_time)) return 1;
  const gop_table* first = gop_first(info);
  const gop_table* second = gop_second(info);
  // Pictures' times come from 90 kHz time stamps, which cannot hold every field time of 29.97
  // (1501.5 ticks): a picture counts as reached a quarter frame early.
  const int64_t reach = T + reader_state(info)->timing.frame_duration / 4;
  const bool after_first = first->end_time >= 0 && reach >= first->end_time;
  if (after_first && second->pictures && second->first_time - first->end_time > kSecond) {
    reader_error(info, "Unable to find frame %u, must use index mode", uint32_t(n));
    return 1;
  }
  p->access_point_time = first->i_index >= 0 ? first->entries[first->i_index].time : -1;
  info->access_point_gop_time = first->gop_time;
  p->access_point_pos = first->start_position;
  const gop_table* chosen = after_first && second->pictures && reach >= second->first_time ? second : first;
  int32_t d = chosen->count - 1;
  if (chosen->end_time < 0 || T < chosen->end_time) {
    d = 0;
    while (d + 1 < chosen->count && chosen->entries[d + 1].time <= reach) ++d;
  }
  p->target_time = chosen->entries[d].time;
  info->target_gop_time = chosen->gop_time;
  p->target_pos = chosen->entries[d].packet >= 0 ? chosen->entries[d].packet : chosen->entries[d].es_offset;
  // Decoding may set the reader thread filling the other record, which `chosen` can be: what
  // is still needed of it is read first.
  const bool past_end = chosen->end_time >= 0 && T >= chosen->end_time;
  const int rc = gop_deliver_after_restart(info, chosen, d);
  if (rc) return 1;
  if (past_end) info->substituted = 1;
  return int32_t(reader_state(info)->decode_error);
}

// GOP mode in index mode: the GOP at the root entry and the one after it, the target found by
// its temporal reference.
// `root_time` is the root entry's time (for H.264 elementary streams, whose entries carry none,
// the time of its frame).
int gop_seek_index(mpegInInfo* info, const video_index_entry& root, const video_index_entry& target,
                   int64_t root_time) {
  if (gop_restart_at_i_picture(info, -1, root.position, root_time)) return 1;
  const gop_table* first = gop_first(info);
  const int64_t decoded = int64_t(target.decode_number) - int64_t(root.decode_number);
  const gop_table* chosen = decoded >= first->pictures ? gop_second(info) : first;
  // H.264 records count display indexes from the GOP's lowest order count, the index from the
  // stream's: the target is found by its place in decode order.
  const int32_t d = !chosen->pictures ? -1
                    : info->is_h264   ? gop_find_decoded(chosen, chosen == first ? decoded : decoded - first->pictures)
                                      : gop_find_picture(chosen, target.temporal_reference);
  if (d < 0) {
    reader_error(info, "Unable to find frame %u", uint32_t(reader_state(info)->play.current_frame));
    return 1;
  }
  if (gop_deliver_after_restart(info, chosen, d)) return 1;
  return int32_t(reader_state(info)->decode_error);
}

// Moves the video input to an index entry's packet (or stream offset) and past the pictures
// that start there before it.
void move_to_entry(mpegInInfo* info, const video_index_entry& e) {
  es_bit_reader* r = &reader_state(info)->video_reader;
  seek_stream(info, r, e.position, 0);
  for (int i = 1; i < e.count && !info->is_h264; ++i) {
    if (!next_start_code(r, 0xFFFFFFFFu, 0x100)) break;
    skip_bits(r, 32);
  }
}

}  // namespace

// Moves the video input to the access unit at stream offset `offset`.
void move_to_access_unit(mpegInInfo* info, int64_t offset, int64_t packet) {
  es_move_to_access_unit(info, &reader_state(info)->video_reader, offset, packet);
}

int64_t file_position(const mpegInInfo* info, int64_t offset, int64_t packet) {
  return info->system_stream_type != 0 && packet >= 0 ? packet : offset;
}

namespace {

int64_t frame_target_time(const mpegInInfo* info, const mpegin_video_timing* t, int64_t n);

int seek_by_index(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  const int64_t number = p->current_frame - s->timing.prepended_frames + s->empty_leading;
  int64_t root = 0;
  if (index_root_frame(info, number, &root)) return 1;
  video_index_entry root_entry{}, target{};
  if (video_index_get(info, root, &root_entry) || video_index_get(info, number, &target)) {
    s->decode_error = 1;
    return 1;
  }
  p->target_time = target.time;
  p->target_pos = target.position;
  p->access_point_time = root_entry.time;
  p->access_point_pos = root_entry.position;
  info->target_gop_time = info->access_point_gop_time = -1;
  if (gop_mode(info)) {
    int64_t root_time = root_entry.time;
    if (root_time < 0 && info->is_h264) {
      root_time = info->video_start_time + frame_target_time(info, &s->timing, root - s->empty_leading);
    }
    return gop_seek_index(info, root_entry, target, root_time);
  }
  const bool avc = info->is_h264 != 0;
  auto value_of = [avc](const video_index_entry& e) { return avc ? int32_t(e.picture_type) : int32_t(e.temporal_reference); };
  const int32_t value = value_of(target);
  // From the root, and before it the leading pictures of its GOP decoded after it.
  int64_t from = root;
  while (from > s->empty_leading) {
    video_index_entry e{};
    if (video_index_get(info, from - 1, &e) || e.picture_type == kEmptyPicture || e.decode_number <= root_entry.decode_number) break;
    --from;
  }
  int32_t count = 1;
  for (int64_t i = from; i < number; ++i) {
    video_index_entry e{};
    if (video_index_get(info, i, &e)) {
      s->decode_error = 1;
      return 1;
    }
    if (e.picture_type != kEmptyPicture && value_of(e) == value) ++count;
  }
  // Decoding from the first I picture of H.264 video that starts at an I picture that is not an
  // IDR, the leading pictures left out of the index come out too.
  if (avc && root_entry.decode_number == 0 && value >= 0 && value < 4) count += s->skipped_leading[value];
  move_to_entry(info, root_entry);
  if (decode_count(info, count, value)) return 1;
  return int32_t(s->decode_error);
}

int seek_by_frame_size(mpegInInfo* info, int64_t frame, int64_t size) {
  mpegin_reader_state* s = reader_state(info);
  const int64_t n = frame - s->timing.prepended_frames;
  const int64_t position = s->timing.video_data_start + (info->sequential_only ? 0 : n * size);
  seek_stream(info, &s->video_reader, position, 0);
  s->play.target_time = n * s->timing.frame_duration;
  info->target_gop_time = s->play.target_time;
  s->play.target_pos = position;
  s->play.access_point_time = s->play.target_time;
  s->play.access_point_pos = position;
  if (s->split_only) return 0;
  if (gop_mode(info)) {
    if (gop_restart(info, position, -1, s->play.target_time + info->video_start_time + s->timing.prepended_ticks) ||
        gop_deliver_after_restart(info, gop_first(info), 0)) {
      return 1;
    }
    return int32_t(s->decode_error);
  }
  if (decode_count(info, 1, 0)) return 1;
  return int32_t(s->decode_error);
}

// The time of frame n after the start, with the pull-down steps of the stream.
int64_t frame_target_time(const mpegInInfo* info, const mpegin_video_timing* t, int64_t frame) {
  const int64_t fd = t->frame_duration, field = t->field_duration;
  // Frames placed before the first picture count back from it; the pictures' own frames are
  // timed from it.
  const int64_t first = info->video_start_time + t->prepended_ticks;
  const int64_t n = frame - t->prepended_frames;
  if (n < 0) return first - stored_frames_back(info, t, -n);
  int64_t time;
  if (info->source_frame_rate == info->frame_rate || info->source_frame_rate <= 0) {
    time = n * fd;
  } else if (info->frame_rate_code == 6) {
    time = n * fd * 2;
  } else {
    // Whether the first frame takes the cadence's longer step: at code 7 (progressive) a
    // picture that repeats its frame twice (top_field_first with repeat_first_field), at the
    // other codes one that repeats a field, whichever field comes first.
    const bool odd = (n & 1) != 0;
    const bool repeated = info->first_repeat_first_field && (info->first_top_field_first || info->frame_rate_code != 7);
    if (info->frame_rate_code == 7) time = (n / 2) * fd + n * fd * 2 + (odd && repeated ? fd : 0);
    else time = (n / 2) * field + n * fd + (odd && repeated ? field : 0);
  }
  return time + first;
}

}  // namespace

void forget_times(mpegin_video_timing* t) {
  t->have_time = 0;
  t->picture_time = -1;
  t->gop_base = t->gop_span = 0;
  t->gop_time = -1;
  t->picture_pts = -1;
}

// Parses the next picture: 0, or 1 at the end of the input.
int parse_picture(mpegInInfo* info, parsed_picture* out) {
  mpegin_reader_state* s = reader_state(info);
  if (next_picture_time(info) != 0) return 1;
  out->time = s->timing.picture_time;
  out->access_offset = s->timing.access_offset;
  out->access_packet = s->timing.access_packet;
  out->temporal_reference = int32_t(info->temporal_reference);
  out->type = int32_t(info->picture_coding_type);
  return 0;
}

// Parses from `position` to the first picture with a time: 0, or 1 at the end of the input.
int first_timed_picture(mpegInInfo* info, int64_t position, parsed_picture* out) {
  mpegin_reader_state* s = reader_state(info);
  seek_stream(info, &s->video_reader, position, 0);
  forget_times(&s->timing);
  for (int k = 0; k < 1024; ++k) {
    if (parse_picture(info, out)) return 1;
    if (out->time >= 0) return 0;
  }
  return 1;
}

namespace {

// The time search: finds the decode start of frame n (time `T`) and decodes it.
int seek_by_time(mpegInInfo* info, int64_t n, int64_t T) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  const int64_t fd = t->frame_duration;
  // Multiplexed input is sought by packet: the search starts at the packet of the first picture.
  const bool multiplexed = info->system_stream_type != 0 && t->video_data_packet >= 0;
  const int64_t start = multiplexed ? t->video_data_packet : t->search_start;
  const int64_t data_start = multiplexed ? t->video_data_packet : t->video_data_start;
  int64_t data_end = int64_t(info->file_size);
  int64_t quarter = s->read_chunk / 4 ? s->read_chunk / 4 : 1;
  const double rate = info->source_frame_rate > 0 ? info->source_frame_rate : info->frame_rate;
  const int64_t window = int64_t(ceil(1.3 * rate));
  // MP4 packets are sample numbers: the search runs over the track's samples, stepping back by
  // a search window.
  const bool mp4 = s->video_reader.demux == ES_DEMUX_MP4;
  if (mp4) {
    const mpegin_stream_slot& v = s->video.slots[info->video_stream_number > 0 ? info->video_stream_number - 1 : 0];
    data_end = mp4_track_samples(v);
    quarter = window > 0 ? window : 1;
  }
  const double frames = double(info->video_frame_count);
  const double bytes_per_second = frames > 0 && rate > 0 ? double(data_end - data_start) / (frames / rate) : 0;
  const int64_t lead = n > window ? n - window : 0;
  int64_t P = info->sequential_only || frames <= 0 ? start : start + int64_t(double(lead) / frames * double(data_end - data_start));
  // A title set's cell map places the time: the search starts at the cell holding the running
  // time a search window before T (the map runs on the chain's clock from its first cell), and
  // goes no further forward than that cell.
  int64_t cell_byte = -1;
  if ((s->container_flags & CONTAINER_IFO) && s->cells && s->cell_count && !info->sequential_only) {
    const int64_t running = T - window * fd - info->video_start_time;
    const int64_t map_time = s->cells[0].start_time + (running > 0 ? running : 0);
    if (locate_cell(info, map_time, &cell_byte) >= 0 && cell_byte >= start) P = cell_byte;
  }
  const int64_t forward_limit = P;
  int64_t last_late = -1, last_early = -1, last_early_access = -1;
  bool jumped_forward = false, stepped_back = false;
  parsed_picture found{};
  // A bounded walk: a search that has not settled after this many positions (a damaged
  // stream whose times jump back and forth) gives up.
  for (int guard = 0;; ++guard) {
    if (guard > 256) {
      reader_error(info, "Unable to find frame %u", uint32_t(n));
      return 1;
    }
    if (P > data_end) P = data_end - (mp4 ? quarter : int64_t(s->read_chunk));
    if (P < start) P = start;
    parsed_picture pic{};
    const int ftp = first_timed_picture(info, P, &pic);
    if (ftp) {
      if (P <= start) {
        reader_error(info, "Unable to find frame %u", uint32_t(n));
        return 1;
      }
      P -= quarter;
      stepped_back = true;
      continue;
    }
    if (pic.time >= T) {
      if (P <= start) {
        found = pic;
        break;
      }
      if (T - info->video_start_time < kTwoSeconds || pic.time - T < kTwoSeconds || bytes_per_second <= 0) {
        P -= quarter;
      } else {
        int64_t back = P - int64_t(double(pic.time - T) / double(kSecond) * bytes_per_second);
        if (jumped_forward && back <= last_late) back = P - quarter;
        last_late = P;
        P = back;
      }
      stepped_back = true;
      continue;
    }
    // Early picture.
    if (T - info->video_start_time < kTwoSeconds || T - pic.time < kTwoSeconds || bytes_per_second <= 0) {
      found = pic;
      break;
    }
    // The MP4 demultiplexer starts at the sync sample at or before the sample sought: a jump
    // that comes back to the same one finds no later start (a GOP longer than the jump).
    if (mp4 && jumped_forward && pic.access_packet == last_early_access) {
      found = pic;
      break;
    }
    last_early_access = pic.access_packet;
    const int64_t jump = int64_t((double(T - pic.time) / double(kSecond) - 1.0) * bytes_per_second);
    if ((stepped_back && P + jump >= last_early && last_early >= 0) || P + jump <= forward_limit) {
      found = pic;
      break;
    }
    last_early = P;
    jumped_forward = true;
    P += jump;
  }
  // The decode start: the found picture's access unit, then every I picture up to the target.
  int64_t decode_offset = found.access_offset, decode_packet = found.access_packet;
  const int64_t near = fd / 4;
  // Times of the pictures passed: a picture whose packet time stamp lies before the decode
  // start has no time of its own when parsing starts there.
  std::vector<std::pair<int64_t, int64_t>> seen = {{found.access_offset, found.time}};
  bool intra_start = found.type == 1;
  {
    parsed_picture pic = found;
    while (pic.time < T - near) {
      if (parse_picture(info, &pic)) break;
      seen.push_back({pic.access_offset, pic.time});
      if (pic.type == 1 && pic.time >= 0 && pic.time <= T + near) {
        decode_offset = pic.access_offset;
        decode_packet = pic.access_packet;
        intra_start = true;
      }
    }
  }
  // No I picture from the position found up to the target: decoding there would start from
  // pictures whose references were never decoded. The decode start moves back to the last I
  // picture before the position found, a quarter read chunk further back at a time (the search
  // start is the first I picture), over at most ten seconds before the target: a stream without
  // I pictures after its first (intra refresh) is decoded from the position found, and the frame
  // delivered is marked substituted, since it may not be the picture sought.
  for (int rounds = 0; !intra_start && P > start && rounds < 1024; ++rounds) {
    const int64_t limit = P;
    P = P - quarter > start ? P - quarter : start;
    parsed_picture pic{};
    if (first_timed_picture(info, P, &pic)) continue;
    const bool far = pic.time < T - kTenSeconds;
    for (;;) {
      seen.push_back({pic.access_offset, pic.time});
      if (pic.type == 1 && pic.time <= T + near) {
        decode_offset = pic.access_offset;
        decode_packet = pic.access_packet;
        intra_start = true;
      }
      if (file_position(info, pic.access_offset, pic.access_packet) >= limit || parse_picture(info, &pic)) break;
    }
    if (far) break;
  }
  if (gop_mode(info)) {
    int64_t i_time = -1;
    if (info->is_h264 && !multiplexed) {
      for (const auto& [offset, time] : seen) {
        if (offset == decode_offset) i_time = time;
      }
    }
    return gop_seek_time(info, n, T, decode_offset, decode_packet, i_time);
  }
  // Count the pictures from the decode start up to the target.
  move_to_access_unit(info, decode_offset, decode_packet);
  forget_times(t);
  const bool avc = info->is_h264 != 0;
  const int64_t c = 3 * (fd / 4);
  const bool last = n + 1 >= int64_t(info->video_frame_count);
  std::vector<int32_t> counters;
  int32_t value = -1, count = 0;
  bool first = true;
  for (;;) {
    parsed_picture pic{};
    if (parse_picture(info, &pic)) {
      reader_error(info, "Unable to find frame %u", uint32_t(n));
      return 1;
    }
    if (pic.time < 0) {
      for (const auto& [offset, time] : seen) {
        if (offset == pic.access_offset) pic.time = time;
      }
    }
    if (first) {
      s->play.access_point_time = pic.time;
      info->access_point_gop_time = t->gop_time;
      s->play.access_point_pos = file_position(info, pic.access_offset, pic.access_packet);
      first = false;
    }
    if (pic.time >= 0 && pic.time - T > kTwoSeconds) {
      reader_error(info, "Unable to find frame %u", uint32_t(n));
      return 1;
    }
    const int32_t v = avc ? pic.type : pic.temporal_reference;
    if (v < 0 || v > 65535) continue;
    if (size_t(v) >= counters.size()) counters.resize(size_t(v) + 1, 0);
    const bool late_b = pic.type == 3 && pic.time > T + c;
    const bool hit = pic.time >= 0 && (llabs(pic.time - T) < c || (last && pic.time > T));
    if (!late_b || hit) ++counters[size_t(v)];
    if (hit) {
      value = v;
      count = counters[size_t(v)];
      s->play.target_time = pic.time;
      info->target_gop_time = t->gop_time;
      s->play.target_pos = file_position(info, pic.access_offset, pic.access_packet);
      // An AVC B picture: B pictures decoded after it but shown before it come out first.
      if (avc && pic.type == 3) {
        parsed_picture later{};
        while (!parse_picture(info, &later) && later.type == 3) {
          if (later.time >= 0 && later.time < T) ++count;
        }
      }
      break;
    }
  }
  move_to_access_unit(info, decode_offset, decode_packet);
  // A split reader stops here: the positions are its answer.
  if (s->split_only) return 0;
  if (decode_count(info, count, value)) return 1;
  if (!intra_start) info->substituted = 1;
  return int32_t(s->decode_error);
}

// The time of index entry `number` (frame n): its own, else the frame's time by the rate.
int64_t entry_time(mpegInInfo* info, const video_index_entry& e, int64_t n) {
  return e.time >= 0 ? e.time : frame_target_time(info, &reader_state(info)->timing, n);
}

// Split readers in index mode: the positions and times of the frame's entry and its root entry,
// the video input moved to the frame's entry; nothing is decoded.
int locate_by_index(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  const int64_t number = p->current_frame - s->timing.prepended_frames + s->empty_leading;
  video_index_entry target{}, root_entry{};
  int64_t root = 0;
  if (video_index_get(info, number, &target) || index_root_frame(info, number, &root) ||
      video_index_get(info, root, &root_entry)) {
    s->decode_error = 1;
    return 1;
  }
  move_to_entry(info, target);
  p->target_time = entry_time(info, target, p->current_frame);
  p->target_pos = target.position;
  p->access_point_time = entry_time(info, root_entry, root - s->empty_leading + s->timing.prepended_frames);
  p->access_point_pos = root_entry.position;
  info->target_gop_time = info->access_point_gop_time = -1;
  return 0;
}

// The full seek of frame n (the current frame already set).
int full_seek(mpegInInfo* info, int64_t n) {
  mpegin_reader_state* s = reader_state(info);
  // The GOP reader thread reads the file too: it is left to finish first.
  gop_wait_idle(info);
  if (s->index_mode && s->video_index) return s->split_only ? locate_by_index(info) : seek_by_index(info);
  if (s->timing.constant_frame_size > 0) return seek_by_frame_size(info, n, s->timing.constant_frame_size);
  return seek_by_time(info, n, frame_target_time(info, &s->timing, n));
}

// Frames between the last delivered one and n, decoded in order.
int decode_forward(mpegInInfo* info, int64_t n) {
  mpegin_playback* p = &reader_state(info)->play;
  info->substituted = info->substituted_flags = 0;
  if (external(info)) p->skip_output = 1;
  if (gop_mode(info)) {
    while (p->current_frame < n) {
      ++p->current_frame;
      const int rc = gop_step(info);
      if (rc) return rc;
    }
    p->last_output_frame = p->current_frame;
    return 0;
  }
  while (p->current_frame < n - 1) {
    ++p->current_frame;
    if (decode_next(info)) {
      p->skip_output = 0;
      return 1;
    }
  }
  p->skip_output = 0;
  ++p->current_frame;
  if (decode_next(info)) return 1;
  p->last_output_frame = p->current_frame;
  return 0;
}

// Leading frames: black before the open GOP's pictures, the first decodable frame for those.
// 1 when n is a leading frame (the result in *rc).
bool leading_frame(mpegInInfo* info, int64_t n, int32_t* rc) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  const int32_t leading = s->timing.leading_frames;
  if (n >= leading) {
    p->leading_substitution = 0;
    return false;
  }
  // A split reader draws nothing: a leading frame is placed where the first decodable one is.
  if (s->split_only) {
    p->current_frame = leading;
    *rc = full_seek(info, leading);
    p->current_frame = n;
    return true;
  }
  p->leading_substitution = 1;
  info->substituted = 1;
  if (n < leading - s->timing.open_gop_leading) {
    emit_black(info);
    p->last_output_frame = -1;
    *rc = 0;
    return true;
  }
  p->current_frame = leading;
  *rc = full_seek(info, leading);
  p->last_output_frame = *rc == 0 ? -1 : p->last_output_frame;
  p->current_frame = n;
  info->substituted = 1;
  return true;
}

// The reader's state when it has video to deliver; null after "No video available".
mpegin_reader_state* video_state(mpegInInfo* info) {
  mpegin_reader_state* s = info ? reader_state(info) : nullptr;
  // A secondary input without a decoder still locates coded frames.
  const bool locates = s && (s->split_only || (s->secondary && gop_mode(info)));
  if (s && (!info->has_video || (!s->video_decoder && !locates))) {
    reader_error(info, "No video available");
    return nullptr;
  }
  return s;
}

}  // namespace

int index_root_frame(mpegInInfo* info, int64_t entry, int64_t* root) {
  mpegin_reader_state* s = reader_state(info);
  // A chain longer than the index has a cycle.
  const int64_t limit = s->video_index_top + 2;
  int64_t at = entry;
  for (int64_t steps = 0; steps <= limit; ++steps) {
    video_index_entry e{};
    if (video_index_get(info, at, &e)) break;
    if (e.forward_reference < 0 || e.forward_reference == at) {
      *root = at;
      return 0;
    }
    at = e.forward_reference;
  }
  s->decode_error = 1;
  return 1;
}

namespace {

// The seek of mpegInSeekFrame without the overlay.
int32_t seek_frame(mpegInInfo* info, int32_t frame) {
  mpegin_reader_state* s = video_state(info);
  if (!s) return 1;
  mpegin_playback* p = &s->play;
  if (info->sequential_only && frame != 0) {
    reader_error(info, "Invalid frame number %u, must be 0", uint32_t(frame));
    return 2;
  }
  if (!info->sequential_only && (frame < 0 || uint32_t(frame) >= info->video_frame_count)) {
    reader_error(info, "Invalid frame number %u, range is 0 .. %u", uint32_t(frame), info->video_frame_count - 1);
    return 2;
  }
  s->decode_error = 0;
  const int64_t n = frame;
  if (!info->always_seek && p->current_frame >= 0 && !p->leading_substitution) {
    // A frame only located is decoded when pictures are asked for now.
    const bool decode_now = p->coded_only && (info->decode_flags & 1) && s->video_decoder;
    if (!info->redecode_same_frame && !external(info) && n == p->current_frame && !p->substitute_delivered &&
        p->last_output_frame == n && !decode_now) {
      return 0;
    }
    if (n > p->current_frame && p->last_output_frame == p->current_frame &&
        n - p->current_frame <= int64_t(info->forward_decode_window) && n > s->timing.leading_frames) {
      const int rc = decode_forward(info, n);
      if (rc == 0) return int32_t(s->decode_error);
      if (rc == 1) return 1;
    }
  }
  info->substituted = info->substituted_flags = 0;
  p->substitute_delivered = 0;
  p->current_frame = n;
  p->target_frame = n;
  p->last_output_frame = -1;
  int32_t rc = 0;
  if (leading_frame(info, n, &rc)) return rc;
  rc = full_seek(info, n);
  if (rc == 0) p->last_output_frame = n;
  return rc;
}

// The sub-picture overlay of a delivered frame.
void overlay_frame(mpegInInfo* info, int64_t n, bool after_seek) {
  if (!info->has_subpicture || reader_state(info)->split_only || reader_state(info)->play.coded_only) return;
  gop_wait_idle(info);  // the overlay reads the file on this thread
  overlay_after_frame(info, frame_target_time(info, &reader_state(info)->timing, n), after_seek);
}

}  // namespace

extern "C" MPEGIN_EXPORT int32_t mpegInSeekFrame(mpegInInfo* info, int32_t frame) {
  const int32_t rc = seek_frame(info, frame);
  if (rc == 0) overlay_frame(info, frame, true);
  return rc;
}

extern "C" MPEGIN_EXPORT int32_t mpegInGetNextFrame(mpegInInfo* info) {
  mpegin_reader_state* s = video_state(info);
  if (!s) return 1;
  mpegin_playback* p = &s->play;
  if (p->current_frame < 0) {
    reader_error(info, "No seek has been performed yet");
    return 1;
  }
  if (info->sequential_only) {
    if (s->decode_error || s->video_reader.stop_flag) return -1;
  } else if (p->current_frame + 1 >= int64_t(info->video_frame_count)) {
    return 2;
  }
  info->substituted = info->substituted_flags = 0;
  const int64_t n = p->current_frame + 1;
  int32_t rc = 0;
  if (n < s->timing.leading_frames) {
    p->current_frame = n;
    leading_frame(info, n, &rc);
    if (rc == 0) overlay_frame(info, n, false);
    return rc;
  }
  if (p->leading_substitution || p->last_output_frame != p->current_frame) return mpegInSeekFrame(info, int32_t(n));
  p->current_frame = n;
  if (gop_mode(info)) {
    const int rc = gop_step(info);
    if (rc < 0) return mpegInSeekFrame(info, int32_t(n));
    if (rc) return 1;
  } else if (decode_next(info)) {
    return 1;
  }
  p->last_output_frame = n;
  overlay_frame(info, n, false);
  return 0;
}
