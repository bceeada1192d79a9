// Video timing: the first sequence and I picture, the leading pictures, the GOP shape and
// pull-down of the first pictures, and the time of each following picture.
#include <math.h>

#include <algorithm>

#include "video_headers.h"
#include "video_stream.h"

namespace {

constexpr int64_t kSearchBytes = 0xA00000;  // 10 MB
constexpr int64_t kSecond = 27000000;

// Seeks the video stream to its start with the search limited to the first 10 MB.
int rewind_limited(mpegInInfo* info, int64_t start) {
  es_bit_reader* r = &reader_state(info)->video_reader;
  seek_stream(info, r, 0, 1);
  r->search_limit = start + kSearchBytes;
  return r->end_flag ? 1 : 0;
}

// Seeks to the access point at stream offset `offset` (in multiplexed input through the packet
// that holds it) and reads the pictures that start before it away. 0, or 1 at the end.
int seek_access_point(mpegInInfo* info, int64_t offset, int64_t packet) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  const bool multiplexed = info->system_stream_type != 0 && packet >= 0;
  // The parameter sets read so far stay: the access point need not repeat them.
  seek_stream(info, r, multiplexed ? packet : offset, 0);
  if (r->end_flag || r->stop_flag) return 1;
  // The unit may hold the end of the picture before; the search starts at the access point
  // (in MP4 at the start of its sample).
  const bool by_sample = r->demux == ES_DEMUX_MP4 && packet >= 0;
  while (by_sample ? r->packet_line[0] < packet : es_offset(r) < offset) {
    skip_bits(r, 8);
    if (r->end_flag || r->stop_flag) return 1;
  }
  return 0;
}

int64_t rate_ticks(double rate) { return rate > 0 ? int64_t(double(kSecond) / rate) : 0; }

}  // namespace

int64_t picture_display_duration(const mpegInInfo* info, const mpegin_video_timing* t) {
  if (info->progressive_sequence) {
    if (!info->repeat_first_field) return t->frame_duration;
    return t->frame_duration * (info->top_field_first ? 3 : 2);
  }
  if (info->picture_structure == 3) {
    return t->frame_duration + (info->progressive_frame && info->repeat_first_field ? t->field_duration : 0);
  }
  return t->field_duration;
}

namespace {

// The fields of a GOP header as the record holds them.
struct first_gop_header {
  uint32_t drop_frame_flag, hours, minutes, seconds, pictures, closed_gop, seen;
  static first_gop_header of(const mpegInInfo& i) {
    return {i.drop_frame_flag, i.gop_hours, i.gop_minutes, i.gop_seconds, i.gop_pictures, i.closed_gop, i.gop_header_seen};
  }
  void restore(mpegInInfo* i) const {
    i->drop_frame_flag = drop_frame_flag;
    i->gop_hours = hours;
    i->gop_minutes = minutes;
    i->gop_seconds = seconds;
    i->gop_pictures = pictures;
    i->closed_gop = closed_gop;
    i->gop_header_seen = seen;
  }
};

int walk_video_sequence(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  mpegin_video_timing* t = &s->timing;
  t->leading_frames = t->open_gop_leading = t->minimum_frames = 0;
  t->sequence_seen = 0;
  t->picture_pts = t->first_picture_pts = -1;
  info->sequence_header_seen = 0;
  // 1. The first sequence header within 10 MB; otherwise an H.264 sequence parameter set.
  bool found = false;
  if (!r->is_h264) {
    rewind_limited(info, 0);
    found = get_mpeg_video_header(info, 1) == 0;
  }
  if (!found) {
    info->frame_rate_code = 0;
    r->is_h264 = 1;
    rewind_limited(info, 0);
    found = get_h264_header(info, 1) == 0;
    if (found) info->is_h264 = 1;
    else r->is_h264 = 0;
  }
  if (!found || info->frame_rate <= 0) {
    reader_error(info, "No sequence header found, unknown file type");
    return 1;
  }
  r->search_limit = 0;
  t->first_sequence_pos = t->access_offset;
  t->first_width = info->horizontal_size;
  t->first_height = info->vertical_size;
  // 3. Frame and field periods.
  t->frame_duration = rate_ticks(info->frame_rate);
  t->field_duration = t->frame_duration / 2;
  // 2. Blu-ray H.264 must reach an I picture within the caller's limit.
  if (info->is_h264 && s->hdmv && info->intra_search_seconds) {
    rewind_limited(info, 0);
    r->search_limit = 0;
    const uint64_t budget = uint64_t(ceil(info->frame_rate)) * info->intra_search_seconds;
    bool intra = false;
    for (uint64_t k = 0; k < budget && !s->abort; ++k) {
      if (get_mpeg_video_header(info, 0) != 0) break;
      if (t->i_picture) {
        intra = true;
        break;
      }
    }
    if (!intra) {
      info->has_video = 0;
      return 1;
    }
  }
  // 4. Pictures before the first I picture.
  rewind_limited(info, 0);
  int32_t before = 0, lowest = 0x7FFFFFFF, highest = -1;
  bool intra = false;
  int64_t first_picture_start = -1, first_picture_packet = -1;
  while (get_mpeg_video_header(info, 0) == 0) {
    if (first_picture_start < 0) first_picture_start = t->access_offset, first_picture_packet = t->access_packet;
    if (t->i_picture) {
      intra = true;
      break;
    }
    ++before;
    const int32_t tr = int32_t(info->temporal_reference);
    if (tr < lowest) {
      lowest = tr;
      info->first_repeat_first_field = info->repeat_first_field;
      info->first_top_field_first = info->top_field_first;
    }
    if (tr > highest) highest = tr;
  }
  if (!intra) return 1;
  // The record describes the first GOP: its header's fields stay as read here while the walk
  // below reads on through later GOP headers.
  const first_gop_header first_gop = first_gop_header::of(*info);
  t->search_start = t->access_offset;
  const int64_t search_packet = t->access_packet;
  const bool open_gop = !info->gop_header_seen || !info->closed_gop;
  const int32_t u = int32_t(info->temporal_reference);
  if (!before) {
    info->first_repeat_first_field = info->repeat_first_field;
    info->first_top_field_first = info->top_field_first;
  }
  // 5. Leading pictures.
  t->video_data_start = info->use_all_frames ? first_picture_start : t->search_start;
  t->video_data_packet = info->use_all_frames ? first_picture_packet : search_packet;
  if (info->use_all_frames && before) {
    t->leading_frames = highest - lowest + 1 > before ? highest - lowest + 1 : before;
  } else if (u > 0) {
    while (get_mpeg_video_header(info, 0) == 0) {
      info->first_repeat_first_field = info->repeat_first_field;
      info->first_top_field_first = info->top_field_first;
      if (int32_t(info->temporal_reference) >= u) break;
    }
    // An open GOP's leading pictures are frames of MPEG-2 video (delivered as copies of the
    // first decodable one); in H.264 video, which starts at an I picture that is not an IDR,
    // they are not frames of the file: ffmpeg skips them, and so does the reader.
    if (open_gop && !info->is_h264) {
      t->leading_frames += u;
      t->open_gop_leading = u;
    }
  }
  // 6. The GOP shape, pull-down and the time-stamp check over the first pictures.
  seek_access_point(info, t->video_data_start, t->video_data_packet);
  r->search_limit = t->video_data_start + kSearchBytes;
  const bool check_stamps = info->is_mpeg2 && !info->is_h264 &&
                            (info->system_stream_type == 2 || info->system_stream_type == 3) && !s->index_mode &&
                            !s->info_only && !(s->container_flags & CONTAINER_IFO);
  const uint32_t limit = info->pictures_to_examine + 5;
  int32_t gop = 0, run = 0, first_length = 0, max_gop = 0, max_run = 0, intra_count = 0;
  int64_t displayed = 0, smallest = -1;
  bool pull_down = false, ended = false;
  // The first two GOPs, then the pictures to examine. The first GOP in coding order is short
  // when the later ones are open (their leading B pictures follow their I picture), so the GOP
  // length is that of the GOPs after it, each measured whole.
  for (uint32_t k = 0, counted = 0; counted < limit && !s->abort; ++k) {
    if (get_mpeg_video_header(info, 0) != 0) {
      ended = true;
      break;
    }
    if (intra_count >= 3 || (intra_count == 2 && t->i_picture)) ++counted;
    const int64_t stamp = info->system_stream_type ? t->picture_pts : -1;
    if (t->i_picture) {
      if (intra_count == 1) first_length = gop;
      else if (intra_count >= 2 && gop > max_gop) max_gop = gop;
      if (intra_count && check_stamps && stamp >= 0 && smallest >= 0 && stamp > smallest + displayed + kSecond)
        return 1;  // the time stamps jump: only a full index numbers such a stream
      ++intra_count;
      gop = 0;
    }
    if (stamp >= 0 && (smallest < 0 || stamp < smallest)) smallest = stamp;
    ++gop;
    ++run;
    if (info->picture_coding_type != 3) {
      if (k && run > max_run) max_run = run;
      run = 0;
    }
    displayed += picture_display_duration(info, t);
    if (info->repeat_first_field) pull_down = true;
  }
  // Without a whole GOP after the first (a stream of one or two GOPs): the longest of the first
  // and of what was seen of the one the stream ends in. B pictures at the end: the next anchor
  // would have followed them.
  if (max_gop == 0) max_gop = std::max(first_length, ended || intra_count == 1 ? gop : 0);
  if (run > 0 && run + 1 > max_run) max_run = run + 1;
  r->search_limit = 0;
  first_gop.restore(info);
  // 7. The shape.
  info->max_gop_length = max_gop > 0 ? max_gop : 1;
  info->max_reference_distance = max_run > 0 ? max_run : 1;
  info->irregular_gop = info->max_gop_length % info->max_reference_distance != 0;
  // 8. The stored rate of a pulled-down stream.
  t->pull_down = pull_down;
  info->source_frame_rate = info->frame_rate;
  t->stored_rate_code = info->frame_rate_code;
  if (pull_down) {
    switch (info->frame_rate_code) {
      case 3: case 5: info->source_frame_rate = 24.0, t->stored_rate_code = 2; break;
      case 4: case 7: info->source_frame_rate = 24000.0 / 1001.0, t->stored_rate_code = 1; break;
      case 6: info->source_frame_rate = 25.0, t->stored_rate_code = 3; break;
      default: break;
    }
  }
  return 0;
}

}  // namespace

int probe_video_sequence(mpegInInfo* info) {
  mpegin_video_timing* t = &reader_state(info)->timing;
  t->first_width = t->first_height = 0;
  const int rc = walk_video_sequence(info);
  // The walk reads on past later sequence headers; the record keeps the first one's size.
  if (t->first_width && t->first_height) {
    info->horizontal_size = t->first_width;
    info->vertical_size = t->first_height;
  }
  return rc;
}

namespace {

// Ticks of d display steps at the stream's rate, with the pull-down steps of its code.
int64_t display_distance(const mpegInInfo* info, const mpegin_video_timing* t, int64_t d, bool repeated) {
  const bool odd = (d & 1) != 0;
  if (!t->pull_down) return d * t->frame_duration;
  switch (info->frame_rate_code) {
    case 6: return 2 * d * t->frame_duration;
    case 7: return (2 * d + d / 2) * t->frame_duration + (odd && repeated ? t->frame_duration : 0);
    default: return d * t->frame_duration + (d / 2) * t->field_duration + (odd && repeated ? t->field_duration : 0);
  }
}

}  // namespace

int next_picture_time(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_video_timing* t = &s->timing;
  const bool elementary = info->system_stream_type == 0;
  const int64_t previous_base = t->gop_base;
  const int32_t previous_tr = t->last_temporal_reference;
  const bool previous_repeat = t->last_repeat_first_field != 0;
  const bool had_time = t->have_time && t->picture_time >= 0;
  const int rc = get_mpeg_video_header(info, 0);
  if (rc != 0) return rc;
  const int32_t tr = int32_t(info->temporal_reference);
  if (info->gop_header_seen) {
    t->gop_base = previous_base + t->gop_span;
    t->gop_span = 0;
    if (elementary && !info->is_h264) {
      // The GOP's time from its time code, and the field parity its first picture starts on.
      t->gop_time = gop_time_code_frames(info) * t->frame_duration;
      t->gop_parity = int32_t((info->temporal_reference + info->repeat_first_field + info->first_top_field_first) & 1);
    }
  }
  int64_t time = -1;
  if (!elementary) {
    if (t->picture_pts >= 0) {
      time = t->picture_pts;
    } else if (had_time) {
      // Derived from the previous picture by the display distance across GOPs.
      const int64_t d = (t->gop_base + tr) - (previous_base + previous_tr);
      time = t->picture_time + display_distance(info, t, d, previous_repeat);
    }
  } else if (t->gop_time >= 0) {
    time = t->gop_time + display_distance(info, t, tr, t->gop_parity != 0);
  }
  t->picture_time = time;
  t->pes_time = t->picture_pts;
  t->have_time = time >= 0;
  t->last_temporal_reference = tr;
  if (tr + 1 > t->gop_span) t->gop_span = tr + 1;
  t->last_repeat_first_field = int32_t(info->repeat_first_field);
  return 0;
}
