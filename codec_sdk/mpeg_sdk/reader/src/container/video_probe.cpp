// The information open's look at the video: the chosen video stream is read through its bit
// reader and the timing probe finds its sequence, first I picture and GOP shape.
#include <string.h>

#include "container.h"
#include "es_bit_reader.h"
#include "video_stream.h"

namespace {

// Copies `n` stream bytes from the window on into `out` at `*at`, up to 150.
void copy_stream_bytes(es_bit_reader* r, uint8_t* out, uint32_t* at, uint32_t n) {
  while (n-- && *at < 150 && !r->end_flag) out[(*at)++] = uint8_t(get_bits(r, 8));
}

uint32_t chosen_stream_type(const mpegin_reader_state* s) {
  for (int i = 0; i < s->video.count && i < 32; ++i) {
    const mpegin_stream_slot& slot = s->video.slots[i];
    if (slot.program == s->video_id.program && slot.stream == s->video_id.stream) return slot.stream_type;
  }
  return 0;
}

}  // namespace

bool video_supported(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  // MPEG-4 visual is listed (from an MP4 track or a transport stream's program) but has no
  // decoder here.
  if (chosen_stream_type(s) != 0x10) return true;
  char name[96];
  name_stream(info, "video", info->video_stream_number, s->video_id, name, sizeof name);
  reader_error(info, "MPEG-4 visual: %s is not supported", name);
  return false;
}

int probe_first_video(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->mpgdmux_handle && !s->mxfdmux_handle && !s->mp4dmux_handle) return 1;
  // Nothing of an earlier file's video may survive into this one.
  info->horizontal_size = info->vertical_size = 0;
  info->frame_rate = info->source_frame_rate = info->video_bit_rate = 0;
  info->frame_rate_code = info->is_mpeg2 = info->is_h264 = 0;
  info->sequence_header_seen = info->gop_header_seen = info->picture_coding_type = 0;
  info->forward_decode_window = 0;
  info->profile = info->level = info->display_extension_seen = 0;
  info->picture_display_seen = info->frame_centre_count = 0;
  info->max_gop_length = info->max_reference_distance = 0;
  info->irregular_gop = 0;
  s->timing = mpegin_video_timing{};
  es_bit_reader* r = &s->video_reader;
  if (!video_supported(info)) return 1;
  r->is_h264 = chosen_stream_type(s) == 0x1B;
  if (open_es_stream(info, r, s->video_id.program, s->video_id.stream)) return 1;
  const int found = probe_video_sequence(info);
  close_es_stream(info, r);
  if (found == 0 && info->frame_rate > 0) {
    // Frames to decode ahead: the frame rate rounded up.
    double up = info->frame_rate;
    uint32_t whole = uint32_t(up);
    info->forward_decode_window = double(whole) < up ? whole + 1 : whole;
  }
  return found;
}

int capture_sequence_header(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  es_bit_reader* r = &s->video_reader;
  if (!r->parser && open_es_stream(info, r, s->video_id.program, s->video_id.stream)) {
    reader_error(info, "Unable to find sequence header");
    return 1;
  }
  seek_stream(info, r, 0, 1);
  uint8_t* out = info->sequence_header;
  memset(out, 0, 150);
  uint32_t at = 0;
  if (!info->is_h264) {
    if (r->end_flag || !next_start_code(r, 0xFFFFFFFFu, 0x1B3)) {
      reader_error(info, "Unable to find sequence header");
      return 1;
    }
    copy_stream_bytes(r, out, &at, 12);
    if (at == 12 && (out[11] & 2)) {
      // The intra matrix runs from the last bit of byte 11: its flag byte holds the next flag too.
      copy_stream_bytes(r, out, &at, 64);
    }
    if (at >= 12 && (out[at - 1] & 1)) copy_stream_bytes(r, out, &at, 64);
    if (!r->end_flag && (show_bits(r, 24) != 1)) next_start_code(r, 0xFFFFFF00u, 0x100);
    copy_stream_bytes(r, out, &at, 150);
  } else {
    for (;;) {
      if (r->end_flag || !next_start_code(r, 0xFFFFFF00u, 0x100)) {
        reader_error(info, "Unable to find sequence parameters");
        return 1;
      }
      skip_bits(r, 24);
      if ((show_bits(r, 8) & 0x1F) == 7) break;
    }
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    at = 4;
    copy_stream_bytes(r, out, &at, 150);
  }
  if (at < 16) {
    reader_error(info, info->is_h264 ? "Unable to find sequence parameters" : "Unable to find sequence header");
    return 1;
  }
  info->sequence_header_length = 150;
  if (s->container_flags & CONTAINER_VRO) {
    // DVD-VR recordings are decoded 704 wide.
    out[4] = 0x2C;
    out[5] &= 0x0F;
  }
  return 0;
}
