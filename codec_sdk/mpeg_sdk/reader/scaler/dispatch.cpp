// The scaler's entry: the rectangle and no-scaling rules, the kernel and converter stages by
// the pair of FourCCs, the planar path over three planes, and the chains that run two or
// three stages on each finished row.
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "kernels.h"
#include "row_converters.h"

namespace mpegin_scaler {

namespace {

struct dispatch_row {
  uint32_t src, dst;
  imgscale_kernel kernel;
  row_converter stage1, stage2;
};

// Rows that deliver BGRA and need the RGB to YUV or 16-bit stages.
#define BGRA_ROWS(source, kernel)                                    \
  {source, kBGRA, kernel, nullptr, nullptr},                         \
      {source, kVUYA, kernel, row_bgra_to_vuya, nullptr},            \
      {source, kYUYV, kernel, row_bgra_to_yuyv, nullptr},            \
      {source, kUYVY, kernel, row_bgra_to_uyvy, nullptr},            \
      {source, kR555, kernel, row_bgra_to_r555, nullptr},            \
  {                                                                  \
    source, kR565, kernel, row_bgra_to_r565, nullptr                 \
  }

const dispatch_row kDispatch[] = {
    BGRA_ROWS(kBGR3, imgscale_bgr3_to_bgra),
    {kBGR3, kBGR3, imgscale_bgr3_to_bgr3, nullptr, nullptr},
    BGRA_ROWS(kBGRA, imgscale_bgra_to_bgra),
    {kBGRA, kBGR3, imgscale_bgra_to_bgr3, nullptr, nullptr},
    {kARGB, kARGB, imgscale_bgra_to_bgra, nullptr, nullptr},
    {kVUYA, kVUYA, imgscale_bgra_to_bgra, nullptr, nullptr},
    {kVUYA, kBGRA, imgscale_bgra_to_bgra, row_vuya_to_bgra, nullptr},
    {kVUYA, kBGR3, imgscale_bgra_to_bgra, row_vuya_to_bgr3, nullptr},
    {kVUYA, kR555, imgscale_bgra_to_bgra, row_vuya_to_r555, nullptr},
    {kVUYA, kR565, imgscale_bgra_to_bgra, row_vuya_to_r565, nullptr},
    {kVUYA, kYUYV, imgscale_bgra_to_bgra, row_vuya_to_yuyv, nullptr},
    {kVUYA, kUYVY, imgscale_bgra_to_bgra, row_vuya_to_uyvy, nullptr},
    {kLUT8, kBGRA, imgscale_lut8_to_bgra, nullptr, nullptr},
    {kLUT8, kVUYA, imgscale_lut8_to_bgra, nullptr, nullptr},
    {kLUT8, kYUYV, imgscale_lut8_to_bgra, row_vuya_to_yuyv, nullptr},
    {kLUT8, kUYVY, imgscale_lut8_to_bgra, row_vuya_to_uyvy, nullptr},
    {kLUT8, kR555, imgscale_lut8_to_bgra, row_bgra_to_r555, nullptr},
    {kLUT8, kR565, imgscale_lut8_to_bgra, row_bgra_to_r565, nullptr},
    {kLUT8, kBGR3, imgscale_lut8_to_bgr3, nullptr, nullptr},
    BGRA_ROWS(kGRAY, imgscale_gray_to_bgra),
    {kGRAY, kBGR3, imgscale_gray_to_bgr3, nullptr, nullptr},
    {kGRAY, kGRAY, imgscale_plane8, nullptr, nullptr},
    {kYUYV, kYUYV, imgscale_yuyv, nullptr, nullptr},
    {kYUYV, kARGB, imgscale_yuyv, row_yuyv_to_argb, nullptr},
    {kYUYV, kBGRA, imgscale_yuyv, row_yuyv_to_bgra, nullptr},
    {kYUYV, kBGR3, imgscale_yuyv, row_yuyv_to_bgr3, nullptr},
    {kYUYV, kVUYA, imgscale_yuyv, row_yuyv_to_vuya, nullptr},
    {kYUYV, kUYVY, imgscale_yuyv, row_yuyv_to_vuya, row_vuya_to_uyvy},
    {kYUYV, kR555, imgscale_yuyv, row_yuyv_to_bgra, row_bgra_to_r555},
    {kYUYV, kR565, imgscale_yuyv, row_yuyv_to_bgra, row_bgra_to_r565},
    {kUYVY, kUYVY, imgscale_uyvy, nullptr, nullptr},
    {kUYVY, kBGRA, imgscale_uyvy, row_uyvy_to_bgra, nullptr},
    {kUYVY, kBGR3, imgscale_uyvy, row_uyvy_to_bgr3, nullptr},
    {kUYVY, kVUYA, imgscale_uyvy, row_uyvy_to_vuya, nullptr},
    {kUYVY, kYUYV, imgscale_uyvy, row_uyvy_to_vuya, row_vuya_to_yuyv},
    {kUYVY, kR555, imgscale_uyvy, row_uyvy_to_bgra, row_bgra_to_r555},
    {kUYVY, kR565, imgscale_uyvy, row_uyvy_to_bgra, row_bgra_to_r565},
};
#undef BGRA_ROWS

// The stages of one row in order, with the temporary row of a chain (4 bytes a pixel of the
// widest row, 16-byte aligned).
struct imgscale_chain_record {
  row_stage stage[3];
  uint8_t* temp;
};

void imgscale_chain2(void* context, uint8_t* dst, const uint8_t* row, int32_t n) {
  const auto* c = static_cast<const imgscale_chain_record*>(context);
  c->stage[0].fn(c->stage[0].context, c->temp, row, n);
  c->stage[1].fn(c->stage[1].context, dst, c->temp, n);
}

// The second stage writes 2 bytes a pixel back into the kernel's own row, which holds more.
void imgscale_chain3(void* context, uint8_t* dst, const uint8_t* row, int32_t n) {
  const auto* c = static_cast<const imgscale_chain_record*>(context);
  c->stage[0].fn(c->stage[0].context, c->temp, row, n);
  c->stage[1].fn(c->stage[1].context, const_cast<uint8_t*>(row), c->temp, n);
  c->stage[2].fn(c->stage[2].context, dst, row, n);
}

bool planar(uint32_t code) { return code == kI420 || code == kYV12; }

constexpr int32_t kMaxSize = 32767;
bool size_ok(int32_t v) { return v >= 1 && v <= kMaxSize; }

}  // namespace

int imgscale_convert(uint32_t mode, uint32_t src_fourcc, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                     int32_t src_height, uint32_t dst_fourcc, uint8_t* dst, int32_t dst_pitch, int32_t dst_width,
                     int32_t dst_height, const uint8_t* palette, uint32_t flags, const imgscale_rect* rect,
                     const row_stage* caller) {
  // Outside the callers' limits nothing is written.
  if (!src || !dst || !size_ok(src_width) || !size_ok(src_height) || !size_ok(dst_width) || !size_ok(dst_height))
    return 0;
  // Planar pictures' chroma planes lie behind the whole luma plane, whatever region is used.
  const int32_t src_rows = src_height, dst_rows = dst_height;
  if (flags & kFlagNoScaling) {
    src_width = dst_width = int32_t(std::min(uint32_t(src_width), uint32_t(dst_width)));
    src_height = dst_height = int32_t(std::min(uint32_t(src_height), uint32_t(dst_height)));
    mode &= ~kModeUseRect;
    flags &= ~15u;
  }
  imgscale_rect rc{0, 0, (src_width - 1) * 256, (src_height - 1) * 256};
  if ((mode & kModeUseRect) && rect) rc = *rect;

  row_stage last{nullptr, nullptr};
  const uint32_t blend = (mode >> 8) & 0xFF;
  if (blend == kBlendCaller) {
    if (caller && caller->fn) last = *caller;
  } else if ((blend == kBlendOver || blend == kBlendUnder) && (dst_fourcc == kBGRA || dst_fourcc == kVUYA)) {
    last = {blend == kBlendOver ? row_blend_over : row_blend_under, nullptr};
  }

  imgscale_kernel kernel = nullptr;
  row_stage stages[3];
  int count = 0;
  if (planar(src_fourcc) && planar(dst_fourcc)) {
    kernel = imgscale_plane8;
  } else {
    for (const dispatch_row& r : kDispatch) {
      if (r.src != src_fourcc || r.dst != dst_fourcc) continue;
      kernel = r.kernel;
      if (r.stage1) stages[count++] = {r.stage1, nullptr};
      if (r.stage2) stages[count++] = {r.stage2, nullptr};
      break;
    }
  }
  if (!kernel) return 0;
  if (src_fourcc == kLUT8 && !palette) return 0;
  if (last.fn) stages[count++] = last;

  // The row callback: none, the one stage, or a chain over two or three.
  std::unique_ptr<uint8_t[]> temp_block;
  imgscale_chain_record chain{};
  row_stage callback{nullptr, nullptr};
  if (count == 1) {
    callback = stages[0];
  } else if (count > 1) {
    temp_block.reset(new uint8_t[size_t(dst_width) * 4 + 32]());
    chain.temp = temp_block.get() + ((16 - (reinterpret_cast<uintptr_t>(temp_block.get()) & 15)) & 15);
    for (int i = 0; i < count; ++i) chain.stage[i] = stages[i];
    callback = {count == 2 ? imgscale_chain2 : imgscale_chain3, &chain};
  }

  kernel_args a{src, src_pitch, src_width, src_height, dst, dst_pitch, dst_width, dst_height,
                palette, flags, rc, callback.fn ? &callback : nullptr};
  kernel(a);
  if (!planar(src_fourcc)) return 1;

  // Planar: the chroma planes at half every size, pitch and rectangle value; between I420
  // and YV12 the two chroma planes trade places.
  const uint8_t* src_planes[2];
  uint8_t* dst_planes[2];
  const uint32_t sp = uint32_t(src_pitch), dp = uint32_t(dst_pitch);
  src_planes[0] = src + size_t(sp) * uint32_t(src_rows);
  src_planes[1] = src_planes[0] + size_t(sp >> 1) * (uint32_t(src_rows) >> 1);
  dst_planes[0] = dst + size_t(dp) * uint32_t(dst_rows);
  dst_planes[1] = dst_planes[0] + size_t(dp >> 1) * (uint32_t(dst_rows) >> 1);
  const bool swap = src_fourcc != dst_fourcc;
  kernel_args c = a;
  c.src_pitch = int32_t(sp >> 1);
  c.dst_pitch = int32_t(dp >> 1);
  c.src_width = src_width >> 1;
  c.src_height = src_height >> 1;
  c.dst_width = dst_width >> 1;
  c.dst_height = dst_height >> 1;
  c.rect = {rc.x0 >> 1, rc.y0 >> 1, rc.x1 >> 1, rc.y1 >> 1};
  for (int p = 0; p < 2; ++p) {
    c.src = src_planes[p];
    c.dst = dst_planes[swap ? 1 - p : p];
    kernel(c);
  }
  return 1;
}

}  // namespace mpegin_scaler
