// How each of the 16 quarter-sample positions combines the row primitives (0 copy G,
// 1 horizontal half sample b, 2 vertical half sample h, 3 centre j), each from the source
// shifted by (dx, dy); a second primitive is averaged with the first, rounding up.
#pragma once

#include <array>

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
