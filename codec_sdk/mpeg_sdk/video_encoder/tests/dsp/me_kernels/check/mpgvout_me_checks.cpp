// Kernel checks of the block-matching search of the MPEG video encoder:
//   mpgvout_me.bm         the nine members and their half-pel variants;
//   mpgvout_me.mean_plane the mean plane of the DC screen.
// The plain form of each entry (driven by the plain kernel table) is checked against a
// scalar model written from the search rules, with exact SADs; the SSE2 form (driven by the
// SIMD table) against the plain form. At level 2 the table's SAD slot holds the
// quarter-sampled SAD, which both forms must then call alike.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../me_test_support.h"
#include "kernelcheck/kernelcheck.h"

namespace {

using namespace venc_me_kernels;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

// ---- Model of the search -------------------------------------------------------------------

int32_t exact_sad(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t rows) {
  // A block of 16 rows sums to at most 256 * 255 = 65,280, so the 0xFFFF that the searches start
  // from loses to any measured cost.
  int32_t s = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < 16; ++c) s += std::abs(ref[r * stride + c] - cur[r * stride + c]);
  return s;
}

// Positions are absolute in the reference plane, not relative to the start, so a start that lies
// off the lattice goes untested in the first ring. Sparse keeps one position in 32, such as (0,0),
// (4,4) and (8,0); quincunx one in 8, with x = 0, 4, 8 on row 0 and x = 2, 6, 10 on row 2;
// checkerboard one in 2.
bool model_lattice(bm_lattice l, int32_t x, int32_t y) {
  const auto mod = [](int32_t a, int32_t n) { return ((a % n) + n) % n; };
  switch (l) {
    case bm_lattice::sparse: return mod(x, 4) == 0 && mod(y, 4) == 0 && mod(x - y, 8) == 0;
    case bm_lattice::quincunx: return mod(y, 2) == 0 && mod(x - y, 4) == 0;
    case bm_lattice::checkerboard: return mod(x + y, 2) == 0;
    default: return true;
  }
}

// Walks square rings outward from the start over the searched plane, stops early on a good match
// or a run of fruitless rings, then refines the winner on the reconstructed plane. The position
// comes back in half-pel units, twice the pixel position. The start must lie inside the limits,
// because it can be returned without a window test.
bm_result model_search(int32_t q, const bm_member_desc& d, const bm_call& c) {
  const int32_t stride = c.stride, rows = c.rows, sx = c.start_x, sy = c.start_y;
  // The window is the range around the start cut to the limits, both ends included. With start 5,
  // range 10 and limits 0..40 it is 0..15.
  const int32_t X0 = std::max(sx - c.range_x, c.xmin), X1 = std::min(sx + c.range_x, c.xmax);
  const int32_t Y0 = std::max(sy - c.range_y, c.ymin), Y1 = std::min(sy + c.range_y, c.ymax);
  const uint8_t* rec = c.ref->recon[0] + c.plane_offset;
  // Members with `source` set rank positions on the source picture, and the winner is measured
  // again on `rec` before refinement.
  const uint8_t* pl = d.source ? c.ref->source[0] + c.plane_offset : rec;
  const auto sad = [&](const uint8_t* p, int32_t x, int32_t y) { return exact_sad(p + y * stride + x, c.cur, stride, rows); };
  int32_t T = 0, F = 0, R = 0;
  if (d.dc_screen) {
    // The block mean with exact halves rounded down: over 256 pixels a sum of 384 gives (384 +
    // 127) / 256 = 1, and 385 gives 2.
    const int32_t mu = rows == 16 ? (c.block_sum + 127) / 256 : (c.block_sum + 63) / 128;
    int32_t mx = 0, sum = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t i = 0; i < 16; ++i) {
        const int32_t dv = std::abs(c.cur[r * stride + i] - mu);
        mx = std::max(mx, dv), sum += dv;
      }
    // A block whose pixels all stay within q of its mean is not searched at all. The cost is then
    // the one on the searched plane, which is the source for source members. With q = 0 this exit
    // cannot be taken.
    if (mx < q) return {sad(pl, sx, sy), 2 * sx, 2 * sy};
    // Derives the floor F of the screen from the block's own activity. For 16 rows with a mean
    // deviation of 10, sum = 2560 and v = 20, so w is 67 / 8 = 8 when dc_screen is 1 and 63 / 4 =
    // 15 otherwise, and F is 9 or 16. Eight-row blocks halve w, because their distances are on the
    // scale of one mean rather than two.
    const int32_t v = (sum + 63) / 128;
    const int32_t w = d.dc_screen == 1 ? (3 * v + 7) / 8 : (3 * v + 3) / 4;
    F = rows == 16 ? w + 1 : (w + 2) / 2;
    // For 16 rows this is twice the block mean, to match the sum of two field means taken in
    // `passes`; for 8 rows it is the mean itself.
    R = (c.block_sum + 63) / 128;
    T = rows == 16 ? 511 : 255;
  }
  // This test changes T, so the order and number of calls decide the result. Each accepted
  // position lowers the threshold to its own distance, but not below F. With F = 9, distances 30,
  // 12, 20, 5, 8 give pass, pass, refuse, pass, pass: T goes 511, 30, 12, 12, 9, 9. T carries over
  // from the rings into the screened refinement steps.
  const auto passes = [&](int32_t x, int32_t y) {
    if (!d.dc_screen) return true;
    const uint8_t* m = c.ref->mean_plane + c.plane_offset + y * stride + x;
    // In a frame block the next line of the mean plane belongs to the other field, so the two
    // entries together cover all 16 rows. A field block needs only its own entry.
    const int32_t dist = std::abs((rows == 16 ? m[0] + m[stride] : m[0]) - R);
    if (dist >= T) return false;
    T = std::max(F, dist);
    return true;
  };
  // Two costs are tracked: `kept` is the true SAD of the best position, while `b` is the bar to
  // beat, which the rings lower by the penalty as they move out.
  int32_t bx = sx, by = sy, kept = 0xFFFF, b = 0xFFFF, stall = 0;
  const auto consider = [&](const uint8_t* p, int32_t x, int32_t y) {
    const int32_t v = sad(p, x, y);
    // The comparison is strict, so of equal costs the first one visited wins. The visiting order
    // below is therefore part of the expected result.
    if (v < b) { bx = x, by = y, kept = b = v; return true; }
    return false;
  };
  const auto in = [&](int32_t x, int32_t y) { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; };
  const int32_t M = std::max(c.range_x, c.range_y);
  const int32_t limit = ((d.stall_factor * M + 7) / 8) + d.stall_add;
  // Ring k adds the top row at -(k-1), then the right column at +k, the bottom row at +k and the
  // left column at -k, visiting no position twice. Since the top row lags by one, row sy - M is
  // reached only in ring M + 1; the other sides of that ring fall outside the window.
  for (int32_t k = 1; k <= M + 1; ++k) {
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int32_t x = sx - (k - 1); x <= sx + (k - 1); ++x) ring.push_back({x, sy - (k - 1)});
    for (int32_t y = sy - (k - 1); y <= sy + (k - 1); ++y) ring.push_back({sx + k, y});
    for (int32_t x = sx + k; x >= sx - (k - 1); --x) ring.push_back({x, sy + k});
    for (int32_t y = sy + k; y >= sy - (k - 1); --y) ring.push_back({sx - k, y});
    // The window and lattice tests must come before `passes`: a position that is not a candidate
    // must not tighten the threshold.
    for (const auto& [x, y] : ring)
      if (in(x, y) && model_lattice(d.lattice, x, y) && passes(x, y) && consider(pl, x, y)) stall = 0;
    if (k == M + 1) break;
    // `stall` counts rings since the last improvement. With limit = 2, an improving ring leaves it
    // at 1, the next two fruitless rings raise it to 3, and the third one ends the search.
    if (stall > limit) break;
    ++stall;
    // Good enough means under q per pixel plus the penalty: with q = 2 and 16 rows, b < 512 +
    // penalty. Testing before the subtraction also keeps b at or above 16 * rows * q, so the bar
    // cannot turn negative.
    if (b < 16 * rows * q + d.penalty) break;
    b -= d.penalty;
  }
  // Refinement compares true costs, so the accumulated ring penalties are dropped here.
  b = kept;
  // A cost measured on the source cannot be compared with the refinement costs, which are taken on
  // the reconstruction, so the winner is measured again there.
  if (d.source) kept = b = sad(rec, bx, by);
  const auto step = [&](std::initializer_list<std::pair<int32_t, int32_t>> offsets, bool screened) {
    // The centre is fixed before the loop because `consider` moves bx and by; all offsets of one
    // step refer to the same point.
    const int32_t px = bx, py = by;
    for (const auto& [dx, dy] : offsets)
      if (in(px + dx, py + dy) && (!screened || passes(px + dx, py + dy))) consider(rec, px + dx, py + dy);
  };
  if (d.refine == bm_refine::diagonal_axial2_line1) step({{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}, false);
  if (d.refine == bm_refine::diagonal_axial2_line1 || d.refine == bm_refine::axial2_line1) {
    // Remembers the centre after any diagonal step, so that only a move made by the two-pixel
    // axial step narrows the last pass. If that step stays put, all eight neighbours are tried; if
    // it moves from x = 10 to 12, only x = 11 and 13 on the same row can still win. This last pass
    // is not screened.
    const int32_t ax = bx, ay = by;
    step({{-2, 0}, {2, 0}, {0, -2}, {0, 2}}, true);
    const int32_t lx = bx, ly = by;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (lx != ax && dy != 0) continue;  // moved horizontally: its line only
        if (ly != ay && dx != 0) continue;  // moved vertically: its column only
        if (in(lx + dx, ly + dy)) consider(rec, lx + dx, ly + dy);
      }
  }
  if (d.refine == bm_refine::axial1) step({{-1, 0}, {1, 0}, {0, -1}, {0, 1}}, true);
  return {kept, 2 * bx, 2 * by};
}

// Takes only the position from the full-pel model. The cost is measured afresh on the
// reconstruction, since the flat-block exit may have returned a source cost.
bm_result model_half_pel(int32_t q, const bm_member_desc& d, const bm_call& c) {
  const bm_result f = model_search(q, d, c);
  const int32_t X = f.x2, Y = f.y2, stride = c.stride;
  const uint8_t* rec = c.ref->recon[0] + c.plane_offset;
  const auto cost = [&](int32_t hx, int32_t hy) {
    int32_t s = 0;
    // The shift gives the whole pixel and the low bit the half: hx = 7 reads from column 3 with
    // horizontal interpolation.
    const uint8_t* p = rec + (hy >> 1) * stride + (hx >> 1);
    for (int32_t r = 0; r < c.rows; ++r)
      for (int32_t i = 0; i < 16; ++i)
        s += std::abs(me_test::half_sample(p + r * stride + i, stride, hx & 1, hy & 1) - c.cur[r * stride + i]);
    return s;
  };
  // A half step past a limit would need a pixel beyond the last permitted block. At xmax = width -
  // 16, X + 1 would read column `width`, one past the row.
  const bool left = X > 2 * c.xmin, right = X < 2 * c.xmax, up = Y > 2 * c.ymin, down = Y < 2 * c.ymax;
  if (left && right && up && down) {
    // Full-pel position, then the horizontal or vertical pair, then the diagonals.
    bm_result best{cost(X, Y), X, Y};
    // Ties keep the first argument. The full-pel position thus wins over equal half-pel costs,
    // left over right, the horizontal pair over the vertical one, and a diagonal must be strictly
    // better than all of these.
    const auto pick = [&](bm_result a, bm_result b) { return b.cost < a.cost ? b : a; };
    const auto at = [&](int32_t dx, int32_t dy) { return bm_result{cost(X + dx, Y + dy), X + dx, Y + dy}; };
    best = pick(best, pick(pick(at(-1, 0), at(1, 0)), pick(at(0, -1), at(0, 1))));
    best = pick(best, pick(pick(at(-1, -1), at(1, -1)), pick(at(-1, 1), at(1, 1))));
    return best;
  }
  // At a limit the open neighbours are scanned row by row and the first lowest cost wins. Ties
  // fall differently from the interior case: an equal cost at Y - 1 beats the full-pel position
  // because it is visited earlier. Merging the two branches would change results.
  bm_result best{0xFFFF, X, Y};
  for (int32_t y = up ? Y - 1 : Y; y <= (down ? Y + 1 : Y); ++y)
    for (int32_t x = left ? X - 1 : X; x <= (right ? X + 1 : X); ++x)
      if (const int32_t v = cost(x, y); v < best.cost) best = {v, x, y};
  return best;
}

// ---- Scenes ------------------------------------------------------------------------------

struct scene {
  int32_t width = 0, height = 0;
  guarded_buffer source, recon, mean, current;
  me_reference_set set{};
  scene(int32_t w, int32_t h, size_t offset)
      : width(w), height(h), source(size_t(w) * h, 16, offset), recon(size_t(w) * h, 16, offset),
        mean(size_t(w) * h, 16, offset), current(size_t(w) * h, 16, offset) {
    // The set points into this scene's own buffers, so calls built on it are valid only while the
    // scene lives.
    set.source[0] = source.data();
    set.recon[0] = recon.data();
    set.mean_plane = mean.data();
  }
};

// Fills all four planes in dependency order: the reconstruction, the mean plane and a related
// current picture are all derived from the source, which must be complete first.
void fill_scene(random_source& rng, scene& s) {
  const int32_t w = s.width, h = s.height;
  const int32_t shape = rng.range(0, 4);
  const uint32_t seed = rng.next();
  const int32_t base = rng.range(0, 255);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t v;
      switch (shape) {
        case 0: v = rng.byte(); break;
        case 1: v = static_cast<uint8_t>(std::clamp(base + rng.range(-3, 3), 0, 255)); break;  // nearly flat
        case 2: v = rng.chance(50) ? 0 : 255; break;
        default: v = me_test::texture(x, y, seed); break;
      }
      s.source.data()[y * w + x] = v;
    }
  // The reconstruction differs from the source by at most `noise` per pixel, and not at all when
  // it is 0, so source members may find one position best on the source and another on the
  // reconstruction.
  const int32_t noise = rng.range(0, 3);
  for (int32_t i = 0; i < w * h; ++i)
    s.recon.data()[i] = static_cast<uint8_t>(std::clamp(s.source.data()[i] + rng.range(-noise, noise), 0, 255));
  s.mean.fill_random(rng);  // positions the model does not write are never read
  // The means come from the source even for members that measure SADs on the reconstruction.
  me_test::mean_plane_model(s.mean.data(), s.source.data(), w, h);
  // Current picture: the reference moved by a small vector with some noise, or unrelated.
  const int32_t dx = rng.range(-6, 6), dy = rng.range(-6, 6), cn = rng.range(0, 4);
  const bool related = rng.chance(75);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Clamping repeats the border pixels where the displaced position leaves the picture.
      const int32_t rx = std::clamp(x + dx, 0, w - 1), ry = std::clamp(y + dy, 0, h - 1);
      const int32_t v = related ? s.source.data()[ry * w + rx] + rng.range(-cn, cn) : rng.byte();
      s.current.data()[y * w + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// A random call on the scene: frame or field block, limits, start and ranges.
bm_call random_call(random_source& rng, scene& s) {
  const int32_t w = s.width, h = s.height;
  const bool field = rng.chance(35);
  // A field block steps over two picture lines per row, so its vertical coordinates count field
  // lines and the grid has h / 2 of them.
  const int32_t rows = field ? 8 : 16, stride = field ? 2 * w : w, grid = field ? h / 2 : h;
  const int32_t parity = field ? rng.range(0, 1) : 0, ref_parity = field ? rng.range(0, 1) : 0;
  const int32_t bx = rng.range(0, w - 16), by = rng.range(0, grid - rows);
  const uint8_t* cur = s.current.data() + parity * w + by * stride + bx;
  // Draws limits with 0 <= lo <= hi; both ends may coincide, which leaves a single permitted
  // position on that axis.
  const auto span = [&](int32_t hi, int32_t& lo_out, int32_t& hi_out) {
    lo_out = rng.chance(50) ? 0 : rng.range(0, hi);
    hi_out = rng.chance(50) ? hi : rng.range(lo_out, hi);
  };
  bm_call c{};
  c.ref = &s.set;
  // Starting one line down selects the other field of the reference. The parity is drawn apart
  // from the current block's, so blocks also search the opposite field.
  c.plane_offset = ref_parity * w;
  c.cur = cur;
  c.stride = stride;
  c.rows = rows;
  c.block_sum = me_test::block_sum(cur, stride, rows);
  span(w - 16, c.xmin, c.xmax);
  span(grid - rows, c.ymin, c.ymax);
  // The start is drawn inside the limits, as the search requires. Half of the calls then replace
  // it with the block's own position, clamped to the limits.
  c.start_x = rng.range(c.xmin, c.xmax);
  c.start_y = rng.range(c.ymin, c.ymax);
  if (rng.chance(50)) c.start_x = std::clamp(bx, c.xmin, c.xmax), c.start_y = std::clamp(by, c.ymin, c.ymax);
  // Zero ranges get extra weight so that single-row, single-column and start-only searches occur,
  // and ranges up to 24 give the early exits room to act.
  c.range_x = rng.chance(10) ? 0 : rng.range(0, rng.chance(20) ? 24 : 10);
  c.range_y = rng.chance(10) ? 0 : rng.range(0, rng.chance(20) ? 24 : 10);
  return c;
}

// Zero is drawn often because it switches off the flat-block exit and leaves only the penalty in
// the good-match test. Small values are the next most frequent, large ones the rarest.
int32_t random_q(random_source& rng) {
  const int32_t k = rng.range(0, 9);
  return k < 3 ? 0 : k < 8 ? rng.range(1, 8) : rng.range(9, 40);
}

// Copies the whole result as raw bytes, so one buffer comparison covers the cost and both
// coordinates.
void store(guarded_buffer& b, const bm_result& r) { std::memcpy(b.data(), &r, sizeof r); }

std::string describe(const char* what, int i, const bm_call& c, int32_t q) {
  return std::string(what) + " case " + std::to_string(i) + " (rows " + std::to_string(c.rows) + ", start " +
         std::to_string(c.start_x) + "," + std::to_string(c.start_y) + ", range " + std::to_string(c.range_x) + "," +
         std::to_string(c.range_y) + ", limits " + std::to_string(c.xmin) + ".." + std::to_string(c.xmax) + " x " +
         std::to_string(c.ymin) + ".." + std::to_string(c.ymax) + ", q " + std::to_string(q) + ")";
}

using search_form = bm_result (*)(const bm_env&, bm_member, const bm_call&);

// Runs `actual` (with table `at`) and `expected` (a form with table `et`, or the model) on
// random scenes and compares the three results.
void check_search(check_context& ctx, bm_member m, bool half_pel, search_form actual, const kernel_table& at,
                  search_form expected, const kernel_table* et) {
  const bm_member_desc& d = bm_describe(m);
  const int cases = 120 * ctx.scale();
  for (int i = 0; i < cases; ++i) {
    const int32_t w = 16 * ctx.rng.range(2, 5), h = 16 * ctx.rng.range(2, 4);
    // The offset changes from scene to scene, so the forms are not tried at one buffer position
    // only.
    scene s(w, h, static_cast<size_t>(ctx.rng.range(0, 15)));
    fill_scene(ctx.rng, s);
    const int32_t q = random_q(ctx.rng);
    for (int j = 0; j < 4; ++j) {
      const bm_call c = random_call(ctx.rng, s);
      guarded_buffer e(sizeof(bm_result)), a(sizeof(bm_result));
      store(a, actual(bm_env{&at, q}, m, c));
      // Without an expected table the scalar model is the reference, and `expected` is not called;
      // it may then be null.
      if (et != nullptr) store(e, expected(bm_env{et, q}, m, c));
      else store(e, half_pel ? model_half_pel(q, d, c) : model_search(q, d, c));
      if (!ctx.compare(e, a, describe(half_pel ? "half-pel" : "full-pel", i * 4 + j, c, q))) return;
    }
    if (!s.source.guards_intact() || !s.recon.guards_intact() || !s.mean.guards_intact() ||
        !s.current.guards_intact())
      return ctx.fail("a picture was written");
  }
}

// Indexed by the value of bm_member, so the order must follow that enumeration.
const char* kNames[BM_MEMBER_COUNT] = {"bm_search_sparse",         "bm_search_dc_quincunx",
                                       "bm_search_dc_quincunx_src", "bm_search_dc_quincunx_src_loose",
                                       "bm_search_dc_checker",      "bm_search_dc_checker_src",
                                       "bm_search_dc_full_src",     "bm_search_full_src_fine",
                                       "bm_search_full_src"};

// Built on first use and kept until the program ends, so the addresses handed to the searches and
// timing bodies stay valid.
const kernel_table& plain_kernels() {
  static const kernel_table t = me_test::plain_table();
  return t;
}
const kernel_table& simd_kernels() {
  static const kernel_table t = me_test::simd_table();
  return t;
}
// The SIMD table with the level-2 substitution (quarter-sampled SADs in the SAD slots).
const kernel_table& simd_sparse_kernels() {
  // Works on a copy, so the ordinary SIMD table keeps its exact SADs.
  static const kernel_table t = [] {
    kernel_table k = me_test::simd_table();
    k.sad_16x16 = k.sad_sparse_16x16;
    k.sad_16x8 = k.sad_sparse_16x8;
    return k;
  }();
  return t;
}

bool always() { return true; }
bool simd() { return venc_kernels::venc_simd_forms_usable(); }
bool avx2() { return venc_kernels::venc_avx2_forms_usable(); }

// The AVX2 kernel table, and it with the level-2 substitution.
const kernel_table& avx2_kernels() {
  // The AVX2 table is filled only when a check or timing body asks for it, not at registration.
  static const kernel_table t = [] {
    kernel_member_set set{};
    venc_kernels::fill_avx2_members(&set);
    return set.common;
  }();
  return t;
}
const kernel_table& avx2_sparse_kernels() {
  static const kernel_table t = [] {
    kernel_table k = avx2_kernels();
    k.sad_16x16 = k.sad_sparse_16x16;
    k.sad_16x8 = k.sad_sparse_16x8;
    return k;
  }();
  return t;
}

// Writing the summed costs to a volatile keeps the compiler from dropping the timed searches.
volatile int32_t benchmark_sink;

// A 720 x 576 scene and one search per run, for timing.
std::function<void()> bench_body(bm_member m, search_form form, const kernel_table* table) {
  // The returned function captures this pointer, which keeps the scene alive after bench_body
  // returns and lets copies of the function share it.
  auto s = std::make_shared<scene>(720, 576, 0);
  random_source rng(7);
  const uint32_t seed = rng.next();
  for (int32_t y = 0; y < 576; ++y)
    for (int32_t x = 0; x < 720; ++x) s->source.data()[y * 720 + x] = me_test::texture(x, y, seed);
  std::memcpy(s->recon.data(), s->source.data(), 720 * 576);
  me_test::mean_plane_model(s->mean.data(), s->source.data(), 720, 576);
  // The current picture is the source displaced by x - 3, y + 5, so an exact match lies inside the
  // range of 16 used below.
  for (int32_t y = 0; y < 576; ++y)
    for (int32_t x = 0; x < 720; ++x)
      s->current.data()[y * 720 + x] = s->source.data()[std::min(y + 5, 575) * 720 + std::max(x - 3, 0)];
  return [s, m, form, table] {
    int32_t sink = 0;
    // Sixteen neighbouring blocks, x = 160 to 400 at y = 256, lie far enough from the edges that
    // the limits do not cut their windows.
    for (int32_t mb = 0; mb < 16; ++mb) {
      const int32_t x = 160 + 16 * mb, y = 256;
      const uint8_t* cur = s->current.data() + y * 720 + x;
      const bm_call c{&s->set, 0, cur, 720, 16, me_test::block_sum(cur, 720, 16), x, y, 16, 16,
                      0, 720 - 16, 0, 576 - 16};
      sink += form(bm_env{table, 2}, m, c).cost;
    }
    benchmark_sink = sink;
  };
}

// The checks form a chain: plain against the model, SSE2 against plain, AVX2 against SSE2. The
// first link to fail shows where a difference enters. The lambdas capture by value because they
// run after these loop variables are gone.
void register_searches() {
  for (int32_t i = 0; i < BM_MEMBER_COUNT; ++i) {
    const auto m = static_cast<bm_member>(i);
    for (const bool half : {false, true}) {
      const std::string name = half ? std::string(kNames[i]) + "_half_pel" : kNames[i];
      const search_form plain = half ? bm_search_half_pel_plain : bm_search_plain;
      const search_form sse2 = half ? bm_search_half_pel_sse2 : bm_search_sse2;
      register_check({"mpgvout_me.bm", name, "plain", always,
                      [=](check_context& ctx) { check_search(ctx, m, half, plain, plain_kernels(), nullptr, nullptr); },
                      [=] { return bench_body(m, plain, &plain_kernels()); }});
      register_check({"mpgvout_me.bm", name, "sse2", simd,
                      [=](check_context& ctx) {
                        check_search(ctx, m, half, sse2, simd_kernels(), plain, &plain_kernels());
                        // Both sides get the same substituted SIMD table here. The plain table
                        // would not do, since its quarter-sampled slots hold the exact SADs.
                        if (m == BM_SPARSE)
                          check_search(ctx, m, half, sse2, simd_sparse_kernels(), plain, &simd_sparse_kernels());
                      },
                      [=] { return bench_body(m, sse2, &simd_kernels()); }});
      // The AVX2 form over the AVX2 table chooses what the SSE2 form chooses over the SSE2 table.
      const search_form wide = half ? bm_search_half_pel_avx2 : bm_search_avx2;
      register_check({"mpgvout_me.bm", name, "avx2", avx2,
                      [=](check_context& ctx) {
                        // Each form runs over its own table, so this compares kernels and search
                        // together.
                        check_search(ctx, m, half, wide, avx2_kernels(), sse2, &simd_kernels());
                        if (m == BM_SPARSE)
                          check_search(ctx, m, half, wide, avx2_sparse_kernels(), sse2, &simd_sparse_kernels());
                      },
                      [=] { return bench_body(m, wide, &avx2_kernels()); }});
    }
  }
}

// ---- Mean plane ----------------------------------------------------------------------------

void check_mean_plane(check_context& ctx, frame_average_8x16_fn actual, frame_average_8x16_fn expected) {
  // Width, then height. The 16x16 picture has exactly one valid position per field.
  const int32_t sizes[][2] = {{16, 16}, {32, 16}, {48, 32}, {64, 48}, {80, 32}, {176, 48}, {1920, 32}};
  for (const auto& wh : sizes) {
    const int32_t w = wh[0], h = wh[1];
    const size_t n = static_cast<size_t>(w) * h;
    for (int i = 0; i < 3 * ctx.scale(); ++i) {
      guarded_buffer src(n), e(n), a(n);
      // The all-255 picture gives the largest sum, 128 * 255 = 32,640; with the rounding term it
      // is 32,703, which still fits a signed 16-bit value and yields 255.
      for (size_t k = 0; k < n; ++k) src.data()[k] = i == 0 ? 255 : i == 1 ? ctx.rng.byte() : me_test::texture(int32_t(k % w), int32_t(k / w), 3);
      // Both planes start with the same filler, so positions without a full 16x8 block, the last
      // 15 columns and last 14 lines, compare equal only if they are left alone.
      e.fill(0x5A);
      a.fill(0x5A);
      if (expected != nullptr) me_mean_plane_fill(expected, nullptr, e.data(), src.data(), w, h);
      else me_test::mean_plane_model(e.data(), src.data(), w, h);
      me_mean_plane_fill(actual, nullptr, a.data(), src.data(), w, h);
      if (!ctx.compare(e, a, "mean plane " + std::to_string(w) + "x" + std::to_string(h))) return;
    }
  }
}

void register_mean_plane() {
  // A null expected kernel selects the model. The empty last argument takes the place of the
  // timing body that the searches supply.
  register_check({"mpgvout_me.mean_plane", "me_mean_plane_build", "plain", always,
                  [](check_context& ctx) { check_mean_plane(ctx, plain_kernels().frame_average_8x16, nullptr); },
                  {}});
  register_check({"mpgvout_me.mean_plane", "me_mean_plane_build", "sse2", simd,
                  [](check_context& ctx) {
                    check_mean_plane(ctx, simd_kernels().frame_average_8x16, plain_kernels().frame_average_8x16);
                  },
                  {}});
}

void register_all() {
  register_searches();
  register_mean_plane();
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
