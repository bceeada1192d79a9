// The sub-sample refinement's candidate loop over one tier's SAD and SATD members, compiled
// into each kernel file with that file's instruction set. Internal linkage throughout, and no
// call into shared inline code: a tier's instance must not be merged with another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/pixel_kernels.h"

namespace avcenc {
namespace {

// `K` gives, at the job's partition size: `K::source` made from the packed source (row stride
// 16); sad(source, p, pitch) and satd(source, p, pitch) against one block; and against the
// rounded average of two, `K::pair` made by average(pair, p, q, pitch), then sad_pair(source,
// pair) and satd_pair(source, pair).
template <class K>
void refine_loop(const avcenc_refine_job* job, avcenc_refine_result* out) {
  const avcenc_refine_job& j = *job;
  const typename K::source src(j.src);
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
      typename K::pair both;
      K::average(both, p, q + at, pitch);
      if (pretested) {
        const int32_t s = K::sad_pair(src, both);
        if (s >= sad_limit) return -1;
        if (s < lowest_sad) lowest_sad = s, sad_limit = pass_below(s);
      }
      return K::satd_pair(src, both);
    }
    if (pretested) {
      const int32_t s = K::sad(src, p, pitch);
      if (s >= sad_limit) return -1;
      if (s < lowest_sad) lowest_sad = s, sad_limit = pass_below(s);
    }
    return K::satd(src, p, pitch);
  };
  // Offsets from the start: the eight neighbours in raster order, their bits in `allowed`.
  static constexpr int8_t kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  int32_t best_x = 0, best_y = 0;
  int32_t best_d = measure(sx, sy, false);
  int64_t best_cost = 16 * int64_t{best_d} + j.lambda * (j.bits_x[3] + j.bits_y[3]);
  for (int k = 0; k < j.steps; ++k) {
    const int step = k ? 1 : 2;
    const int32_t cx = best_x, cy = best_y;
    for (int i = 0; i < 8; ++i) {
      const int32_t ox = cx + step * kDx[i], oy = cy + step * kDy[i];
      if (!(j.allowed >> (7 * (oy + 3) + ox + 3) & 1)) continue;
      const int32_t d = measure(sx + ox, sy + oy, true);
      if (d < 0) continue;
      const int64_t c = 16 * int64_t{d} + j.lambda * (j.bits_x[ox + 3] + j.bits_y[oy + 3]);
      if (c < best_cost) best_x = ox, best_y = oy, best_d = d, best_cost = c;
    }
  }
  best_x += sx;
  best_y += sy;
  out->x = best_x;
  out->y = best_y;
  out->distortion = best_d;
  out->cost = best_cost;
}

// The members of a tier whose fixed-size kernels are `sub8`, `sub8_avg`, `satd_fixed` and
// `satd_fixed_avg` (the including file's), the pair's average left to the averaged members.
#define ZANDU_AVCENC_REFINE_MEMBERS                                                                    \
  template <int W, int H>                                                                              \
  struct refine_members {                                                                              \
    struct source {                                                                                    \
      explicit source(const uint8_t* p) : bytes(p) {}                                                  \
      const uint8_t* bytes;                                                                            \
    };                                                                                                 \
    struct pair {                                                                                      \
      const uint8_t *p, *q;                                                                            \
      int32_t pitch;                                                                                   \
    };                                                                                                 \
    static void average(pair& b, const uint8_t* p, const uint8_t* q, int32_t pitch) { b = {p, q, pitch}; } \
    static int32_t sad(const source& s, const uint8_t* p, int32_t pitch) { return sub8<W, H>(s.bytes, p, pitch); } \
    static int32_t satd(const source& s, const uint8_t* p, int32_t pitch) {                            \
      return satd_fixed<W, H>(s.bytes, p, pitch);                                                      \
    }                                                                                                  \
    static int32_t sad_pair(const source& s, const pair& b) { return sub8_avg<W, H>(s.bytes, b.p, b.q, b.pitch); } \
    static int32_t satd_pair(const source& s, const pair& b) {                                         \
      return satd_fixed_avg<W, H>(s.bytes, b.p, b.q, b.pitch);                                         \
    }                                                                                                  \
  };

// The four partition sizes' loops (8x8, 8x16, 16x8, 16x16) of a tier whose members at W x H
// are `M<W, H>`.
template <template <int, int> class M>
constexpr avcenc_refine_loops refine_loops() {
  return avcenc_refine_loops{{refine_loop<M<8, 8>>, refine_loop<M<8, 16>>, refine_loop<M<16, 8>>, refine_loop<M<16, 16>>}};
}

}  // namespace
}  // namespace avcenc
