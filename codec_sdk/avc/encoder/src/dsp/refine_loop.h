// The sub-sample refinement's candidate loop over one tier's SAD and SATD members, compiled
// into each kernel file with that file's instruction set. Internal linkage throughout, and no
// call into shared inline code: a tier's instance must not be merged with another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/pixel_kernels.h"

namespace avcenc {
namespace {

// `K` gives, for the packed source of row stride 16 at the job's partition size:
// sad(src, p, pitch), sad_avg(src, p, q, pitch), satd(src, p, pitch), satd_avg(src, p, q, pitch).
template <class K>
void refine_loop(const avcenc_refine_job* job, avcenc_refine_result* out) {
  const avcenc_refine_job& j = *job;
  const uint8_t* const src = j.src;
  const int32_t pitch = j.pitch;
  const int32_t pretest = j.pretest;
  const int32_t sx = j.start_x, sy = j.start_y;
  int32_t lowest_sad = j.start_sad;
  // A candidate passes while SAD · X / 64 < lowest, that is while SAD < ceil(64 · lowest / X).
  auto pass_below = [pretest](int32_t lowest) {
    const int64_t v = (64 * int64_t{lowest > 0 ? lowest : 0} + pretest - 1) / pretest;
    return static_cast<int32_t>(v < INT32_MAX ? v : INT32_MAX);
  };
  int32_t sad_limit = pass_below(lowest_sad);
  // The candidate's SATD, or -1 when the pre-test rules it out.
  auto measure = [&](int32_t vx, int32_t vy, bool pretested) -> int32_t {
    const ptrdiff_t at = static_cast<ptrdiff_t>(vy >> 2) * pitch + (vx >> 2);
    const int phase = (vy & 3) * 4 + (vx & 3);
    const uint8_t* p = j.phase_p[phase] + at;
    const uint8_t* q = j.phase_q[phase];
    if (q) {
      q += at;
      if (pretested) {
        const int32_t s = K::sad_avg(src, p, q, pitch);
        if (s >= sad_limit) return -1;
        if (s < lowest_sad) lowest_sad = s, sad_limit = pass_below(s);
      }
      return K::satd_avg(src, p, q, pitch);
    }
    if (pretested) {
      const int32_t s = K::sad(src, p, pitch);
      if (s >= sad_limit) return -1;
      if (s < lowest_sad) lowest_sad = s, sad_limit = pass_below(s);
    }
    return K::satd(src, p, pitch);
  };
  auto cost_of = [&](int32_t vx, int32_t vy, int32_t d) {
    return 16 * int64_t{d} + j.lambda * (j.bits_x[vx - sx + 3] + j.bits_y[vy - sy + 3]);
  };
  int32_t best_x = sx, best_y = sy;
  int32_t best_d = measure(sx, sy, false);
  int64_t best_cost = cost_of(sx, sy, best_d);
  for (int k = 0; k < j.steps; ++k) {
    const int step = k ? 1 : 2;
    const int32_t cx = best_x, cy = best_y;
    for (int dy = -step; dy <= step; dy += step) {
      const int32_t vy = cy + dy;
      if (!(j.allowed_y >> (vy - sy + 3) & 1)) continue;
      for (int dx = -step; dx <= step; dx += step) {
        const int32_t vx = cx + dx;
        if ((!dx && !dy) || !(j.allowed_x >> (vx - sx + 3) & 1)) continue;
        const int32_t d = measure(vx, vy, true);
        if (d < 0) continue;
        const int64_t c = cost_of(vx, vy, d);
        if (c < best_cost) best_x = vx, best_y = vy, best_d = d, best_cost = c;
      }
    }
  }
  out->x = best_x;
  out->y = best_y;
  out->distortion = best_d;
  out->cost = best_cost;
}

// The four partition sizes' loops (8x8, 8x16, 16x8, 16x16) of a tier whose members at W x H
// are `M<W, H>`.
template <template <int, int> class M>
constexpr avcenc_refine_loops refine_loops() {
  return avcenc_refine_loops{{refine_loop<M<8, 8>>, refine_loop<M<8, 16>>, refine_loop<M<16, 8>>, refine_loop<M<16, 16>>}};
}

}  // namespace
}  // namespace avcenc
