// Source preparation: noise reduction, prefilter and row smoothing of a frame's planes, and
// the pixels of a frame handed in without them.
#include "source_prep.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "encoder.h"

namespace {

// Noise-reducer weights {w0, w1, w2} by gradient class (w0 + 4 w1 + 4 w2 = 128).
constexpr uint8_t kDenoiseWeights[19][3] = {
    {48, 12, 8}, {52, 11, 8}, {56, 11, 7}, {60, 10, 7}, {64, 10, 6}, {68, 10, 5}, {72, 10, 4},
    {76, 9, 4},  {80, 8, 4},  {84, 8, 3},  {88, 8, 2},  {92, 8, 1},  {96, 7, 1},  {100, 6, 1},
    {104, 5, 1}, {112, 4, 0}, {116, 3, 0}, {120, 2, 0}, {124, 1, 0}};

// Prefilter weights {w0, w1, w2} by row (w0 + 4 w1 + 4 w2 = 64); level c uses row 9 - c.
constexpr uint8_t kPrefilterWeights[10][3] = {{24, 6, 4}, {28, 5, 4}, {32, 5, 3}, {36, 5, 2}, {40, 4, 2},
                                              {44, 4, 1}, {48, 4, 0}, {52, 3, 0}, {56, 2, 0}, {60, 1, 0}};

// The 3x3 neighbourhood of one inner pixel.
struct window {
  int32_t ul, u, ur, l, c, r, dl, d, dr;
  int32_t cross() const { return u + d + l + r; }
  int32_t diagonal() const { return ul + ur + dl + dr; }
};

// Runs f over the inner pixels, each computed from unfiltered values: the previous and the
// current input row are kept while the current row is overwritten.
template <typename F>
void filter_inner(uint8_t* plane, int32_t stride, int32_t width, int32_t height, F&& f) {
  if (plane == nullptr || width < 3 || height < 3 || width > kSourcePrepMaxWidth) return;
  uint8_t rows[2][kSourcePrepMaxWidth];
  uint8_t* above = rows[0];
  uint8_t* current = rows[1];
  std::memcpy(above, plane, static_cast<size_t>(width));
  for (int32_t y = 1; y < height - 1; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* below = row + stride;
    std::memcpy(current, row, static_cast<size_t>(width));
    for (int32_t x = 1; x < width - 1; ++x) {
      const window w{above[x - 1],   above[x],   above[x + 1], current[x - 1], current[x],
                     current[x + 1], below[x - 1], below[x],   below[x + 1]};
      row[x] = static_cast<uint8_t>(f(w));
    }
    std::swap(above, current);
  }
}

// One plane view: first row, line stride, width, height.
struct plane_view {
  uint8_t* data;
  int32_t stride, width, height;
};

// The whole plane (progressive) or each of its two fields (interlaced).
template <typename F>
void for_each_field(const plane_view& p, bool progressive, F&& f) {
  if (progressive) {
    f(plane_view{p.data, p.stride, p.width, p.height});
    return;
  }
  f(plane_view{p.data, 2 * p.stride, p.width, p.height / 2});
  f(plane_view{p.data + p.stride, 2 * p.stride, p.width, p.height / 2});
}

plane_view view_of(const venc_plane& p) { return plane_view{p.data, p.stride, p.width, p.height}; }

// A frame without pixels takes the pixels of the nearest earlier frame that has them: the
// whole frame when it is progressive (or deinterlaced), else its later field line-doubled.
void copy_from_earlier(venc_encoder* e, uint32_t ring_index, src_buffer* b) {
  encode_reordering_buffer* q = &e->queue;
  const src_buffer* from = nullptr;
  for (uint32_t k = 1; k < VENC_PICTURE_RING; ++k) {
    const src_buffer* s = picture_ring_entry(q, ring_index - k);
    if (s == nullptr) break;
    if (s->state.load(std::memory_order_relaxed) & SRC_PIXELS) {
      from = s;
      break;
    }
  }
  if (from == nullptr) {
    e->err("can't insert! previous framebuffer does not exists!\n");
    return;
  }
  const bool whole = e->progressive_frame != 0 || e->settings.deinterlacing_mode != 0;
  const int32_t first_row = e->settings.topfirst ? 1 : 0;  // the later field
  for (int p = 0; p < 3; ++p) {
    const venc_plane& s = from->picture.plane[p];
    const venc_plane& d = b->picture.plane[p];
    const size_t n = static_cast<size_t>(d.width < s.width ? d.width : s.width);
    const int32_t height = d.height < s.height ? d.height : s.height;
    if (whole) {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(d.data + static_cast<ptrdiff_t>(y) * d.stride, s.data + static_cast<ptrdiff_t>(y) * s.stride, n);
      continue;
    }
    for (int32_t pair = 0; pair < height / 2; ++pair) {
      const uint8_t* src = s.data + static_cast<ptrdiff_t>(2 * pair + first_row) * s.stride;
      std::memcpy(d.data + static_cast<ptrdiff_t>(2 * pair) * d.stride, src, n);
      std::memcpy(d.data + static_cast<ptrdiff_t>(2 * pair + 1) * d.stride, src, n);
    }
  }
  b->state.fetch_or(SRC_PIXELS | SRC_PIXELS_FROM_PREVIOUS, std::memory_order_relaxed);
}

void filter_frame(venc_encoder* e, src_buffer* b) {
  const int32_t w = e->params.coded_width;
  const bool progressive = e->progressive_frame != 0;
  const int32_t level = e->noise_reduction_level;
  if (level > 0 && w <= kSourcePrepMaxWidth) {
    for (int p = 0; p < 3; ++p) {
      // In 64 bits and saturated: the level is the caller's value, of any size (every strength
      // above 342 gives the class factor 0).
      const int64_t wide = p == 0 ? level : (3 * int64_t{level}) >> 1;
      const int32_t strength = static_cast<int32_t>(std::min<int64_t>(wide, INT32_MAX));
      for_each_field(view_of(b->picture.plane[p]), progressive, [&](const plane_view& v) {
        venc_denoise_pass(v.data, v.stride, v.width, v.height, strength);
      });
    }
  }
  const int32_t prefilter = e->settings.prefilter_level;
  if (prefilter > 0) {
    const int32_t l = prefilter & 0xF;
    const int32_t passes = l > 9 ? l - 9 : 1;
    for (int32_t n = 0; n < passes; ++n)
      for (int p = 0; p < 3; ++p)
        for_each_field(view_of(b->picture.plane[p]), progressive, [&](const plane_view& v) {
          venc_prefilter_pass(v.data, v.stride, v.width, v.height, p == 0 ? l : l + 1);
        });
  }
  if (b->flags & MPEG_V_FRAME_SMOOTH) {
    const venc_plane& y = b->picture.plane[0];
    if (w > 2) venc_smooth_rows(y.data, y.stride, y.width, y.height);
    if (w > 5)
      for (int p = 1; p < 3; ++p) {
        const venc_plane& c = b->picture.plane[p];
        venc_smooth_rows(c.data, c.stride, c.width, c.height);
      }
  }
}

}  // namespace

void venc_denoise_pass(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t strength) {
  // A strength below 1 would give a negative class factor; it means "off".
  if (strength <= 0) return;
  const int32_t k = static_cast<int32_t>((int64_t{strength} + 342) / (2 * int64_t{strength} + 1));
  filter_inner(plane, stride, width, height, [k](const window& p) {
    const int32_t x = p.cross(), y = p.diagonal();
    const int32_t m = (x + 4 * p.c + y + 2) >> 2;
    const int32_t vertical = std::abs(p.dl + p.d + p.dr - m) + std::abs(p.ul + p.u + p.ur - m);
    const int32_t horizontal = std::abs(p.ul + p.l + p.dl - m) + std::abs(p.ur + p.r + p.dr - m);
    const int32_t g = vertical > horizontal ? vertical : horizontal;
    const int32_t i = (g * k) >> 8;
    if (i > 18) return p.c;  // an edge keeps its value
    const uint8_t* w = kDenoiseWeights[i];
    return (p.c * w[0] + x * w[1] + y * w[2] + 63) >> 7;
  });
}

void venc_prefilter_pass(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t level) {
  const int32_t row = level >= 10 ? 0 : level <= 0 ? 9 : 9 - level;
  const uint8_t* w = kPrefilterWeights[row];
  filter_inner(plane, stride, width, height,
               [w](const window& p) { return (p.cross() * w[1] + p.c * w[0] + p.diagonal() * w[2] + 31) >> 6; });
}

void venc_smooth_rows(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  if (plane == nullptr || width < 3) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* x = plane + static_cast<ptrdiff_t>(y) * stride;
    int32_t left = x[0];
    for (int32_t j = 1; j < width - 1; ++j) {
      const int32_t c = x[j];
      x[j] = static_cast<uint8_t>((left + 6 * c + x[j + 1] + 4) >> 3);
      left = c;
    }
  }
}

void venc_prepare_source(venc_encoder* e, uint32_t ring_index) {
  src_buffer* b = picture_ring_entry(&e->queue, ring_index);
  if (b == nullptr) return;
  const uint32_t state = b->state.load(std::memory_order_relaxed);
  if (state & SRC_PIXELS) {
    filter_frame(e, b);
    return;
  }
  // A frame coded as a zero-motion repeat needs no pixels, unless a later frame without
  // pixels copies from it (the keep mark).
  if ((state & SRC_NO_PIXELS) && (e->picture.zero_motion_mode == 0 || (state & SRC_KEEP)))
    copy_from_earlier(e, ring_index, b);
}
