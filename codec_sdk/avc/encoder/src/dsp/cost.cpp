// Plain distortion, activity and row kernels. SAD and SSD read |d| and d² from the difference
// tables; SATD is the H.264 forward 4x4 core transform of each 4x4 difference, unscaled.
#include <cstdlib>

#include "dsp/pixel_kernels.h"
#include "dsp/refine_loop.h"
#include "motion/start_search_body.h"

namespace avcenc {

namespace {

// Sums measure `m` of each sample difference over W columns and `rows` rows, each block stepping
// by its own stride. The SAD and SSD kernels all end here, either directly or through the `run`
// member that lets packed, strided and averaged forms share one template; SATD goes through satd4
// instead. Zero or negative `rows` gives 0. With SSD the largest 16x16 sum is 256 * 255² =
// 16,646,400, well inside int32_t.
template <int W, class Measure>
int32_t strided(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows, Measure m) {
  int32_t sum = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) sum += m(a[y * sa + x] - b[y * sb + x]);
  return sum;
}

// The subscript runs from -255 to 255, so both tables must accept negative indices.
inline int32_t abs_d(int32_t d) { return avcenc_abs_diff[d]; }
inline int32_t sq_d(int32_t d) { return avcenc_sq_diff[d]; }

// SATD of one 4x4 block.
int32_t satd4(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb) {
  int32_t d[4][4], t[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) d[y][x] = a[y * sa + x] - b[y * sb + x];
  // The pass over columns comes first and its results stay unscaled, so the cost grows with the
  // gain of the transform. A difference of 1 in all 16 samples leaves only t[0][x] = 4 and sums to
  // 16, while a single difference of 1 in the top left corner spreads to every coefficient and
  // sums to 25.
  for (int x = 0; x < 4; ++x) {  // columns
    const int32_t d0 = d[0][x], d1 = d[1][x], d2 = d[2][x], d3 = d[3][x];
    t[0][x] = d0 + d1 + d2 + d3;
    t[1][x] = 2 * d0 + d1 - d2 - 2 * d3;
    t[2][x] = d0 - d1 - d2 + d3;
    t[3][x] = d0 - 2 * d1 + 2 * d2 - d3;
  }
  int32_t sum = 0;
  for (int y = 0; y < 4; ++y) {  // rows
    const int32_t e0 = t[y][0], e1 = t[y][1], e2 = t[y][2], e3 = t[y][3];
    sum += std::abs(e0 + e1 + e2 + e3) + std::abs(2 * e0 + e1 - e2 - 2 * e3) + std::abs(e0 - e1 - e2 + e3) +
           std::abs(e0 - 2 * e1 + 2 * e2 - e3);
  }
  return sum;
}

struct sad_m {
  template <int W>
  static int32_t run(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows) {
    return strided<W>(a, b, sa, sb, rows, abs_d);
  }
};
struct ssd_m {
  template <int W>
  static int32_t run(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows) {
    return strided<W>(a, b, sa, sb, rows, sq_d);
  }
};
struct satd_m {
  template <int W>
  static int32_t run(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows) {
    int32_t sum = 0;
    // Only whole groups of four rows are measured: with `rows` = 6 the last two are left out. W
    // has to be a multiple of 4, or the last block of a row would read past the width.
    for (int y = 0; y + 4 <= rows; y += 4)
      for (int x = 0; x < W; x += 4) sum += satd4(a + y * sa + x, b + y * sb + x, sa, sb);
    return sum;
  }
};

// The square case: W rows of W samples, both blocks stored without gaps.
template <class M, int W>
int32_t packed(const uint8_t* a, const uint8_t* b) {
  return M::template run<W>(a, b, W, W, W);
}
template <class M, int W>
int32_t stride_form(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb, int32_t rows) {
  return M::template run<W>(a, b, sa, sb, rows);
}
// The averaged prediction is built in a local buffer (rows at most 2·W), then measured.
template <class M, int W>
int32_t averaged(const uint8_t* a, const uint8_t* b1, const uint8_t* b2, int32_t sa, int32_t sb, int32_t rows) {
  // Holds W columns by 2·W rows, enough for the tallest shape used here, 8x16 (128 bytes). A
  // larger `rows` would overrun it, and nothing below checks for that.
  alignas(16) uint8_t avg[2 * W * W];
  if (rows <= 0) return 0;
  avcenc_avg_rows(b1, rows, avg, b2, W, W, sb);
  // The average lies in rows without gaps, so its stride is W while the source keeps its own.
  return M::template run<W>(a, avg, sa, W, rows);
}

// The rows of the table are widths 4, 8 and 16 in that order; in each the forms stand as packed,
// strided, averaged. Callers that index it depend on both orders.
template <class M>
constexpr avcenc_cost_kernels table() {
  return avcenc_cost_kernels{{{packed<M, 4>, stride_form<M, 4>, averaged<M, 4>},
                              {packed<M, 8>, stride_form<M, 8>, averaged<M, 8>},
                              {packed<M, 16>, stride_form<M, 16>, averaged<M, 16>}}};
}

// Adds up the absolute deviation from the mean for every NxN block of a 16x16 block stored at
// stride 16. The mean is truncated: eight samples of 0 and eight of 3 sum to 24, giving mean 1 and
// a deviation of 8 * 1 + 8 * 2 = 24.
template <int N>
int32_t activity(const uint8_t* block) {
  int32_t total = 0;
  for (int by = 0; by < 16; by += N)
    for (int bx = 0; bx < 16; bx += N) {
      int32_t sum = 0;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) sum += block[(by + y) * 16 + bx + x];
      const int32_t mean = sum / (N * N);
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) total += std::abs(block[(by + y) * 16 + bx + x] - mean);
    }
  return total;
}

// The source block sits at a fixed stride of 16; only the reference has a variable one.
template <int W, int H>
int32_t sub8(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return strided<W>(src, ref, 16, ref_stride, H, abs_d);
}

template <int W, int H>
int32_t sub8_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return averaged<sad_m, W>(src, ref1, ref2, 16, ref_stride, H);
}

template <int W, int H>
int32_t satd_fixed(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return satd_m::run<W>(src, ref, 16, ref_stride, H);
}
template <int W, int H>
int32_t satd_fixed_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return averaged<satd_m, W>(src, ref1, ref2, 16, ref_stride, H);
}

ZANDU_AVCENC_REFINE_MEMBERS

int32_t sub8_whole(const uint8_t* src, const uint8_t* ref, int32_t ref_stride, uint16_t* quarters) {
  // The quarters go left to right, then top to bottom: q = 1 starts at src + 8, q = 2 at src + 128
  // (eight rows of 16), q = 3 at src + 136. A quarter is at most 64 * 255 = 16320, so the
  // narrowing to 16 bits loses nothing.
  int32_t total = 0;
  for (int q = 0; q < 4; ++q) {
    const int32_t s = strided<8>(src + 128 * (q >> 1) + 8 * (q & 1), ref + 8 * (q >> 1) * ref_stride + 8 * (q & 1), 16,
                                 ref_stride, 8, abs_d);
    quarters[q] = static_cast<uint16_t>(s);
    total += s;
  }
  return total;
}

// Tests eight neighbouring candidates against the limits and answers a mask in which bit i marks
// candidate i as still needed. Entries up to sums[12 * pitch + 19] are read, so the caller must
// have them filled.
uint32_t sum_bounds(const uint16_t* sums, int32_t pitch, const uint16_t* src, const avcenc_sum_limits* limits,
                    const int32_t* mv_cost) {
  uint32_t needed = 0;
  for (int i = 0; i < 8; ++i) {
    int32_t quarter[4] = {};
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const int r = sums[static_cast<ptrdiff_t>(4 * j) * pitch + 4 * k + i], s = src[4 * j + k];
        // Folds the 4x4 grid of sums into quarters in the order sub8_whole uses: j = 2, k = 1 goes
        // to quarter 2.
        quarter[2 * (j >> 1) + (k >> 1)] += s > r ? s - r : r - s;
      }
    const int32_t total = quarter[0] + quarter[1] + quarter[2] + quarter[3];
    // Any one condition keeps the candidate, and all comparisons are strict. With total 100 and
    // mv_cost 40 the second compares 1640, so a limit of 1641 keeps it and 1640 does not.
    bool need = total < limits->lowest || 16 * total + mv_cost[i] < limits->limit;
    for (int q = 0; q < 4; ++q) need = need || quarter[q] < limits->quarter[q];
    if (need) needed |= 1u << i;
  }
  return needed;
}

}  // namespace

namespace {
// The start-point search around this file's sub-8 SADs.
using tier_sads = start_body::sads_of<sub8_whole, sub8<8, 8>, sub8<8, 16>, sub8<16, 8>>;
}  // namespace

// The table is built at compile time and has static storage, so the reference stays valid for the
// whole run.
const avcenc_cost_kernels& avcenc_sad_plain() {
  static constexpr avcenc_cost_kernels k = table<sad_m>();
  return k;
}
const avcenc_cost_kernels& avcenc_satd_plain() {
  static constexpr avcenc_cost_kernels k = avcenc_with_many<packed<satd_m, 4>, packed<satd_m, 8>>(table<satd_m>());
  return k;
}
const avcenc_cost_kernels& avcenc_ssd_plain() {
  static constexpr avcenc_cost_kernels k = table<ssd_m>();
  return k;
}

// Index n selects blocks of 4 << n samples a side.
const avcenc_activity_fn avcenc_activity_plain[3] = {activity<4>, activity<8>, activity<16>};

const avcenc_satd_fixed_kernels& avcenc_satd_fixed_plain() {
  static constexpr avcenc_satd_fixed_kernels k{
      {satd_fixed<8, 8>, satd_fixed<8, 16>, satd_fixed<16, 8>, satd_fixed<16, 16>},
      {satd_fixed_avg<8, 8>, satd_fixed_avg<8, 16>, satd_fixed_avg<16, 8>, satd_fixed_avg<16, 16>},
      refine_loops<refine_members>()};
  return k;
}

// The single-reference list has three shapes because 16x16 goes through sub8_whole, which also
// reports the quarters; the averaged list carries 16x16 itself.
const avcenc_sub8_kernels& avcenc_sub8_plain() {
  static constexpr avcenc_sub8_kernels k{{sub8<8, 8>, sub8<8, 16>, sub8<16, 8>},
                                         sub8_whole,
                                         sum_bounds,
                                         {sub8_avg<8, 8>, sub8_avg<8, 16>, sub8_avg<16, 8>, sub8_avg<16, 16>},
                                         AVCENC_START_SEARCH_FORMS(tier_sads)};
  return k;
}

// `value` has to keep samples[i] - value within the difference table, which 0 to 255 does.
int32_t avcenc_sad_const_plain(const uint8_t* samples, int32_t value, int32_t count) {
  int32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += avcenc_abs_diff[samples[i] - value];
  return sum;
}

void avcenc_weight_row_plain(const uint8_t* src, uint8_t* dst, int32_t weight, int32_t offset, int32_t rounding,
                             int32_t shift, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The offset is added after the shift, so it counts in whole sample steps. Weight 40, sample
    // 100, rounding 16, shift 5 and offset 3 give (4016 >> 5) + 3 = 128. Results outside 0 to 255
    // are clamped before the narrowing, which would otherwise wrap them.
    const int32_t v = offset + ((weight * src[i] + rounding) >> shift);
    dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace avcenc
