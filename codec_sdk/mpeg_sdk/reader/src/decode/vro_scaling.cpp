// DVD-VR width scaling: the decoder hands a picture of the stream's width into a buffer of
// that width (in the layout the scaler reads for the output format), and the scaler resamples
// it into the internal picture buffer at the open's width (same height, filter mode 1).
#include "vro_scaling.h"

#include "decoder_calls.h"
#include "mpgvdec.h"
#include "scaler.h"

namespace {

// The decoded layout and the scaler's FourCCs for an output FourCC: 16-bit RGB is decoded
// as BGRA and packed by the scaler; the YUY2 family is YUYV to it and 32-bit RGB is BGRA.
struct scale_format {
  uint32_t decoded, from, to;
  int bytes;  // per pixel of the decoded picture; 0 planar
};

bool format_for(uint32_t code, scale_format* f) {
  using namespace mpegin_scaler;
  switch (code) {
    case fourcc("I420"): *f = {code, kI420, kI420, 0}; return true;
    case fourcc("YV12"): *f = {code, kYV12, kYV12, 0}; return true;
    case fourcc("YUY2"):
    case fourcc("YUYV"):
    case fourcc("YuYv"): *f = {code, kYUYV, kYUYV, 2}; return true;
    case fourcc("UYVY"): *f = {code, kUYVY, kUYVY, 2}; return true;
    case fourcc("VUYA"): *f = {code, kVUYA, kVUYA, 4}; return true;
    case fourcc("BGR3"): *f = {code, kBGR3, kBGR3, 3}; return true;
    case fourcc("BGR4"):
    case fourcc("BGRA"):
    case fourcc("R32C"): *f = {code, kBGRA, kBGRA, 4}; return true;
    case fourcc("R555"): *f = {fourcc("BGRA"), kBGRA, kR555, 4}; return true;
    case fourcc("R565"): *f = {fourcc("BGRA"), kBGRA, kR565, 4}; return true;
    default: return false;
  }
}

bool bottom_up(const mpegInInfo* info, const scale_format& f) {
  // RGB is written bottom-up, YUV top-down; the flip flag reverses both.
  const bool rgb = f.from == mpegin_scaler::kBGRA || f.from == mpegin_scaler::kBGR3;
  return info->flip ? !rgb : rgb;
}

// The decoder's descriptor of a buffer of `width` x `height` in the decoded layout; planes
// follow one another as the scaler reads them.
mpeg_output_frame describe(const mpegInInfo* info, const scale_format& f, uint8_t* base, uint32_t width,
                           uint32_t height) {
  mpeg_output_frame d{};
  d.width = int32_t(width);
  d.height = int32_t(height);
  d.fourcc = f.decoded;
  if (!f.bytes) {
    const uint64_t luma = uint64_t(width) * height, chroma = uint64_t(width >> 1) * (height >> 1);
    d.plane[0] = base;
    d.plane[1] = base + luma;
    d.plane[2] = base + luma + chroma;
    d.pitch[0] = int32_t(width);
    d.pitch[1] = d.pitch[2] = int32_t(width >> 1);
    return d;
  }
  const int32_t pitch = int32_t(width) * f.bytes;
  const bool up = bottom_up(info, f);
  d.plane[0] = up ? base + int64_t(height - 1) * pitch : base;
  d.pitch[0] = up ? -pitch : pitch;
  return d;
}

uint64_t bytes_for(const scale_format& f, uint32_t width, uint32_t height) {
  if (!f.bytes) return uint64_t(width) * height + 2 * uint64_t(width >> 1) * (height >> 1);
  return uint64_t(width) * f.bytes * height;
}

}  // namespace

bool vro_width_may_change(const mpegin_reader_state* s, const mpegInInfo* info) {
  return (s->container_flags & CONTAINER_VRO) && !info->is_h264 && !info->external_frame_buffer;
}

int vro_scale_picture(mpegInInfo* info, int b) {
  mpegin_reader_state* s = reader_state(info);
  if (!vro_width_may_change(s, info) || !s->picture_buffer[b][0]) return 0;
  const mpeg_sequence_info* q = nullptr;
  if (decoder_aux(s->video_decoder, 0, MPEGIN_CMD_SEQUENCE_INFO, &q, sizeof q) != 0 || !q) return 0;
  const uint32_t width = uint32_t(q->horizontal_size), height = s->decoder_height;
  s->vro.scaling = width != s->decoder_width && uint32_t(q->vertical_size) == height;
  if (!s->vro.scaling) return 0;
  s->vro.width = width;
  scale_format f;
  if (!format_for(s->decoder_fourcc, &f)) return 0;
  const uint64_t bytes = bytes_for(f, width, height);
  if (bytes > s->vro.bytes) {
    // One block, grown to the widest picture seen.
    if (s->vro.buffer) s->free_fn(s->vro.buffer);
    s->vro.bytes = 0;
    s->vro.buffer = bytes <= 0x7FFFFFFFu ? static_cast<uint8_t*>(s->malloc_fn(size_t(bytes))) : nullptr;
    if (!s->vro.buffer) {
      reader_error(info, "vro_buffers[0] malloc failed");
      return 1;
    }
    s->vro.bytes = bytes;
  }
  mpeg_output_frame staged = describe(info, f, s->vro.buffer, width, height);
  if (decoder_aux(s->video_decoder, 0, MPEGIN_CMD_GET_FRAME, &staged, sizeof staged) != 0) return 0;
  // Both pictures in memory order: rows correspond one to one (the height is the same).
  const int32_t from_pitch = f.bytes ? int32_t(width) * f.bytes : int32_t(width);
  const uint32_t to = s->decoder_fourcc;
  const int32_t to_pitch = int32_t(!f.bytes ? info->luma_pitch
                                   : (to == fourcc("YUY2") || to == fourcc("YUYV") || to == fourcc("YuYv") ||
                                      to == fourcc("UYVY") || to == fourcc("VUYA"))
                                       ? info->luma_pitch
                                       : info->rgb_pitch);
  mpegin_scaler::imgscale_convert(0, f.from, s->vro.buffer, from_pitch, int32_t(width), int32_t(height), f.to,
                                  s->picture_buffer[b][0], to_pitch, int32_t(s->decoder_width), int32_t(height),
                                  nullptr, 1, nullptr, nullptr);
  return 0;
}
