// Luma quarter-sample and chroma eighth-sample prediction over the AVC decoder's plain
// interpolation kernels.
#include "dsp/mc.h"

namespace avcenc {

namespace {
inline uint8_t clip_sample(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The 6-tap filter (1, -5, 20, 20, -5, 1) over samples `step` apart from p[-2 * step].
inline int32_t tap6(const uint8_t* p, ptrdiff_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}
}  // namespace

void avcenc_half_rows_plain(const uint8_t* src, int32_t stride, uint8_t* b, uint8_t* h, uint8_t* j, int32_t width,
                            int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * stride;
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      b[row + x] = clip_sample((tap6(s + x, 1) + 16) >> 5);
      h[row + x] = clip_sample((tap6(s + x, stride) + 16) >> 5);
      // j: the 6-tap filter across the unrounded vertical sums of the six columns around.
      int32_t v[6];
      for (int k = 0; k < 6; ++k) v[k] = tap6(s + x - 2 + k, stride);
      j[row + x] = clip_sample((v[0] - 5 * v[1] + 20 * v[2] + 20 * v[3] - 5 * v[4] + v[5] + 512) >> 10);
    }
  }
}

const avcenc_mc_kernels& avcenc_mc_plain() {
  using namespace zandu::avcdec;
  static constexpr avcenc_mc_kernels k =
      avcenc_mc_over_t<avcdec_plain_set, avcdec_chroma_plane_plain, avcdec_chroma_plane_plain>(avcenc_half_rows_plain);
  return k;
}

}  // namespace avcenc
