// The block-matching search and its half-pel refinement, written once over a cost routine
// type so that the plain form (the kernel table's routines) and the SSE2 form (an inlined
// SAD on the current block kept in registers) share every rule of the search.
//
// Cost: an object with `int32_t operator()(const uint8_t* reference, int32_t limit)` that
// returns the SAD of the current block against the reference block, or any value not below
// `limit` once its running sum reaches the limit, and `kRows`, the row count it is made for
// (0: the call's). Since every comparison is strict less-than, such a value never wins, and
// the choice does not depend on where (or whether) a routine stops.
//
// A source compiled for a wider instruction set (the AVX2 forms) names its own copy with
// BM_SEARCH_COPY before the include, so the linker never hands its instructions to the
// other forms' callers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kernels_internal.h"
#include "me_kernels_internal.h"
#include "prediction.h"

#ifndef BM_SEARCH_COPY
#define BM_SEARCH_COPY baseline
#endif

namespace venc_me_kernels::detail {
inline namespace BM_SEARCH_COPY {

constexpr int32_t kFullLimit = 0xFFFF;

// The lattice positions of a line (or column) form one residue class modulo a power of two:
// positions p with (p & (step - 1)) == phase; step 0 when the line holds none.
struct progression {
  int32_t step, phase;
};
// Positions x of line y, and equally positions y of column x: every lattice is symmetric in
// x and y.
inline progression positions_along(bm_lattice l, int32_t v) {
  switch (l) {
    case bm_lattice::sparse: return (v & 3) != 0 ? progression{0, 0} : progression{8, v & 7};
    case bm_lattice::quincunx: return (v & 1) != 0 ? progression{0, 0} : progression{4, v & 3};
    case bm_lattice::checkerboard: return {2, v & 1};
    case bm_lattice::full: break;
  }
  return {1, 0};
}

// Calls visit(p) for the positions of `g` in lo..hi, ascending or descending.
template <class Visit>
[[gnu::always_inline]] inline void walk_segment(progression g, int32_t lo, int32_t hi, bool descending, Visit&& visit) {
  if (g.step == 0 || lo > hi) return;
  const int32_t mask = g.step - 1;
  if (!descending) {
    for (int32_t p = lo + ((g.phase - lo) & mask); p <= hi; p += g.step) visit(p);
  } else {
    for (int32_t p = hi - ((hi - g.phase) & mask); p >= lo; p -= g.step) visit(p);
  }
}

template <class Cost>
bm_result search(const bm_env& env, const bm_member_desc& d, const bm_call& c, const Cost& cost) {
  const ptrdiff_t stride = c.stride;
  const int32_t sx = c.start_x, sy = c.start_y;
  const int32_t x0 = std::max(sx - c.range_x, c.xmin), x1 = std::min(sx + c.range_x, c.xmax);
  const int32_t y0 = std::max(sy - c.range_y, c.ymin), y1 = std::min(sy + c.range_y, c.ymax);
  const int32_t m = std::max(c.range_x, c.range_y);
  // The block's rows, fixed at compile time where the cost routine is made for one count.
  const int32_t rows = Cost::kRows != 0 ? Cost::kRows : c.rows;
  const uint8_t* recon = c.ref->recon[0] + c.plane_offset;
  const uint8_t* plane = d.source ? c.ref->source[0] + c.plane_offset : recon;
  const auto at = [stride](const uint8_t* p, int32_t x, int32_t y) { return p + y * stride + x; };

  // DC screen: the block's deviation from its mean, the flat-block shortcut, the floor F,
  // the reference value R and the running threshold T.
  const uint8_t* mean = nullptr;
  int32_t floor_f = 0, ref_r = 0, thresh_t = 0;
  if (d.dc_screen != 0) {
    const int32_t mu = rows == 16 ? (c.block_sum + 127) >> 8 : (c.block_sum + 63) >> 7;
    int32_t largest = 0, deviation = 0;
    env.kernels->block_deviation_16(c.cur, c.stride, rows, mu, &largest, &deviation);
    if (largest < env.q) return {cost(at(plane, sx, sy), kFullLimit), 2 * sx, 2 * sy};
    const int32_t v = (deviation + 63) >> 7;
    const int32_t w = d.dc_screen == 1 ? (3 * v + 7) >> 3 : (3 * v + 3) >> 2;
    floor_f = rows == 16 ? w + 1 : (w + 2) >> 1;
    ref_r = (c.block_sum + 63) >> 7;
    thresh_t = rows == 16 ? 511 : 255;
    mean = c.ref->mean_plane + c.plane_offset;
  }
  // The screen's distance of position (x, y) from the block's mean.
  const auto dc_distance = [&](int32_t x, int32_t y) {
    const uint8_t* s = at(mean, x, y);
    return std::abs(rows == 16 ? s[0] + s[stride] - ref_r : s[0] - ref_r);
  };
  const auto screen = [&](int32_t x, int32_t y) {
    if (mean == nullptr) return true;
    const int32_t dist = dc_distance(x, y);
    if (dist >= thresh_t) return false;
    thresh_t = std::max(floor_f, dist);
    return true;
  };

  int32_t best_x = sx, best_y = sy, kept = kFullLimit, bound = kFullLimit;
  const auto try_at = [&](const uint8_t* p, int32_t x, int32_t y) __attribute__((always_inline)) {
    const int32_t v = cost(at(p, x, y), bound);
    if (v >= bound) return false;
    best_x = x, best_y = y, kept = bound = v;
    return true;
  };
  const auto inside = [&](int32_t x, int32_t y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };

  // The spiral: ring k is line sy - (k - 1) left to right, column sx + k downwards, line
  // sy + k right to left, column sx - k upwards, each clipped to the window.
  const int32_t stall_limit = ((d.stall_factor * m + 7) >> 3) + d.stall_add;
  // In 64 bits: the noise sensitivity q is the caller's value, of any size.
  const int64_t ring_floor = int64_t{16} * rows * env.q + d.penalty;
  int32_t stall = 0;
  // The walk, with or without the screen. The threshold only falls, so a position it turns
  // away is never the choice.
  const auto walk = [&](auto screened) {
    constexpr bool kScreened = decltype(screened)::value;
    const auto visit = [&](int32_t x, int32_t y) __attribute__((always_inline)) {
      if constexpr (kScreened) {
        const int32_t dist = dc_distance(x, y);
        if (dist >= thresh_t) return;
        thresh_t = std::max(floor_f, dist);
      }
      if (try_at(plane, x, y)) stall = 0;
    };
    const bm_ring_table tabled = bm_rings(d.lattice, sx, sy);
    for (int32_t k = 1;; ++k) {
      const int32_t top = sy - (k - 1), right = sx + k, bottom = sy + k, left = sx - k;
      if (k <= kTabledRings) {
        // The ring's positions from the table.
        const bm_ring_offset* e = tabled.entries + tabled.begin[k - 1];
        const bm_ring_offset* end = tabled.entries + tabled.begin[k];
        // The screen's values in locals, the positions as offsets from the start; a ring that
        // leaves the window tests each entry against it.
        const auto entries = [&](auto clip) __attribute__((always_inline)) {
          constexpr bool kClip = decltype(clip)::value;
          const ptrdiff_t st = stride;
          const int32_t rr = ref_r, ff = floor_f;
          const uint8_t* const mc = kScreened ? at(mean, sx, sy) : nullptr;
          const uint8_t* const pc = at(plane, sx, sy);
          int32_t t = thresh_t;
          for (; e != end; ++e) {
            if constexpr (kClip) {
              if (!inside(sx + e->dx, sy + e->dy)) continue;
            }
            const ptrdiff_t o = e->dy * st + e->dx;
            if constexpr (kScreened) {
              const uint8_t* q = mc + o;
              const int32_t dist = std::abs(rows == 16 ? q[0] + q[st] - rr : q[0] - rr);
              if (dist >= t) continue;
              t = std::max(ff, dist);
            }
            const int32_t v = cost(pc + o, bound);
            if (v < bound) best_x = sx + e->dx, best_y = sy + e->dy, kept = bound = v, stall = 0;
          }
          thresh_t = t;
        };
        if (left >= x0 && right <= x1 && top >= y0 && bottom <= y1) entries(std::false_type{});
        else entries(std::true_type{});
      } else {
        const int32_t lo_x = std::max(sx - (k - 1), x0), hi_x = std::min(sx + (k - 1), x1);
        const int32_t lo_y = std::max(sy - (k - 1), y0), hi_y = std::min(sy + (k - 1), y1);
        if (top >= y0 && top <= y1)
          walk_segment(positions_along(d.lattice, top), lo_x, hi_x, false, [&](int32_t x) { visit(x, top); });
        if (right >= x0 && right <= x1)
          walk_segment(positions_along(d.lattice, right), lo_y, hi_y, false, [&](int32_t y) { visit(right, y); });
        if (bottom >= y0 && bottom <= y1)
          walk_segment(positions_along(d.lattice, bottom), lo_x, std::min(sx + k, x1), true,
                       [&](int32_t x) { visit(x, bottom); });
        if (left >= x0 && left <= x1)
          walk_segment(positions_along(d.lattice, left), lo_y, std::min(sy + k, y1), true,
                       [&](int32_t y) { visit(left, y); });
      }
      if (k == m + 1) break;
      if (stall > stall_limit) break;
      ++stall;
      if (bound < ring_floor) break;
      bound -= d.penalty;
      // Once the walked area covers the window no later ring has a position: the remaining
      // rules could only end the walk.
      if (left <= x0 && right >= x1 && top <= y0 && bottom >= y1) break;
    }
  };
  if (mean != nullptr) walk(std::true_type{});
  else walk(std::false_type{});
  bound = kept;

  // A source member costs its choice again on the reconstruction, where the refinement runs.
  if (d.source) kept = bound = cost(at(recon, best_x, best_y), kFullLimit);

  switch (d.refine) {
    case bm_refine::diagonal_axial2_line1: {
      const int32_t px = best_x, py = best_y;
      static constexpr int32_t kDiagonal[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
      for (const auto& o : kDiagonal)
        if (inside(px + o[0], py + o[1])) try_at(recon, px + o[0], py + o[1]);
      [[fallthrough]];
    }
    case bm_refine::axial2_line1: {
      const int32_t ax = best_x, ay = best_y;
      static constexpr int32_t kAxial[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
      for (const auto& o : kAxial)
        if (inside(ax + o[0], ay + o[1]) && screen(ax + o[0], ay + o[1])) try_at(recon, ax + o[0], ay + o[1]);
      const int32_t lx = best_x, ly = best_y;
      const int32_t cx0 = std::max(lx - (ly == ay ? 1 : 0), x0), cx1 = std::min(lx + (ly == ay ? 1 : 0), x1);
      const int32_t cy0 = std::max(ly - (lx == ax ? 1 : 0), y0), cy1 = std::min(ly + (lx == ax ? 1 : 0), y1);
      // Moved horizontally: its line; vertically: its column; not at all: the 3 x 3 square.
      // The position itself cannot win once it has been costed (its cost is the bound).
      const bool costed = kept != kFullLimit;
      for (int32_t y = cy0; y <= cy1; ++y)
        for (int32_t x = cx0; x <= cx1; ++x)
          if (!costed || x != lx || y != ly) try_at(recon, x, y);
      break;
    }
    case bm_refine::axial1: {
      const int32_t px = best_x, py = best_y;
      static constexpr int32_t kAxial[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& o : kAxial)
        if (inside(px + o[0], py + o[1]) && screen(px + o[0], py + o[1])) try_at(recon, px + o[0], py + o[1]);
      break;
    }
    case bm_refine::none: break;
  }
  return {kept, 2 * best_x, 2 * best_y};
}

// The SADs of a block against its eight half-sample neighbours and itself, from a form that
// computes them in one pass: `ref` is the full-sample position, `cur` the current block (both
// with `stride`), and out[] receives the positions (0, 0), (-1, 0), (1, 0), (0, -1), (0, 1),
// (-1, -1), (1, -1), (-1, 1), (1, 1) in half samples, each an exact SAD. Null where a form has
// none: the four half-sample planes are built and measured instead.
using halfpel_ring_fn = void (*)(const uint8_t* ref, const uint8_t* cur, ptrdiff_t stride, int32_t rows,
                                 int32_t out[9]);

// Half-pel refinement of a full-pel result (x2, y2) against the reconstructed luma.
inline bm_result refine_half_pel(const bm_env& env, const bm_call& c, bm_result full,
                                 void (*pack)(const uint8_t* cur, int32_t stride, int32_t rows, uint8_t* packed),
                                 halfpel_ring_fn ring = nullptr) {
  const kernel_table& k = *env.kernels;
  const int32_t X = full.x2, Y = full.y2;
  const int32_t X0 = X > 2 * c.xmin ? X - 1 : X, X1 = X < 2 * c.xmax ? X + 1 : X;
  const int32_t Y0 = Y > 2 * c.ymin ? Y - 1 : Y, Y1 = Y < 2 * c.ymax ? Y + 1 : Y;
  const ptrdiff_t stride = c.stride;
  const uint8_t* recon = c.ref->recon[0] + c.plane_offset;

  if (X0 < X && X < X1 && Y0 < Y && Y < Y1) {
    // Every half sample of the neighbourhood once. Candidates by their place in the four
    // half-sample planes (full, horizontal, vertical and diagonal means, each at the offsets
    // (0, 0), (1, 0), (0, 1), (1, 1) of the neighbourhood), of which 3, 6, 7, 9, 11 and 12 to
    // 15 are the position and its neighbours.
    int32_t sad[16];
    if (ring != nullptr && (c.rows == 16 || c.rows == 8)) {
      int32_t n[9];
      ring(recon + (Y >> 1) * stride + (X >> 1), c.cur, stride, c.rows, n);
      sad[3] = n[0], sad[6] = n[1], sad[7] = n[2], sad[9] = n[3], sad[11] = n[4];
      sad[12] = n[5], sad[13] = n[6], sad[14] = n[7], sad[15] = n[8];
    } else {
      // The planes, four candidates per pass.
      alignas(32) uint8_t packed[16 * 16];
      alignas(32) uint8_t planes[4 * 544];
      pack(c.cur, c.stride, c.rows, packed);
      k.halfpel_planes(recon + ((Y >> 1) - 1) * stride + ((X >> 1) - 1), c.stride, planes, c.rows);
      const block_cost_args args{packed, 32, c.rows, kFullLimit};
      sad[3] = k.sad_packed_16(planes + 32 + 1, &args);
      k.sad_four_positions(planes + 544, &args, sad + 4);
      k.sad_four_positions(planes + 1088, &args, sad + 8);
      k.sad_four_positions(planes + 1632, &args, sad + 12);
    }
    static constexpr int8_t kOffset[16][2] = {{-2, -2}, {0, -2}, {-2, 0}, {0, 0}, {-1, -2}, {1, -2}, {-1, 0}, {1, 0},
                                              {-2, -1}, {0, -1}, {-2, 1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The first least cost in the order 3, 6, 7, 9, 11, 12 to 15 (an earlier one keeps a tie),
    // as the least of cost x 16 + rank, without a branch (costs are below 2^16).
    static constexpr int32_t kOrder[9] = {3, 6, 7, 9, 11, 12, 13, 14, 15};
    uint32_t least = static_cast<uint32_t>(sad[3]) << 4;
    for (uint32_t i = 1; i < 9; ++i) least = std::min(least, (static_cast<uint32_t>(sad[kOrder[i]]) << 4) | i);
    const int32_t chosen = kOrder[least & 15];
    return {sad[chosen], X + kOffset[chosen][0], Y + kOffset[chosen][1]};
  }

  // Direct path at the limits: each allowed position, line by line.
  const block_cost_args args{c.cur, c.stride, c.rows, kFullLimit};
  bm_result best{kFullLimit, X, Y};
  for (int32_t y = Y0; y <= Y1; ++y)
    for (int32_t x = X0; x <= X1; ++x) {
      const int32_t v = k.sad_halfpel_16(recon + (y >> 1) * stride + (x >> 1), x & 1, y & 1, &args);
      if (v < best.cost) best = {v, x, y};
    }
  return best;
}

// Cost through the kernel table's early-exit SAD of the block's row count.
struct table_cost {
  static constexpr int32_t kRows = 0;  // any
  sad_limit_fn sad;
  const uint8_t* cur;
  int32_t stride, rows;
  table_cost(const kernel_table& k, const bm_call& c)
      : sad(c.rows == 16 ? k.sad_16x16 : k.sad_16x8), cur(c.cur), stride(c.stride), rows(c.rows) {}
  int32_t operator()(const uint8_t* ref, int32_t limit) const {
    const block_cost_args args{cur, stride, rows, limit};
    return sad(ref, &args);
  }
};

// The current block packed with a 16-byte pitch (for the half-sample planes).
inline void pack_rows(const uint8_t* cur, int32_t stride, int32_t rows, uint8_t* packed) {
  for (int32_t r = 0; r < rows; ++r) std::memcpy(packed + 16 * r, cur + static_cast<ptrdiff_t>(r) * stride, 16);
}

// Whether a table routine is one of the exact early-exit SADs of the block's row count.
inline bool exact_sad(sad_limit_fn f, int32_t rows) {
  using namespace venc_kernels;
  if (rows == 16) return f == sad_16x16_avx2 || f == sad_16x16_sse2 || f == sad_16x16_plain;
  return f == sad_16x8_avx2 || f == sad_16x8_sse2 || f == sad_16x8_plain;
}

// A SIMD form's search: its cost with the current block in registers (RegisterCost<rows>)
// where the table's SAD is an exact one, otherwise the table's routine (the quarter-sampled
// SAD of level 2).
template <template <int> class RegisterCost>
bm_result search_form(const bm_env& env, bm_member m, const bm_call& c) {
  const bm_member_desc& d = bm_describe(m);
  const sad_limit_fn table_sad = c.rows == 16 ? env.kernels->sad_16x16 : env.kernels->sad_16x8;
  if (!exact_sad(table_sad, c.rows) || (c.rows != 16 && c.rows != 8)) return search(env, d, c, table_cost(*env.kernels, c));
  if (c.rows == 16) return search(env, d, c, RegisterCost<16>(c));
  return search(env, d, c, RegisterCost<8>(c));
}

}  // namespace BM_SEARCH_COPY
}  // namespace venc_me_kernels::detail
