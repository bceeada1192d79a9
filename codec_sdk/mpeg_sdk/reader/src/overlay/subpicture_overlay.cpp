// The sub-picture overlay over the delivered frames. Units are taken whole from the overlay's
// input: a unit starts in a packet that carries a time stamp and may run on over packets
// without one; the decoder says when the bytes fed complete it.
#include "subpicture_overlay.h"

#include "decoder_calls.h"
#include "es_bit_reader.h"
#include "mpgvdec_subpic.h"
#include "video_decode.h"

namespace {

constexpr int kSearchRounds = 4096;  // positions tried before a search gives up

int32_t aux(mpegInInfo* info, uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
  return decoder_aux(reader_state(info)->subpicture_decoder, 0, id, ptr, size);
}

// Sends the caller's palette once after it was marked changed.
void send_palette(mpegInInfo* info) {
  if (!info->palette_changed) return;
  aux(info, SUBPIC_CMD_SET_PALETTE, info->palette, sizeof info->palette);
  info->palette_changed = 0;
}

// Pulls the next unit and tells whether it starts with a time stamp of its own.
bool pull_timed(es_bit_reader* r) {
  r->pts_line[4] = -1;
  pull_unit(r);
  return !r->end_flag && !r->stop_flag && r->pts_line[4] >= 0;
}

// Moves to the first unit with a time stamp from the current one on (which counts when
// `current` says it carries one): its time, -1 at the end.
int64_t next_timed_unit(es_bit_reader* r, bool current) {
  if (current) return r->pts_line[4];
  for (int i = 0; i < (1 << 20); ++i) {
    if (pull_timed(r)) return r->pts_line[4];
    if (r->end_flag || r->stop_flag) return -1;
  }
  return -1;
}

// Seeks the overlay's input to `position` and on to the first unit with a time stamp: its time
// (the reader at its first byte), -1 when none follows.
int64_t unit_from(mpegInInfo* info, int64_t position) {
  es_bit_reader* r = &reader_state(info)->overlay.reader;
  seek_stream(info, r, position, 0);
  es_return_window(r);
  if (r->end_flag || r->stop_flag) return -1;
  // The first unit pulled after the seek counts only when it starts with its own time stamp.
  return next_timed_unit(r, r->pts_line[4] >= 0 && r->read == r->base);
}

// Feeds the unit at the reader: 0 when the decoder completed it, 1 when the input ended first
// or the decoder stopped taking bytes.
int feed_unit(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_overlay* o = &s->overlay;
  es_bit_reader* r = &o->reader;
  bufstream* dec = s->subpicture_decoder;
  if (!dec || !dec->copy_bytes || o->unit_time < 0) return 1;
  int64_t stamp = o->unit_time;
  aux(info, SUBPIC_CMD_SET_PTS, &stamp, sizeof stamp);
  for (int idle = 0; idle < 4;) {
    const size_t left = es_unit_left(r);
    if (!left) return 1;
    const uint32_t n = left > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(left);
    uint32_t taken = dec->copy_bytes(dec, const_cast<uint8_t*>(r->read), n);
    if (taken > n) taken = n;
    r->read += taken;
    idle = taken ? 0 : idle + 1;
    if (aux(info, SUBPIC_CMD_GET_STATE) & SUBPIC_STATE_UNIT_COMPLETE) {
      // The next unit is the one with the next time stamp.
      r->read = r->end;
      o->unit_time = next_timed_unit(r, false);
      return 0;
    }
  }
  return 1;
}

// Feeds the unit active at time t (the last one starting at or before it) after a reset of the
// decoder: 0 fed, 1 none found.
int find_unit(mpegInInfo* info, int64_t t) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_overlay* o = &s->overlay;
  es_bit_reader* r = &o->reader;
  const int64_t step = s->read_chunk ? int64_t(s->read_chunk) : 0x100000;
  const int64_t end = int64_t(info->file_size);
  // From the video input's position, inside the sub-picture data.
  int64_t position = s->video_reader.packet_line[0];
  if (end > 0 && position >= end) position = end - step;
  if (position < o->first_position) position = o->first_position;
  for (int round = 0; round < kSearchRounds; ++round) {
    int64_t time = unit_from(info, position);
    if (time >= 0 && time <= t) {
      // Read on for the last unit starting at or before t.
      int64_t kept = r->packet_line[4], kept_time = time;
      for (int i = 0; i < (1 << 20); ++i) {
        r->read = r->end;
        const int64_t next = next_timed_unit(r, false);
        if (next < 0 || next > t) break;
        kept = r->packet_line[4];
        kept_time = next;
      }
      if (unit_from(info, kept) != kept_time) return 1;
      o->unit_time = kept_time;
      aux(info, SUBPIC_CMD_RESET);
      send_palette(info);
      if (feed_unit(info)) return 1;
      o->fed_time = kept_time;
      return 0;
    }
    if (position <= o->first_position) {
      if (time < 0) info->has_subpicture = 0;
      return 1;
    }
    position = position - step > o->first_position ? position - step : o->first_position;
  }
  return 1;
}

// Draws at time t into the delivered frame (when `draw`), feeding the next unit once t reaches
// the newest one queued: the decoder's answer (0 drawn), 1 when feeding failed or nothing was
// delivered.
int32_t render(mpegInInfo* info, int64_t t, bool draw) {
  mpegin_overlay* o = &reader_state(info)->overlay;
  int64_t newest = -1;
  aux(info, SUBPIC_CMD_LAST_PTS, &newest, sizeof newest);
  // After the last unit there is nothing more to feed: the units queued go on being drawn.
  if (t >= newest && o->unit_time >= 0 && feed_unit(info)) return 1;
  if (!draw) return 1;
  if (!describe_delivered(info, &o->target)) return 1;
  send_palette(info);
  int64_t now = t;
  aux(info, SUBPIC_CMD_SET_TIME, &now, sizeof now);
  return aux(info, SUBPIC_CMD_BLEND, &o->target, sizeof o->target);
}

}  // namespace

int subpicture_first_unit(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_overlay* o = &s->overlay;
  o->started = 1;
  o->stream = info->subpicture_stream_number;
  o->unit_time = o->fed_time = -1;
  o->first_position = 0;
  if (!o->reader.output &&
      open_es_stream(info, &o->reader, s->subpicture_id.program, s->subpicture_id.stream)) {
    info->has_subpicture = 0;
    return 1;
  }
  const int64_t time = unit_from(info, 0);
  if (time < 0) {
    info->has_subpicture = 0;
    return 1;
  }
  o->first_position = o->reader.packet_line[4] > 0 ? o->reader.packet_line[4] : 0;
  o->unit_time = time;
  info->next_subpicture_time = time;
  return 0;
}

void overlay_after_frame(mpegInInfo* info, int64_t time, bool after_seek) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_overlay* o = &s->overlay;
  if (!info->has_subpicture || !s->subpicture_decoder) return;
  if (!o->started && subpicture_first_unit(info)) return;
  o->clock = time;
  if (info->subpicture_stream_number != o->stream) {
    // Another stream is not followed: a seek switches the overlay off, the next frames are
    // drawn with the units already fed.
    if (after_seek) {
      info->has_subpicture = 0;
    } else if (info->subpicture_display && describe_delivered(info, &o->target)) {
      int64_t now = time;
      aux(info, SUBPIC_CMD_SET_TIME, &now, sizeof now);
      aux(info, SUBPIC_CMD_BLEND, &o->target, sizeof o->target);
    }
    return;
  }
  // Without display the units are still followed, so drawing can resume in step.
  const bool draw = info->subpicture_display != 0;
  if (after_seek) {
    if (time < info->next_subpicture_time) {
      // Before the first unit: it is made ready, nothing is drawn.
      if (find_unit(info, info->next_subpicture_time)) info->has_subpicture = 0;
    } else if (find_unit(info, time) == 0) {
      render(info, time, draw);
    }
    return;
  }
  if (o->fed_time >= 0 && time >= o->fed_time) render(info, time, draw);
}
