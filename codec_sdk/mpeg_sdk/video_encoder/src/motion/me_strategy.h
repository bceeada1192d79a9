// What the search strategies share: prediction kinds, the SAD estimate, the thresholds and
// the write-back of the cost; and the zero-vector strategy of search levels 0 and 1, which
// tries only zero vectors.
#pragma once

#include <cstdint>

#include "mb_analysis.h"
#include "motion_search.h"

struct venc_encoder;
struct venc_macroblock;

// Prediction kinds of a picture (e->picture.prediction_kind); any other value predicts
// from the backward reference only.
enum : int32_t { ME_KIND_INTRA = 1, ME_KIND_FORWARD = 2, ME_KIND_BIDIRECTIONAL = 3 };

// A zero-vector cost at or below this never lets a searched vector replace the zero vector.
constexpr uint32_t ME_ZERO_VECTOR_FLOOR = 2303;

// Squared-error estimate of a sum of absolute differences: (s / 4)^2 / 16.
inline uint32_t me_sad_estimate(uint32_t sad) {
  const uint32_t a = sad >> 2;
  return (a * a) >> 4;
}

// Thresholds of a macroblock decision from the noise sensitivity q and the flat-block factor f.
struct me_thresholds {
  uint32_t intra;  // an inter cost below it is never replaced by intra
  uint32_t flat;   // an intra cost (half of it for the SAD strategy) at most this is flat
};
me_thresholds me_strategy_thresholds(int32_t q, int32_t flat_factor);
// The thresholds of the encoder's noise sensitivity and search level.
me_thresholds me_strategy_thresholds(const venc_encoder* e);

// Cost write-back of a predicted result: the record's cost takes `cost` when it is below it.
inline void me_write_back_cost(venc_macroblock* m, uint32_t cost) {
  if (cost < m->cost) m->cost = cost;
}

// Full 16-row SAD of the current block against a reference block (same stride).
uint32_t me_sad_16(const venc_encoder* e, const uint8_t* ref, const uint8_t* cur, int32_t stride);

// The zero-vector strategy (strategy signature of motion_search.h).
void me_strategy_zero_vector(venc_encoder* e, const uint8_t* fwd_src, const uint8_t* bwd_src, const uint8_t* fwd_rec,
                             const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y,
                             const venc_macroblock* above, int32_t fh, int32_t fv, int32_t bh, int32_t bv,
                             venc_macroblock* m);
