// The information open's look at the video: the first bytes of the chosen video stream are
// pushed out of the demultiplexer (at most 10 MB) and their headers parsed.
#include "container.h"
#include "stream_analysis.h"
#include "stream_collector.h"
#include "video_headers.h"

namespace {

constexpr uint32_t kProbeLimit = 0xA00000;  // 10 MB of video payload

// Enough once a sequence header and a picture (or an SPS) were seen; at the end any sequence.
bool video_enough(mpegInInfo* info, stream_collector* c, bool at_end) {
  if (probe_video_headers(info, c->data, c->size) != 0) return false;
  return at_end || info->is_h264 || info->picture_coding_type;
}

}  // namespace

int probe_first_video(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->mpgdmux_handle) return 1;  // MXF and MP4 video come with their own parts
  // Nothing of an earlier file's video may survive into this one.
  info->horizontal_size = info->vertical_size = 0;
  info->frame_rate = info->source_frame_rate = info->video_bit_rate = 0;
  info->frame_rate_code = info->is_mpeg2 = info->is_h264 = 0;
  info->sequence_header_seen = info->gop_header_seen = info->picture_coding_type = 0;
  info->forward_decode_window = 0;
  info->profile = info->level = info->display_extension_seen = 0;
  info->max_gop_length = info->max_reference_distance = 0;
  info->irregular_gop = 0;
  stream_collector c;
  int found = 1;
  if (collect_stream(info, s->video_id, &c, kProbeLimit, &video_enough) == 0 &&
      probe_video_headers(info, c.data, c.size) == 0) {
    found = 0;
    if (!info->is_h264) scan_gop_structure(info, c.data, c.size, info->pictures_to_examine);
  }
  collector_release(info, &c);
  if (found == 0 && info->frame_rate > 0) {
    // Frames to decode ahead: the frame rate rounded up.
    double up = info->frame_rate;
    uint32_t whole = uint32_t(up);
    info->forward_decode_window = double(whole) < up ? whole + 1 : whole;
  }
  return found;
}
