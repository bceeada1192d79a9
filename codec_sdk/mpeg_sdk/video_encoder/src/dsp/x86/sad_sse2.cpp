// SSE2 forms of the block-matching costs: psadbw per 16-sample row, pavgb for half-sample
// interpolation. The early-exit forms test the limit once per row (the quarter-sampled
// SADs once per four rows) and take the row count from their arguments.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels_internal.h"

namespace venc_kernels {
namespace {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// psadbw leaves one sum at the bottom of each 64-bit half, so adding lanes 0 and 2 is enough.
// Vectors that use all four 32-bit lanes need sum32.
inline int32_t sad_total(__m128i v) { return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_srli_si128(v, 8))); }
inline int32_t sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// (a + b + c + d + 2) >> 2 from the two rounded means x = avg(a, b), y = avg(c, d):
// avg(x, y) less the carry that both roundings added.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i x = _mm_avg_epu8(a, b), y = _mm_avg_epu8(c, d);
  const __m128i odd = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
  // The correction applies where x + y is odd, so the last mean rounds up, and at least one of the
  // first means rounded up too. For 1, 0, 0, 0 the means are 1 and 0, their mean is 1, and the fix
  // brings it to the exact 0. For 1, 1, 0, 0 no first mean rounded, so the result stays 1.
  const __m128i fix = _mm_and_si128(_mm_and_si128(_mm_xor_si128(x, y), odd), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(x, y), fix);
}

// Sixteen interpolated reference samples of one row at half-sample offsets (hx, hy).
inline __m128i interpolated16(const uint8_t* r, int32_t stride, int32_t hx, int32_t hy) {
  // Extra samples are read only for the direction that needs them: column 16 when hx is set, the
  // row below when hy is set. A whole-sample position stays within its own sixteen samples.
  if (hx == 0 && hy == 0) return load16(r);
  if (hy == 0) return _mm_avg_epu8(load16(r), load16(r + 1));
  if (hx == 0) return _mm_avg_epu8(load16(r), load16(r + stride));
  return average4(load16(r), load16(r + 1), load16(r + stride), load16(r + stride + 1));
}

// Sum of squared differences of sixteen samples, as four 32-bit lanes.
inline __m128i squares16(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  // Widening to 16 bits keeps the sign of differences from -255 to 255. The multiply-add then
  // squares them and sums pairs into 32 bits, where sixteen rows fit easily.
  const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  return _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi));
}

// The result is the full SAD only when it is below the limit; otherwise it is a partial sum that
// has reached the limit. With a limit of 1000 and row costs of 600 and 500, it stops after two
// rows and returns 1100. The test follows the addition, so the first row is counted even at limit
// 0.
int32_t sad_with_exit(const uint8_t* ref, const block_cost_args* args) {
  __m128i acc = _mm_setzero_si128();
  int32_t sum = 0;
  for (int32_t r = 0; r < args->rows; ++r) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * args->stride;
    acc = _mm_add_epi32(acc, _mm_sad_epu8(load16(ref + o), load16(args->block + o)));
    sum = sad_total(acc);
    if (sum >= args->limit) break;
  }
  return sum;
}

int32_t sad_sparse(const uint8_t* ref, const block_cost_args* args) {
  // The limit is divided by four, rounding up, to match the unscaled sum. For a limit of 10, t is
  // 3: a sum of 3 scales to 12 and stops, while 2 scales to 8 and goes on.
  const int32_t t = (args->limit + 3) >> 2;
  __m128i acc = _mm_setzero_si128();
  int32_t sum = 0;
  for (int32_t r = 0; r < args->rows; r += 4) {
    const ptrdiff_t o0 = static_cast<ptrdiff_t>(r) * args->stride, o1 = o0 + args->stride + 8;
    // Left half of row r and right half of row r + 1.
    const __m128i a = _mm_unpacklo_epi64(load8(ref + o0), load8(ref + o1));
    const __m128i b = _mm_unpacklo_epi64(load8(args->block + o0), load8(args->block + o1));
    acc = _mm_add_epi32(acc, _mm_sad_epu8(a, b));
    sum = sad_total(acc);
    if (sum >= t) break;
  }
  // Each group of four rows contributes 16 of its 64 samples, so the factor 4 puts the estimate on
  // the scale of a full SAD.
  return 4 * sum;
}

// Each direction is interpolated first and the two predictions are then averaged, rounding up,
// before the comparison with cur. There is no early exit.
template <bool Squares>
int32_t bidir(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx, int32_t fhy,
              int32_t bhx, int32_t bhy, int32_t rows) {
  __m128i acc = _mm_setzero_si128();
  for (int32_t r = 0; r < rows; ++r) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * stride;
    const __m128i p = _mm_avg_epu8(interpolated16(fwd + o, stride, fhx, fhy), interpolated16(bwd + o, stride, bhx, bhy));
    const __m128i c = load16(cur + o);
    acc = _mm_add_epi32(acc, Squares ? squares16(p, c) : _mm_sad_epu8(p, c));
  }
  // Squared differences fill all four lanes, and sad_total would drop two of them.
  return Squares ? sum32(acc) : sad_total(acc);
}

}  // namespace

// The picture advances by the stride, but the block is packed at 16 bytes per row. Rows are taken
// in fours, so the count must be a multiple of four. The limit is not consulted.
int32_t sad_packed_16_sse2(const uint8_t* picture, const block_cost_args* args) {
  __m128i acc = _mm_setzero_si128();
  for (int32_t r = 0; r < args->rows; r += 4) {
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i a = load16(picture + static_cast<ptrdiff_t>(r + k) * args->stride);
      acc = _mm_add_epi32(acc, _mm_sad_epu8(a, load16(args->block + 16 * (r + k))));
    }
  }
  return sad_total(acc);
}

// Writes four planes of 32-byte rows, 544 bytes (17 rows) apart: whole-sample, half right, half
// down, and half in both directions. With more than 16 rows the planes would overlap. The
// reference must be readable for rows + 2 rows of 18 samples, because the last output row and
// column also interpolate.
void halfpel_planes_sse2(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows) {
  for (int32_t r = 0; r <= rows; ++r) {
    const uint8_t* s = ref + static_cast<ptrdiff_t>(r) * stride;
    const __m128i a = load16(s), b = load16(s + 1), c = load16(s + stride), d = load16(s + stride + 1);
    uint8_t* out = planes + 32 * r;
    store16(out, a);
    store16(out + 544, _mm_avg_epu8(a, b));
    store16(out + 1088, _mm_avg_epu8(a, c));
    store16(out + 1632, average4(a, b, c, d));
    // Column 16.
    const int32_t a16 = s[16], b16 = s[17], c16 = s[stride + 16], d16 = s[stride + 17];
    out[16] = static_cast<uint8_t>(a16);
    out[544 + 16] = static_cast<uint8_t>((a16 + b16 + 1) >> 1);
    out[1088 + 16] = static_cast<uint8_t>((a16 + c16 + 1) >> 1);
    out[1632 + 16] = static_cast<uint8_t>((a16 + b16 + c16 + d16 + 2) >> 2);
  }
}

// Costs one packed block against the reference at offsets (0,0), (1,0), (0,1) and (1,1), in that
// order in out. All four sums are complete, as no limit is applied, and the reference is read one
// row and one column past the block.
void sad_four_positions_sse2(const uint8_t* ref, const block_cost_args* args, int32_t out[4]) {
  __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  const int32_t s = args->stride;
  for (int32_t r = 0; r < args->rows; ++r) {
    const uint8_t* p = ref + static_cast<ptrdiff_t>(r) * s;
    const __m128i blk = load16(args->block + 16 * r);
    acc0 = _mm_add_epi32(acc0, _mm_sad_epu8(load16(p), blk));
    acc1 = _mm_add_epi32(acc1, _mm_sad_epu8(load16(p + 1), blk));
    acc2 = _mm_add_epi32(acc2, _mm_sad_epu8(load16(p + s), blk));
    acc3 = _mm_add_epi32(acc3, _mm_sad_epu8(load16(p + s + 1), blk));
  }
  out[0] = sad_total(acc0);
  out[1] = sad_total(acc1);
  out[2] = sad_total(acc2);
  out[3] = sad_total(acc3);
}

// The block here uses the same stride as the reference, unlike the packed forms. As in
// sad_with_exit, a result at or above the limit may be partial.
int32_t sad_halfpel_16_sse2(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args) {
  __m128i acc = _mm_setzero_si128();
  int32_t sum = 0;
  for (int32_t r = 0; r < args->rows; ++r) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * args->stride;
    acc = _mm_add_epi32(acc, _mm_sad_epu8(interpolated16(ref + o, args->stride, hx, hy), load16(args->block + o)));
    sum = sad_total(acc);
    if (sum >= args->limit) break;
  }
  return sum;
}

int32_t sad_sparse_16x8_sse2(const uint8_t* ref, const block_cost_args* args) { return sad_sparse(ref, args); }
int32_t sad_sparse_16x16_sse2(const uint8_t* ref, const block_cost_args* args) { return sad_sparse(ref, args); }
int32_t sad_16x8_sse2(const uint8_t* ref, const block_cost_args* args) { return sad_with_exit(ref, args); }
int32_t sad_16x16_sse2(const uint8_t* ref, const block_cost_args* args) { return sad_with_exit(ref, args); }

// Only the reference is interpolated; cur is read at whole samples. Every row is summed, so the
// result is always complete.
int32_t sse_halfpel_16_sse2(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                            int32_t rows) {
  __m128i acc = _mm_setzero_si128();
  for (int32_t r = 0; r < rows; ++r) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * stride;
    acc = _mm_add_epi32(acc, squares16(interpolated16(ref + o, stride, hx, hy), load16(cur + o)));
  }
  return sum32(acc);
}

int32_t sad_bidir_16_sse2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  return bidir<false>(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
}

int32_t sse_bidir_16_sse2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  return bidir<true>(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
}

}  // namespace venc_kernels
