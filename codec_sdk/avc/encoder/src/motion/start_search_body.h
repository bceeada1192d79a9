// The start-point search's body, compiled in each kernel tier's own file (with that file's
// code generation) around the tier's SADs, which it inlines: the per-point plumbing of an
// indirect kernel call (every vector register and most others the caller's to save) goes.
//
// Include this only in files that instantiate it: everything here has internal linkage, and it
// calls no inline function of another header that could be emitted out of line, so no copy
// made with one file's instructions can be linked into another's callers.
#pragma once

#include <cstring>

#include "motion/search_args.h"

namespace avcenc {

namespace {
namespace start_body {

inline int min_i(int a, int b) { return a < b ? a : b; }
inline int max_i(int a, int b) { return a > b ? a : b; }
inline int clamp_i(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The predictor's whole sample, rounded with the quotient truncated toward zero.
inline int whole_of(int q) { return (q + 2) / 4; }

// The points the general form of the start-point search has tested (the coder's forms keep no
// table, as told below), in a square around the predictor: the patterns and the start lists
// come back to points already measured, whose second test can change nothing (only a lower
// cost replaces the best, and the minima are already as low), so it is skipped. Its cost is not needed either: a point tested again answers INT64_MAX, as every
// caller of a second test only compares it with the early exit, which its first test already
// failed. A point outside the square is measured again. Entries carry the number of the search
// that wrote them, so no search clears the table. (32 x 32 points: 4 KB of the thread's, one
// table in each file that compiles the search.)
constexpr int kSeenSide = 32, kSeenHalf = kSeenSide / 2;
thread_local uint32_t seen_search[kSeenSide * kSeenSide];
thread_local uint32_t search_number = 0;

// The whole-sample vectors whose block (and a refinement's filter taps around it) stays inside
// the padded plane; without out-of-picture vectors the block stays inside the picture. Within
// the levels' vector limits too: ±2048 samples across, ±512 down, a sample short of the top so
// the refinement stays inside.
inline void bounds(const avcenc_search_args* a, int* lo_x, int* hi_x, int* lo_y, int* hi_y) {
  const int m = a->out_of_picture ? a->ref->pad - 4 : 0;
  *lo_x = max_i(-m - a->block_x, -2047);
  *hi_x = min_i(a->ref->w + m - a->bw - a->block_x, 2046);
  *lo_y = max_i(-m - a->block_y, -511);
  *hi_y = min_i(a->ref->h + m - a->bh - a->block_y, 510);
}

// The search's window: ±`range` around zero or the arguments' window, cut to the bounds (a
// window outside them shrinks to the point of them nearest zero).
inline void cut_window(const avcenc_search_args* a, int* lo_x, int* hi_x, int* lo_y, int* hi_y) {
  bounds(a, lo_x, hi_x, lo_y, hi_y);
  const int32_t* w = a->window;
  *lo_x = max_i(*lo_x, w ? w[0] : -a->range);
  *hi_x = min_i(*hi_x, w ? w[1] : a->range);
  *lo_y = max_i(*lo_y, w ? w[2] : -a->range);
  *hi_y = min_i(*hi_y, w ? w[3] : a->range);
  if (*lo_x > *hi_x) *lo_x = *hi_x = clamp_i(0, *lo_x, *hi_x);
  if (*lo_y > *hi_y) *lo_y = *hi_y = clamp_i(0, *lo_y, *hi_y);
}
// The window as the arguments' `cut_window` holds it, else cut here.
inline void window(const avcenc_search_args* a, int* lo_x, int* hi_x, int* lo_y, int* hi_y) {
  if (const int32_t* c = a->cut_window) {
    *lo_x = c[0];
    *hi_x = c[1];
    *lo_y = c[2];
    *hi_y = c[3];
    return;
  }
  cut_window(a, lo_x, hi_x, lo_y, hi_y);
}
// The sub-8 kernels' entry of a block size: 0 8x8, 1 8x16, 2 16x8, 3 16x16, -1 any other.
inline int sub8_entry_of(int bw, int bh) {
  if (bw == 8) return bh == 8 ? 0 : bh == 16 ? 1 : -1;
  return bw == 16 ? (bh == 8 ? 2 : bh == 16 ? 3 : -1) : -1;
}

// Eight 16-bit lanes, vectors of the compiler's.
using lanes8 = int16_t __attribute__((vector_size(16)));
using ulanes8 = uint16_t __attribute__((vector_size(16)));

// The minima lanes of a 16x16 point from its quarters' SADs q0..q3 (lanes 0..3: top left, top
// right, bottom left, bottom right): (q0, q1, q2, q3, q0 + q2, q1 + q3, q0 + q1, q2 + q3), the
// quarters, the left and right halves, the top and bottom halves. The pair sums are made in the
// low lanes, then both halves joined.
inline lanes8 minima_lanes(lanes8 q) {
  const lanes8 pairs = __builtin_shufflevector(q, q, 0, 1, 0, 2, 4, 5, 6, 7) + __builtin_shufflevector(q, q, 2, 3, 1, 3, 4, 5, 6, 7);
  return __builtin_shufflevector(q, pairs, 0, 1, 2, 3, 8, 9, 10, 11);
}

// A form of the search: 0 8x8, 1 8x16, 2 16x8, 3 16x16 with its quarters; -1 the general form.
constexpr int kAnyArgs = -1;

// The start-point search: start points with an early exit, the grid, then the small or the
// large pattern. Costs are sixteen times SAD plus the vector cost of each component's
// whole-sample distance from the predictor, so the threshold is compared at sixteen times.
//
// Entry 0..3: the coder's forms (a packed source with the cost tables and a window no wider
// than the cost row reaches; they answer false for any other arguments, which the general form
// takes), the SAD `Sads::whole` or
// `Sads::part<Entry>` called directly. kAnyArgs: any arguments, the SAD through the arguments'
// kernels (`Sads` unused).
template <int Entry, class Sads>
bool start_point_search(const avcenc_search_args* a, avcenc_search_result* out) {
  int lo_x, hi_x, lo_y, hi_y;
  window(a, &lo_x, &hi_x, &lo_y, &hi_y);
  const int pitch = a->ref->pitch;
  const uint8_t* base = a->ref->origin + static_cast<ptrdiff_t>(a->block_y) * pitch + a->block_x;
  constexpr bool any = Entry == kAnyArgs;
  // The general form's kernels: the 16x16 one with quarters, a partition's of a packed source
  // through the sub-8 kernels (their sizes fixed), else the SAD table's member.
  avcenc_sub8_quarters_fn whole = nullptr;
  avcenc_sub8_fn part_sad = nullptr;
  avcenc_cost_strided_fn sad_fn = nullptr;
  if constexpr (any) {
    const bool packed = a->quarters && a->src_pitch == 16;
    const int part = sub8_entry_of(a->bw, a->bh);
    if (packed && part == 3)
      whole = a->quarters->whole;
    else if (packed && part >= 0)
      part_sad = a->quarters->part[part];
    else
      sad_fn = a->sad->w[avcenc_width_class(a->bw)].strided;
  }
  const int px = clamp_i(whole_of(a->predicted.x), lo_x, hi_x), py = clamp_i(whole_of(a->predicted.y), lo_y, hi_y);
  // Cost of one component's whole-sample distance from the predictor: the table of the
  // search's QP and weight, read once.
  const uint8_t* cost_row = a->costs ? a->costs->table[a->qp][a->weight] : nullptr;
  const int cost_clamp = a->costs ? 2 * a->costs->range : 0;
  auto axis = [&](int d) -> int64_t {
    if constexpr (any)
      if (!cost_row) return int64_t{a->lambda16} * avcenc_se_bits(4 * d);
    return 16 * int64_t{cost_row[clamp_i(d, -cost_clamp, cost_clamp)]};
  };
  // Points are taken relative to the predictor, (u, v) = (x - px, y - py): the seen table, the
  // vector cost and the patterns all work in these.
  const int lo_u = lo_x - px, hi_u = hi_x - px, lo_v = lo_y - py, hi_v = hi_y - py;
  const uint8_t* at_predictor = base + static_cast<ptrdiff_t>(py) * pitch + px;
  // Every point tested lies in the window, as the predictor does, so where the window is no
  // wider than the table reaches no distance needs its clamp: the vector cost of a point is
  // then two entries of the row.
  const bool reach = cost_row && hi_x - lo_x <= cost_clamp && hi_y - lo_y <= cost_clamp;
  if (!any && !reach) return false;
  auto vector_cost = [&](int u, int v) -> int64_t {
    if (reach) return 16 * int64_t{cost_row[u] + cost_row[v]};
    return axis(u) + axis(v);
  };
  avcenc_search_result best;
  best.cost = INT64_MAX;
  int bu = 0, bv = 0;
  // The thread's table, its address taken once: to the compiler an access of a thread-local
  // variable is a call (the linker makes it two instructions), and it would take the address
  // again at every point, with the spills of a call around it, were the address not hidden
  // from it.
  //
  // The coder's forms keep no table: a point tested again only repeats its cost, which neither
  // replaces the best (not lower) nor ends the search (its first test did not), and its SADs,
  // which lower no minimum below what its first test left. Their points are few, so the points
  // measured twice (a start point repeated, a grid point on a start, a pattern's round after a
  // turn) cost them less than the table's stamp and check at every point.
  constexpr bool track_seen = any;
  uint32_t* seen = nullptr;
  uint32_t this_search = 0;
  if constexpr (track_seen) {
    seen = seen_search;
    uint32_t* number_at = &search_number;
    asm("" : "+r"(seen), "+r"(number_at));
    uint32_t& number = *number_at;
    if (++number == 0) {
      for (int i = 0; i < kSeenSide * kSeenSide; ++i) seen[i] = 0;
      number = 1;
    }
    this_search = number;
  }
  // Marks the point seen; answers whether it was already (false outside the square, and for
  // the forms that keep no table).
  auto seen_before = [&](int u, int v) __attribute__((always_inline)) {
    if constexpr (!track_seen) return false;
    const unsigned sx = static_cast<unsigned>(u + kSeenHalf), sy = static_cast<unsigned>(v + kSeenHalf);
    if ((sx | sy) >= unsigned{kSeenSide}) return false;
    uint32_t& stamp = seen[sy * kSeenSide + sx];
    if (stamp == this_search) return true;
    stamp = this_search;
    return false;
  };
  // The lowest sub-block SADs and 16x16 SAD of this search's points, folded into the caller's
  // minima (and the quarters' and the block's lowest SADs) once the search ends. Every sub-block
  // SAD fits in 15 bits (at most 32640), so the running minima are signed 16-bit lanes, which
  // SSE2's minimum takes eight at a time; 0x7FFF stands for none. The 16x16 SAD (at most 65280)
  // is lowered in lane 0 of unsigned lanes, 0xFFFF standing for none; the other lanes are the
  // kernel's and unused.
  lanes8 lowest = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
  ulanes8 lowest_whole = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // The source as the partition's SAD takes it, made once.
  const auto src_ready = Sads::template prepare<any ? 0 : Entry>(a->src);
  // Tests (u, v), lowering the minima; answers its cost. Only a lower cost replaces the best.
  // (Kept inline at every call: out of line, its calls cost more than its bookkeeping.)
  auto test = [&](int u, int v) __attribute__((always_inline)) {
    if (seen_before(u, v)) return INT64_MAX;
    const uint8_t* at = at_predictor + static_cast<ptrdiff_t>(v) * pitch + u;
    int32_t sad;
    if constexpr (Entry == 3) {
      lanes8 m;
      ulanes8 w;
      sad = Sads::whole_lanes(a->src, at, pitch, &m, &w);
      lowest = m < lowest ? m : lowest;
      lowest_whole = w < lowest_whole ? w : lowest_whole;
    } else if constexpr (!any) {
      sad = Sads::template part<Entry>(src_ready, at, pitch);
    } else if (whole) {
      uint16_t sums[4];
      sad = whole(a->src, at, pitch, sums);
      lanes8 q = {};
      std::memcpy(&q, sums, sizeof sums);
      const lanes8 m = minima_lanes(q);
      lowest = m < lowest ? m : lowest;
      const ulanes8 w = {static_cast<uint16_t>(sad)};
      lowest_whole = w < lowest_whole ? w : lowest_whole;
    } else if (part_sad) {
      sad = part_sad(a->src, at, pitch);
    } else {
      sad = sad_fn(a->src, at, a->src_pitch, pitch, a->bh);
    }
    const int64_t cost = 16 * int64_t{sad} + vector_cost(u, v);
    if (cost < best.cost) {
      best = avcenc_search_result{avcenc_mv{static_cast<int16_t>(4 * (px + u)), static_cast<int16_t>(4 * (py + v))}, sad, cost};
      bu = u;
      bv = v;
    }
    return cost;
  };
  // The search's steps; every return ends it.
  auto steps = [&]() __attribute__((always_inline)) {
    if (a->me_mode == 0) {
      test(clamp_i(0, lo_x, hi_x) - px, clamp_i(0, lo_y, hi_y) - py);
      return;
    }
    const int64_t exit_below = 16 * int64_t{a->threshold};
    const int count = max_i(a->start_count, 1);
    int64_t vector_sum = 0;
    for (int i = 0; i < count; ++i) {
      const int u = i ? clamp_i(a->starts[i].x, lo_x, hi_x) - px : 0;
      const int v = i ? clamp_i(a->starts[i].y, lo_y, hi_y) - py : 0;
      vector_sum += vector_cost(u, v);
      if (test(u, v) < exit_below) return;
    }
    const bool is16 = a->bw == 16 && a->bh == 16;
    if (a->me_mode == 2 && is16 && a->grid && a->costs && 2 * exit_below < best.cost) {
      // The points strictly inside the window: all of them when the grid's box is.
      const int16_t* g = a->costs->grid.data();
      const int n = a->costs->grid_count;
      const int16_t* box = a->costs->grid_box;
      if (box[0] > lo_x && box[1] < hi_x && box[2] > lo_y && box[3] < hi_y) {
        for (int i = 0; i < n; ++i)
          if (test(g[2 * i] - px, g[2 * i + 1] - py) < exit_below) return;
      } else {
        for (int i = 0; i < n; ++i) {
          const int x = g[2 * i], y = g[2 * i + 1];
          if (x <= lo_x || x >= hi_x || y <= lo_y || y >= hi_y) continue;
          if (test(x - px, y - py) < exit_below) return;
        }
      }
    }
    auto inside = [&](int margin) {
      return bu >= lo_u + margin && bu <= hi_u - margin && bv >= lo_v + margin && bv <= hi_v - margin;
    };
    // Rounds of a pattern from the best point while `margin` inside the window: the first tests
    // every direction, a later one the direction of the last move and `reach` on either side.
    auto pattern = [&](const int (*dirs)[2], int n, int margin, auto reach) {
      int last = -1;
      for (int round = 0; round < 8 && inside(margin); ++round) {
        const int cx = bu, cy = bv;
        const int first = last < 0 ? 0 : last - reach(last), end = last < 0 ? n - 1 : last + reach(last);
        int moved = -1;
        for (int k = first; k <= end; ++k) {
          const int d = k & (n - 1);
          const int64_t before = best.cost;
          test(cx + dirs[d][0], cy + dirs[d][1]);
          if (best.cost < before) moved = d;
        }
        if (moved < 0) break;
        last = moved;
      }
    };
    static constexpr int kSmall[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    if (a->me_mode == 2 && vector_sum < axis(10) * count && a->block_x > 1 && a->block_y > 1) {
      pattern(kSmall, 4, 2, [](int) { return 1; });
      return;
    }
    // Large pattern: five directions after an even move, three after an odd one; three samples
    // inside the window keep its points inside.
    static constexpr int kLarge[8][2] = {{0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}};
    pattern(kLarge, 8, 3, [](int last) { return (last & 1) ? 1 : 2; });
    if (inside(2)) {
      const int cx = bu, cy = bv;
      for (const auto& d : kSmall) test(cx + d[0], cy + d[1]);
    }
  };
  steps();
  if (a->minima) {
    // Unsigned lanes with none as 0xFFFF (the comparison's all-ones lanes), lowered together.
    const ulanes8 mine = __builtin_bit_cast(ulanes8, lowest | (lowest == 0x7FFF));
    ulanes8 theirs;
    std::memcpy(&theirs, a->minima, sizeof theirs);
    theirs = mine < theirs ? mine : theirs;
    std::memcpy(a->minima, &theirs, sizeof theirs);
  }
  for (int k = 0; k < 4 && a->quarter_best; ++k)
    if (lowest[k] != 0x7FFF && lowest[k] < a->quarter_best[k]) a->quarter_best[k] = static_cast<uint16_t>(lowest[k]);
  if (a->lowest16 && lowest_whole[0] != 0xFFFF && lowest_whole[0] < *a->lowest16) *a->lowest16 = lowest_whole[0];
  *out = best;
  return true;
}

// A tier's SADs as the search's `Sads`: its members called directly, so they inline.
template <avcenc_sub8_quarters_fn Whole, avcenc_sub8_fn Part8x8, avcenc_sub8_fn Part8x16, avcenc_sub8_fn Part16x8>
struct sads_of {
  // The 16x16 SAD, with its minima lanes (`minima_lanes`) in `minima` and itself in lane 0 of
  // `whole` (the other lanes any value).
  static int32_t whole_lanes(const uint8_t* src, const uint8_t* ref, int32_t pitch, lanes8* minima, ulanes8* whole) {
    uint16_t q[4];
    const int32_t sad = Whole(src, ref, pitch, q);
    lanes8 lanes = {};
    std::memcpy(&lanes, q, sizeof q);
    *minima = minima_lanes(lanes);
    *whole = ulanes8{static_cast<uint16_t>(sad)};
    return sad;
  }
  // The source as `part` takes it.
  template <int Entry>
  static const uint8_t* prepare(const uint8_t* src) {
    return src;
  }
  template <int Entry>
  static int32_t part(const uint8_t* src, const uint8_t* ref, int32_t pitch) {
    if constexpr (Entry == 0) return Part8x8(src, ref, pitch);
    if constexpr (Entry == 1) return Part8x16(src, ref, pitch);
    return Part16x8(src, ref, pitch);
  }
};

// The coder's forms of one tier, entries 0..3 of the sub-8 table's `start_search`, each with
// its SAD (and everything else it calls) inlined.
template <int Entry, class Sads>
[[gnu::flatten]] bool search_form(const avcenc_search_args* a, avcenc_search_result* out) {
  return start_point_search<Entry, Sads>(a, out);
}

// The four forms as the sub-8 table's `start_search` entries.
#define AVCENC_START_SEARCH_FORMS(S)                                                                     \
  {                                                                                                      \
    start_body::search_form<0, S>, start_body::search_form<1, S>, start_body::search_form<2, S>,        \
        start_body::search_form<3, S>                                                                    \
  }

}  // namespace start_body
}  // namespace

}  // namespace avcenc
