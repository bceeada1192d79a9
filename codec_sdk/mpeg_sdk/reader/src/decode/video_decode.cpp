// The decode routines: feeding the video input into the bound decoder, reordering over the two
// internal buffers, external frames, black pictures and format checks.
#include "video_decode.h"

#include <string.h>

#include <algorithm>
#include <cstddef>

#include "decoder_calls.h"
#include "es_bit_reader.h"
#include "mpgvdec.h"
#include "vro_scaling.h"

namespace {

constexpr uint32_t kStatePicture = 0x1, kStateSequence = 0x100, kStateGop = 0x400;
constexpr uint32_t kStateDecoded = 0x600000;
constexpr uint32_t kBlackFrameNotice = 0x1000E;
// Feeds in a row that the decoder takes nothing from without a picture: a stalled decoder.
constexpr int kStallLimit = 4;

int32_t aux(bufstream* b, uint32_t offs, uint32_t id, void* ptr = nullptr, uint32_t size = 0) {
  return decoder_aux(b, offs, id, ptr, size);
}

bool planar(uint32_t code) { return planar_fourcc(code); }
bool packed_yuv(uint32_t code) {
  return code == fourcc("YUY2") || code == fourcc("YUYV") || code == fourcc("YuYv") || code == fourcc("UYVY") ||
         code == fourcc("VUYA") || code == fourcc("AYUV");
}

// Describes internal buffer `b` in the output FourCC: RGB bottom-up and YUV top-down, both
// reversed by the flip flag.
void describe_buffer(mpegInInfo* info, int b, mpeg_output_frame* d) {
  mpegin_reader_state* s = reader_state(info);
  const uint32_t code = info->output_fourcc;
  *d = mpeg_output_frame{};
  // The buffers' size, not the record's: parsing a damaged stream may rewrite the record.
  d->width = int32_t(s->decoder_width);
  d->height = int32_t(s->decoder_height);
  d->fourcc = code;
  bool bottom_up = !planar(code) && !packed_yuv(code);
  if (info->flip) bottom_up = !bottom_up;
  const int planes = planar(code) ? 3 : 1;
  for (int i = 0; i < planes; ++i) {
    const int32_t pitch = int32_t(planar(code) ? (i ? info->chroma_pitch : info->luma_pitch)
                                               : packed_yuv(code) ? info->luma_pitch : info->rgb_pitch);
    const int64_t rows = planar(code) && i ? s->decoder_height / 2 : s->decoder_height;
    uint8_t* base = s->picture_buffer[b][i];
    if (!base) continue;
    d->plane[i] = bottom_up && rows ? base + (rows - 1) * int64_t(pitch) : base;
    d->pitch[i] = bottom_up ? -pitch : pitch;
  }
}

void publish_buffer(mpegInInfo* info, int b) {
  mpegin_reader_state* s = reader_state(info);
  info->output_frame = s->picture_buffer[b][0];
  for (int i = 0; i < 3; ++i) info->output_planes[i] = s->picture_buffer[b][i];
}

mpegin_picture_fields fields_of(const mpegInInfo* info) {
  return {int32_t(info->temporal_reference), int32_t(info->picture_coding_type), int32_t(info->picture_structure),
          int32_t(info->top_field_first),    int32_t(info->repeat_first_field),  int32_t(info->progressive_frame)};
}

void restore_fields(mpegInInfo* info, const mpegin_picture_fields& f) {
  info->temporal_reference = uint32_t(f.temporal_reference);
  info->picture_coding_type = uint32_t(f.picture_coding_type);
  info->picture_structure = uint32_t(f.picture_structure);
  info->top_field_first = uint32_t(f.top_field_first);
  info->repeat_first_field = uint32_t(f.repeat_first_field);
  info->progressive_frame = uint32_t(f.progressive_frame);
}

// The picture information of the decoder's last picture into the record.
void take_picture_info(mpegInInfo* info) {
  const mpeg_picture_info* p = nullptr;
  if (aux(reader_state(info)->video_decoder, 0, MPEGIN_CMD_PICTURE_INFO, &p, sizeof p) != 0 || !p) return;
  info->temporal_reference = uint32_t(p->temporal_reference);
  info->picture_coding_type = uint32_t(p->picture_coding_type);
  info->vbv_delay = uint32_t(p->vbv_delay);
  info->picture_structure = uint32_t(p->picture_structure);
  info->top_field_first = uint32_t(p->top_field_first);
  info->repeat_first_field = uint32_t(p->repeat_first_field);
  info->progressive_frame = uint32_t(p->progressive_frame);
}

void take_gop_info(mpegInInfo* info) {
  const mpeg_gop_info* g = nullptr;
  if (aux(reader_state(info)->video_decoder, 0, MPEGIN_CMD_GOP_INFO, &g, sizeof g) != 0 || !g) return;
  info->drop_frame_flag = uint32_t(g->drop_frame_flag);
  info->gop_hours = uint32_t(g->time_code_hours);
  info->gop_minutes = uint32_t(g->time_code_minutes);
  info->gop_seconds = uint32_t(g->time_code_seconds);
  info->gop_pictures = uint32_t(g->time_code_pictures);
  info->closed_gop = uint32_t(g->closed_gop);
}

// New sequence values against the open's: 0 the same picture size (and rate), 1 with the
// message printed.
int check_format_change(mpegInInfo* info) {
  const mpeg_sequence_info* q = nullptr;
  if (aux(reader_state(info)->video_decoder, 0, MPEGIN_CMD_SEQUENCE_INFO, &q, sizeof q) != 0 || !q) return 0;
  mpegin_reader_state* s = reader_state(info);
  const uint32_t width = s->decoder_width ? s->decoder_width : info->horizontal_size;
  const uint32_t height = s->decoder_height ? s->decoder_height : info->vertical_size;
  // A DVD-VR recording keeps its first width: pictures of another width are scaled to it.
  const bool width_ok = uint32_t(q->horizontal_size) == width || vro_width_may_change(s, info);
  if (!width_ok || uint32_t(q->vertical_size) != height) {
    reader_error(info, "Frame size change is not yet supported");
    return 1;
  }
  if (info->is_h264) return 0;
  info->aspect_ratio_code = uint32_t(q->aspect_ratio_information);
  if (uint32_t(q->frame_rate_code) != info->frame_rate_code) {
    reader_error(info, "Frame rate change is not yet supported");
    return 1;
  }
  info->bit_rate_value = uint32_t(q->bit_rate_value);
  info->vbv_buffer_size = uint32_t(q->vbv_buffer_size_value);
  info->constrained_parameters = uint32_t(q->constrained_parameters_flag);
  return 0;
}

enum feed_result { FEED_PICTURE, FEED_ERROR, FEED_END };

// MPEG video about to be fed: a sequence header or sequence extension naming another picture
// size than the buffers' is refused before the decoder lays out frames of that size (a damaged
// header may name 16,383 x 16,383). True when the bytes hold such a header.
bool size_changes(const mpegin_reader_state* s, const uint8_t* p, const uint8_t* end, bool width_may_change) {
  const uint32_t w = s->decoder_width, h = s->decoder_height;
  if (!w || !h) return false;
  for (; p + 7 <= end; ++p) {
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) continue;
    if (p[3] == 0xB3) {
      const uint32_t sw = uint32_t(p[4]) << 4 | p[5] >> 4, sh = uint32_t(p[5] & 15) << 8 | p[6];
      if ((sw != (w & 0xFFF) && !width_may_change) || sh != (h & 0xFFF)) return true;
    } else if (p[3] == 0xB5 && (p[4] >> 4) == 1) {
      const uint32_t wx = uint32_t(p[5] & 1) << 1 | p[6] >> 7, hx = (p[6] >> 5) & 3;
      if ((wx != (w >> 12) && !width_may_change) || hx != (h >> 12)) return true;
    }
  }
  return false;
}

// The size check of a GOP-mode feed loop: the bytes a record offers the decoder are looked at
// once, not again each time it takes one more unit of them (a record offers up to 64 KB at a
// time and the decoder takes a slice, so checking the whole offer again cost more than the
// decoding). Bytes offered right after the ones the decoder took continue the scan where it
// stopped (the last 6 bytes again: a header split over its end); any other bytes are checked
// from their start. A record's bytes do not change while it is fed.
class size_check {
 public:
  bool changes(const mpegin_reader_state* s, const uint8_t* data, uint32_t n, bool width_may_change) {
    const uint8_t* from = data;
    if (data == next_ && checked_ >= data && checked_ <= data + n) from = checked_ - std::min<ptrdiff_t>(6, checked_ - data);
    checked_ = data + n;
    next_ = data;
    return size_changes(s, from, data + n, width_may_change);
  }
  // The decoder took `taken` of the bytes last checked (nothing was checked yet: nothing to
  // continue from).
  void took(uint32_t taken) {
    if (next_) next_ += taken;
  }

 private:
  const uint8_t* next_ = nullptr;     // where the bytes after those the decoder took begin
  const uint8_t* checked_ = nullptr;  // end of the bytes checked
};

uint32_t poll(bufstream* dec, uint32_t query) { return uint32_t(aux(dec, 0, query)); }

// Feeds the video input until the decoder reports a picture (bit 0 of the state word, polled
// with `query`); at the end of the data empty buffers drain it. The state bits seen are ORed
// into `*state`.
// The same over a GOP-mode feed.
feed_result feed_records_until_picture(mpegInInfo* info, uint32_t query, uint32_t* state) {
  mpegin_reader_state* s = reader_state(info);
  const video_feed* feed = s->play.feed;
  bufstream* dec = s->video_decoder;
  int stalls = 0;
  size_check sizes;
  for (;;) {
    const uint8_t* data = nullptr;
    uint32_t n = 0;
    if (!feed->bytes(info, &data, &n)) {
      for (int i = 0; i < 2 && !(*state & kStatePicture); ++i) {
        dec->copy_bytes(dec, nullptr, 0);
        *state |= poll(dec, query);
      }
      return (*state & kStatePicture) ? FEED_PICTURE : FEED_END;
    }
    if (!info->is_h264 && sizes.changes(s, data, n, vro_width_may_change(s, info))) {
      reader_error(info, "Frame size change is not yet supported");
      return FEED_ERROR;
    }
    uint32_t taken = dec->copy_bytes(dec, const_cast<uint8_t*>(data), n);
    if (taken > n) taken = n;
    sizes.took(taken);
    *state |= poll(dec, query);
    feed->advance(info, taken);
    if (*state & kStatePicture) return FEED_PICTURE;
    stalls = taken ? 0 : stalls + 1;
    if (stalls >= kStallLimit) {
      reader_error(info, "Could not advance video pointer in %s", "Decode_Next_Picture_SR");
      return FEED_ERROR;
    }
  }
}

feed_result feed_until_picture(mpegInInfo* info, uint32_t query, const char* routine, uint32_t* state) {
  mpegin_reader_state* s = reader_state(info);
  if (s->play.feed) return feed_records_until_picture(info, query, state);
  es_bit_reader* r = &s->video_reader;
  bufstream* dec = s->video_decoder;
  int stalls = 0;
  for (;;) {
    if (r->read == r->end && !r->end_flag && !r->stop_flag) pull_unit(r);
    if (r->read == r->end) {
      // No bytes left: empty feeds complete what the decoder holds.
      for (int i = 0; i < 2 && !(*state & kStatePicture); ++i) {
        dec->copy_bytes(dec, nullptr, 0);
        *state |= poll(dec, query);
      }
      return (*state & kStatePicture) ? FEED_PICTURE : FEED_END;
    }
    const uint32_t n = uint32_t(r->end - r->read);
    if (!info->is_h264 && size_changes(s, r->read, r->end, vro_width_may_change(s, info))) {
      reader_error(info, "Frame size change is not yet supported");
      return FEED_ERROR;
    }
    uint32_t taken = dec->copy_bytes(dec, const_cast<uint8_t*>(r->read), n);
    if (taken > n) taken = n;
    *state |= poll(dec, query);
    stalls = taken || (*state & kStatePicture) ? 0 : stalls + 1;
    if (advance_bytes(r, taken, 0)) {
      if (r->end_flag) {
        reader_error(info, "Could not advance video pointer in %s", routine);
        return FEED_ERROR;
      }
      if (r->read != r->end) {
        if (*state & kStatePicture) return FEED_PICTURE;
        continue;
      }
    }
    if (*state & kStatePicture) return FEED_PICTURE;
    if (stalls >= kStallLimit) {
      reader_error(info, "Could not advance video pointer in %s", routine);
      return FEED_ERROR;
    }
  }
}

// Feeds to the next picture and takes its headers: FEED_PICTURE, FEED_ERROR with the message
// printed, or FEED_END with a black picture delivered.
feed_result next_decoded(mpegInInfo* info, uint32_t query, const char* routine, uint32_t* state) {
  const feed_result fed = feed_until_picture(info, query, routine, state);
  if (fed == FEED_ERROR) return fed;
  if (fed == FEED_END) {
    deliver_black(info);
    return fed;
  }
  if ((*state & kStateSequence) && check_format_change(info)) return FEED_ERROR;
  if (*state & kStateGop) take_gop_info(info);
  take_picture_info(info);
  return FEED_PICTURE;
}

// Restarts feeding at the next start code: the window's four bytes go in first.
int feed_start_code(mpegInInfo* info, bool report_short) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  const bool found = info->is_h264 ? next_start_code(r, 0xFFFFFFFFu, 1) : next_start_code(r, 0xFFFFFF00u, 0x100);
  if (!found) return 0;  // no picture follows: decoding ends in black
  uint8_t code[4] = {uint8_t(r->bit_window >> 24), uint8_t(r->bit_window >> 16), uint8_t(r->bit_window >> 8),
                     uint8_t(r->bit_window)};
  const uint32_t n = s->video_decoder->copy_bytes(s->video_decoder, code, 4);
  if (n < 4 && report_short) {
    reader_error(info, "Unable to send 4 bytes to video decoder");
    return 1;
  }
  // The window is spent; reading goes on from the unit's bytes.
  r->bit_window = 0;
  r->bit_count = 0;
  if (r->read == r->end && !r->end_flag && !r->stop_flag) pull_unit(r);
  return 0;
}

// Step 9 of a reordering decode: shows the picture reached.
void deliver_reached(mpegInInfo* info, bool ok) {
  mpegin_playback* p = &reader_state(info)->play;
  if (info->picture_coding_type == 3) {
    if (ok && p->stream_flags_word != 1) publish_buffer(info, p->decode_buffer);
    else if (p->held_anchor_ok) publish_buffer(info, p->held_buffer);
    else deliver_black(info);
    return;
  }
  if (ok) publish_buffer(info, p->held_buffer);
  else deliver_black(info);
  p->held_temporal_reference = -1;
}

}  // namespace

void clear_frame_black(const mpeg_output_frame* f) {
  if (!f || f->width <= 0 || f->height <= 0) return;
  const uint32_t code = f->fourcc;
  const int64_t w = f->width, h = f->height;
  auto rows = [&](int plane, int64_t height, int64_t bytes, auto fill) {
    uint8_t* row = f->plane[plane];
    if (!row) return;
    for (int64_t y = 0; y < height; ++y, row += f->pitch[plane]) fill(row, bytes);
  };
  auto set = [](uint8_t v) { return [v](uint8_t* row, int64_t n) { memset(row, v, size_t(n)); }; };
  auto words = [](uint8_t a, uint8_t b) {
    return [a, b](uint8_t* row, int64_t n) {
      for (int64_t i = 0; i + 1 < n; i += 2) row[i] = a, row[i + 1] = b;
    };
  };
  if (planar(code)) {
    rows(0, h, w, set(16));
    rows(1, h / 2, w / 2, set(128));
    rows(2, h / 2, w / 2, set(128));
  } else if (code == fourcc("AYUV") || code == fourcc("VUYA")) {
    // Every 32-bit pixel 0x00108080 (little-endian bytes 80 80 10 00).
    rows(0, h, 4 * w, [](uint8_t* row, int64_t n) {
      for (int64_t i = 0; i + 3 < n; i += 4) row[i] = 0x80, row[i + 1] = 0x80, row[i + 2] = 0x10, row[i + 3] = 0;
    });
  } else if (code == fourcc("YUY2") || code == fourcc("YUYV") || code == fourcc("YuYv")) {
    rows(0, h, 2 * w, words(0x10, 0x80));
  } else if (code == fourcc("UYVY")) {
    rows(0, h, 2 * w, words(0x80, 0x10));
  } else {
    const int64_t bpp = code == fourcc("BGR3") ? 3 : (code == fourcc("R565") || code == fourcc("R555")) ? 2 : 4;
    rows(0, h, bpp * w, set(0));
  }
}

void flip_output_buffer(mpegInInfo* info) {
  mpegin_playback* p = &reader_state(info)->play;
  p->decode_buffer ^= 1;
  describe_buffer(info, p->decode_buffer, &p->descriptor);
}

void deliver_black(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  info->substituted = 1;
  if (info->external_frame_buffer) {
    auto* frame = static_cast<mpeg_output_frame*>(info->frame_descriptor);
    clear_frame_black(frame);
    aux(s->video_decoder, 0, kBlackFrameNotice, frame, sizeof(mpeg_output_frame));
    return;
  }
  const int b = s->play.held_buffer ^ 1;
  if (!s->picture_buffer[b][0]) return;
  mpeg_output_frame d;
  describe_buffer(info, b, &d);
  clear_frame_black(&d);
  publish_buffer(info, b);
}

void start_video_after_seek_sr(mpegInInfo* info, const video_feed* feed) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  p->feed = feed;
  if (info->is_h264) {
    // As after a seek of the direct path: waiting pictures and references dropped, the
    // parameter sets kept.
    aux(s->video_decoder, 0, MPEGIN_CMD_RESTART_DROP);
    aux(s->video_decoder, s->decoder_flags_sent, MPEGIN_CMD_SET_FLAGS);
    mpeg_output_frame none{};
    aux(s->video_decoder, 0, MPEGIN_CMD_START, &none, sizeof none);
  } else {
    aux(s->video_decoder, 0, MPEGIN_CMD_RESET);
    aux(s->video_decoder, s->decoder_flags_sent, MPEGIN_CMD_SET_FLAGS);
  }
  p->held_anchor_ok = 0;
  p->held_temporal_reference = -1;
  p->held_gop = -1;
  describe_buffer(info, p->decode_buffer, &p->descriptor);
}

void tag_next_picture(mpegInInfo* info, const gop_picture_id& id) {
  aux(reader_state(info)->video_decoder, 0, MPEGIN_CMD_QUEUE_TAG, const_cast<gop_picture_id*>(&id), sizeof id);
}

namespace {

// H.264 in GOP mode: the decoder puts its pictures in display order itself, each with the tag
// it was fed behind (its place in the records). Pictures before the target are passed over; a
// picture after it (the target never came out) is kept for the next call, the target black.
int decode_next_picture_sr_h264(mpegInInfo* info, const gop_picture_id& target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  auto after_target = [&target](const gop_picture_id& id) {
    return id.gop > target.gop || (id.gop == target.gop && id.display > target.display);
  };
  if (p->held_temporal_reference >= 0) {
    const gop_picture_id held{p->held_gop, p->held_temporal_reference, -1};
    if (held.gop == target.gop && held.display == target.display) {
      deliver_held_anchor(info);
      return 0;
    }
    if (after_target(held)) {
      deliver_black(info);
      return 0;
    }
    p->held_temporal_reference = -1;
  }
  for (;;) {
    uint32_t state = 0;
    const feed_result fed = next_decoded(info, MPEGIN_CMD_TAKE_STATE, "Decode_Next_Picture_SR", &state);
    if (fed != FEED_PICTURE) return fed == FEED_ERROR ? 1 : 0;
    gop_picture_id id{-1, -1, -1};
    const uint8_t* tag = nullptr;
    if (aux(dec, 0, MPEGIN_CMD_GET_TAG, &tag, sizeof tag) == 0 && tag) memcpy(&id, tag, sizeof id);
    const bool reached = id.gop == target.gop && id.display == target.display;
    if (!reached && !after_target(id)) continue;
    const int b = p->decode_buffer;
    mpeg_output_frame d;
    describe_buffer(info, b, &d);
    const bool ok = (state & kStateDecoded) == kStateDecoded &&
                    aux(dec, info->conversion_argument, MPEGIN_CMD_GET_FRAME, &d, sizeof d) == 0;
    info->temporal_reference = uint32_t(id.display);
    if (reached) {
      if (ok) publish_buffer(info, b);
      else deliver_black(info);
      return 0;
    }
    p->held_anchor_ok = ok;
    p->held_buffer = b;
    p->held_fields = fields_of(info);
    p->held_temporal_reference = id.display;
    p->held_gop = id.gop;
    flip_output_buffer(info);
    deliver_black(info);
    return 0;
  }
}

}  // namespace

int decode_next_picture_sr(mpegInInfo* info, const gop_picture_id& target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  if (!dec || !p->feed) return 1;
  if (info->is_h264) return decode_next_picture_sr_h264(info, target);
  if (p->held_temporal_reference >= 0 && p->held_gop == target.gop && p->held_temporal_reference == target.display) {
    deliver_held_anchor(info);
    return 0;
  }
  bool ok = true;
  for (;;) {
    aux(dec, p->stream_flags_word, MPEGIN_CMD_START, &p->descriptor, sizeof p->descriptor);
    uint32_t state = 0;
    const feed_result fed = next_decoded(info, MPEGIN_CMD_GET_STATE, "Decode_Next_Picture_SR", &state);
    if (fed != FEED_PICTURE) return fed == FEED_ERROR ? 1 : 0;
    if ((state & kStateDecoded) == kStateDecoded && vro_scale_picture(info, &p->descriptor)) return 1;
    // The picture's place comes from the records: pictures come out in the order they went in.
    gop_picture_id id{-1, int32_t(info->temporal_reference), -1};
    p->feed->next_fed(info, &id);
    info->temporal_reference = uint32_t(id.display);
    ok = (state & kStatePicture) && (state & kStateDecoded) == kStateDecoded;
    if (info->picture_coding_type == 1 || info->picture_coding_type == 2) {
      p->held_anchor_ok = ok;
      p->held_anchor_frame = p->target_frame;
      p->held_buffer = p->decode_buffer;
      p->held_fields = fields_of(info);
      p->held_temporal_reference = id.display;
      p->held_gop = id.gop;
      flip_output_buffer(info);
    }
    if (id.gop == target.gop && id.display == target.display) break;
    // A picture past the target in decode order: the target never came out of the decoder.
    if (id.gop > target.gop || (id.gop == target.gop && target.decode >= 0 && id.decode > target.decode)) {
      if (info->picture_coding_type == 3) ok = false;
      break;
    }
  }
  deliver_reached(info, ok);
  return 0;
}

void deliver_held_anchor(mpegInInfo* info) {
  mpegin_playback* p = &reader_state(info)->play;
  if (p->held_anchor_ok) publish_buffer(info, p->held_buffer);
  else deliver_black(info);
  restore_fields(info, p->held_fields);
  p->held_temporal_reference = -1;
}

int decode_next_picture(mpegInInfo* info, int32_t target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  if (!dec) return 1;
  bool ok = true;
  const int32_t start = int32_t(info->temporal_reference);
  while (int32_t(info->temporal_reference) != target) {
    aux(dec, p->stream_flags_word, MPEGIN_CMD_START, &p->descriptor, sizeof p->descriptor);
    uint32_t state = 0;
    const feed_result fed = feed_until_picture(info, MPEGIN_CMD_GET_STATE, "Decode_Next_Picture", &state);
    if (fed == FEED_ERROR) return 1;
    if (fed == FEED_END) {
      deliver_black(info);
      take_picture_info(info);
      return 0;
    }
    if ((state & kStateSequence) && check_format_change(info)) return 1;
    if (state & kStateGop) {
      take_gop_info(info);
      const int32_t now = int32_t(info->temporal_reference);
      if (now >= 0 && target >= now) target = 0;
    }
    take_picture_info(info);
    if ((state & kStateDecoded) == kStateDecoded && vro_scale_picture(info, &p->descriptor)) return 1;
    const int32_t tr = int32_t(info->temporal_reference);
    if (!(state & kStateGop) && info->max_reference_distance > 0 && start >= 0 &&
        start - tr > info->max_reference_distance) {
      target = 0;
    }
    ok = (state & kStatePicture) && (state & kStateDecoded) == kStateDecoded;
    if (info->picture_coding_type == 1 || info->picture_coding_type == 2) {
      p->held_anchor_ok = ok;
      p->held_anchor_frame = p->target_frame + tr - target;
      p->held_buffer = p->decode_buffer;
      p->held_fields = fields_of(info);
      p->held_temporal_reference = tr;
      flip_output_buffer(info);
    }
  }
  deliver_reached(info, ok);
  return 0;
}

int start_video_after_seek(mpegInInfo* info, int32_t count, int32_t target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  if (!dec) return 1;
  aux(dec, 0, MPEGIN_CMD_RESET);
  aux(dec, s->decoder_flags_sent, MPEGIN_CMD_SET_FLAGS);
  p->held_anchor_ok = 0;
  p->held_temporal_reference = -1;
  describe_buffer(info, p->decode_buffer, &p->descriptor);
  if (feed_start_code(info, false)) return 1;
  for (int32_t i = 0; i < count; ++i) {
    info->temporal_reference = uint32_t(-1);
    if (decode_next_picture(info, target)) return 1;
  }
  return 0;
}

int decode_next_picture_no_reorder(mpegInInfo* info, int32_t target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  auto* frame = static_cast<mpeg_output_frame*>(info->frame_descriptor);
  if (!dec || !frame) return 1;
  p->descriptor = mpeg_output_frame{};
  aux(dec, 0, MPEGIN_CMD_START, &p->descriptor, sizeof p->descriptor);
  for (;;) {
    uint32_t state = 0;
    // At the end nothing more comes out: black, and the caller's frame says so.
    const feed_result fed = next_decoded(info, MPEGIN_CMD_TAKE_STATE, "Decode_Next_Picture_No_Reorder", &state);
    if (fed != FEED_PICTURE) return fed == FEED_ERROR ? 1 : 0;
    const int32_t value = int32_t(info->is_h264 ? info->picture_coding_type : info->temporal_reference);
    const bool reached = target < 0 || value == target;
    if (reached && !p->skip_output) {
      if ((state & kStateDecoded) == kStateDecoded) {
        if (aux(dec, info->conversion_argument, MPEGIN_CMD_GET_FRAME, frame, sizeof(mpeg_output_frame)) != 0) {
          deliver_black(info);
        } else {
          info->substituted = 0;
          if (vro_scale_picture(info, frame)) return 1;
        }
      } else {
        deliver_black(info);
      }
    }
    if (reached) return 0;
    if (!info->is_h264) aux(dec, 0, MPEGIN_CMD_START, &p->descriptor, sizeof p->descriptor);
  }
}

int start_video_after_seek_no_reorder(mpegInInfo* info, int32_t count, int32_t target) {
  mpegin_reader_state* s = reader_state(info);
  mpegin_playback* p = &s->play;
  bufstream* dec = s->video_decoder;
  if (!dec) return 1;
  p->descriptor = mpeg_output_frame{};
  aux(dec, 0, MPEGIN_CMD_RESTART_DROP);
  aux(dec, s->decoder_flags_sent, MPEGIN_CMD_SET_FLAGS);
  aux(dec, 0, MPEGIN_CMD_START, &p->descriptor, sizeof p->descriptor);
  p->decode_buffer = 1;
  if (feed_start_code(info, true)) return 1;
  for (int32_t i = 0; i < count; ++i) {
    info->temporal_reference = uint32_t(-1);
    if (decode_next_picture_no_reorder(info, target)) return 1;
  }
  return 0;
}

bool describe_delivered(mpegInInfo* info, mpeg_output_frame* out) {
  mpegin_reader_state* s = reader_state(info);
  if (info->external_frame_buffer) {
    if (!info->frame_descriptor) return false;
    *out = *static_cast<const mpeg_output_frame*>(info->frame_descriptor);
    return true;
  }
  for (int b = 0; b < 2; ++b) {
    if (info->output_frame && info->output_frame == s->picture_buffer[b][0]) {
      describe_buffer(info, b, out);
      return true;
    }
  }
  return false;
}
