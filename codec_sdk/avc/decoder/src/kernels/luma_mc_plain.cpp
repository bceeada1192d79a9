// Luma quarter-sample interpolation, plain forms: the 6-tap half samples b and h, the centre
// sample j from the unrounded, unclamped horizontal sums, quarter samples as rounded means.
// Every kernel forms its W x H value block from the row primitives, then stores it (put
// table) or averages it into the destination (average table).
#include <utility>

#include "avcdec_internal.h"
#include "avcdec_luma_positions.h"

namespace zandu::avcdec {
using detail::clip_byte;

namespace {

inline int32_t tap6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// The row primitives, writing a W x H block of stride 16.
void luma_copy(uint8_t* out, const uint8_t* src, int32_t ss, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[16 * y + x] = src[y * ss + x];
}
void luma_hpel_h(uint8_t* out, const uint8_t* src, int32_t ss, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    for (int x = 0; x < w; ++x)
      out[16 * y + x] = clip_byte((tap6(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]) + 16) >> 5);
  }
}
void luma_hpel_v(uint8_t* out, const uint8_t* src, int32_t ss, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = src + y * ss + x;
      out[16 * y + x] = clip_byte((tap6(s[-2 * ss], s[-ss], s[0], s[ss], s[2 * ss], s[3 * ss]) + 16) >> 5);
    }
  }
}
void luma_hpel_hv(uint8_t* out, const uint8_t* src, int32_t ss, int w, int h) {
  int32_t b1[21][16];  // rows -2 .. h + 2 of horizontal sums
  for (int y = -2; y < h + 3; ++y) {
    const uint8_t* s = src + y * ss;
    for (int x = 0; x < w; ++x) b1[y + 2][x] = tap6(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int32_t j1 = tap6(b1[y][x], b1[y + 1][x], b1[y + 2][x], b1[y + 3][x], b1[y + 4][x], b1[y + 5][x]);
      out[16 * y + x] = clip_byte((j1 + 512) >> 10);
    }
}

using primitive = void (*)(uint8_t*, const uint8_t*, int32_t, int, int);
constexpr primitive kPrimitive[] = {luma_copy, luma_hpel_h, luma_hpel_v, luma_hpel_hv};

template <int W, int Pos, bool Avg>
void luma_mc(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h) {
  constexpr luma_position p = kLumaPositions[Pos];
  alignas(16) uint8_t a[16 * 16], b[16 * 16];
  kPrimitive[p.first](a, src + p.first_dx + p.first_dy * ss, ss, W, h);
  if constexpr (p.second >= 0) {
    kPrimitive[p.second](b, src + p.second_dx + p.second_dy * ss, ss, W, h);
    for (int i = 0; i < 16 * h; ++i) a[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t v = a[16 * y + x];
      dst[y * ds + x] = Avg ? static_cast<uint8_t>((dst[y * ds + x] + v + 1) >> 1) : v;
    }
}

template <bool Avg, int... I>
constexpr std::array<luma_mc_fn, 48> make_table(std::integer_sequence<int, I...>) {
  return {luma_mc<16, I, Avg>..., luma_mc<8, I, Avg>..., luma_mc<4, I, Avg>...};
}

}  // namespace

namespace detail {
extern const luma_table luma_put_plain = make_table<false>(std::make_integer_sequence<int, 16>());
extern const luma_table luma_avg_plain = make_table<true>(std::make_integer_sequence<int, 16>());
}  // namespace detail

}  // namespace zandu::avcdec
