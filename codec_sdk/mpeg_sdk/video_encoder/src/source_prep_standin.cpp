// Stand-in for source preparation (noise reduction, prefilter, smoothing) until that stage
// exists: a weak definition that the stage's own replaces at link time. It does the one
// step coding cannot do without: a frame handed in without pixels takes the pixels of the
// nearest earlier frame that has them.
#include <cstring>

#include "encoder.h"

__attribute__((weak)) void venc_prepare_source(venc_encoder* e, uint32_t ring_index) {
  encode_reordering_buffer* q = &e->queue;
  src_buffer* b = picture_ring_entry(q, ring_index);
  if (b == nullptr || !(b->state.load(std::memory_order_relaxed) & SRC_NO_PIXELS)) return;
  for (uint32_t k = 1; k < VENC_PICTURE_RING; ++k) {
    const src_buffer* from = picture_ring_entry(q, ring_index - k);
    if (from == nullptr) break;
    if (!(from->state.load(std::memory_order_relaxed) & SRC_PIXELS)) continue;
    for (int p = 0; p < 3; ++p) {
      const venc_plane& s = from->picture.plane[p];
      const venc_plane& d = b->picture.plane[p];
      for (int32_t y = 0; y < d.height; ++y)
        std::memcpy(d.data + static_cast<ptrdiff_t>(y) * d.stride, s.data + static_cast<ptrdiff_t>(y) * s.stride,
                    d.width);
    }
    b->state.fetch_or(SRC_PIXELS | SRC_PIXELS_FROM_PREVIOUS, std::memory_order_relaxed);
    return;
  }
}
