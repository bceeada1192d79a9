// Preview entries over the MPEG video decoder's progressive frame kernels (their form for
// this processor, chosen once).
#include "dsp/preview.h"

#include "video_convert/frame_kernels.h"

namespace avcenc {
namespace {

namespace vc = zandu::video_convert;

// Each public entry fixes one packed format and hands its arguments to a shared forwarder, which
// picks that format's progressive kernel, gathers the three plane pointers and makes a single
// call. The four kernels are looked up together on the first conversion of whichever format and
// then kept for the process. A format without a kernel resolves to null, and its conversion then
// does nothing.
vc::frame_kernel_fn kernel(vc::frame_format f) {
  const vc::frame_kernel_entry* e = vc::find_frame_kernel(vc::frame_structure::progressive, f);
  return e ? vc::frame_kernel_for(*e) : nullptr;
}

void forward(vc::frame_format f, uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* p,
             int32_t width, int32_t height) {
  // The order here must match the indices chosen below. Initialisation of a function-local static
  // runs once even when several threads arrive together.
  static const vc::frame_kernel_fn kernels[] = {kernel(vc::frame_format::bgr4), kernel(vc::frame_format::bgr3),
                                                kernel(vc::frame_format::yuy2), kernel(vc::frame_format::uyvy)};
  const int i = f == vc::frame_format::bgr4 ? 0 : f == vc::frame_format::bgr3 ? 1 : f == vc::frame_format::yuy2 ? 2 : 3;
  // The entry returns void, so a caller gets no sign that the destination was left as it was.
  if (!kernels[i]) return;
  const vc::frame_planes planes{p->plane[0], p->plane[1], p->plane[2]};
  kernels[i](dst, dst_pitch, src_pitch, &planes, width, height, 0, 0);
}

}  // namespace

void avcenc_preview_to_rgb32(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                             int32_t width, int32_t height, int32_t) {
  forward(vc::frame_format::bgr4, dst, dst_pitch, src_pitch, planes, width, height);
}
void avcenc_preview_to_rgb24(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                             int32_t width, int32_t height, int32_t) {
  forward(vc::frame_format::bgr3, dst, dst_pitch, src_pitch, planes, width, height);
}
void avcenc_preview_to_yuy2(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                            int32_t width, int32_t height, int32_t) {
  forward(vc::frame_format::yuy2, dst, dst_pitch, src_pitch, planes, width, height);
}
void avcenc_preview_to_uyvy(uint8_t* dst, int32_t dst_pitch, int32_t src_pitch, const avcenc_plane_set* planes,
                            int32_t width, int32_t height, int32_t) {
  forward(vc::frame_format::uyvy, dst, dst_pitch, src_pitch, planes, width, height);
}

}  // namespace avcenc
