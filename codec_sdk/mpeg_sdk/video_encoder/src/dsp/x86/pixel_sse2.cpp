// SSE2 forms of the pixel and block kernels (the table of the MMX bit). Eight or sixteen
// pixels per register; results equal the plain forms'.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame_average_impl.h"
#include "kernels_internal.h"

namespace venc_kernels {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Sum of the 32-bit lanes.
inline int32_t sum32(__m128i v) {
  // Adds the swapped 64-bit halves, then the swapped neighbours: lanes 1, 2, 3, 4 become 4, 6, 4,
  // 6 and then 10 in every lane.
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}
// Sum of the two halves of a psadbw result.
inline int32_t sad_total(__m128i v) { return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_srli_si128(v, 8))); }

// Sixteen-sample sums H[x..x+7] of one row: psadbw over 16 bytes at x + i gives the 8-sample
// sums at x + i and x + i + 8, whose total is H[x + i].
inline __m128i horizontal_sums8(const uint8_t* row) {
  const __m128i zero = _mm_setzero_si128();
  // Against zero, psadbw is a plain byte sum of at most 8 * 255 = 2040 per 64-bit lane. It fits
  // the lowest 16 bits, so the sums for the next offsets can be shifted into the empty lanes and
  // merged with OR.
  __m128i lo = _mm_sad_epu8(load16(row + 0), zero);
  lo = _mm_or_si128(lo, _mm_slli_epi64(_mm_sad_epu8(load16(row + 1), zero), 16));
  lo = _mm_or_si128(lo, _mm_slli_epi64(_mm_sad_epu8(load16(row + 2), zero), 32));
  lo = _mm_or_si128(lo, _mm_slli_epi64(_mm_sad_epu8(load16(row + 3), zero), 48));
  __m128i hi = _mm_sad_epu8(load16(row + 4), zero);
  hi = _mm_or_si128(hi, _mm_slli_epi64(_mm_sad_epu8(load16(row + 5), zero), 16));
  hi = _mm_or_si128(hi, _mm_slli_epi64(_mm_sad_epu8(load16(row + 6), zero), 32));
  // The last load ends at row[22], which is also the last sample of H[x+7], so nothing beyond the
  // requested windows is read.
  hi = _mm_or_si128(hi, _mm_slli_epi64(_mm_sad_epu8(load16(row + 7), zero), 48));
  // lo: S8[x..x+3] | S8[x+8..x+11]; hi: S8[x+4..x+7] | S8[x+12..x+15].
  return _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
}

// The mean plane's steps, eight columns at a time.
struct average_ops {
  static constexpr int32_t kLanes = 8;
  static void horizontal_sums(const uint8_t* row, int32_t count, uint16_t* h) {
    frame_average::horizontal_sums<kLanes>(row, count, h, [](const uint8_t* r, uint16_t* out) { store16(out, horizontal_sums8(r)); });
  }
  // A full window is 8 rows of 16 samples, at most 128 * 255 = 32640, so the 16-bit lanes cannot
  // overflow.
  static void column_sum(const uint16_t* const rows[8], uint16_t* v, int32_t x) {
    __m128i s = load16(rows[0] + x);
    for (int32_t r = 1; r < 8; ++r) s = _mm_add_epi16(s, load16(rows[r] + x));
    store16(v + x, s);
  }
  static void slide(uint8_t* out, uint16_t* v, const uint16_t* entering, const uint16_t* leaving, int32_t x, bool last) {
    const __m128i s = load16(v + x);
    // Divides the 128-sample sum with exact halves rounded down: a sum of 64 gives 0 and 65 gives
    // 1. The largest sum gives 255, so the pack never has to clamp.
    store8(out + x, _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(63)), 7), _mm_setzero_si128()));
    // The output above must use the sum before it moves on. After the last row no new row sums
    // have been computed, so entering holds stale data and v is left alone.
    if (!last) store16(v + x, _mm_sub_epi16(_mm_add_epi16(s, load16(entering + x)), load16(leaving + x)));
  }
};

}  // namespace

// The walk uses scratch for one row of column sums and a ring of nine rows, 10 * width elements in
// all. With width below 16 or height below 8 nothing is written to dst.
uint8_t* frame_average_8x16_sse2(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                 uint16_t* scratch) {
  return frame_average::sliding<average_ops>(dst, src, stride, width, height, scratch);
}

void field_permute_blocks_sse2(int16_t* a, int16_t* b) {
  __m128i lines[16];
  for (int32_t i = 0; i < 8; ++i) {
    lines[i] = load16(a + 8 * i);
    lines[8 + i] = load16(b + 8 * i);
  }
  for (int32_t i = 0; i < 8; ++i) {
    store16(a + 8 * i, lines[2 * i]);
    store16(b + 8 * i, lines[2 * i + 1]);
  }
}

// Sum of the squares of all 64 values. The total is held in 32 bits, which is certain to suffice
// while no magnitude exceeds 5792.
int32_t block_energy_sse2(const int16_t* block) {
  __m128i acc = _mm_setzero_si128();
  for (int32_t i = 0; i < 64; i += 8) {
    const __m128i c = load16(block + i);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(c, c));
  }
  return sum32(acc);
}

// Stores 64 * (sum of squares) - sum * sum, which is 4096 times the variance and stays an exact
// integer, followed by the plain sum. With half the samples 0 and half 2, the sum is 64 and the
// squares total 128, giving 8192 - 4096 = 4096, a variance of 1.
void block_variance_8x8_sse2(const uint8_t* pixels, int32_t stride, int32_t out[2]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero, squares = zero;
  for (int32_t r = 0; r < 8; r += 2) {
    const __m128i p = _mm_unpacklo_epi64(load8(pixels + static_cast<ptrdiff_t>(r) * stride),
                                         load8(pixels + static_cast<ptrdiff_t>(r + 1) * stride));
    sums = _mm_add_epi32(sums, _mm_sad_epu8(p, zero));
    // Samples are widened to 16 bits so that pmaddwd can square them and add neighbouring pairs
    // into 32-bit lanes.
    const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
    squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
  }
  const int32_t sum = sad_total(sums);
  out[0] = 64 * sum32(squares) - sum * sum;
  out[1] = sum;
}

// The left block fills out[0] and the right one out[1], each as a pair of scaled variance and sum.
void block_variance_16x8_sse2(const uint8_t* pixels, int32_t stride, int32_t out[2][2]) {
  block_variance_8x8_sse2(pixels, stride, out[0]);
  block_variance_8x8_sse2(pixels + 8, stride, out[1]);
}

void block_deviation_16_sse2(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t value, int32_t* out_max,
                             int32_t* out_sum) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_set1_epi8(static_cast<char>(value & 0xFF));  // the low 8 bits only
  __m128i largest = zero, sums = zero;
  for (int32_t r = 0; r < rows; ++r) {
    const __m128i p = load16(pixels + static_cast<ptrdiff_t>(r) * stride);
    // Absolute difference of unsigned bytes: one of the two saturating subtractions is always
    // zero, so OR yields the other. For p = 10 and v = 14 they are 0 and 4.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(p, v), _mm_subs_epu8(v, p));
    largest = _mm_max_epu8(largest, d);
    sums = _mm_add_epi32(sums, _mm_sad_epu8(d, zero));
  }
  // Folds the register in half four times until the lowest byte holds the maximum of all sixteen
  // columns. With rows at zero both results are 0.
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
  largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
  *out_max = _mm_cvtsi128_si32(largest) & 0xFF;
  *out_sum = sad_total(sums);
}

void add_block_sse2(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                    const int16_t* residual) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t r = 0; r < 8; ++r) {
    const __m128i p = _mm_unpacklo_epi8(load8(pred + static_cast<ptrdiff_t>(r) * pred_stride), zero);
    // The saturating add stays outside 0..255 whenever the true sum does.
    const __m128i s = _mm_adds_epi16(p, load16(residual + 8 * r));
    // The unsigned pack clamps to 0..255: 250 + 20 is stored as 255 and 5 - 20 as 0. Each row is
    // read before it is written, so dst may be pred itself when the strides match.
    store8(dst + static_cast<ptrdiff_t>(r) * dst_stride, _mm_packus_epi16(s, s));
  }
}

// Stores the values themselves as samples, clamped to 0..255, with no prediction added. One pack
// covers two rows, row r in the low half and row r + 1 in the high half.
void put_block_sse2(uint8_t* dst, int32_t dst_stride, const int16_t* residual) {
  for (int32_t r = 0; r < 8; r += 2) {
    const __m128i s = _mm_packus_epi16(load16(residual + 8 * r), load16(residual + 8 * r + 8));
    store8(dst + static_cast<ptrdiff_t>(r) * dst_stride, s);
    store8(dst + static_cast<ptrdiff_t>(r + 1) * dst_stride, _mm_srli_si128(s, 8));
  }
}

// Source minus prediction, so adding the result to the same prediction with add_block_sse2
// restores the source. Differences span -255..255 and are exact in 16 bits.
void diff_block_sse2(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                     int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t r = 0; r < 8; ++r) {
    const __m128i p = _mm_unpacklo_epi8(load8(pred + static_cast<ptrdiff_t>(r) * pred_stride), zero);
    const __m128i s = _mm_unpacklo_epi8(load8(src + static_cast<ptrdiff_t>(r) * src_stride), zero);
    store16(block + 8 * r, _mm_sub_epi16(s, p));
  }
}

// Zero-extends the samples without subtracting an offset, so the block holds 0..255.
void get_block_sse2(const uint8_t* src, int32_t src_stride, int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t r = 0; r < 8; ++r)
    store16(block + 8 * r, _mm_unpacklo_epi8(load8(src + static_cast<ptrdiff_t>(r) * src_stride), zero));
}

}  // namespace venc_kernels
