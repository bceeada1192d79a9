// How each of the 16 quarter-sample positions combines the row primitives (0 copy G,
// 1 horizontal half sample b, 2 vertical half sample h, 3 centre j), each from the source
// shifted by (dx, dy); a second primitive is averaged with the first, rounding up; and the
// row-by-row form of a kernel over one code form's vector operations.
#pragma once

#include <array>
#include <cstdint>

namespace zandu::avcdec {

struct luma_position {
  int first, first_dx, first_dy;
  int second, second_dx, second_dy;  // second < 0: the first primitive alone
};

inline constexpr int kCopy = 0, kHalfH = 1, kHalfV = 2, kCentre = 3;

inline constexpr luma_position kLumaPositions[16] = {
    {kCopy, 0, 0, -1, 0, 0},          // 0 G
    {kCopy, 0, 0, kHalfH, 0, 0},      // 1 a = avg(G, b)
    {kHalfH, 0, 0, -1, 0, 0},         // 2 b
    {kHalfH, 0, 0, kCopy, 1, 0},      // 3 c = avg(b, G right)
    {kCopy, 0, 0, kHalfV, 0, 0},      // 4 d = avg(G, h)
    {kHalfH, 0, 0, kHalfV, 0, 0},     // 5 e = avg(b, h)
    {kHalfH, 0, 0, kCentre, 0, 0},    // 6 f = avg(b, j)
    {kHalfH, 0, 0, kHalfV, 1, 0},     // 7 g = avg(b, h right)
    {kHalfV, 0, 0, -1, 0, 0},         // 8 h
    {kHalfV, 0, 0, kCentre, 0, 0},    // 9 i = avg(h, j)
    {kCentre, 0, 0, -1, 0, 0},        // 10 j
    {kCentre, 0, 0, kHalfV, 1, 0},    // 11 k = avg(j, h right)
    {kHalfV, 0, 0, kCopy, 0, 1},      // 12 n = avg(h, G down)
    {kHalfV, 0, 0, kHalfH, 0, 1},     // 13 p = avg(h, b down)
    {kCentre, 0, 0, kHalfH, 0, 1},    // 14 q = avg(j, b down)
    {kHalfV, 1, 0, kHalfH, 0, 1},     // 15 r = avg(h right, b down)
};

}  // namespace zandu::avcdec

namespace zandu::avcdec::detail {

// Row by row interpolation over the vector operations of one code form, in registers: each
// primitive yields its output rows in order, the vertical filters keeping a window of six
// rows, so a quarter position averages two primitives' rows as they are made and no block
// goes through memory. Every primitive loads exactly the rows and columns its formula uses.
// V (for one width) supplies: bytes and sums (W samples as bytes / as 16-bit values),
// copy(p) and store(p, v) of W bytes, avg(a, b) (rounding up), widen(p) (W samples at p as
// sums), tap6(t[6]) (the unrounded 6-tap sum), half(s) ((s + 16) >> 5 as bytes) and
// centre(s[6]) (the centre sample from six rows of horizontal sums, as bytes).

// The horizontal sums of the W samples at q (columns -2 .. W + 2).
template <class V>
inline typename V::sums luma_hsum(const uint8_t* q) {
  const typename V::sums t[6] = {V::widen(q - 2), V::widen(q - 1), V::widen(q),
                                 V::widen(q + 1), V::widen(q + 2), V::widen(q + 3)};
  return V::tap6(t);
}

// The rows of one primitive in order. The copy and the horizontal half sample make each row
// from its own source row; the vertical half sample and the centre keep a window of rows
// y - 2 .. y + 3 (widened samples, horizontal sums), the newest loaded as it is needed.
template <class V, int Prim>
struct luma_rows {
  static constexpr bool kWindow = Prim == kHalfV || Prim == kCentre;
  typename V::sums t[6];
  const uint8_t* p;
  int32_t ss;
  static typename V::sums source(const uint8_t* q) {
    if constexpr (Prim == kCentre) return luma_hsum<V>(q);
    else return V::widen(q);
  }
  luma_rows(const uint8_t* src, int32_t stride) : p(kWindow ? src + 3 * stride : src), ss(stride) {
    if constexpr (kWindow)
      for (int i = 0; i < 5; ++i) t[i + 1] = source(src + (i - 2) * stride);
  }
  typename V::bytes next() {
    if constexpr (!kWindow) {
      const typename V::bytes v = Prim == kCopy ? V::copy(p) : V::half(luma_hsum<V>(p));
      p += ss;
      return v;
    } else {
      for (int i = 0; i < 5; ++i) t[i] = t[i + 1];
      t[5] = source(p);
      p += ss;
      if constexpr (Prim == kCentre) return V::centre(t);
      else return V::half(V::tap6(t));
    }
  }
};

// One kernel of the put (Avg false) or average table: position Pos, W = V's width.
template <class V, int Pos, bool Avg>
inline void luma_block(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h) {
  constexpr luma_position lp = kLumaPositions[Pos];
  luma_rows<V, lp.first> a(src + lp.first_dx + lp.first_dy * ss, ss);
  luma_rows<V, (lp.second < 0 ? kCopy : lp.second)> b(src + lp.second_dx + lp.second_dy * ss, ss);
  for (int y = 0; y < h; ++y) {
    typename V::bytes v = a.next();
    if constexpr (lp.second >= 0) v = V::avg(v, b.next());
    if constexpr (Avg) v = V::avg(v, V::copy(dst + y * ds));
    V::store(dst + y * ds, v);
  }
}

}  // namespace zandu::avcdec::detail
