// The information open's look at the video: the first bytes of the chosen video stream are
// pushed out of the demultiplexer (at most 10 MB) and their headers parsed.
#include <stdlib.h>
#include <string.h>

#include "container.h"
#include "video_headers.h"

namespace {

constexpr uint32_t kProbeLimit = 0xA00000;  // 10 MB of video payload

struct Collector {
  bufstream bs;
  uint8_t* data;
  uint32_t size;
  uint32_t capacity;
};

uint32_t collect_chunk_size(bufstream*) { return 65536; }
uint32_t collect_copy(bufstream* bs, uint8_t* ptr, uint32_t n) {
  auto* c = static_cast<Collector*>(bs->state);
  const uint32_t room = c->capacity - c->size;
  const uint32_t take = n < room ? n : room;
  memcpy(c->data + c->size, ptr, take);
  c->size += take;
  return n;
}
int32_t collect_auxinfo(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

}  // namespace

int probe_first_video(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->mpgdmux_handle) return 1;  // MXF and MP4 video come with their own parts
  auto& fn = s->mpgdmux_fn;
  // Nothing of an earlier file's video may survive into this one.
  info->horizontal_size = info->vertical_size = 0;
  info->frame_rate = info->source_frame_rate = info->video_bit_rate = 0;
  info->frame_rate_code = info->is_mpeg2 = info->is_h264 = 0;
  info->sequence_header_seen = info->gop_header_seen = info->picture_coding_type = 0;
  info->forward_decode_window = 0;
  Collector c{};
  c.capacity = kProbeLimit;
  c.data = static_cast<uint8_t*>(s->malloc_fn(c.capacity));
  if (!c.data) return 1;
  c.bs.chunk_size = &collect_chunk_size;
  c.bs.copy_bytes = &collect_copy;
  c.bs.auxinfo = &collect_auxinfo;
  c.bs.direction = 1;
  c.bs.state = &c;
  mpgdmux_parser_settings ps{};
  ps.buffer_size = s->read_chunk;
  int found = 1;
  const int32_t parser = fn.NewParser(s->mpgdmux_handle, &ps);
  if (parser == 0) {
    reader_error(info, "Unable to create a parser object");
  } else {
    mpgdmux_stream_settings ss{s->video_id.program, s->video_id.stream, &c.bs};
    if (fn.AddStream(s->mpgdmux_handle, parser, &ss) == 0) {
      uint32_t probed_at = 0;
      while (c.size < c.capacity) {
        const int32_t pushed = fn.Push(s->mpgdmux_handle, parser);
        // Parse as data grows, so a long file is not read further than needed.
        if (c.size - probed_at >= 262144 || pushed <= 0) {
          probed_at = c.size;
          if (probe_video_headers(info, c.data, c.size) == 0 && (info->is_h264 || info->picture_coding_type)) {
            found = 0;
            break;
          }
        }
        if (pushed <= 0) break;
      }
      if (found && probe_video_headers(info, c.data, c.size) == 0) found = 0;
      fn.RemoveStream(s->mpgdmux_handle, parser, &ss);
    }
    fn.FreeParser(s->mpgdmux_handle, parser);
  }
  s->free_fn(c.data);
  if (found == 0 && info->frame_rate > 0) {
    // Frames to decode ahead: the frame rate rounded up.
    double up = info->frame_rate;
    uint32_t whole = uint32_t(up);
    info->forward_decode_window = double(whole) < up ? whole + 1 : whole;
  }
  return found;
}
