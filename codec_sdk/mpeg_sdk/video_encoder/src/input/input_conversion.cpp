#include "input_conversion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kI420 = MPEG_V_FOURCC('I', '4', '2', '0');
constexpr uint32_t kYV12 = MPEG_V_FOURCC('Y', 'V', '1', '2');

// Copies a w x h source plane into a dw x dh destination plane: centred horizontally when
// wider, the last column and row repeated when smaller.
void copy_plane(uint8_t* dst, int32_t dst_stride, int32_t dw, int32_t dh, const uint8_t* src, int32_t src_stride,
                int32_t sw, int32_t sh) {
  const int32_t x0 = sw > dw ? (sw - dw) / 2 : 0;
  const int32_t copy_w = sw - x0 < dw ? sw - x0 : dw;
  for (int32_t y = 0; y < dh; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y < sh ? y : sh - 1) * src_stride + x0;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dst_stride;
    std::memcpy(d, s, copy_w);
    if (copy_w < dw) std::memset(d + copy_w, s[copy_w - 1], dw - copy_w);
  }
}

// Resamples a 4:2:0 chroma plane to the target: rows doubled for 4:2:2, rows and columns
// doubled for 4:4:4.
void copy_chroma(uint8_t* dst, int32_t dst_stride, int32_t dw, int32_t dh, const uint8_t* src, int32_t src_stride,
                 int32_t sw, int32_t sh, int32_t target) {
  if (target == VENC_CHROMA_420) {
    copy_plane(dst, dst_stride, dw, dh, src, src_stride, sw, sh);
    return;
  }
  const int32_t sub_x = target == VENC_CHROMA_444 ? 2 : 1;
  const int32_t x0 = sw * sub_x > dw ? (sw * sub_x - dw) / 2 : 0;
  for (int32_t y = 0; y < dh; ++y) {
    int32_t sy = y / 2;
    if (sy >= sh) sy = sh - 1;
    const uint8_t* s = src + static_cast<intptr_t>(sy) * src_stride;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dst_stride;
    for (int32_t x = 0; x < dw; ++x) {
      int32_t sx = (x + x0) / sub_x;
      if (sx >= sw) sx = sw - 1;
      d[x] = s[sx];
    }
  }
}

}  // namespace

bool venc_input_fourcc_accepted(uint32_t f) {
  static const uint32_t kAccepted[] = {
      MPEG_V_FOURCC('V', 'U', 'Y', 'A'), MPEG_V_FOURCC('A', 'R', 'G', 'B'), MPEG_V_FOURCC('R', '3', '2', 'C'),
      MPEG_V_FOURCC('R', '2', '4', 'C'), MPEG_V_FOURCC('B', 'G', 'R', '3'), MPEG_V_FOURCC('Y', 'U', 'Y', 'V'),
      MPEG_V_FOURCC('U', 'Y', 'V', 'Y'), MPEG_V_FOURCC('Y', 'u', 'Y', 'v'), MPEG_V_FOURCC('U', 'y', 'V', 'y'),
      MPEG_V_FOURCC('a', 'r', 'g', 'b'), kI420, kYV12};
  for (uint32_t a : kAccepted)
    if (a == f) return true;
  return false;
}

bool venc_input_fourcc_supported(uint32_t f) { return f == kI420 || f == kYV12; }

int32_t convert_input_frame(const venc_dest_planes* dst, int32_t, int32_t dst_width, int32_t dst_height,
                            const uint8_t* pixels, int32_t src_stride, int32_t src_width, int32_t src_height,
                            uint32_t fourcc, uint32_t, int32_t chroma_target, int32_t, int32_t) {
  if (!venc_input_fourcc_supported(fourcc)) return -1;
  // TODO(input conversion): the packed RGB and YUV formats and the field handling that
  // the PutFrame flags, progressive_frame and the deinterlacing mode select.
  const int32_t cw = (src_width + 1) / 2;
  const int32_t ch = (src_height + 1) / 2;
  const int32_t cstride = src_stride / 2;
  const uint8_t* y = pixels;
  const uint8_t* first = y + static_cast<intptr_t>(src_stride) * src_height;
  const uint8_t* second = first + static_cast<intptr_t>(cstride) * ch;
  const uint8_t* u = fourcc == kI420 ? first : second;
  const uint8_t* v = fourcc == kI420 ? second : first;

  copy_plane(dst->plane[0], dst->stride[0], dst_width, dst_height, y, src_stride, src_width, src_height);
  const int32_t dcw = chroma_target == VENC_CHROMA_444 ? dst_width : dst_width / 2;
  const int32_t dch = chroma_target == VENC_CHROMA_420 ? dst_height / 2 : dst_height;
  copy_chroma(dst->plane[1], dst->stride[1], dcw, dch, u, cstride, cw, ch, chroma_target);
  copy_chroma(dst->plane[2], dst->stride[2], dcw, dch, v, cstride, cw, ch, chroma_target);
  return 0;
}

void convert_to_output_frame_mmx(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format,
                                 int32_t, int32_t luma_stride, uint32_t) {
  if (chroma_format != 1 && chroma_format != 2) return;
  if (frame->fourcc != kI420 && frame->fourcc != kYV12) return;  // TODO(input conversion): other formats
  const int32_t w = static_cast<int32_t>(frame->width);
  const int32_t h = static_cast<int32_t>(frame->height);
  const int32_t cstride = luma_stride / 2;
  // Planes of the caller's frame in Y, Cb, Cr order.
  uint8_t* out[3] = {frame->plane[0], frame->fourcc == kI420 ? frame->plane[1] : frame->plane[2],
                     frame->fourcc == kI420 ? frame->plane[2] : frame->plane[1]};
  int32_t pitch[3] = {frame->pitch[0], frame->fourcc == kI420 ? frame->pitch[1] : frame->pitch[2],
                      frame->fourcc == kI420 ? frame->pitch[2] : frame->pitch[1]};
  for (int32_t y = 0; y < h; ++y) std::memcpy(out[0] + static_cast<intptr_t>(y) * pitch[0], source[0] + y * luma_stride, w);
  // 4:2:2 pictures give every other chroma row.
  const int32_t row_step = chroma_format == 2 ? 2 : 1;
  for (int32_t c = 1; c < 3; ++c) {
    for (int32_t y = 0; y < h / 2; ++y)
      std::memcpy(out[c] + static_cast<intptr_t>(y) * pitch[c], source[c] + y * row_step * cstride, w / 2);
  }
}

void venc_write_preview(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format,
                        int32_t interlaced, int32_t luma_stride, int32_t width, int32_t height, uint32_t cpu_flags) {
  if (source == nullptr || source[0] == nullptr) {
    frame->flags |= 0x100;
    return;
  }
  // The caller's frame may describe more than the picture: only the picture is read.
  mpeg_v_output_frame bounded = *frame;
  bounded.width = std::min<uint32_t>(frame->width, static_cast<uint32_t>(std::max(width, 0)));
  bounded.height = std::min<uint32_t>(frame->height, static_cast<uint32_t>(std::max(height, 0)));
  convert_to_output_frame_mmx(&bounded, source, chroma_format, interlaced, luma_stride, cpu_flags);
  frame->flags |= 0x120;
}

void input_conversion_init(venc_encoder*) {}
