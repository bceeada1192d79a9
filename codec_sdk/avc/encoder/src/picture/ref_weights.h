// The encoder's own explicit weights for P pictures: the mean and mean absolute deviation of a
// plane, and the luma weight and offset (denominator 32) and chroma offsets (weight 1) that
// carry a reference's statistics onto the current picture's.
#pragma once

#include <cstdint>

#include "motion/motion.h"

namespace avcenc {

struct avcenc_plane_stats {
  int32_t mean = 0;
  int32_t deviation = 0;
};

// Every `step`-th line of a w x h plane: mean = (Σ + n/2) / n, deviation = (Σ |x − mean| + n/2)
// / n over the n samples measured.
avcenc_plane_stats avcenc_plane_mean_dev(const uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t step);

// The statistics a picture's weight estimate reads: luma mean and deviation (every 4th line),
// the chroma means (every 2nd line).
struct avcenc_picture_stats {
  avcenc_plane_stats luma;
  int32_t chroma_mean[2] = {};
};
avcenc_picture_stats avcenc_picture_stats_of(const uint8_t* const planes[3], const int32_t pitch[3], int32_t w, int32_t h);

// The weights of one list-0 reference of a P picture (luma log2 denominator 5, chroma 0). When
// `weighted_class` (pre-analysis found that a weighted reference predicts better): luma weight
// round(32 · current deviation / reference deviation) (32 for a flat reference) in −64..127,
// offset (32 · current mean − weight · reference mean) / 32 rounded half away from zero in
// −128..127, chroma weight 1 and offset the difference of the means in −128..127; otherwise
// the defaults (32, 0; 1, 0). Answers whether any weight or offset differs from them.
bool avcenc_ref_weight_estimate(const avcenc_picture_stats& current, const avcenc_picture_stats& reference,
                                bool weighted_class, avcenc_ref_weights* out);

}  // namespace avcenc
