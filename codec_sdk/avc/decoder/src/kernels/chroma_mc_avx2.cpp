// Chroma eighth-sample interpolation, AVX2 code of the integer-SSE tables: the plain bytes for
// every input. Each row is filtered across first by pmaddubsw over the interleaved samples
// (A, B) with the byte weights (wa, wb) of the upper row and (wc, wd) of the lower one, so a
// row costs two multiply-adds where the SSE2 form takes four multiplications: the sum
// wa·A + wb·B + wc·C + wd·D is the plain formula's (each product pair stays below 64·255, no
// saturation). Loads cover columns 0..width and rows 0..height only, and both planes go
// through one register (Cb low, Cr high: 128-bit halves for width 8, 64-bit halves below).
// A fraction in one direction only takes one multiply-add per row, whole-sample vectors a copy.
#include <immintrin.h>

#include "avcdec_internal.h"
#include "avcdec_avx2.h"

namespace zandu::avcdec::detail {
namespace {

// The W samples at p and at p + step interleaved: p[0], p[step], p[1], p[1 + step], ... (2W
// bytes); step 1 pairs each sample with its right neighbour, step ss with the one below.
template <int W>
inline __m128i pairs(const uint8_t* p, int32_t step = 1) {
  return _mm_unpacklo_epi8(load_bytes<W>(p), load_bytes<W>(p + step));
}

// Widths 4 and 2: the two planes' pairs side by side in one 128-bit register.
template <int W>
inline __m128i pairs_both(const uint8_t* cb, const uint8_t* cr, int32_t step = 1) {
  if constexpr (W == 4) return _mm_unpacklo_epi64(pairs<4>(cb, step), pairs<4>(cr, step));
  else return _mm_unpacklo_epi32(pairs<2>(cb, step), pairs<2>(cr, step));
}

// The byte weights of one multiply-add: (a, b) in every 16-bit lane.
inline int16_t weight_pair(int32_t a, int32_t b) { return static_cast<int16_t>(a | (b << 8)); }

// A row's sums (both planes) rounded, scaled and stored (averaged into the destination).
template <int W, bool Avg>
inline void store_narrow(uint8_t* dcb, uint8_t* dcr, __m128i sum) {
  __m128i v = _mm_srli_epi16(sum, 6);
  v = _mm_packus_epi16(v, v);  // Cb in bytes 0..W-1, Cr in W..2W-1
  if constexpr (W == 4) {
    if constexpr (Avg) v = _mm_avg_epu8(v, _mm_unpacklo_epi32(load_bytes<4>(dcb), load_bytes<4>(dcr)));
    store_bytes<4>(dcb, v);
    store_bytes<4>(dcr, _mm_srli_si128(v, 4));
  } else {
    if constexpr (Avg) v = _mm_avg_epu8(v, _mm_unpacklo_epi16(load_bytes<2>(dcb), load_bytes<2>(dcr)));
    store_bytes<2>(dcb, v);
    store_bytes<2>(dcr, _mm_srli_si128(v, 2));
  }
}

// Fractions in both directions: the upper row's pairs with (wa, wb), the lower row's with (wc, wd).
template <int W, bool Avg>
void chroma_narrow(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
                   int32_t h, int32_t dx, int32_t dy) {
  const __m128i upper = _mm_set1_epi16(weight_pair((8 - dx) * (8 - dy), dx * (8 - dy)));
  const __m128i lower = _mm_set1_epi16(weight_pair((8 - dx) * dy, dx * dy));
  const __m128i round = _mm_set1_epi16(32);
  __m128i row = pairs_both<W>(scb, scr);
  for (int y = 0; y < h; ++y) {
    const int32_t next_at = (y + 1) * ss;
    const __m128i next = pairs_both<W>(scb + next_at, scr + next_at);
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(row, upper), round), _mm_maddubs_epi16(next, lower));
    store_narrow<W, Avg>(dcb + y * ds, dcr + y * ds, sum);
    row = next;
  }
}

// A fraction in one direction only (step 1: dy = 0, f = dx; step ss: dx = 0, f = dy): one
// multiply-add per row with (8·(8 - f), 8·f), reading only the columns (rows) it weighs.
template <int W, bool Avg>
void chroma_narrow_1d(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
                      int32_t h, int32_t f, int32_t step) {
  const __m128i wts = _mm_set1_epi16(weight_pair(8 * (8 - f), 8 * f));
  const __m128i round = _mm_set1_epi16(32);
  for (int y = 0; y < h; ++y) {
    const __m128i t = pairs_both<W>(scb + y * ss, scr + y * ss, step);
    store_narrow<W, Avg>(dcb + y * ds, dcr + y * ds, _mm_add_epi16(_mm_maddubs_epi16(t, wts), round));
  }
}

// Width 8: Cb's pairs in the low 128 bits, Cr's in the high ones.
inline __m256i pairs8_both(const uint8_t* cb, const uint8_t* cr, int32_t step = 1) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(pairs<8>(cb, step)), pairs<8>(cr, step), 1);
}

template <bool Avg>
inline void store_wide(uint8_t* dcb, uint8_t* dcr, __m256i sum) {
  const __m256i v = _mm256_srli_epi16(sum, 6);
  // Packing within each half: Cb's eight bytes low in the low half, Cr's in the high half.
  __m128i cb = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_castsi256_si128(v));
  __m128i cr = _mm_packus_epi16(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(v, 1));
  if constexpr (Avg) {
    cb = _mm_avg_epu8(cb, load_bytes<8>(dcb));
    cr = _mm_avg_epu8(cr, load_bytes<8>(dcr));
  }
  store_bytes<8>(dcb, cb);
  store_bytes<8>(dcr, cr);
}

template <bool Avg>
void chroma_wide(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss, int32_t h,
                 int32_t dx, int32_t dy) {
  const __m256i upper = _mm256_set1_epi16(weight_pair((8 - dx) * (8 - dy), dx * (8 - dy)));
  const __m256i lower = _mm256_set1_epi16(weight_pair((8 - dx) * dy, dx * dy));
  const __m256i round = _mm256_set1_epi16(32);
  __m256i row = pairs8_both(scb, scr);
  for (int y = 0; y < h; ++y) {
    const int32_t next_at = (y + 1) * ss;
    const __m256i next = pairs8_both(scb + next_at, scr + next_at);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(row, upper), round),
                                         _mm256_maddubs_epi16(next, lower));
    store_wide<Avg>(dcb + y * ds, dcr + y * ds, sum);
    row = next;
  }
}

template <bool Avg>
void chroma_wide_1d(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
                    int32_t h, int32_t f, int32_t step) {
  const __m256i wts = _mm256_set1_epi16(weight_pair(8 * (8 - f), 8 * f));
  const __m256i round = _mm256_set1_epi16(32);
  for (int y = 0; y < h; ++y) {
    const __m256i t = pairs8_both(scb + y * ss, scr + y * ss, step);
    store_wide<Avg>(dcb + y * ds, dcr + y * ds, _mm256_add_epi16(_mm256_maddubs_epi16(t, wts), round));
  }
}

template <int W, bool Avg>
void chroma_mc(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
               int32_t h, int32_t dx, int32_t dy) {
  dx &= 7;
  dy &= 7;
  if ((dx | dy) == 0) return chroma_copy_sse2<W, Avg>(dcb, dcr, scb, scr, ds, ss, h);  // whole-sample vectors
  if (dx == 0 || dy == 0) {
    const int32_t f = dx | dy, step = dx ? 1 : ss;
    if constexpr (W == 8) chroma_wide_1d<Avg>(dcb, dcr, scb, scr, ds, ss, h, f, step);
    else chroma_narrow_1d<W, Avg>(dcb, dcr, scb, scr, ds, ss, h, f, step);
    return;
  }
  if constexpr (W == 8) chroma_wide<Avg>(dcb, dcr, scb, scr, ds, ss, h, dx, dy);
  else chroma_narrow<W, Avg>(dcb, dcr, scb, scr, ds, ss, h, dx, dy);
}

}  // namespace

extern const chroma_table chroma_put_avx2 = {chroma_mc<8, false>, chroma_mc<4, false>, chroma_mc<2, false>};
extern const chroma_table chroma_avg_avx2 = {chroma_mc<8, true>, chroma_mc<4, true>, chroma_mc<2, true>};

}  // namespace zandu::avcdec::detail
