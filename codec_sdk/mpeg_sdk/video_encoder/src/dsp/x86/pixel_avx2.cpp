// AVX2 forms of the block kernels: two or four 8-sample rows per register. Each computes
// exactly what its SSE2 form computes (the same saturating add, the same exact sums).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx2_common.h"
#include "frame_average_impl.h"
#include "kernels_internal.h"

namespace venc_kernels {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Rows p and p + stride of eight samples in one 16-byte register.
inline __m128i two_rows8(const uint8_t* p, ptrdiff_t stride) { return _mm_unpacklo_epi64(load8(p), load8(p + stride)); }

// Rows p .. p + 3 stride of eight samples: the first two in the low lane.
inline __m256i four_rows8(const uint8_t* p, ptrdiff_t stride) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(two_rows8(p, stride)), two_rows8(p + 2 * stride, stride), 1);
}

// Two 8-sample rows widened to sixteen 16-bit lanes.
inline __m256i widened_rows(const uint8_t* p, ptrdiff_t stride) { return _mm256_cvtepu8_epi16(two_rows8(p, stride)); }

// Sixteen-sample sums H[x..x+15] of one row. Each register holds the row from x + i in its low
// half and from x + i + 8 in its high half, so psadbw gives the 8-sample sums S8 at x + i and
// x + i + 8 (low) and x + i + 8 and x + i + 16 (high); gathered over i = 0..7 they add up to
// H[x..x+7] in the low half and H[x+8..x+15] in the high half. Reads row[x .. x + 30].
inline __m256i horizontal_sums16(const uint8_t* row) {
  const __m256i zero = _mm256_setzero_si256();
  const auto sad = [&](int32_t i) { return _mm256_sad_epu8(avx2::load_rows(row + i, 8), zero); };
  __m256i lo = sad(0);
  lo = _mm256_or_si256(lo, _mm256_slli_epi64(sad(1), 16));
  lo = _mm256_or_si256(lo, _mm256_slli_epi64(sad(2), 32));
  lo = _mm256_or_si256(lo, _mm256_slli_epi64(sad(3), 48));
  __m256i hi = sad(4);
  hi = _mm256_or_si256(hi, _mm256_slli_epi64(sad(5), 16));
  hi = _mm256_or_si256(hi, _mm256_slli_epi64(sad(6), 32));
  hi = _mm256_or_si256(hi, _mm256_slli_epi64(sad(7), 48));
  // Per half: lo holds S8 at base + 0..3 of its two 64-bit lanes, hi at base + 4..7.
  return _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
}

inline __m256i load16x16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store16x16(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The mean plane's steps, sixteen columns at a time.
struct average_ops {
  static constexpr int32_t kLanes = 16;
  static void horizontal_sums(const uint8_t* row, int32_t count, uint16_t* h) {
    frame_average::horizontal_sums<kLanes>(row, count, h, [](const uint8_t* r, uint16_t* out) { store16x16(out, horizontal_sums16(r)); });
  }
  static void column_sum(const uint16_t* const rows[8], uint16_t* v, int32_t x) {
    __m256i s = load16x16(rows[0] + x);
    for (int32_t r = 1; r < 8; ++r) s = _mm256_add_epi16(s, load16x16(rows[r] + x));
    store16x16(v + x, s);
  }
  static void slide(uint8_t* out, uint16_t* v, const uint16_t* entering, const uint16_t* leaving, int32_t x, bool last) {
    const __m256i s = load16x16(v + x);
    const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(63)), 7);
    // packus works in each 128-bit half: the two 8-byte results are gathered into the low half.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, _mm256_setzero_si256()), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    if (!last) store16x16(v + x, _mm256_sub_epi16(_mm256_add_epi16(s, load16x16(entering + x)), load16x16(leaving + x)));
  }
};

}  // namespace

uint8_t* frame_average_8x16_avx2(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t width, int32_t height,
                                 uint16_t* scratch) {
  return frame_average::sliding<average_ops>(dst, src, stride, width, height, scratch);
}

void block_variance_8x8_avx2(const uint8_t* pixels, int32_t stride, int32_t out[2]) {
  const ptrdiff_t s = stride;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = four_rows8(pixels, s), bottom = four_rows8(pixels + 4 * s, s);
  const int32_t sum = avx2::sad_total(_mm256_add_epi64(_mm256_sad_epu8(top, zero), _mm256_sad_epu8(bottom, zero)));
  const auto squares = [&zero](__m256i p) {
    const __m256i lo = _mm256_unpacklo_epi8(p, zero), hi = _mm256_unpackhi_epi8(p, zero);
    return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
  };
  out[0] = 64 * avx2::sum32(_mm256_add_epi32(squares(top), squares(bottom))) - sum * sum;
  out[1] = sum;
}

void block_variance_16x8_avx2(const uint8_t* pixels, int32_t stride, int32_t out[2][2]) {
  const ptrdiff_t s = stride;
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero, left = zero, right = zero;
  for (int32_t r = 0; r < 8; r += 2) {
    // Rows r and r + 1 of sixteen samples: each 64-bit SAD lane and each unpacked half holds
    // eight samples of one block.
    const __m256i rows = avx2::load_rows(pixels + r * s, s);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(rows, zero));
    const __m256i lo = _mm256_unpacklo_epi8(rows, zero), hi = _mm256_unpackhi_epi8(rows, zero);
    left = _mm256_add_epi32(left, _mm256_madd_epi16(lo, lo));
    right = _mm256_add_epi32(right, _mm256_madd_epi16(hi, hi));
  }
  // SAD lanes: left and right of the even rows, then of the odd rows.
  const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const int32_t sum_left = _mm_cvtsi128_si32(both), sum_right = _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both));
  out[0][0] = 64 * avx2::sum32(left) - sum_left * sum_left;
  out[0][1] = sum_left;
  out[1][0] = 64 * avx2::sum32(right) - sum_right * sum_right;
  out[1][1] = sum_right;
}

void add_block_avx2(const uint8_t* pred, int32_t pred_stride, uint8_t* dst, int32_t dst_stride,
                    const int16_t* residual) {
  const ptrdiff_t ps = pred_stride, ds = dst_stride;
  for (int32_t r = 0; r < 8; r += 4) {
    // The saturating add stays outside 0..255 whenever the true sum does.
    const __m256i a = _mm256_adds_epi16(widened_rows(pred + r * ps, ps),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual + 8 * r)));
    const __m256i b = _mm256_adds_epi16(widened_rows(pred + (r + 2) * ps, ps),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual + 8 * r + 16)));
    // Low lane: rows r and r + 2; high lane: rows r + 1 and r + 3.
    const __m256i packed = _mm256_packus_epi16(a, b);
    const __m128i even = _mm256_castsi256_si128(packed), odd = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * ds), even);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 1) * ds), odd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 2) * ds), _mm_unpackhi_epi64(even, even));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 3) * ds), _mm_unpackhi_epi64(odd, odd));
  }
}

void diff_block_avx2(const uint8_t* pred, int32_t pred_stride, const uint8_t* src, int32_t src_stride,
                     int16_t* block) {
  const ptrdiff_t ps = pred_stride, ss = src_stride;
  for (int32_t r = 0; r < 8; r += 2)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * r),
                        _mm256_sub_epi16(widened_rows(src + r * ss, ss), widened_rows(pred + r * ps, ps)));
}

}  // namespace venc_kernels
