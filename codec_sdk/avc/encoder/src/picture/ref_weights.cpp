/*
 * Gathers brightness statistics of pictures and turns two sets of them into explicit prediction
 * weights. The plane routine feeds the picture routine, and the estimate then compares the
 * statistics of the current picture with those of a reference. All of it is integer arithmetic
 * without shared state, so equal inputs give equal weights.
 */
#include "picture/ref_weights.h"

#include <algorithm>
#include <cstdlib>

namespace avcenc {

avcenc_plane_stats avcenc_plane_mean_dev(const uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t step) {
  avcenc_plane_stats s;
  // Unusable input yields zero statistics. Past this test row 0 is always measured, so n cannot be
  // zero in the divisions below.
  if (!plane || w <= 0 || h <= 0 || step <= 0) return s;
  int64_t sum = 0, n = 0;
  for (int32_t y = 0; y < h; y += step) {
    const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < w; ++x) sum += row[x];
    n += w;
  }
  const int64_t mean = (sum + n / 2) / n;
  int64_t dev = 0;
  for (int32_t y = 0; y < h; y += step) {
    const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < w; ++x) dev += std::abs(row[x] - mean);
  }
  s.mean = static_cast<int32_t>(mean);
  s.deviation = static_cast<int32_t>((dev + n / 2) / n);
  return s;
}

avcenc_picture_stats avcenc_picture_stats_of(const uint8_t* const planes[3], const int32_t pitch[3], int32_t w, int32_t h) {
  avcenc_picture_stats s;
  s.luma = avcenc_plane_mean_dev(planes[0], pitch[0], w, h, 4);
  for (int c = 0; c < 2; ++c) s.chroma_mean[c] = avcenc_plane_mean_dev(planes[1 + c], pitch[1 + c], w / 2, h / 2, 2).mean;
  return s;
}

namespace {
// a / b rounded half away from zero (b > 0).
int64_t div_round(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }
}  // namespace

bool avcenc_ref_weight_estimate(const avcenc_picture_stats& cur, const avcenc_picture_stats& ref, bool weighted_class,
                                avcenc_ref_weights* out) {
  *out = avcenc_ref_weights{};
  out->weight[0] = 32;
  if (!weighted_class) return false;
  const int64_t w = ref.luma.deviation == 0 ? 32 : div_round(32 * int64_t{cur.luma.deviation}, ref.luma.deviation);
  out->weight[0] = static_cast<int32_t>(std::clamp<int64_t>(w, -64, 127));
  // The offset is taken from the clamped weight, so it also makes up for a limited one. With
  // current mean 100 and deviation 20 against 80 and 10, the weight is 64 and the offset (3200 -
  // 5120) / 32 = -60.
  const int64_t o = div_round(32 * int64_t{cur.luma.mean} - int64_t{out->weight[0]} * ref.luma.mean, 32);
  out->offset[0] = static_cast<int32_t>(std::clamp<int64_t>(o, -128, 127));
  for (int c = 0; c < 2; ++c) out->offset[1 + c] = std::clamp(cur.chroma_mean[c] - ref.chroma_mean[c], -128, 127);
  return out->weight[0] != 32 || out->offset[0] || out->offset[1] || out->offset[2];
}

}  // namespace avcenc
