// AVX2 forms of the 16-wide motion-compensation entries: two rows in one 256-bit register
// (row y in the low half, row y + 1 in the high half), with the arithmetic of the SSE2 forms,
// so every tier's values stay bit for bit. Row counts are even (4, 8 or 16). Installed where
// they beat the SSE2 forms in bench_kernelcheck: the horizontal and two-dimensional half-sample
// entries and the full-sample average. The full-sample copy and the vertical entries (whose
// SSE2 forms carry each row into the next pass, one load a row) and the 8-wide entries keep
// their SSE2 forms. Sources are read with unaligned loads of exactly the samples used.
#include <immintrin.h>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

enum class pos { full, h, v, hv_exact, hv_columns, hv_rows };

// Rows p and p + s in one register.
inline __m256i load2(const uint8_t* p, intptr_t s) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

inline void store2(uint8_t* p, intptr_t s, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + s), _mm256_extracti128_si256(v, 1));
}

// (a + b + c + d + 2) >> 2 from byte averages, as the SSE2 form computes it.
inline __m256i mean4(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i ab = _mm256_avg_epu8(a, b), cd = _mm256_avg_epu8(c, d);
  const __m256i excess =
      _mm256_and_si256(_mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), _mm256_xor_si256(ab, cd));
  return _mm256_sub_epi8(_mm256_avg_epu8(ab, cd), _mm256_and_si256(excess, _mm256_set1_epi8(1)));
}

template <pos P, bool Avg>
void mc_avx2(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t stride) {
  const intptr_t s = stride;
  const __m256i one = _mm256_set1_epi8(1);
  // The rows-first form lowers the second average on even rows and the first on odd rows:
  // the low half holds an even row, the high half an odd one.
  const __m256i one_low = _mm256_setr_epi64x(0x0101010101010101LL, 0x0101010101010101LL, 0, 0);
  const __m256i one_high = _mm256_setr_epi64x(0, 0, 0x0101010101010101LL, 0x0101010101010101LL);
  for (int32_t y = 0; y < rows; y += 2, src += 2 * s, dst += 2 * s) {
    __m256i p;
    if constexpr (P == pos::full) {
      p = load2(src, s);
    } else if constexpr (P == pos::h) {
      p = _mm256_avg_epu8(load2(src, s), load2(src + 1, s));
    } else {
      const __m256i a = load2(src, s), c = load2(src + s, s);
      if constexpr (P == pos::v) {
        p = _mm256_avg_epu8(a, c);
      } else {
        const __m256i b = load2(src + 1, s), d = load2(src + s + 1, s);
        if constexpr (P == pos::hv_exact) {
          p = mean4(a, b, c, d);
        } else if constexpr (P == pos::hv_columns) {
          p = _mm256_avg_epu8(_mm256_avg_epu8(a, c), _mm256_subs_epu8(_mm256_avg_epu8(b, d), one));
        } else {
          const __m256i h0 = _mm256_avg_epu8(a, b), h1 = _mm256_avg_epu8(c, d);
          p = _mm256_avg_epu8(_mm256_subs_epu8(h0, one_high), _mm256_subs_epu8(h1, one_low));
        }
      }
    }
    if constexpr (Avg) p = _mm256_avg_epu8(load2(dst, s), p);
    store2(dst, s, p);
  }
}

template <bool Avg>
mc_kernel hv(pos p) {
  return p == pos::hv_exact ? mc_avx2<pos::hv_exact, Avg>
         : p == pos::hv_columns ? mc_avx2<pos::hv_columns, Avg>
                                : mc_avx2<pos::hv_rows, Avg>;
}

void fill(mc_kernel_table* t, pos hv3, pos hv11) {
  t->entry[1] = mc_avx2<pos::h, false>;
  t->entry[3] = hv<false>(hv3);
  t->entry[8] = mc_avx2<pos::full, true>;
  t->entry[9] = mc_avx2<pos::h, true>;
  t->entry[11] = hv<true>(hv11);
}

}  // namespace

void mc_fill_avx2(mc_tier t, mc_kernel_table* table) {
  constexpr pos E = pos::hv_exact, C = pos::hv_columns, R = pos::hv_rows;
  switch (t) {
    case mc_tier::mmx: fill(table, E, E); break;
    case mc_tier::sse:
    case mc_tier::threednow: fill(table, C, C); break;
    case mc_tier::sse2: fill(table, E, R); break;
    case mc_tier::reduced: break;  // 8 and 4 wide: the SSE2 forms
  }
}

bool avx2_built() { return true; }

}  // namespace zandu::mpgvdec::detail
