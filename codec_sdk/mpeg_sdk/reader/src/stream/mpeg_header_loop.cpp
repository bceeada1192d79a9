// The MPEG-1/2 video header loop over the video stream's bit reader.
#include "video_headers.h"
#include "video_stream.h"

namespace {

// Matches the 00 00 01 prefix with any code byte after it.
constexpr uint32_t kStartMask = 0xFFFFFF00u, kStartValue = 0x00000100u;

// The bytes behind a start code up to the next start-code prefix, at most `cap`.
size_t collect_header(es_bit_reader* r, uint8_t* buf, size_t cap) {
  // The next prefix stays in the window for the following search. When `cap` ends the copy early,
  // that search passes over the remaining bytes.
  size_t n = 0;
  while (n < cap && r->bit_count >= 8 && show_bits(r, 24) != 1) buf[n++] = uint8_t(get_bits(r, 8));
  return n;
}

// Raising `end_flag` is what stops the header loop: it tests the flag after the extensions are
// read and returns 1.
void stop_on_scalability(mpegInInfo* info, const char* what) {
  reader_error(info, "%s scalability not supported", what);
  reader_state(info)->video_reader.end_flag = 1;
}

}  // namespace

// Consumes extensions and user data until another start code appears, which is left unread for the
// caller's own search.
void extension_and_user_data(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  uint8_t buf[256];
  while (next_start_code(r, kStartMask, kStartValue)) {
    const uint32_t code = show_bits(r, 32);
    // Only the code is skipped here; the next search runs over the user data itself.
    if (code == 0x1B2) {
      skip_bits(r, 32);
      continue;
    }
    if (code != 0x1B5) return;
    skip_bits(r, 32);
    const size_t n = collect_header(r, buf, sizeof buf);
    // The ID is the top four bits of the first byte, so 0x81 gives 8. An empty extension gives 0
    // and lands in the default case.
    const uint32_t id = n ? buf[0] >> 4 : 0;
    switch (id) {
      case 1: case 2: case 3: case 4: case 7: case 8:
        parse_mpeg_extension(info, buf, n);
        if (id == 7) s->timing.picture_display_seen = 1;
        break;
      case 5: stop_on_scalability(info, "sequence"); return;
      case 9: stop_on_scalability(info, "spatial"); return;
      case 10: stop_on_scalability(info, "temporal"); return;
      default:
        if (!info->quiet && s->wrn_printf) s->wrn_printf("reserved extension start code ID, 0x%08X", id);
        break;
    }
  }
}

// Reads headers into the record until the kind asked for is complete: `wanted` 0 is a picture, 1 a
// sequence header, 2 a GOP header. Headers met on the way are still parsed and stored. Returns 0
// when found, 1 when the data ends.
int get_mpeg_video_header(mpegInInfo* info, int wanted) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  if (r->is_h264) return get_h264_header(info, wanted);
  mpegin_video_timing* t = &s->timing;
  const bool multiplexed = info->system_stream_type != 0;
  const int vro = (s->container_flags & CONTAINER_VRO) != 0;
  info->gop_header_seen = 0;
  bool pending = false, headed = false;
  uint32_t pending_tr = 0, pending_type = 0, pending_structure = 3;
  uint8_t buf[256];
  for (;;) {
    if (!next_start_code(r, kStartMask, kStartValue)) {
      // At a stop that is not the end of the data, a first field still waiting for its partner is
      // reported by itself.
      if (r->stop_flag && !r->end_flag && pending) {
        info->temporal_reference = pending_tr;
        info->picture_coding_type = pending_type;
        t->i_picture = pending_type == 1;
        return 0;
      }
      return 1;
    }
    // Taken before any bits are skipped, since skipping refills the window and can change its
    // oldest offset.
    const int64_t start = es_offset(r);
    // Until a sequence or GOP header is met, every start code moves the access point. After one,
    // it stays there, so a picture behind a GOP header is reached from that header.
    if (!headed) {
      t->access_offset = start;
      if (multiplexed) t->access_packet = r->packet_line[0];
    }
    const uint32_t code = show_bits(r, 32);
    // A waiting first field keeps its time stamp, as the second field does not replace it.
    if (code == 0x100 && multiplexed && !pending) {
      // A time stamp is used once: by the first picture that starts in its unit.
      t->picture_pts = r->pts_line[0];
      for (int i = 0; i < 5; ++i) r->pts_line[i] = -1;
    }
    skip_bits(r, 32);
    if (code == 0x100) {
      const size_t n = collect_header(r, buf, sizeof buf);
      if (parse_mpeg_picture_header(info, buf, n) != 0) continue;  // coding type outside 1-3
      extension_and_user_data(info);
      // The extensions can raise the flag themselves, and the picture is then not reported.
      if (r->end_flag) return 1;
      if (info->picture_structure != 3) {
        // Fields are reported in pairs, with the first field's coding type.
        if (!pending || info->temporal_reference != pending_tr) {
          pending = true;
          pending_tr = info->temporal_reference;
          pending_type = info->picture_coding_type;
          pending_structure = info->picture_structure;
          continue;
        }
        pending = false;
        info->picture_coding_type = pending_type;
        info->picture_structure = pending_structure;
        // Structure 1 is a top field, so the pair is top first exactly when its first field was.
        info->top_field_first = pending_structure == 1;
      } else {
        pending = false;  // a lone field before a frame is not reported
      }
      t->i_picture = info->picture_coding_type == 1;
      if (wanted == 0) return 0;
    } else if (code == 0x1B3) {
      const size_t n = collect_header(r, buf, sizeof buf);
      if (parse_mpeg_sequence_header(info, buf, n, vro) != 0) continue;
      // Outside multiplexed input a sequence header takes over the access point even if a GOP
      // header had already fixed it.
      if (!multiplexed) t->access_offset = start;
      headed = true;
      info->sequence_header_seen = 1;
      t->sequence_seen = 1;
      // Extensions are read before returning, so the record already holds their values.
      extension_and_user_data(info);
      if (wanted == 1) return 0;
    } else if (code == 0x1B8) {
      const size_t n = collect_header(r, buf, sizeof buf);
      if (parse_mpeg_gop_header(info, buf, n) != 0) continue;
      headed = true;
      extension_and_user_data(info);
      if (wanted == 2) return 0;
    }
    if (r->end_flag) return 1;
  }
}
