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
// pair) and satd_pair(source, pair). With `K::kStaged` one block is measured as a pair too,
// made by stage(pair, p, pitch).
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
  // The candidate's SATD (its samples at `p`, or the rounded average of `p` and `q`), or -1
  // when the pre-test rules it out.
  auto measure = [&](const uint8_t* p, const uint8_t* q, bool pretested) -> int32_t {
    if (K::kStaged || q) {
      typename K::pair both;
      if (q) K::average(both, p, q, pitch);
      else K::stage(both, p, pitch);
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
  const uint8_t* const* const phase_p = j.phase_p;
  const uint8_t* const* const phase_q = j.phase_q;
  int32_t best_x = 0, best_y = 0;  // offsets from the start
  int32_t best_d;
  {
    const ptrdiff_t at = static_cast<ptrdiff_t>(sy >> 2) * pitch + (sx >> 2);
    const int f = (sy & 3) * 4 + (sx & 3);
    best_d = measure(phase_p[f] + at, phase_q[f] ? phase_q[f] + at : nullptr, false);
  }
  int64_t best_cost = 16 * int64_t{best_d} + j.lambda * (j.bits_x[3] + j.bits_y[3]);
  for (int k = 0; k < j.steps; ++k) {
    // The eight neighbours in raster order, two samples' halves (step 2) around the start and
    // then quarters around the best: the columns' whole-sample parts, phases and rates once per
    // round, each row's once per row, and the allowed ones (offset (x, y) from the start by bit
    // 7 * (y + 3) + x + 3) as a mask of bit 3 · row + column, by fixed shifts.
    const int32_t step = k ? 1 : 2;
    const int32_t cx = best_x, cy = best_y;
    ptrdiff_t col_at[3];
    int32_t col_phase[3];
    int64_t col_rate[3];
    for (int c = 0; c < 3; ++c) {
      const int32_t ox = cx + (c - 1) * step, vx = sx + ox;
      col_at[c] = vx >> 2;
      col_phase[c] = vx & 3;
      col_rate[c] = j.lambda * j.bits_x[ox + 3];
    }
    uint32_t tested;
    if (k == 0) {  // offsets -2, 0, 2 of rows -2, 0, 2: bits 8, 10, 12, 22, (24), 26, 36, 38, 40
      const uint64_t a = j.allowed;
      tested = static_cast<uint32_t>((a >> 8 & 1) | (a >> 9 & 2) | (a >> 10 & 4) | (a >> 19 & 8) | (a >> 21 & 32) |
                                     (a >> 30 & 64) | (a >> 31 & 128) | (a >> 32 & 256));
    } else {  // three bits from each of three rows, the first at offset (cx - 1, cy - 1)
      const uint64_t a = j.allowed >> (7 * (cy + 2) + cx + 2);
      tested = static_cast<uint32_t>((a & 7) | (a >> 4 & 0x38) | (a >> 8 & 0x1C0)) & ~(1u << 4);
    }
    for (int r = 0; r < 3; ++r) {
      const int32_t oy = cy + (r - 1) * step, vy = sy + oy;
      const ptrdiff_t row_at = static_cast<ptrdiff_t>(vy >> 2) * pitch;
      const int row_phase = (vy & 3) * 4;
      const int64_t row_rate = j.lambda * j.bits_y[oy + 3];
      for (int c = 0; c < 3; ++c) {
        if (!(tested >> (3 * r + c) & 1)) continue;
        const int f = row_phase + col_phase[c];
        const ptrdiff_t at = row_at + col_at[c];
        const uint8_t* const q = phase_q[f];
        const int32_t d = measure(phase_p[f] + at, q ? q + at : nullptr, true);
        if (d < 0) continue;
        const int64_t cost = 16 * int64_t{d} + row_rate + col_rate[c];
        if (cost < best_cost) best_x = cx + (c - 1) * step, best_y = oy, best_d = d, best_cost = cost;
      }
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
    static constexpr bool kStaged = false;                                                             \
    static void stage(pair&, const uint8_t*, int32_t) {}                                               \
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
