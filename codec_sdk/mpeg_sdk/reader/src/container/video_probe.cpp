// The information open's look at the video: the chosen video stream is read through its bit
// reader and the timing probe finds its sequence, first I picture and GOP shape.
#include "container.h"
#include "video_stream.h"

namespace {

uint32_t chosen_stream_type(const mpegin_reader_state* s) {
  for (int i = 0; i < s->video.count && i < 32; ++i) {
    const mpegin_stream_slot& slot = s->video.slots[i];
    if (slot.program == s->video_id.program && slot.stream == s->video_id.stream) return slot.stream_type;
  }
  return 0;
}

}  // namespace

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
