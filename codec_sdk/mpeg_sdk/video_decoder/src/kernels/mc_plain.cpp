// Plain forms of the motion-compensation kernels and the five tables. Each tier differs only
// in how its two-dimensional half-sample entries form the mean of four samples.
#include <algorithm>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

// Computes motion-compensated prediction one sample at a time and fills the sixteen-entry kernel
// tables from it. mc_c walks the block and asks predict for each sample, which reads the right or
// lower neighbour only if the position needs it, then stores the value or averages it into the
// destination. The tier picks which of three four-sample means goes into the two-dimensional
// entries.
enum class pos { full, h, v, hv_exact, hv_columns, hv_rows };

// Ties round up: 3 and 4 give 4.
inline int avg2(int a, int b) { return (a + b + 1) >> 1; }
// Stops at zero, like the unsigned saturating subtraction in the SIMD forms.
inline int dec(int v) { return std::max(v - 1, 0); }

// One sample of the prediction: a, b on source row y, c, d on row y + 1.
template <pos P>
inline int predict(const uint8_t* s, int32_t stride, int x, int y) {
  // Widening before the multiplication keeps the row offset from overflowing 32 bits.
  const uint8_t* r0 = s + static_cast<intptr_t>(y) * stride;
  if constexpr (P == pos::full) {
    return r0[x];
  } else if constexpr (P == pos::h) {
    return avg2(r0[x], r0[x + 1]);
  } else {
    const uint8_t* r1 = r0 + stride;
    if constexpr (P == pos::v) {
      return avg2(r0[x], r1[x]);
    } else {
      const int a = r0[x], b = r0[x + 1], c = r1[x], d = r1[x + 1];
      if constexpr (P == pos::hv_exact) {
        return (a + b + c + d + 2) >> 2;
      } else if constexpr (P == pos::hv_columns) {
        // Lowering one average offsets the repeated rounding up. Four samples of 10 still give
        // avg2(10, 9) = 10, but 1, 0, 0, 0 gives 1 where the exact mean gives 0.
        return avg2(avg2(a, c), dec(avg2(b, d)));
      } else {
        // Rows first; the parity counts from the first row of the call.
        const int h0 = avg2(a, b), h1 = avg2(c, d);
        // The lowered average is the one from the odd source row: it is h1 on pass 0 and h0 on
        // pass 1, both taken from row 1.
        return (y & 1) == 0 ? avg2(h0, dec(h1)) : avg2(dec(h0), h1);
      }
    }
  }
}

template <int W, pos P, bool Avg>
void mc_c(int32_t rows, uint8_t* dst, const uint8_t* src, int32_t stride) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* d = dst + static_cast<intptr_t>(y) * stride;
    for (int x = 0; x < W; ++x) {
      const int p = predict<P>(src, stride, x, y);
      // The averaging form rounds up once more: 10 in the destination and a prediction of 13 give
      // 12.
      d[x] = static_cast<uint8_t>(Avg ? avg2(d[x], p) : p);
    }
  }
}

// In the entry index, 8 selects averaging, 4 the narrow width, and the low two bits full, h, v or
// two-dimensional. Entry 13 = 8 + 4 + 1 is thus the narrow, horizontal, averaging kernel.
template <int Wide, int Narrow>
void fill(mc_kernel_table* t, pos hv3, pos hv7, pos hv11, pos hv15) {
  const auto pick = [](pos p, auto exact, auto columns, auto rows_first) -> mc_kernel {
    return p == pos::hv_exact ? exact : p == pos::hv_columns ? columns : rows_first;
  };
  t->entry[0] = mc_c<Wide, pos::full, false>;
  t->entry[1] = mc_c<Wide, pos::h, false>;
  t->entry[2] = mc_c<Wide, pos::v, false>;
  t->entry[3] = pick(hv3, mc_c<Wide, pos::hv_exact, false>, mc_c<Wide, pos::hv_columns, false>,
                     mc_c<Wide, pos::hv_rows, false>);
  t->entry[4] = mc_c<Narrow, pos::full, false>;
  t->entry[5] = mc_c<Narrow, pos::h, false>;
  t->entry[6] = mc_c<Narrow, pos::v, false>;
  t->entry[7] = pick(hv7, mc_c<Narrow, pos::hv_exact, false>, mc_c<Narrow, pos::hv_columns, false>,
                     mc_c<Narrow, pos::hv_rows, false>);
  t->entry[8] = mc_c<Wide, pos::full, true>;
  t->entry[9] = mc_c<Wide, pos::h, true>;
  t->entry[10] = mc_c<Wide, pos::v, true>;
  t->entry[11] = pick(hv11, mc_c<Wide, pos::hv_exact, true>, mc_c<Wide, pos::hv_columns, true>,
                      mc_c<Wide, pos::hv_rows, true>);
  t->entry[12] = mc_c<Narrow, pos::full, true>;
  t->entry[13] = mc_c<Narrow, pos::h, true>;
  t->entry[14] = mc_c<Narrow, pos::v, true>;
  t->entry[15] = pick(hv15, mc_c<Narrow, pos::hv_exact, true>, mc_c<Narrow, pos::hv_columns, true>,
                      mc_c<Narrow, pos::hv_rows, true>);
}

}  // namespace

// This mapping has to agree with mc_fill_sse2, or the two tables would predict different values.
void mc_fill_plain(mc_tier t, mc_kernel_table* table) {
  constexpr pos E = pos::hv_exact, C = pos::hv_columns, R = pos::hv_rows;
  switch (t) {
    case mc_tier::mmx: fill<16, 8>(table, E, E, E, E); break;
    case mc_tier::sse:
    case mc_tier::threednow: fill<16, 8>(table, C, R, C, R); break;
    case mc_tier::sse2: fill<16, 8>(table, E, E, R, R); break;
    case mc_tier::reduced: fill<8, 4>(table, E, E, E, E); break;
  }
}

}  // namespace zandu::mpgvdec::detail
