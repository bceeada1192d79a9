/*
 * Computes the decision thresholds and, for the lowest search levels, picks a prediction from zero
 * vectors alone. In predicted pictures it measures SADs at the macroblock's own position, turns
 * the chosen one into a squared-error estimate and weighs that against half the incoming cost.
 */
#include "me_strategy.h"

#include "encoder.h"

me_thresholds me_strategy_thresholds(int32_t q, int32_t flat_factor) {
  const uint32_t q2 = static_cast<uint32_t>(q) * static_cast<uint32_t>(q);
  // With q = 10 and a flat factor of 64, intra is 100 * 512 + 2304 = 53504 and flat is 6400 + 1536
  // = 7936.
  return {q2 * 512u + 2304u, q2 * static_cast<uint32_t>(flat_factor) + 1536u};
}

me_thresholds me_strategy_thresholds(const venc_encoder* e) {
  return me_strategy_thresholds(e->noise_sensitivity, e->me.flat_factor);
}

uint32_t me_sad_16(const venc_encoder* e, const uint8_t* ref, const uint8_t* cur, int32_t stride) {
  const block_cost_args args{cur, stride, 16, 65535};
  return static_cast<uint32_t>(e->kernels.sad_16x16(ref, &args));
}

void me_strategy_zero_vector(venc_encoder* e, const uint8_t*, const uint8_t*, const uint8_t* fwd_rec,
                             const uint8_t* bwd_rec, const uint8_t* cur, int32_t x, int32_t y, const venc_macroblock*,
                             int32_t, int32_t, int32_t, int32_t, venc_macroblock* m) {
  const int32_t stride = e->params.luma_stride;
  const size_t at = static_cast<size_t>(x) + static_cast<size_t>(y) * stride;
  // Estimates are on half the scale of the record's cost, hence the doubling at each write; an
  // intra cost of 5001 comes back as 5000.
  const uint32_t half_intra = m->cost >> 1;
  const int32_t kind = e->picture.prediction_kind;
  m->motion_type = VENC_MOTION_FRAME;
  auto intra = [&] {
    m->type = VENC_MB_INTRA;
    m->cost = 2 * half_intra;
  };
  // An estimate above half the intra cost and above the floor makes the macroblock intra.
  auto prefers_intra = [&](uint32_t est) { return est > half_intra && est > ME_ZERO_VECTOR_FLOOR; };

  if (kind == ME_KIND_INTRA) {
    intra();
    return;
  }
  const uint8_t* c = cur + at;
  if (kind == ME_KIND_FORWARD) {
    const uint32_t est = me_sad_estimate(me_sad_16(e, fwd_rec + at, c, stride));
    // A SAD of 767 estimates to 2280, within the floor, so it stays predicted however low the
    // intra cost; 768 gives 2304 and can turn intra.
    if (prefers_intra(est)) return intra();
    m->type = 0;
    venc_mv(m, 0, 0, 0) = venc_mv(m, 0, 0, 1) = 0;
    m->cost = 2 * est;
    return;
  }
  if (kind == ME_KIND_BIDIRECTIONAL) {
    const uint32_t f = me_sad_16(e, fwd_rec + at, c, stride);
    const uint32_t b = me_sad_16(e, bwd_rec + at, c, stride);
    const uint32_t bi = static_cast<uint32_t>(e->kernels.sad_bidir_16(fwd_rec + at, bwd_rec + at, c, stride, 0, 0, 0, 0, 16));
    uint8_t type;
    uint32_t s;
    // Compared as raw SADs, since 1000 and 1003 would share the estimate 3906. Ties favour
    // forward, then backward; both directions together win only when strictly below each alone.
    if (f <= b && f <= bi) type = VENC_MB_FORWARD, s = f;
    else if (b <= bi) type = VENC_MB_BACKWARD, s = b;
    else type = VENC_MB_FORWARD | VENC_MB_BACKWARD, s = bi;
    const uint32_t est = me_sad_estimate(s);
    if (prefers_intra(est)) return intra();
    m->type = type;
    for (int t = 0; t < 2; ++t) venc_mv(m, 0, 0, t) = venc_mv(m, 0, 1, t) = 0;
    m->cost = 2 * est;
    return;
  }
  // Backward prediction only.
  const uint32_t est = me_sad_estimate(me_sad_16(e, bwd_rec + at, c, stride));
  if (prefers_intra(est)) return intra();
  m->type = VENC_MB_BACKWARD;
  for (int t = 0; t < 2; ++t) venc_mv(m, 0, 0, t) = venc_mv(m, 0, 1, t) = 0;
  m->cost = 2 * est;
}
