// Reference padding, vector prediction and the searches.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "motion/cost_tables.h"
#include "motion/motion.h"
#include "motion/start_search_body.h"

namespace avcenc {

void avcenc_pad_plane(const uint8_t* src, int32_t src_pitch, int32_t w, int32_t h, int32_t pad, avcenc_ref_plane* out) {
  avcenc_pad_plane_rows(src, src_pitch, w, h, pad, out, 0, h);
}

void avcenc_pad_plane_rows(const uint8_t* src, int32_t src_pitch, int32_t w, int32_t h, int32_t pad, avcenc_ref_plane* out,
                           int32_t row_begin, int32_t row_end) {
  row_begin = std::max(row_begin, 0);
  row_end = std::min(row_end, h);
  if (row_begin >= row_end) return;
  if (row_begin == 0) {
    out->w = w;
    out->h = h;
    out->pad = pad;
    out->pitch = w + 2 * pad;
    out->half_pixel = nullptr;  // new samples: any half planes are stale
    out->half_origin = nullptr;
    // Every sample of the store is written (rows of the picture with their margins, then the
    // margins' rows), so a reused store is not cleared first.
    out->store.resize(static_cast<size_t>(out->pitch) * (h + 2 * pad));
    out->origin = out->store.data() + static_cast<size_t>(pad) * out->pitch + pad;
    // New samples: any 4x4 sums are stale until `avcenc_plane_sums` makes them again.
    out->sums = nullptr;
    out->sums_origin = nullptr;
    out->sums_pitch = 0;
  }
  for (int y = row_begin; y < row_end; ++y) {
    uint8_t* row = out->origin + static_cast<ptrdiff_t>(y) * out->pitch;
    std::memcpy(row, src + static_cast<ptrdiff_t>(y) * src_pitch, static_cast<size_t>(w));
    std::memset(row - pad, row[0], static_cast<size_t>(pad));
    std::memset(row + w, row[w - 1], static_cast<size_t>(pad));
  }
  for (int y = 1; y <= pad && row_begin == 0; ++y)
    std::memcpy(out->origin - pad - static_cast<ptrdiff_t>(y) * out->pitch, out->origin - pad, static_cast<size_t>(out->pitch));
  for (int y = 1; y <= pad && row_end == h; ++y)
    std::memcpy(out->origin - pad + static_cast<ptrdiff_t>(h - 1 + y) * out->pitch,
                out->origin - pad + static_cast<ptrdiff_t>(h - 1) * out->pitch, static_cast<size_t>(out->pitch));
}

void avcenc_plane_sums(avcenc_ref_plane* out) {
  // 4x4 sums: four-sample row sums, then four of them down.
  const int32_t pitch = out->pitch, rows = out->h + 2 * out->pad;
  out->sum_store.assign(static_cast<size_t>(pitch) * rows, 0);
  out->sums = out->sum_store.data() + static_cast<size_t>(out->pad) * pitch + out->pad;
  out->sums_origin = out->origin;
  out->sums_pitch = pitch;
  if (pitch < 4 || rows < 4) return;
  // The four-sample row sums of the last four rows in a ring, each output row the sum of them.
  std::vector<uint16_t> ring(static_cast<size_t>(pitch) * 4, 0);
  const int32_t n = pitch - 3;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* r = out->store.data() + static_cast<size_t>(y) * pitch;
    uint16_t* a = ring.data() + static_cast<size_t>(y & 3) * pitch;
    for (int x = 0; x < n; ++x) a[x] = static_cast<uint16_t>(r[x] + r[x + 1] + r[x + 2] + r[x + 3]);
    if (y < 3) continue;
    const uint16_t *a0 = ring.data(), *a1 = a0 + pitch, *a2 = a1 + pitch, *a3 = a2 + pitch;
    uint16_t* o = out->sum_store.data() + static_cast<size_t>(y - 3) * pitch;
    for (int x = 0; x < n; ++x) o[x] = static_cast<uint16_t>(a0[x] + a1[x] + a2[x] + a3[x]);
  }
}

namespace {

// The valid positions of the half-sample planes: every tap of the 6-tap filter (2 before, 3
// after) inside the padded store, with a sample to spare.
int32_t half_margin_of(const avcenc_ref_plane* p) { return p->pad - 4; }

}  // namespace

void avcenc_half_planes_alloc(avcenc_ref_plane* plane) {
  plane->half_margin = half_margin_of(plane);
  for (int k = 0; k < 3; ++k) {
    plane->half_store[k].resize(plane->store.size());
    plane->half[k] = nullptr;
  }
  plane->half_pixel = nullptr;
  plane->half_origin = nullptr;
}

int32_t avcenc_half_planes_bands(const avcenc_ref_plane* plane) {
  const int32_t m = half_margin_of(plane), rows = plane->h + 2 * m;
  if (m < 0 || plane->w + 2 * m < 8 || rows < 16) return 0;
  return rows % 16 >= 4 ? rows / 16 + 1 : rows / 16;  // a remainder below 4 joins the last band
}

void avcenc_half_planes_rows(avcenc_ref_plane* plane, const avcenc_mc_kernels* mc, int32_t band_begin, int32_t band_end) {
  const int32_t m = half_margin_of(plane), pitch = plane->pitch, bands = avcenc_half_planes_bands(plane);
  const int32_t x_end = plane->w + m, rows = plane->h + 2 * m;
  const size_t origin = static_cast<size_t>(plane->origin - plane->store.data());
  static constexpr int kClass[3] = {2, 6, 8};  // b, h, j
  alignas(64) uint8_t block[16 * 16];
  alignas(64) uint8_t scratch[512];
  // Rows [y, y + height) of the three planes; the last column block ends at the margin's edge
  // (overlapping the one before, within the band).
  auto run = [&](int32_t y, int32_t height) {
    for (int32_t x0 = -m; x0 < x_end; x0 += 8) {
      const int32_t x = std::min(x0, x_end - 8);
      const uint8_t* src = plane->origin + static_cast<ptrdiff_t>(y) * pitch + x;
      for (int k = 0; k < 3; ++k) {
        mc->luma[kClass[k]](block, src, scratch, height, pitch, 0, 0);
        uint8_t* dst = plane->half_store[k].data() + origin + static_cast<ptrdiff_t>(y) * pitch + x;
        for (int r = 0; r < height; ++r) std::memcpy(dst + static_cast<ptrdiff_t>(r) * pitch, block + 16 * r, 8);
      }
    }
  };
  for (int32_t band = std::max(band_begin, 0); band < band_end && band < bands; ++band) {
    // Band b holds rows 16b .. 16b + 15 of the margin's rows, the last one up to the end; rows
    // the kernels' heights (multiples of 4) leave over are redone by a last block of 4 inside
    // the band, so no two bands write the same rows.
    const int32_t y0 = -m + 16 * band, y1 = band == bands - 1 ? -m + rows : y0 + 16;
    if (mc->half_rows && x_end + m >= 32) {
      // The table's own member: every row of the band across the margin's width at once.
      const ptrdiff_t at = static_cast<ptrdiff_t>(y0) * pitch - m;
      mc->half_rows(plane->origin + at, pitch, plane->half_store[0].data() + origin + at,
                    plane->half_store[1].data() + origin + at, plane->half_store[2].data() + origin + at, x_end + m,
                    y1 - y0);
      continue;
    }
    for (int32_t y = y0; y < y1; y += 16) {
      const int32_t height = std::min(16, y1 - y);
      if (height >= 4) run(y, height & ~3);
      if (height & 3) run(y1 - 4, 4);
    }
  }
}

void avcenc_half_planes_ready(avcenc_ref_plane* plane, const avcenc_pixel_kernels* pixel) {
  if (!pixel || avcenc_half_planes_bands(plane) <= 0) return;
  const size_t origin = static_cast<size_t>(plane->origin - plane->store.data());
  for (int k = 0; k < 3; ++k) plane->half[k] = plane->half_store[k].data() + origin;
  plane->half_pixel = pixel;
  plane->half_origin = plane->origin;
  plane->half_pitch = plane->pitch;
}

avcenc_mv avcenc_mv_predict16(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d, int32_t ref) {
  if (!c.available) c = d;
  if (!b.available && !c.available && a.available) b = c = a;
  // A missing neighbour counts as reference -1 with the zero vector. Both components go
  // through the median side by side, as two 16-bit lanes.
  using lanes2 = int16_t __attribute__((vector_size(4)));
  auto vector_of = [](const avcenc_mv_neighbour& n) { return n.available ? lanes2{n.mv.x, n.mv.y} : lanes2{}; };
  auto matches = [ref](const avcenc_mv_neighbour& n) { return (n.available ? n.ref : -1) == ref; };
  const lanes2 va = vector_of(a), vb = vector_of(b), vc = vector_of(c);
  const bool ma = matches(a), mb = matches(b), mc = matches(c);
  lanes2 v;
  if (ma + mb + mc == 1) {
    v = ma ? va : mb ? vb : vc;
  } else {
    const lanes2 lo = va < vb ? va : vb, hi = va < vb ? vb : va;
    const lanes2 upper = hi < vc ? hi : vc;
    v = lo < upper ? upper : lo;
  }
  return avcenc_mv{v[0], v[1]};
}

avcenc_mv avcenc_pskip_vector(avcenc_mv_neighbour a, avcenc_mv_neighbour b, avcenc_mv_neighbour c,
                              avcenc_mv_neighbour d) {
  if (!a.available || !b.available) return {};
  if ((a.ref == 0 && a.mv == avcenc_mv{}) || (b.ref == 0 && b.mv == avcenc_mv{})) return {};
  return avcenc_mv_predict16(a, b, c, d, 0);
}

namespace {

// Vector cost of the refinement: λt (sixteen times, against 16 · SATD) with the cost tables,
// else the stand-in lambda16, times the bits of the difference from the prediction.
int64_t mv_cost(const avcenc_search_args* a, avcenc_mv mv) {
  const int64_t bits = avcenc_se_bits(mv.x - a->predicted.x) + avcenc_se_bits(mv.y - a->predicted.y);
  return a->costs ? 16 * int64_t{avcenc_lambda_t(a->qp)} * bits : int64_t{a->lambda16} * bits;
}
// Vector cost of the integer stage: the cost table's entries of the whole-sample displacement
// from the rounded prediction (sixteen times, against 16 · SAD), else the refinement's cost.
int64_t integer_mv_cost(const avcenc_search_args* a, avcenc_mv mv) {
  if (!a->costs) return mv_cost(a, mv);
  const int dx = (mv.x >> 2) - ((a->predicted.x + 2) >> 2), dy = (mv.y >> 2) - ((a->predicted.y + 2) >> 2);
  return 16 * int64_t{avcenc_mv_cost(a->costs, a->qp, a->weight, dx) + avcenc_mv_cost(a->costs, a->qp, a->weight, dy)};
}

}  // namespace

int avcenc_width_class(int32_t w) { return w >= 16 ? 2 : w >= 8 ? 1 : 0; }

namespace {

// The sub-8 kernels' entry of a block size: 0 8x8, 1 8x16, 2 16x8, 3 16x16, -1 any other.
int sub8_entry(int32_t bw, int32_t bh) { return start_body::sub8_entry_of(bw, bh); }

// Whole-sample vectors whose block (and the filter taps of a refinement around it) stay inside
// the padded plane.
void integer_bounds(const avcenc_search_args* a, int* lo_x, int* hi_x, int* lo_y, int* hi_y) {
  start_body::bounds(a, lo_x, hi_x, lo_y, hi_y);
}

// The general form of the start-point search: any arguments, the SADs through their kernels.
struct no_sads {
  template <int Entry>
  static const uint8_t* prepare(const uint8_t* src) {
    return src;
  }
};

// (Out of line: inlined, its set-up would be paid by every search the tiers' forms take.)
[[gnu::noinline]] avcenc_search_result start_search_any(const avcenc_search_args* a) {
  avcenc_search_result best;
  start_body::start_point_search<start_body::kAnyArgs, no_sads>(a, &best);
  return best;
}

// The exhaustive search over the windows (out of line: the start-point searches, most of the
// calls, take none of its stack frame or saved registers).
[[gnu::noinline]] avcenc_search_result exhaustive_search(const avcenc_search_args* a) {
  int lo_x, hi_x, lo_y, hi_y;
  integer_bounds(a, &lo_x, &hi_x, &lo_y, &hi_y);
  avcenc_search_result best;
  best.cost = INT64_MAX;
  const int pitch = a->ref->pitch;
  const uint8_t* base = a->ref->origin + static_cast<ptrdiff_t>(a->block_y) * pitch + a->block_x;
  const avcenc_cost_strided_fn sad_fn = a->sad->w[avcenc_width_class(a->bw)].strided;
  const bool quarters = a->quarter_best && a->quarters && a->bw == 16 && a->bh == 16 && a->src_pitch == 16;
  // The measured cost of a point, lowering the quarters' and the block's lowest SADs.
  auto measure = [&](int x, int y) {
    const avcenc_mv mv{static_cast<int16_t>(4 * x), static_cast<int16_t>(4 * y)};
    const uint8_t* at = base + static_cast<ptrdiff_t>(y) * pitch + x;
    int32_t sad;
    if (quarters) {
      uint16_t q[4];
      sad = a->quarters->whole(a->src, at, pitch, q);
      for (int k = 0; k < 4; ++k) a->quarter_best[k] = std::min(a->quarter_best[k], q[k]);
      if (a->lowest16) *a->lowest16 = std::min(*a->lowest16, sad);
    } else {
      sad = sad_fn(a->src, at, a->src_pitch, pitch, a->bh);
    }
    return avcenc_search_result{mv, sad, 16 * int64_t{sad} + integer_mv_cost(a, mv)};
  };
  // Ties keep the first found (the windows are walked in one fixed order).
  auto visit = [&](int x, int y) {
    const avcenc_search_result r = measure(x, y);
    if (r.cost < best.cost) best = r;
  };

  // Window centres in whole samples: zero (or the hint) and the rounded prediction; a point an
  // earlier window covered is not visited again.
  int cx[2], cy[2];
  cx[0] = a->has_hint ? (a->hint.x + 2) >> 2 : 0;
  cy[0] = a->has_hint ? (a->hint.y + 2) >> 2 : 0;
  cx[1] = (a->predicted.x + 2) >> 2;
  cy[1] = (a->predicted.y + 2) >> 2;
  const int windows = cx[1] == cx[0] && cy[1] == cy[0] ? 1 : 2;

  // With the plane's 4x4 sums, a 16x16 block skips every point whose lower bound (the sums'
  // differences, which no SAD undercuts) is at or above the best cost so far, or above a cost
  // already measured at a point of the windows (so the walk's result cannot be it), and, with
  // quarters, at or above every quarter's and the block's lowest SAD. The result and the lowest
  // SADs are those of measuring every point.
  const bool prune = a->bounds && a->ref->sums && a->ref->sums_origin == a->ref->origin &&
                     a->ref->sums_pitch == a->ref->pitch && a->bw == 16 && a->bh == 16 && a->src_pitch == 16;
  int64_t seen = INT64_MAX;
  uint16_t src_sums[16];
  if (prune) {
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        int s = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) s += a->src[(4 * j + y) * 16 + 4 * k + x];
        src_sums[4 * j + k] = static_cast<uint16_t>(s);
      }
    for (int w = 0; w < windows; ++w)
      if (cx[w] >= lo_x && cx[w] <= hi_x && cy[w] >= lo_y && cy[w] <= hi_y) seen = std::min(seen, measure(cx[w], cy[w]).cost);
  }
  const int32_t spitch = a->ref->pitch;
  const uint16_t* sums = prune ? a->ref->sums + static_cast<ptrdiff_t>(a->block_y) * spitch + a->block_x : nullptr;
  // The vector cost is a column part plus a row part: cost(x, 0) - cost(0, 0) and cost(0, y).
  // The column parts of the windows (eight more for the last group), capped
  // so the kernel's 32-bit sums cannot overflow; capping only lets more points be measured.
  constexpr int64_t kCostCap = int64_t{1} << 30;
  const int64_t zero_cost = integer_mv_cost(a, avcenc_mv{0, 0});
  const int col0 = std::max(lo_x, std::min(cx[0], cx[windows - 1]) - a->range);
  const int col1 = std::min(hi_x, std::max(cx[0], cx[windows - 1]) + a->range);
  std::vector<int32_t> column_cost;
  if (prune && col0 <= col1) {
    column_cost.resize(static_cast<size_t>(col1 - col0 + 1 + 8), static_cast<int32_t>(kCostCap));
    for (int x = col0; x <= col1; ++x)
      column_cost[static_cast<size_t>(x - col0)] =
          static_cast<int32_t>(std::min(kCostCap, integer_mv_cost(a, avcenc_mv{static_cast<int16_t>(4 * x), 0}) - zero_cost));
  }
  // Points x0..x1 of row y, all inside the bounds.
  auto walk = [&](int y, int x0, int x1) {
    if (!prune) {
      for (int x = x0; x <= x1; ++x) visit(x, y);
      return;
    }
    const int64_t row_cost = integer_mv_cost(a, avcenc_mv{0, static_cast<int16_t>(4 * y)});
    avcenc_sum_limits limits{};
    int32_t lane_cost[8];
    for (int x = x0; x <= x1; x += 8) {
      if (quarters) {
        for (int k = 0; k < 4; ++k) limits.quarter[k] = a->quarter_best[k];
        limits.lowest = a->lowest16 ? static_cast<uint16_t>(std::clamp(*a->lowest16, 0, 0xFFFF)) : 0;
      }
      limits.limit = static_cast<int32_t>(std::min<int64_t>({best.cost, seen == INT64_MAX ? INT64_MAX : seen + 1, INT32_MAX}));
      const int32_t* cc = column_cost.data() + (x - col0);
      for (int i = 0; i < 8; ++i) lane_cost[i] = static_cast<int32_t>(std::clamp<int64_t>(cc[i] + row_cost, 0, kCostCap));
      uint32_t needed = a->bounds(sums + static_cast<ptrdiff_t>(y) * spitch + x, spitch, src_sums, &limits, lane_cost);
      if (x1 - x < 7) needed &= (2u << (x1 - x)) - 1;
      while (needed) {
        const int i = __builtin_ctz(needed);
        needed &= needed - 1;
        visit(x + i, y);
      }
    }
  };
  for (int centre = 0; centre < windows; ++centre) {
    const int y0 = std::max(cy[centre] - a->range, lo_y), y1 = std::min(cy[centre] + a->range, hi_y);
    const int x0 = std::max(cx[centre] - a->range, lo_x), x1 = std::min(cx[centre] + a->range, hi_x);
    for (int y = y0; y <= y1; ++y) {
      if (centre && std::abs(y - cy[0]) <= a->range) {
        // Around the points the first window saw.
        const int s0 = cx[0] - a->range, s1 = cx[0] + a->range;
        if (x0 < s0) walk(y, x0, std::min(x1, s0 - 1));
        if (x1 > s1) walk(y, std::max(x0, s1 + 1), x1);
      } else if (x0 <= x1) {
        walk(y, x0, x1);
      }
    }
  }
  return best;
}
}  // namespace

void avcenc_search_window(const avcenc_search_args* a, int32_t cut[4]) {
  int lo_x, hi_x, lo_y, hi_y;
  start_body::cut_window(a, &lo_x, &hi_x, &lo_y, &hi_y);
  cut[0] = lo_x;
  cut[1] = hi_x;
  cut[2] = lo_y;
  cut[3] = hi_y;
}

avcenc_search_result avcenc_integer_search(const avcenc_search_args* a) {
  if (a->starts || a->me_mode == 0) {
    // The coder's forms through the tier's own instance (null: the general form).
    if (a->quarters && a->src_pitch == 16) {
      const int part = sub8_entry(a->bw, a->bh);
      avcenc_search_result best;
      if (part >= 0 && a->quarters->start_search[part] && a->quarters->start_search[part](a, &best)) return best;
    }
    return start_search_any(a);
  }
  return exhaustive_search(a);
}

namespace {

// The source of a prediction whose taps reach from (x0, y0) over `w` x `h` samples: the padded
// plane itself, or (for a vector past the padding, such as a predicted one near the border) a
// copy with every coordinate clamped into the picture, which is what endless edge replication
// gives.
const uint8_t* prediction_source(const avcenc_ref_plane* ref, int32_t x0, int32_t y0, int32_t w, int32_t h,
                                 uint8_t* copy, int32_t copy_pitch) {
  if (x0 >= -ref->pad && y0 >= -ref->pad && x0 + w <= ref->w + ref->pad && y0 + h <= ref->h + ref->pad)
    return ref->origin + static_cast<ptrdiff_t>(y0) * ref->pitch + x0;
  for (int y = 0; y < h; ++y) {
    const int sy = std::clamp(y0 + y, 0, ref->h - 1);
    for (int x = 0; x < w; ++x) copy[y * copy_pitch + x] = ref->origin[static_cast<ptrdiff_t>(sy) * ref->pitch + std::clamp(x0 + x, 0, ref->w - 1)];
  }
  return copy;
}

}  // namespace

namespace {

// The samples of quarter-sample position `frac` ((y & 3) * 4 + (x & 3)) from the full samples
// `F` and the half-sample planes `B` (half a sample right), `V` (half down) and `J` (both), all
// at the one pitch and at the position's whole sample: one of them (`*q` null) or the two whose
// rounded average the standard takes.
inline void half_plane_pair(const uint8_t* F, const uint8_t* B, const uint8_t* V, const uint8_t* J, int32_t pitch, int frac,
                            const uint8_t** a, const uint8_t** b) {
  const uint8_t *p = nullptr, *q = nullptr;
  switch (frac) {
    case 0: p = F; break;
    case 1: p = F, q = B; break;                   // a
    case 2: p = B; break;                          // b
    case 3: p = B, q = F + 1; break;               // c
    case 4: p = F, q = V; break;                   // d
    case 5: p = B, q = V; break;                   // e
    case 6: p = B, q = J; break;                   // f
    case 7: p = B, q = V + 1; break;               // g
    case 8: p = V; break;                          // h
    case 9: p = V, q = J; break;                   // i
    case 10: p = J; break;                         // j
    case 11: p = J, q = V + 1; break;              // k
    case 12: p = V, q = F + pitch; break;          // n
    case 13: p = V, q = B + pitch; break;          // p
    case 14: p = J, q = B + pitch; break;          // q
    default: p = V + 1, q = B + pitch; break;      // r
  }
  *a = p;
  *b = q;
}

// Whether the half-sample planes of `ref` are built for it and hold the blocks of w x h at
// (x, y) moved by every whole-sample displacement from (ix0, iy0) to (ix1, iy1), with the
// samples right of and below them.
bool half_planes_hold(const avcenc_ref_plane* ref, int32_t x, int32_t y, int32_t ix0, int32_t iy0, int32_t ix1, int32_t iy1,
                      int32_t w, int32_t h) {
  if (!ref->half_pixel || ref->half_origin != ref->origin || ref->half_pitch != ref->pitch) return false;
  const int32_t m = ref->half_margin;
  return x + ix0 >= -m && y + iy0 >= -m && x + ix1 + w + 1 <= ref->w + m && y + iy1 + h + 1 <= ref->h + m;
}

// The samples of a prediction from the half-sample planes (false where the block or the
// samples right of and below it leave their valid positions): each quarter-sample position is
// one of the full, b, h and j samples (`*a`, `*b` null) or the rounded average of the two the
// standard names, all at the plane's pitch.
bool half_plane_sources(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv, int32_t w, int32_t h,
                        const uint8_t** a, const uint8_t** b) {
  const int32_t dx = mv.x >> 2, dy = mv.y >> 2;
  if (!half_planes_hold(ref, x, y, dx, dy, dx, dy, w, h)) return false;
  const ptrdiff_t at = static_cast<ptrdiff_t>(y + dy) * ref->pitch + x + dx;
  half_plane_pair(ref->origin + at, ref->half[0] + at, ref->half[1] + at, ref->half[2] + at, ref->pitch,
                  (mv.y & 3) * 4 + (mv.x & 3), a, b);
  return true;
}

bool predict_from_half_planes(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv, uint8_t* dst, int32_t w,
                              int32_t h) {
  const uint8_t *a, *b;
  if (!half_plane_sources(ref, x, y, mv, w, h, &a, &b)) return false;
  const avcenc_pixel_width& k = ref->half_pixel->w[w >= 16 ? 2 : w >= 8 ? 1 : 0];
  if (b) k.average(dst, a, b, 16, ref->pitch, h);  // both sources at the planes' one pitch
  else k.strided(dst, a, 16, ref->pitch, h);
  return true;
}

}  // namespace

void avcenc_predict_luma(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv, const avcenc_mc_kernels* mc,
                         uint8_t* dst, int32_t w, int32_t h) {
  if (predict_from_half_planes(ref, x, y, mv, dst, w, h)) return;
  const int fx = mv.x & 3, fy = mv.y & 3;
  const int cx = fx == 0 ? 0 : fx == 2 ? 2 : 1, cy = fy == 0 ? 0 : fy == 2 ? 2 : 1;
  // The 6-tap filter reads 2 samples before and 3 after the block.
  constexpr int kCopyPitch = 32;
  alignas(16) uint8_t copy[kCopyPitch * 24];
  const uint8_t* s =
      prediction_source(ref, x + (mv.x >> 2) - 2, y + (mv.y >> 2) - 2, w + 5, h + 5, copy, kCopyPitch);
  const int32_t pitch = s == copy ? kCopyPitch : ref->pitch;
  s += 2 * pitch + 2;
  alignas(16) uint8_t scratch[512];
  for (int half = 0; half < w; half += 8)
    mc->luma[3 * cy + cx](dst + half, s + half, scratch, h, pitch, fx == 3, fy == 3);
}

void avcenc_predict_chroma(const avcenc_ref_plane* ref, int32_t cx, int32_t cy, avcenc_mv mv, const avcenc_mc_kernels* mc,
                           uint8_t* dst, int32_t w, int32_t h) {
  constexpr int kCopyPitch = 16;
  alignas(16) uint8_t copy[kCopyPitch * 10];
  const uint8_t* s = prediction_source(ref, cx + (mv.x >> 3), cy + (mv.y >> 3), w + 1, h + 1, copy, kCopyPitch);
  mc->chroma[w >= 8 ? 2 : w >= 4 ? 1 : 0](dst, s, h, s == copy ? kCopyPitch : ref->pitch, mv.x & 7, mv.y & 7);
}

void avcenc_predict_luma16(const avcenc_ref_plane* ref, int32_t x, int32_t y, avcenc_mv mv,
                           const avcenc_mc_kernels* mc, uint8_t* dst) {
  avcenc_predict_luma(ref, x, y, mv, mc, dst, 16, 16);
}

void avcenc_predict_chroma8(const avcenc_ref_plane* ref, int32_t cx, int32_t cy, avcenc_mv mv,
                            const avcenc_mc_kernels* mc, uint8_t* dst) {
  avcenc_predict_chroma(ref, cx, cy, mv, mc, dst, 8, 8);
}

namespace {

// avcenc_se_bits of the seven differences d .. d + 6 of each component (its reach around a
// refinement's start), as 2 · floor(log2(2 · |v| + 1)) + 1 with the logarithm read from the
// exponent of the (exact) float: eight lanes a component, so both go in vector registers.
void component_bits(int32_t dx, int32_t dy, int32_t* bits_x, int32_t* bits_y) {
  int32_t t[16];
  auto bits = [](int32_t v) {
    const float f = static_cast<float>(2 * (v < 0 ? -v : v) + 1);
    return 2 * (static_cast<int32_t>(std::bit_cast<uint32_t>(f) >> 23) - 127) + 1;
  };
  for (int k = 0; k < 8; ++k) t[k] = bits(dx + k);
  for (int k = 0; k < 8; ++k) t[8 + k] = bits(dy + k);
  std::memcpy(bits_x, t, 7 * sizeof(int32_t));
  std::memcpy(bits_y, t + 8, 7 * sizeof(int32_t));
}

// The refinement of any arguments (`Entry` -1), or of a packed source with the SAD pre-test, the
// sub-8 kernels and the fixed-size SATD at the partition size of sub-8 entry `Entry`.
template <int Entry>
avcenc_search_result subpel_refine(const avcenc_search_args* a, avcenc_mv start, int32_t start_sad) {
  constexpr bool kFixed = Entry >= 0;
  alignas(16) uint8_t pred[256];
  const int width_class = avcenc_width_class(a->bw);
  const avcenc_cost_width& satd = a->satd->w[width_class];
  // The SAD pre-test: its factor (0 without it) and the lowest SAD so far.
  const int32_t pretest = a->sad && a->sad_pretest > 0 ? a->sad_pretest : 0;
  const avcenc_cost_width* sad = pretest ? &a->sad->w[width_class] : nullptr;
  // With a packed source the pre-test's SAD takes the sub-8 kernels of the block's fixed size,
  // against one plane (or the filtered block) or the average of two.
  const int entry = kFixed ? Entry : sub8_entry(a->bw, a->bh);
  const bool packed_src = pretest && a->quarters && a->src_pitch == 16 && entry >= 0;
  const avcenc_sub8_fn part_sad = packed_src && entry < 3 ? a->quarters->part[entry] : nullptr;
  const avcenc_sub8_quarters_fn whole_sad = packed_src && entry == 3 ? a->quarters->whole : nullptr;
  const avcenc_sub8_avg_fn avg_sad = packed_src ? a->quarters->averaged[entry] : nullptr;
  const avcenc_satd_fixed_kernels* fixed = a->satd_fixed && a->src_pitch == 16 && entry >= 0 ? a->satd_fixed : nullptr;
  const avcenc_sub8_fn fixed_one = fixed ? fixed->strided[entry] : nullptr;
  const avcenc_sub8_avg_fn fixed_avg = fixed ? fixed->averaged[entry] : nullptr;
  int32_t lowest_sad = start_sad;
  // A candidate passes while SAD · X / 64 < lowest, that is while SAD < ceil(64 · lowest / X).
  auto pass_below = [pretest](int32_t lowest) {
    return static_cast<int32_t>(std::min<int64_t>((64 * int64_t{std::max(lowest, 0)} + pretest - 1) / pretest, INT32_MAX));
  };
  int32_t sad_limit = pretest ? pass_below(lowest_sad) : 0;
  const avcenc_ref_plane* ref = a->ref;
  // The vector cost (as `mv_cost`): the weight read once, the bits of each candidate.
  const int64_t lambda = a->costs ? 16 * int64_t{avcenc_lambda_t(a->qp)} : int64_t{a->lambda16};
  // The components' bits at -3 .. 3 quarter samples from `start`, the candidates' reach.
  avcenc_refine_job job;
  int32_t* const bits_x = job.bits_x;
  int32_t* const bits_y = job.bits_y;
  component_bits(start.x - 3 - a->predicted.x, start.y - 3 - a->predicted.y, bits_x, bits_y);
  // Every candidate lies within 3 quarter samples of `start`: when the half-sample planes hold
  // all of them, the SATD reads the samples in place (one plane, or the average of two) from
  // pointers fixed here; otherwise each candidate is checked and, outside the planes,
  // filtered into `pred`.
  const bool in_planes = half_planes_hold(ref, a->block_x, a->block_y, (start.x - 3) >> 2, (start.y - 3) >> 2,
                                          (start.x + 3) >> 2, (start.y + 3) >> 2, a->bw, a->bh);
  const int32_t pitch = ref->pitch;
  const ptrdiff_t block_at = static_cast<ptrdiff_t>(a->block_y) * pitch + a->block_x;
  // With the planes, each quarter-sample phase's source (or two) at the block's own place, made
  // once: a candidate's are these moved by its whole-sample part.
  const uint8_t** const phase_p = job.phase_p;
  const uint8_t** const phase_q = job.phase_q;
  if (in_planes) {
    const uint8_t* planes[4] = {ref->origin + block_at, ref->half[0] + block_at, ref->half[1] + block_at,
                                ref->half[2] + block_at};
    for (int f = 0; f < 16; ++f) half_plane_pair(planes[0], planes[1], planes[2], planes[3], pitch, f, &phase_p[f], &phase_q[f]);
  }
  int lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
  if (!a->out_of_picture) integer_bounds(a, &lo_x, &hi_x, &lo_y, &hi_y);
  // SubPelMode 0: whole samples only; 1: half samples; 2: quarter samples. Without
  // out-of-picture vectors a fractional vector must keep its block and taps inside.
  auto outside = [&](int v, int lo, int hi) { return (v & 3) ? (v >> 2) - 2 < lo || (v >> 2) + 3 > hi : (v >> 2) < lo || (v >> 2) > hi; };
  const int steps = std::clamp(a->subpel_mode, 0, 2);
  const bool clip = !a->out_of_picture;  // (read once: the kernels' calls would have it read again)
  if constexpr (kFixed) {
    // In place, the tier's loop with its kernels inlined.
    if (in_planes && a->satd_fixed->refine.size[Entry]) {
      job.src = a->src;
      job.pitch = pitch;
      job.start_x = start.x;
      job.start_y = start.y;
      job.start_sad = start_sad;
      job.pretest = pretest;
      job.steps = steps;
      uint64_t columns = 0x7F;
      job.allowed = 0;
      if (clip)
        for (int k = 0; k < 7; ++k) columns &= ~(uint64_t{outside(start.x - 3 + k, lo_x, hi_x)} << k);
      for (int k = 0; k < 7; ++k)
        if (!clip || !outside(start.y - 3 + k, lo_y, hi_y)) job.allowed |= columns << (7 * k);
      job.lambda = lambda;
      avcenc_refine_result r;
      a->satd_fixed->refine.size[Entry](&job, &r);
      return avcenc_search_result{avcenc_mv{static_cast<int16_t>(r.x), static_cast<int16_t>(r.y)}, r.distortion, r.cost};
    }
  }
  // The candidate at `mv`, or (`pretested`, a candidate the pre-test rules out) a cost of
  // INT64_MAX, which never replaces the best.
  auto eval = [&](avcenc_mv mv, bool pretested) {
    const uint8_t *p, *q;
    bool from_planes = in_planes;
    if (in_planes) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(mv.y >> 2) * pitch + (mv.x >> 2);
      const int phase = (mv.y & 3) * 4 + (mv.x & 3);
      p = phase_p[phase] + at;
      q = phase_q[phase] ? phase_q[phase] + at : nullptr;
    } else {
      from_planes = half_plane_sources(ref, a->block_x, a->block_y, mv, a->bw, a->bh, &p, &q);
    }
    int32_t ref_pitch = pitch;
    if (!from_planes) {
      avcenc_predict_luma(ref, a->block_x, a->block_y, mv, a->mc, pred, a->bw, a->bh);
      p = pred;
      q = nullptr;
      ref_pitch = 16;
    }
    if (pretested && (kFixed || sad)) {
      int32_t s;
      if (q) {
        s = kFixed || avg_sad ? avg_sad(a->src, p, q, ref_pitch) : sad->averaged(a->src, p, q, a->src_pitch, ref_pitch, a->bh);
      } else if ((kFixed && Entry < 3) || (!kFixed && part_sad)) {
        s = part_sad(a->src, p, ref_pitch);
      } else if (Entry == 3 || (!kFixed && whole_sad)) {
        uint16_t quarters[4];
        s = whole_sad(a->src, p, ref_pitch, quarters);
      } else {
        s = sad->strided(a->src, p, a->src_pitch, ref_pitch, a->bh);
      }
      if (s >= sad_limit) return avcenc_search_result{mv, 0, INT64_MAX};
      if (s < lowest_sad) {
        lowest_sad = s;
        sad_limit = pass_below(s);
      }
    }
    int32_t d;
    if (kFixed || fixed) d = q ? fixed_avg(a->src, p, q, ref_pitch) : fixed_one(a->src, p, ref_pitch);
    else d = q ? satd.averaged(a->src, p, q, a->src_pitch, ref_pitch, a->bh) : satd.strided(a->src, p, a->src_pitch, ref_pitch, a->bh);
    const int64_t bits = bits_x[mv.x - start.x + 3] + bits_y[mv.y - start.y + 3];
    return avcenc_search_result{mv, d, 16 * int64_t{d} + lambda * bits};
  };
  avcenc_search_result best = eval(start, false);
  for (int k = 0; k < steps; ++k) {
    const int step = k ? 1 : 2;
    const avcenc_mv centre = best.mv;
    for (int dy = -step; dy <= step; dy += step)
      for (int dx = -step; dx <= step; dx += step) {
        if (!dx && !dy) continue;
        const int vx = centre.x + dx, vy = centre.y + dy;
        if (clip && (outside(vx, lo_x, hi_x) || outside(vy, lo_y, hi_y))) continue;
        const avcenc_search_result r = eval(avcenc_mv{static_cast<int16_t>(vx), static_cast<int16_t>(vy)}, true);
        if (r.cost < best.cost) best = r;
      }
  }
  return best;
}

}  // namespace

avcenc_search_result avcenc_subpel_refine(const avcenc_search_args* a, avcenc_mv start, int32_t start_sad) {
  if (a->sad && a->sad_pretest > 0 && a->quarters && a->satd_fixed && a->src_pitch == 16) {
    switch (sub8_entry(a->bw, a->bh)) {
      case 0: return subpel_refine<0>(a, start, start_sad);
      case 1: return subpel_refine<1>(a, start, start_sad);
      case 2: return subpel_refine<2>(a, start, start_sad);
      case 3: return subpel_refine<3>(a, start, start_sad);
      default: break;
    }
  }
  return subpel_refine<-1>(a, start, start_sad);
}

}  // namespace avcenc
