// The preview of a reconstructed picture: the planar layouts copied row by row at the
// destination's pitch, the packed ones through the preview entries, always within both the
// picture and the destination.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/instance.h"
#include "dsp/preview.h"

namespace avcenc {
namespace {

void copy_plane(uint8_t* dst, int32_t pitch, const uint8_t* src, int32_t src_pitch, int32_t width, int32_t height) {
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * pitch, src + static_cast<std::ptrdiff_t>(r) * src_pitch,
                static_cast<size_t>(width));
}

}  // namespace

bool preview_convert(avc_v_preview* d, const uint8_t* planar, int32_t W, int32_t H) {
  const int32_t width = std::min(d->width, W), height = std::min(d->height, H);
  if (width <= 0 || height <= 0 || !d->planes[0]) return false;
  const size_t luma = static_cast<size_t>(W) * H;
  uint8_t* block = const_cast<uint8_t*>(planar);  // read only
  const avcenc_plane_set set{{block, block + luma, block + luma + static_cast<size_t>(W / 2) * (H / 2)}};
  const bool i420 = d->fourcc == avc_v_fourcc("I420");
  if (i420 || d->fourcc == avc_v_fourcc("YV12")) {
    // A pitch of 0 stands for rows without gaps.
    const int32_t pitch = d->pitch == 0 ? width : d->pitch;
    if (std::abs(static_cast<int64_t>(pitch)) < width || !d->planes[1] || !d->planes[2]) return false;
    copy_plane(static_cast<uint8_t*>(d->planes[0]), pitch, set.plane[0], W, width, height);
    uint8_t* cb = static_cast<uint8_t*>(d->planes[i420 ? 1 : 2]);
    uint8_t* cr = static_cast<uint8_t*>(d->planes[i420 ? 2 : 1]);
    copy_plane(cb, pitch / 2, set.plane[1], W / 2, width / 2, height / 2);
    copy_plane(cr, pitch / 2, set.plane[2], W / 2, width / 2, height / 2);
    return true;
  }
  avcenc_preview_fn f = nullptr;
  int32_t bytes = 0;
  switch (d->fourcc) {
    case avc_v_fourcc("BGR4"):
    case avc_v_fourcc("BGRA"): f = avcenc_preview_to_rgb32, bytes = 4; break;
    case avc_v_fourcc("BGR3"): f = avcenc_preview_to_rgb24, bytes = 3; break;
    case avc_v_fourcc("YUY2"):
    case avc_v_fourcc("YUYV"): f = avcenc_preview_to_yuy2, bytes = 2; break;
    case avc_v_fourcc("UYVY"): f = avcenc_preview_to_uyvy, bytes = 2; break;
    default: return false;
  }
  if (std::abs(static_cast<int64_t>(d->pitch)) < static_cast<int64_t>(width) * bytes) return false;
  f(static_cast<uint8_t*>(d->planes[0]), d->pitch, W, &set, width, height, 0);
  return true;
}

}  // namespace avcenc
