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

// The decoder's descriptor of a top-down buffer of `width` x `height` in the decoded layout;
// planes follow one another.
mpeg_output_frame describe(const scale_format& f, uint8_t* base, uint32_t width, uint32_t height) {
  mpeg_output_frame d{};
  d.width = int32_t(width);
  d.height = int32_t(height);
  d.fourcc = f.decoded;
  d.plane[0] = base;
  if (!f.bytes) {
    const uint64_t luma = uint64_t(width) * height, chroma = uint64_t(width >> 1) * (height >> 1);
    d.plane[1] = base + luma;
    d.plane[2] = base + luma + chroma;
    d.pitch[0] = int32_t(width);
    d.pitch[1] = d.pitch[2] = int32_t(width >> 1);
    return d;
  }
  d.pitch[0] = int32_t(width) * f.bytes;
  return d;
}

uint64_t bytes_for(const scale_format& f, uint32_t width, uint32_t height) {
  if (!f.bytes) return uint64_t(width) * height + 2 * uint64_t(width >> 1) * (height >> 1);
  return uint64_t(width) * f.bytes * height;
}

}  // namespace

bool vro_width_may_change(const mpegin_reader_state* s, const mpegInInfo* info) {
  return (s->container_flags & CONTAINER_VRO) && !info->is_h264;
}

int vro_scale_picture(mpegInInfo* info, const mpeg_output_frame* dst) {
  mpegin_reader_state* s = reader_state(info);
  if (!vro_width_may_change(s, info) || !dst || !dst->plane[0]) return 0;
  const mpeg_sequence_info* q = nullptr;
  if (decoder_aux(s->video_decoder, 0, MPEGIN_CMD_SEQUENCE_INFO, &q, sizeof q) != 0 || !q) return 0;
  const uint32_t width = uint32_t(q->horizontal_size), height = s->decoder_height;
  s->vro.scaling = width != s->decoder_width && uint32_t(q->vertical_size) == height;
  // A frame of another height than the picture's keeps the decoder's own conversion.
  if (!s->vro.scaling || dst->width < 1 || uint32_t(dst->height) != height) return 0;
  s->vro.width = width;
  scale_format f;
  if (!format_for(dst->fourcc, &f)) return 0;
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
  mpeg_output_frame staged = describe(f, s->vro.buffer, width, height);
  if (decoder_aux(s->video_decoder, 0, MPEGIN_CMD_GET_FRAME, &staged, sizeof staged) != 0) return 0;
  // Picture row r of the staged picture into picture row r of the frame as it describes it.
  using namespace mpegin_scaler;
  const int32_t w = int32_t(width), h = int32_t(height), dw = dst->width;
  if (f.bytes) {
    imgscale_convert(0, f.from, staged.plane[0], staged.pitch[0], w, h, f.to, dst->plane[0], dst->pitch[0], dw, h,
                     nullptr, 1, nullptr, nullptr);
    return 0;
  }
  // Planar: plane by plane, the chroma planes at half every size and rectangle value (as the
  // scaler's own planar path does), so the frame's planes may lie anywhere.
  for (int p = 0; p < 3; ++p) {
    const int32_t pw = p ? w >> 1 : w, ph = p ? h >> 1 : h, pdw = p ? dw >> 1 : dw;
    if (!dst->plane[p] || pw < 1 || ph < 1 || pdw < 1) continue;
    const imgscale_rect rect{0, 0, ((w - 1) * 256) >> (p ? 1 : 0), ((h - 1) * 256) >> (p ? 1 : 0)};
    imgscale_convert(kModeUseRect, kGRAY, staged.plane[p], staged.pitch[p], pw, ph, kGRAY, dst->plane[p],
                     dst->pitch[p], pdw, ph, nullptr, 1, &rect, nullptr);
  }
  return 0;
}
