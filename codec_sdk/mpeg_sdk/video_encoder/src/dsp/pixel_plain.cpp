// Plain forms of the pixel and block kernels: the mean plane of the motion search, the
// frame-to-field reorder, block statistics and the transfers between pictures and blocks.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "kernels_internal.h"

namespace venc_kernels {
namespace {

// The clamp is done in 32 bits before narrowing: 300 becomes 255, where a bare cast would wrap it
// to 44.
uint8_t clamp_pixel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Sum of the 16 samples of one row starting at every x = 0..count - 1, by a running sum.
void horizontal_sums(const uint8_t* row, int32_t count, uint16_t* h) {
  // The first sum is taken in full, so count must be at least 1. A sum is at most 16 x 255 = 4080
  // and fits the 16-bit output.
  int32_t s = 0;
  for (int32_t i = 0; i < 16; ++i) s += row[i];
  h[0] = static_cast<uint16_t>(s);
  for (int32_t x = 1; x < count; ++x) {
    // Moving one column right adds the sample entering at x + 15 and drops the one leaving at x -
    // 1.
    s += row[x + 15] - row[x - 1];
    h[x] = static_cast<uint16_t>(s);
  }
}

}  // namespace

// Each output sample is the mean of the 16 wide, 8 high window whose top left corner is at that
// position. The output has width - 15 columns and height - 7 rows at the source's stride: 32 x 16
// gives 17 x 9. scratch must hold 10 x width entries, one row of column totals and nine rows of
// horizontal sums.
uint8_t* frame_average_8x16_plain(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                  uint16_t* scratch) {
  const int32_t count = width - 15;  // output columns
  // A picture smaller than one window writes nothing, and dst is still returned.
  if (count > 0 && height >= 8) {
    // V, then a ring of nine H rows.
    uint16_t* v = scratch;
    uint16_t* ring = scratch + width;
    // Nine slots hold the eight rows of the window plus the entering one. With eight, row y + 8
    // would overwrite row y before it could be subtracted.
    const auto slot = [&](int32_t row) { return ring + static_cast<size_t>(row % 9) * static_cast<size_t>(width); };
    std::fill(v, v + count, uint16_t{0});
    for (int32_t r = 0; r < 8; ++r) {
      uint16_t* h = slot(r);
      horizontal_sums(src + static_cast<ptrdiff_t>(r) * stride, count, h);
      for (int32_t x = 0; x < count; ++x) v[x] = static_cast<uint16_t>(v[x] + h[x]);
    }
    for (int32_t y = 0;; ++y) {
      uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride;
      // The window total is at most 8 x 4080 = 32640, so it fits 16 bits. Adding 63 rather than 64
      // rounds an exact half down: a total of 64 gives 0 and 65 gives 1.
      for (int32_t x = 0; x < count; ++x) out[x] = static_cast<uint8_t>((v[x] + 63) >> 7);
      // The exit comes before the update because row y + 8 no longer exists for the last output
      // row.
      if (y + 8 >= height) break;
      // Row y + 8 enters the window in the slot after row y + 7; row y leaves it.
      uint16_t* entering = slot(y + 8);
      const uint16_t* leaving = slot(y);
      horizontal_sums(src + static_cast<ptrdiff_t>(y + 8) * stride, count, entering);
      for (int32_t x = 0; x < count; ++x) v[x] = static_cast<uint16_t>(v[x] + entering[x] - leaving[x]);
    }
  }
  return dst;
}

void field_permute_blocks_plain(int16_t* a, int16_t* b) {
  int16_t lines[16][8];
  for (int32_t i = 0; i < 8; ++i) {
    std::copy(a + 8 * i, a + 8 * i + 8, lines[i]);
    std::copy(b + 8 * i, b + 8 * i + 8, lines[8 + i]);
  }
  for (int32_t i = 0; i < 8; ++i) {
    std::copy(lines[2 * i], lines[2 * i] + 8, a + 8 * i);
    std::copy(lines[2 * i + 1], lines[2 * i + 1] + 8, b + 8 * i);
  }
}

// The result is exact while the total stays below 2^31; 64 coefficients of 8192 total 2^32 and
// return 0.
int32_t block_energy_plain(const int16_t* block) {
  uint32_t sum = 0;  // 32-bit sum, wrapping as the SIMD form's does
  for (int32_t i = 0; i < 64; ++i) sum += static_cast<uint32_t>(block[i] * block[i]);
  return static_cast<int32_t>(sum);
}

void block_variance_8x8_plain(const uint8_t* pixels, int32_t stride, int32_t out[2]) {
  int32_t sum = 0, squares = 0;
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* p = pixels + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < 8; ++c) {
      sum += p[c];
      squares += p[c] * p[c];
    }
  }
  // This is 4096 times the variance, which avoids a division. With 32 samples of 10 and 32 of 12,
  // the sum is 704 and the squares 7808, giving 499712 - 495616 = 4096, a variance of 1.
  out[0] = 64 * squares - sum * sum;
  out[1] = sum;
}

// Measures 16 columns against value; neither result is divided by the sample count, and zero rows
// give 0 for both.
void block_deviation_16_plain(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t value, int32_t* out_max,
                              int32_t* out_sum) {
  int32_t largest = 0, sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* p = pixels + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < 16; ++c) {
      const int32_t d = std::abs(p[c] - value);
      largest = std::max(largest, d);
      sum += d;
    }
  }
  *out_max = largest;
  *out_sum = sum;
}

// The sum is formed in 32 bits and then clamped, so 250 + 10 gives 255. Each sample depends only
// on the same position in pred, so pred and dst may be the same block with the same stride.
void add_block_plain(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                     const int16_t* residual) {
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* p = pred + static_cast<ptrdiff_t>(r) * pred_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    for (int32_t c = 0; c < 8; ++c) d[c] = clamp_pixel(p[c] + residual[8 * r + c]);
  }
}

void put_block_plain(uint8_t* dst, int32_t dst_stride, const int16_t* residual) {
  for (int32_t r = 0; r < 8; ++r) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    for (int32_t c = 0; c < 8; ++c) d[c] = clamp_pixel(residual[8 * r + c]);
  }
}

// The order is source minus prediction, so that add_block_plain restores the source: 90 against
// 100 stores -10, and 100 - 10 gives 90 again.
void diff_block_plain(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                      int16_t* block) {
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* p = pred + static_cast<ptrdiff_t>(r) * pred_stride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    for (int32_t c = 0; c < 8; ++c) block[8 * r + c] = static_cast<int16_t>(s[c] - p[c]);
  }
}

// Samples are widened without a level shift, in step with put_block_plain, which adds no offset
// back.
void get_block_plain(const uint8_t* src, int32_t src_stride, int16_t* block) {
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    for (int32_t c = 0; c < 8; ++c) block[8 * r + c] = s[c];
  }
}

// out[0] belongs to the left 8x8 block and out[1] to the right one.
void block_variance_16x8_plain(const uint8_t* pixels, int32_t stride, int32_t out[2][2]) {
  block_variance_8x8_plain(pixels, stride, out[0]);
  block_variance_8x8_plain(pixels + 8, stride, out[1]);
}

// Both differences are written before either transform runs in place, so out_a and out_b must not
// overlap.
void diff_fdct_pair_plain(const uint8_t* pred_a, const uint8_t* pred_b, int32_t pred_stride, const uint8_t* src_a,
                          const uint8_t* src_b, int32_t src_stride, int16_t* out_a, int16_t* out_b) {
  diff_block_plain(pred_a, pred_stride, src_a, src_stride, out_a);
  diff_block_plain(pred_b, pred_stride, src_b, src_stride, out_b);
  fdct_plain(out_a);
  fdct_plain(out_b);
}

}  // namespace venc_kernels
