// Stream information messages to the output.
#include "stream_info.h"

#include <algorithm>
#include <cstring>

namespace {

// Messages are best effort: an output that is absent or has no auxinfo slot gets nothing, the
// handler's result is dropped, and callers update their state as if the message had left.
void send(mpeg_mux* m, uint32_t id, void* record, uint32_t size) {
  if (m->out && m->out->auxinfo) m->out->auxinfo(m->out, 0, id, record, size);
}

// Transport decides first, so programStreamType counts only for program streams: MPEG-1 and VCD
// give 1, every other type 2.
uint32_t multiplex_kind(const mpeg_mux* m) {
  if (m->shared.transport) return 3;
  const int32_t t = m->shared.settings.programStreamType;
  return (t == MPGMUX_TYPE_MPEG1 || t == MPGMUX_TYPE_VCD) ? 1 : 2;
}

}  // namespace

void mux_send_mark(mpeg_mux* m, uint32_t id) { send(m, id, nullptr, 0); }

void mux_send_video_info(mpeg_mux* m, const mux_video_input* v) {
  mux_video_info r{};
  std::memcpy(r.tag, "VINF", 4);
  r.length = sizeof r;
  r.multiplex_kind = multiplex_kind(m);
  r.stream_id = v->in.settings.stream_id;
  r.pid = static_cast<uint32_t>(v->in.settings.pid);
  r.pulldown = static_cast<uint32_t>(v->pulldown);
  // A negative length becomes 0 before the cast, which would otherwise turn it into a huge count.
  // The copy below stops at the size of r.header, while header_length keeps the full length.
  r.header_length = static_cast<uint32_t>(std::max(v->sequence_header_length, 0));
  std::memcpy(r.header, v->sequence_header, std::min<size_t>(sizeof r.header, r.header_length));
  send(m, MPGMUX_AUX_VIDEO_INFO, &r, sizeof r);
  mux_pulldown_info p{};
  p.pulldown = static_cast<uint8_t>(v->pulldown);
  p.frame_rate_code = static_cast<uint8_t>(v->frame_rate_code);
  send(m, MPGMUX_AUX_PULLDOWN, &p, sizeof p);
}

void mux_send_audio_info(mpeg_mux* m, const mux_audio_input* a, bool with_duration) {
  mux_audio_info r{};
  std::memcpy(r.tag, "AINF", 4);
  r.length = sizeof r;
  r.multiplex_kind = multiplex_kind(m);
  const uint32_t id = a->in.settings.stream_id;
  r.stream_id = id == 0xBD ? 0x1BD : id;
  r.sub_stream_id = a->in.settings.sub_stream_id;
  r.pid = static_cast<uint32_t>(a->in.settings.pid);
  r.audio_type = static_cast<uint32_t>(a->audio_type);
  r.header_length = sizeof r.header;
  std::memcpy(r.header, a->header_copy, sizeof r.header);
  r.private_header_length = static_cast<uint32_t>(a->private_header_length);
  // The whole array is copied whatever its fill, so a reader must go by private_header_length.
  std::memcpy(r.private_header, a->private_header, sizeof a->private_header);
  send(m, MPGMUX_AUX_AUDIO_INFO, &r, sizeof r);
  if (!with_duration) return;
  mux_audio_duration_info d{};
  // The duration is a double and loses its fraction here: 1152 samples at 44100 Hz last 705306.12
  // ticks and are sent as 705306.
  d.frame_duration = static_cast<int64_t>(a->frame_duration);
  send(m, MPGMUX_AUX_AUDIO_DURATION, &d, sizeof d);
}

// Drops a waiting record unsent, so mux_flush_picture_index has to run first if that record is
// still wanted. The new bases are taken by the next mux_picture_begun.
void mux_restart_picture_index(mux_video_input* v) {
  v->index_started = 0;
  v->newest_anchor = v->older_anchor = -1;
  v->last_display_sent = -1;
  v->has_held = 0;
}

void mux_picture_begun(mpeg_mux* m, mux_video_input* v, int64_t position, int32_t mark, int64_t pts) {
  if (!v->index_started) {
    // The part's first picture is an I picture: its group's first picture is shown first.
    v->index_started = 1;
    v->decode_base = v->au_decode_index;
    v->display_base = static_cast<int32_t>(int64_t{v->au_display_index} - v->au_temporal_reference);
    v->newest_anchor = v->older_anchor = -1;
    v->last_display_sent = -1;
    v->has_held = 0;
  }
  mux_picture_index r{};
  r.position = position;
  r.mark = static_cast<uint8_t>(std::clamp(mark, 0, 255));
  r.picture_type = static_cast<uint8_t>(v->in.au_type);
  r.temporal_reference = static_cast<uint16_t>(v->au_temporal_reference);
  r.decode_index = static_cast<int32_t>(static_cast<int64_t>(v->au_decode_index) - v->decode_base);
  r.display_index = static_cast<int32_t>(static_cast<int64_t>(v->au_display_index) - v->display_base);
  r.pts = pts;
  switch (v->in.au_type) {
    case 1:
      r.forward_reference = -1;
      v->older_anchor = v->newest_anchor;
      v->newest_anchor = r.decode_index;
      break;
    case 2:
      // Read before the anchors move on, or the picture would name itself as its reference.
      r.forward_reference = v->newest_anchor;
      v->older_anchor = v->newest_anchor;
      v->newest_anchor = r.decode_index;
      break;
    // A B picture follows both its anchors in decode order, so the older one is its forward
    // reference: after I 0 and P 1 it gets 0. With a single anchor so far it gets that one. The
    // anchors stay unchanged.
    default: r.forward_reference = v->older_anchor >= 0 ? v->older_anchor : v->newest_anchor; break;
  }
  // The waiting record goes first when its turn has come, which frees the slot for the new one.
  // With display order 2, 0, 1, 5 arriving, 2 waits, 0 and 1 leave at once, and the arrival of 5
  // sends 2 and then takes its place.
  if (v->has_held && v->held.display_index == int64_t{v->last_display_sent} + 1) {
    send(m, MPGMUX_AUX_PICTURE_INDEX, &v->held, sizeof v->held);
    v->last_display_sent = v->held.display_index;
    v->has_held = 0;
  }
  if (r.display_index == int64_t{v->last_display_sent} + 1) {
    send(m, MPGMUX_AUX_PICTURE_INDEX, &r, sizeof r);
    v->last_display_sent = r.display_index;
  } else {
    v->held = r;
    v->has_held = 1;
  }
}

// Needed after the last picture, because a waiting record otherwise leaves only when another
// picture begins.
void mux_flush_picture_index(mpeg_mux* m, mux_video_input* v) {
  if (!v->has_held) return;
  send(m, MPGMUX_AUX_PICTURE_INDEX, &v->held, sizeof v->held);
  v->last_display_sent = v->held.display_index;
  v->has_held = 0;
}

void mux_audio_frame_begun(mpeg_mux* m, int64_t position, uint32_t value, int64_t pts, uint32_t size) {
  mux_audio_index r{};
  r.position = position;
  r.value = value;
  r.pts = pts;
  send(m, MPGMUX_AUX_AUDIO_INDEX, &r, sizeof r);
  if (!(m->shared.options.MuxExtFeatureFlags & MUX_EXT_INFO_MESSAGES)) return;
  mux_audio_side side{};
  side.pts = pts;
  side.size = size;
  send(m, MPGMUX_AUX_AUDIO_SIDE, &side, sizeof side);
}
