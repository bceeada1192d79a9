// What the motion searches read: padded reference planes, vectors, the vector cost tables and
// the search arguments and results (without the coder's types, so the kernel tiers and their
// checks can take them).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "dsp/pixel_kernels.h"

namespace avcenc {

// Margin of a padded reference plane (luma; chroma takes half): vectors reach this far
// outside the picture with room for the 6-tap filter.
inline constexpr int32_t kRefPad = 32;

// A padded plane: `w` x `h` samples at `origin`, `pad` samples of edge replication around.
// `sums` (once `avcenc_plane_sums` has made them) holds, at the same pitch, the sum of the 4x4
// block whose top-left sample is each sample of the padded plane (0 where the block would
// leave it); the exhaustive search bounds its SADs with them.
struct avcenc_ref_plane {
  std::vector<uint8_t> store;
  uint8_t* origin = nullptr;
  int32_t w = 0, h = 0, pitch = 0, pad = 0;
  std::vector<uint16_t> sum_store;
  const uint16_t* sums = nullptr;  // at the picture's top-left sample, as `origin`
  // The samples and pitch the sums were made for: a view of the plane with another origin or
  // pitch (such as every other line) leaves them unused.
  const uint8_t* sums_origin = nullptr;
  int32_t sums_pitch = 0;
  // Half-sample planes of a luma reference (empty until built): the standard's b, h and j
  // samples (half a sample right, half down, both) of every position from -half_margin to
  // w + half_margin - 1 (and the same down), at `pitch` beside `origin`. With them a
  // prediction takes each quarter-sample position as one plane or the rounded average of two,
  // the samples of the standard's interpolation, instead of filtering again for every vector.
  std::vector<uint8_t> half_store[3];
  const uint8_t* half[3] = {};
  int32_t half_margin = 0;
  const avcenc_pixel_kernels* half_pixel = nullptr;  // the copies and averages over them
  // The samples and pitch the half planes were made for (as for the sums, a view of the plane
  // with another origin or pitch leaves them unused).
  const uint8_t* half_origin = nullptr;
  int32_t half_pitch = 0;
};

struct avcenc_mv {
  int16_t x = 0, y = 0;  // quarter samples
  friend bool operator==(const avcenc_mv&, const avcenc_mv&) = default;
};

// Bits of a signed Exp-Golomb code of v (the vector cost): 2·floor(log2(codeNum + 1)) + 1.
inline int32_t avcenc_se_bits(int32_t v) {
  const uint32_t code = v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-static_cast<int64_t>(v));
  return 2 * (static_cast<int32_t>(std::bit_width(code + 1)) - 1) + 1;
}

// The vector cost tables of an engine (motion/cost_tables.h makes them).
struct avcenc_mv_cost_tables {
  int32_t range = 0;                 // SearchRange S: entries for d = -2S..2S
  std::vector<uint8_t> store;        // 52 · 4 tables of 4S + 1 bytes
  const uint8_t* table[52][4] = {};  // each at its d = 0 entry
  int32_t large[2][9] = {};          // frame rows, field rows: dy · stride (· 2) + dx
  int32_t small[2][5] = {};
  std::vector<int16_t> grid;         // (dx, dy) pairs
  int32_t grid_count = 0;
  // The grid's smallest and largest dx, then dy (as made: no bound known, every point checked).
  int16_t grid_box[4] = {INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX};
};
// The cost of an integer displacement d (clamped into ±2S) from table (qp, weight).
inline int32_t avcenc_mv_cost(const avcenc_mv_cost_tables* t, int32_t qp, int32_t weight, int32_t d) {
  const int32_t m = 2 * t->range;
  return t->table[qp][weight][d < -m ? -m : d > m ? m : d];
}

struct avcenc_search_args {
  const uint8_t* src = nullptr;  // the 16x16 source block
  int32_t src_pitch = 0;
  const avcenc_ref_plane* ref = nullptr;
  int32_t block_x = 0, block_y = 0;  // block position in the picture (samples)
  int32_t range = 16;                // integer search range around the prediction and zero
  avcenc_mv predicted;               // vector prediction (the cost origin)
  int32_t bw = 16, bh = 16;          // block size (16x16, 16x8, 8x16, 8x8)
  // A 16x16 search with `quarter_best` (and the `quarters` kernel): the lowest SAD seen of each
  // 8x8 quarter, and in `lowest16` of the whole block, are lowered at every point visited. The
  // start-point search measures the smaller partitions of a source of pitch 16 with these
  // kernels' fixed-size members too, and the refinement its pre-test SADs against one plane.
  const avcenc_sub8_kernels* quarters = nullptr;
  uint16_t* quarter_best = nullptr;
  int32_t* lowest16 = nullptr;
  // The 16x16 search skips points whose SAD bound from the plane's 4x4 sums (this kernel) shows
  // they can change neither the chosen vector nor the quarters' lowest SADs. Null: every point
  // is measured.
  avcenc_sum_bounds_fn bounds = nullptr;
  bool has_hint = false;             // search around `hint` instead of zero
  avcenc_mv hint;
  // The engine's vector cost tables (null: the stand-in lambda16 at both stages), the QP and
  // the table weight (0..3) of this search.
  const avcenc_mv_cost_tables* costs = nullptr;
  int32_t qp = 26;
  int32_t weight = 0;
  int32_t subpel_mode = 2;           // 0 whole, 1 half, 2 quarter samples
  bool out_of_picture = true;        // vectors may take the block across the picture borders
  int32_t lambda16 = 0;              // cost = 16 · distortion + lambda16 · vector bits
  const avcenc_cost_kernels* sad = nullptr;
  const avcenc_cost_kernels* satd = nullptr;
  // The refinement's SAD pre-test (0: none; else the factor X in 64ths): a candidate is
  // measured by `satd` only when SAD · X / 64 of it lies below the lowest SAD so far (the
  // integer search's to begin with), and that lowest SAD falls to its SAD when smaller.
  int32_t sad_pretest = 0;
  // The refinement's SATD at the partition sizes of a packed source (null: `satd` itself).
  const avcenc_satd_fixed_kernels* satd_fixed = nullptr;
  const avcenc_mc_kernels* mc = nullptr;
  // The start-point search, used instead of the exhaustive one when `starts` is set. `me_mode`
  // 0 tests only the zero displacement, 2 the start points then the small or large pattern, 3
  // the start points then the large pattern. `starts` holds `start_count` (at least 1) whole-
  // sample start points; the search tests the predictor in place of the first. A point whose
  // cost (SAD plus the table's vector cost, in SAD units) is below `threshold` ends the search;
  // `grid` lets a 16x16 search in mode 2 try the cost tables' grid when no start point did.
  // The window is ±`range` around zero, cut to the plane. `minima` (16x16 with `quarters`):
  // the eight lowest SADs seen (quarters top-left, top-right, bottom-left, bottom-right; left
  // and right halves; top and bottom halves), lowered at every point tested.
  int32_t me_mode = 2;
  const avcenc_mv* starts = nullptr;
  int32_t start_count = 0;
  int32_t threshold = 0;
  bool grid = false;
  uint16_t* minima = nullptr;
  // The window (minimum and maximum horizontal, then vertical displacement) when set, else
  // ±`range`; always cut to the plane.
  const int32_t* window = nullptr;
  // The start-point search's window already cut to the plane, as `avcenc_search_window` gives
  // it for these arguments (null: the search cuts it): the searches of a partition over
  // references of one size share it.
  const int32_t* cut_window = nullptr;
};
struct avcenc_search_result {
  avcenc_mv mv;
  int32_t distortion = 0;  // SAD at the integer stage, SATD after refinement
  int64_t cost = 0;
};

// Width class of the cost kernels (0: 4, 1: 8, 2: 16 samples).
int avcenc_width_class(int32_t w);

}  // namespace avcenc
