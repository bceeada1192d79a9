// SSE2 forms of the motion-compensation kernels. pavgb gives (a + b + 1) >> 1; the exact
// four-sample mean corrects the average of two averages by its rounding excess; the
// approximate forms of the sse, 3dnow and sse2 tiers decrement one average with unsigned
// saturation. Sources are read with unaligned loads of exactly the samples a kernel needs.
#include <emmintrin.h>

#include <cstring>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

// Predicts whole rows of 16, 8 or 4 samples with byte averages and installs these kernels in the
// tables. mc_sse2 runs row by row; where two source rows are combined, the lower row is kept as
// the upper row of the next pass, so each source row is loaded once. Position, width and averaging
// are template parameters, which leaves the row parity of the rows-first form as the only choice
// made inside the loop.
enum class pos { full, h, v, hv_exact, hv_columns, hv_rows };

// Reads exactly W bytes; for 8 and 4 the remaining lanes are zero.
template <int W>
inline __m128i load(const uint8_t* p) {
  if constexpr (W == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (W == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    int32_t v;
    // memcpy allows any alignment and avoids an aliasing violation.
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
}

// Writes only the low W bytes, so samples beside the block stay untouched.
template <int W>
inline void store(uint8_t* p, __m128i v) {
  if constexpr (W == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else if constexpr (W == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
  }
}

// (a + b + c + d + 2) >> 2 from byte averages.
inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
  // The average of averages is one too high exactly when a first average rounded up and ab and cd
  // differ in their low bit. For 1, 0, 0, 0: ab = 1, cd = 0, their average is 1, and the
  // correction gives 0.
  const __m128i excess = _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd));
  // Only the low bit of the xor terms matters. The subtraction cannot borrow, because ab and cd
  // then differ and their average is at least 1.
  return _mm_sub_epi8(_mm_avg_epu8(ab, cd), _mm_and_si128(excess, _mm_set1_epi8(1)));
}

template <int W, pos P, bool Avg>
void mc_sse2(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t stride) {
  const __m128i one = _mm_set1_epi8(1);
  const intptr_t s = stride;
  // The row below of the vertical forms carries into the next pass.
  __m128i a = load<W>(src), b = _mm_setzero_si128();
  if constexpr (P != pos::full && P != pos::v) b = load<W>(src + 1);
  for (int y = 0; y < rows; ++y, src += s, dst += s) {
    __m128i p;
    if constexpr (P == pos::full) {
      p = load<W>(src);
    } else if constexpr (P == pos::h) {
      p = _mm_avg_epu8(load<W>(src), load<W>(src + 1));
    } else {
      // The vertical and two-dimensional forms therefore read one source row more than they write.
      const __m128i c = load<W>(src + s);
      if constexpr (P == pos::v) {
        p = _mm_avg_epu8(a, c);
      } else {
        const __m128i d = load<W>(src + s + 1);
        if constexpr (P == pos::hv_exact) {
          p = mean4(a, b, c, d);
        } else if constexpr (P == pos::hv_columns) {
          // Saturation keeps a zero average at zero instead of wrapping to 255.
          p = _mm_avg_epu8(_mm_avg_epu8(a, c), _mm_subs_epu8(_mm_avg_epu8(b, d), one));
        } else {
          const __m128i h0 = _mm_avg_epu8(a, b), h1 = _mm_avg_epu8(c, d);
          // Parity counts from the first row of the call, as in the plain form, so splitting a
          // block at an odd row would change its values.
          p = (y & 1) == 0 ? _mm_avg_epu8(h0, _mm_subs_epu8(h1, one)) : _mm_avg_epu8(_mm_subs_epu8(h0, one), h1);
        }
        b = d;
      }
      // Must follow the computation of p, which still needs the old upper row.
      a = c;
    }
    if constexpr (Avg) p = _mm_avg_epu8(load<W>(dst), p);
    store<W>(dst, p);
  }
}

template <int W, bool Avg>
mc_kernel hv(pos p) {
  // Turns the runtime choice into a template instance once, when the table is filled; a value
  // other than the first two selects the rows-first form.
  return p == pos::hv_exact ? mc_sse2<W, pos::hv_exact, Avg>
         : p == pos::hv_columns ? mc_sse2<W, pos::hv_columns, Avg>
                                : mc_sse2<W, pos::hv_rows, Avg>;
}

// Writes all sixteen entries, in the index layout of the plain table. mc_fill_avx2 replaces only
// 1, 3, 8, 9 and 11, so it has to run after this.
template <int Wide, int Narrow>
void fill(mc_kernel_table* t, pos hv3, pos hv7, pos hv11, pos hv15) {
  t->entry[0] = mc_sse2<Wide, pos::full, false>;
  t->entry[1] = mc_sse2<Wide, pos::h, false>;
  t->entry[2] = mc_sse2<Wide, pos::v, false>;
  t->entry[3] = hv<Wide, false>(hv3);
  t->entry[4] = mc_sse2<Narrow, pos::full, false>;
  t->entry[5] = mc_sse2<Narrow, pos::h, false>;
  t->entry[6] = mc_sse2<Narrow, pos::v, false>;
  t->entry[7] = hv<Narrow, false>(hv7);
  t->entry[8] = mc_sse2<Wide, pos::full, true>;
  t->entry[9] = mc_sse2<Wide, pos::h, true>;
  t->entry[10] = mc_sse2<Wide, pos::v, true>;
  t->entry[11] = hv<Wide, true>(hv11);
  t->entry[12] = mc_sse2<Narrow, pos::full, true>;
  t->entry[13] = mc_sse2<Narrow, pos::h, true>;
  t->entry[14] = mc_sse2<Narrow, pos::v, true>;
  t->entry[15] = hv<Narrow, true>(hv15);
}

}  // namespace

void mc_fill_sse2(mc_tier t, mc_kernel_table* table) {
  constexpr pos E = pos::hv_exact, C = pos::hv_columns, R = pos::hv_rows;
  switch (t) {
    case mc_tier::mmx: fill<16, 8>(table, E, E, E, E); break;
    case mc_tier::sse:
    // Here the wide entries use the columns form and the narrow ones the rows-first form; the sse2
    // tier instead splits by copying and averaging.
    case mc_tier::threednow: fill<16, 8>(table, C, R, C, R); break;
    case mc_tier::sse2: fill<16, 8>(table, E, E, R, R); break;
    case mc_tier::reduced: fill<8, 4>(table, E, E, E, E); break;
  }
}

// Tells that this code was compiled in; it does not test the processor.
bool sse2_built() { return true; }

}  // namespace zandu::mpgvdec::detail
