// AVX2 forms of the 8x8 inverse DCT members: the row pass takes two rows a register, paired so
// that both halves use the same weights (rows 0 and 4, 1 and 7, 2 and 6, 3 and 5 share a
// class), with the SSE2 row pass's arithmetic lane by lane; the column pass is the SSE2 one.
// Each member gives exactly the values of its plain form. The half-width member keeps its SSE2
// form.
#include <immintrin.h>

#include "idct_simd.h"

namespace zandu::mpgvdec::detail {
namespace {

struct wide_weights {
  __m256i w02, w46, w13, w57;
};

struct wide_tables {
  wide_weights rows[4];
  wide_tables() {
    for (int k = 0; k < 4; ++k) {
      const row_weights w = make_row_weights(kRowWeights[k]);
      rows[k] = {_mm256_broadcastsi128_si256(w.w02), _mm256_broadcastsi128_si256(w.w46),
                 _mm256_broadcastsi128_si256(w.w13), _mm256_broadcastsi128_si256(w.w57)};
    }
  }
};
const wide_tables& wide() {
  static const wide_tables t;
  return t;
}

// row<12> of idct_simd.h on both halves.
inline __m256i row_pair(__m256i x, const wide_weights& w, __m256i bias) {
  __m256i p = _mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  p = _mm256_shufflehi_epi16(p, _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(p, 0x00), w.w02),
                                     _mm256_madd_epi16(_mm256_shuffle_epi32(p, 0xAA), w.w46));
  const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(p, 0x55), w.w13),
                                     _mm256_madd_epi16(_mm256_shuffle_epi32(p, 0xFF), w.w57));
  const __m256i sum = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), bias), 12);
  const __m256i dif = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(a, b), bias), 12);
  return _mm256_shufflehi_epi16(_mm256_packs_epi32(sum, dif), _MM_SHUFFLE(0, 1, 2, 3));
}

template <column_form F>
void idct_8x8_avx2(int16_t* block) {
  static constexpr int kPairs[4][2] = {{0, 4}, {1, 7}, {2, 6}, {3, 5}};  // class k: rows of class k
  const wide_tables& t = wide();
  const __m256i bias = _mm256_set1_epi32(2048);
  __m128i x[8];
  __m128i* p = reinterpret_cast<__m128i*>(block);
  for (int k = 0; k < 4; ++k) {
    const int r0 = kPairs[k][0], r1 = kPairs[k][1];
    const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(p + r0)), _mm_load_si128(p + r1), 1);
    const __m256i y = row_pair(in, t.rows[k], bias);
    x[r0] = _mm256_castsi256_si128(y);
    x[r1] = _mm256_extracti128_si256(y, 1);
  }
  columns<F>(x);
  for (int r = 0; r < 8; ++r) _mm_store_si128(p + r, x[r]);
}

}  // namespace

idct_fn idct_simd_avx2(idct_member m) {
  switch (m) {
    case idct_member::mmx:
    case idct_member::isse: return idct_8x8_avx2<column_form::mmx>;
    case idct_member::threednow: return idct_8x8_avx2<column_form::threednow>;
    case idct_member::sse2: return idct_8x8_avx2<column_form::sse2>;
    case idct_member::half_width: return nullptr;
  }
  return nullptr;
}

}  // namespace zandu::mpgvdec::detail
