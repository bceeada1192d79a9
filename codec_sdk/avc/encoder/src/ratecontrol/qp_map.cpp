// Adaptive quantisation and the noise level.
#include "ratecontrol/qp_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "avc_tables.h"
#include "dsp/pixel_kernels.h"
#include "motion/cost_tables.h"

namespace avcenc {
namespace {

// Sum and sum of squares of a 16x16 block.
void block_sums(const uint8_t* p, int32_t stride, int64_t* sum, int64_t* squares) {
  int64_t s = 0, q = 0;
  for (int y = 0; y < 16; ++y, p += stride)
    for (int x = 0; x < 16; ++x) s += p[x], q += p[x] * p[x];
  *sum = s;
  *squares = q;
}

// Macroblocks are numbered in raster order: index columns + 2 starts 16 lines down and 32 samples
// in.
const uint8_t* mb_at(const uint8_t* luma, int32_t stride, int32_t columns, int32_t i) {
  return luma + static_cast<std::ptrdiff_t>(16 * (i / columns)) * stride + 16 * (i % columns);
}

// Adding 0.5 before the truncating cast rounds a non-negative QP to the nearest integer.
int32_t to_qp(double lambda) { return static_cast<int32_t>(avcenc_lambda_to_qp(lambda) + 0.5); }

// Maps mean block brightness linearly onto a lambda range, from the darkest block to the
// brightest. With e of 0 or more brighter blocks get the larger lambda, with negative e the darker
// ones.
void brightness(avcenc_mb_info* m, const uint8_t* luma, int32_t stride, int32_t columns, int32_t rows, int32_t qp, int32_t e,
                double L, double U) {
  const int32_t n = columns * rows;
  int64_t sum = 0;
  int32_t lo_b = 255, hi_b = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t s, q;
    block_sums(mb_at(luma, stride, columns, i), stride, &s, &q);
    m->measure[static_cast<size_t>(i)] = static_cast<int32_t>((s + 128) / 256);
    sum += m->measure[static_cast<size_t>(i)];
    lo_b = std::min(lo_b, m->measure[static_cast<size_t>(i)]);
    hi_b = std::max(hi_b, m->measure[static_cast<size_t>(i)]);
  }
  // Too little contrast to spread; the flat map written by avcenc_qp_map_fill stays in force.
  if (hi_b - lo_b <= 50) return;
  const int64_t mean = (sum + n / 2) / n;
  const int64_t mid = (lo_b + hi_b + 1) / 2;
  // Shifts the centre of the range when the picture leans to one side. With block means from 40 to
  // 200 and a picture mean of 96, mid is 120 and the ratio 0.8, so for positive e the centre rises
  // to 1.25 r, as most blocks lie near the low end.
  const double ratio = std::clamp(static_cast<double>(mean) / static_cast<double>(mid), 0.77, 1.3);
  const double r = avcenc_qp_to_lambda(qp);
  const double t = e >= 0 ? r / ratio : r * ratio;
  const double u = std::abs(e) * 0.01 + 1;
  const double lo = std::clamp(t / u, L, U), hi = std::clamp(t * u, L, U);
  // A range this narrow is not worth spreading. Before the clamps to L and U, a strength of 4
  // gives 1.04 squared, about 1.08, and stops here, while 5 gives about 1.10 and just passes.
  if (hi <= 1.1 * lo) return;
  const double s = (hi - lo) / (hi_b - lo_b);
  for (int32_t i = 0; i < n; ++i) {
    const double d = m->measure[static_cast<size_t>(i)] - lo_b;
    m->lambda[static_cast<size_t>(i)] = std::clamp(e >= 0 ? lo + s * d : hi - s * d, lo, hi);
  }
  avcenc_aq_finish(m, columns, rows, lo, hi, 0);
}

// Derives the gain k and the allowed lambda range from the strength's magnitude; its sign is left
// to the callers. For qp 30 and strength 10, k is 1 and d is 2, so the range runs from the lambda
// of QP 28 to that of QP 32, within L and U.
void spread_bounds(int32_t qp, int32_t e, double L, double U, double* k, double* lo, double* hi) {
  *k = std::max(std::abs(e) * 0.1, 0.001);
  const double d = (std::abs(e) + 10) * 0.05 + 1;
  *lo = std::clamp(avcenc_qp_to_lambda(std::max(qp - d, 1.0)), L, U);
  *hi = std::clamp(avcenc_qp_to_lambda(std::min(qp + d, 50.0)), L, U);
}

// Singles out smooth blocks, those whose variance is below 1 % of the squared mean, and moves
// their lambda down for negative e and up otherwise. Other blocks keep the picture's lambda,
// subject to the range and the later smoothing.
void variance(avcenc_mb_info* m, const uint8_t* luma, int32_t stride, int32_t columns, int32_t rows, int32_t qp, int32_t e,
              double L, double U) {
  const int32_t n = columns * rows;
  for (int32_t i = 0; i < n; ++i) {
    int64_t s, q;
    block_sums(mb_at(luma, stride, columns, i), stride, &s, &q);
    m->measure[static_cast<size_t>(i)] = static_cast<int32_t>((s + 128) / 256);
    m->squares[static_cast<size_t>(i)] = static_cast<int32_t>((q + 128) / 256);
  }
  double k, lo, hi;
  spread_bounds(qp, e, L, U, &k, &lo, &hi);
  if (!(lo * 1.1 < hi)) return;
  for (int32_t i = 0; i < n; ++i) {
    // The map still holds the flat picture QP here; avcenc_aq_finish overwrites it only after this
    // loop.
    const double F = avcenc_qp_to_lambda(m->qp[static_cast<size_t>(i)]);
    const double mean = m->measure[static_cast<size_t>(i)];
    const double I = std::max(0.01 * mean * mean, 0.001);
    // Mean and mean square are rounded separately, so their difference can fall below zero; the
    // floor keeps the square root valid.
    const double J = std::max(m->squares[static_cast<size_t>(i)] - mean * mean, 0.001);
    const double K = I > J ? 1 + k * (1 - std::sqrt(J / I)) : 1;
    m->lambda[static_cast<size_t>(i)] = std::clamp(e < 0 ? F / K : F * K, lo, hi);
  }
  avcenc_aq_finish(m, columns, rows, lo, hi, 1.2);
}

// Scales each block's lambda by how far its activity lies from the picture's mean activity.
void activity(avcenc_mb_info* m, const uint8_t* luma, int32_t stride, int32_t columns, int32_t rows, int32_t qp, int32_t e,
              double L, double U) {
  const int32_t n = columns * rows;
  alignas(16) uint8_t blk[256];
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = mb_at(luma, stride, columns, i);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) blk[16 * y + x] = p[static_cast<std::ptrdiff_t>(y) * stride + x];
    // The activity kernel takes no stride, hence the copy into a contiguous 16x16 block.
    m->measure[static_cast<size_t>(i)] = avcenc_activity_plain[1](blk);
    sum += m->measure[static_cast<size_t>(i)];
  }
  const double mu = static_cast<double>((sum + n / 2) / n);
  double k, lo, hi;
  spread_bounds(qp, e, L, U, &k, &lo, &hi);
  if (!(lo * 1.1 < hi)) return;
  for (int32_t i = 0; i < n; ++i) {
    const double G = avcenc_qp_to_lambda(m->qp[static_cast<size_t>(i)]);
    // At k = 1 an activity 4000 above the mean gives H = 1.5: e = -10 multiplies the lambda by it,
    // e = 10 divides by it.
    const double H = 1 + (m->measure[static_cast<size_t>(i)] - mu) * 0.000125 * k;
    m->lambda[static_cast<size_t>(i)] = std::clamp(e < 1 ? G * H : G / H, lo, hi);
  }
  avcenc_aq_finish(m, columns, rows, lo, hi, 1.3);
}

}  // namespace

// Lambdas start at zero and avcenc_aq_finish divides by them when smoothing, so they must be
// filled first. A negative count gives empty vectors.
void avcenc_mb_info_alloc(avcenc_mb_info* info, int32_t n, int32_t quant_min, int32_t quant_max) {
  const size_t count = static_cast<size_t>(std::max(0, n));
  info->lambda.assign(count, 0);
  info->qp.assign(count, 0);
  info->measure.assign(count, 0);
  info->squares.assign(count, 0);
  info->quant_min = quant_min;
  info->quant_max = quant_max;
}

int32_t avcenc_aq_finish(avcenc_mb_info* m, int32_t columns, int32_t rows, double lower, double upper, double ratio) {
  if (ratio > 0) {
    // Sweeps repeat until no pair changes, because lowering one block can put it out of ratio with
    // its other neighbour. Only horizontal neighbours are compared. The larger value is divided by
    // the ratio, so the ratio must exceed 1 for the loop to settle: at 1.2, a pair of 10 and 20
    // ends as 10 and about 11.6.
    for (bool changed = true; changed;) {
      changed = false;
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x + 1 < columns; ++x) {
          double& l = m->lambda[static_cast<size_t>(y * columns + x)];
          double& r = m->lambda[static_cast<size_t>(y * columns + x + 1)];
          const double l0 = l, r0 = r;
          if (r / l > ratio) r /= ratio;
          if (l / r > ratio) l /= ratio;
          l = std::clamp(l, lower, upper);
          r = std::clamp(r, lower, upper);
          if (l != l0 || r != r0) changed = true;
        }
    }
  }
  double mean = 0;
  const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  for (size_t i = 0; i < n; ++i) {
    m->qp[i] = static_cast<uint8_t>(std::clamp(to_qp(m->lambda[i]), 0, 51));
    mean += m->lambda[i];
  }
  // Averages lambdas rather than QPs; an empty picture answers 0.
  return n ? to_qp(mean / static_cast<double>(n)) : 0;
}

void avcenc_qp_map_fill(avcenc_mb_info* m, const uint8_t* luma, int32_t stride, int32_t columns, int32_t rows, int32_t qp,
                        int32_t masking, int32_t e) {
  const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  if (m->qp.size() < n) avcenc_mb_info_alloc(m, static_cast<int32_t>(n), m->quant_min, m->quant_max);
  // The flat fill comes first so that each early return leaves a complete map, and because the
  // variance and activity modes read their base QP from it. The vectors may be longer than this
  // picture, so only n entries are written.
  std::fill(m->qp.begin(), m->qp.begin() + static_cast<std::ptrdiff_t>(n), static_cast<uint8_t>(std::clamp(qp, 0, 51)));
  const int32_t qmin = std::max(m->quant_min, 1), qmax = std::min(m->quant_max, 41);
  if (qp < qmin || qp > qmax || n == 0) return;
  // Keeps the lambdas a little inside the quantiser limits: for 10 and 40 the bounds are the
  // lambdas of QP 10.7 and 39.3.
  const double L = avcenc_qp_to_lambda(m->quant_min + 0.7), U = avcenc_qp_to_lambda(m->quant_max - 0.7);
  switch (masking) {
    case MASKING_BRIGHTNESS: brightness(m, luma, stride, columns, rows, qp, e, L, U); break;
    case MASKING_VARIANCE: variance(m, luma, stride, columns, rows, qp, e, L, U); break;
    case MASKING_ACTIVITY: activity(m, luma, stride, columns, rows, qp, e, L, U); break;
    default: break;
  }
}

int32_t avcenc_picture_noise_level(const uint8_t* luma, int32_t stride, int32_t width, int32_t height, bool field) {
  // 64-bit sums: a 1920x1088 picture has 32,640 blocks of up to 64 x 2040^2 per position.
  int64_t sums[64] = {};
  // For a field, doubling the stride reads every second line from the given origin, over half the
  // height.
  const int32_t step = field ? 2 : 1;
  const int32_t lines = field ? height / 2 : height;
  int16_t coef[64];
  // Blocks that would cross the right or bottom edge are left out, so a picture under 8 samples in
  // either direction leaves all sums zero and answers 0.
  for (int32_t by = 0; by + 8 <= lines; by += 8)
    for (int32_t bx = 0; bx + 8 <= width; bx += 8) {
      avcenc_fdct8(luma + static_cast<std::ptrdiff_t>(by * step) * stride + bx, coef, stride * step);
      for (int k = 0; k < 64; ++k) sums[k] += static_cast<int64_t>(coef[k]) * coef[k];
    }
  const uint8_t* scan = field ? zandu::avc::field_scan8x8 : zandu::avc::zigzag_scan8x8;
  std::vector<int64_t> high, low;
  for (int p = 10; p < 64; ++p) high.push_back(sums[scan[p]]);
  for (int p = 3; p < 10; ++p) low.push_back(sums[scan[p]]);
  std::sort(high.begin(), high.end());
  std::sort(low.begin(), low.end());
  // The sorted lists hold 54 and 7 sums, so these are the upper median and the median. A median
  // keeps a few strong frequencies from deciding the level.
  const int64_t h = high[27], l = low[3];
  if (h == 0) return 0;  // no high-frequency energy at all: a flat picture has no noise
  // The level reaches 100 once the high median is about a quarter of the low one; 1000 against
  // 10000 gives 39. Adding 1 to l avoids division by zero.
  return static_cast<int32_t>(std::clamp<int64_t>((h * 400 + 1) / (l + 1), 0, 100));
}

}  // namespace avcenc
