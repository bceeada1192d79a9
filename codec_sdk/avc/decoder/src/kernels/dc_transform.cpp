// Luma and chroma DC inverse transforms with scaling, in place on the DC values of the
// block slots (DC of slot k at 16k). Scaling runs in 64 bits so damaged levels stay defined;
// results are stored as 16-bit values.
#include <algorithm>

#include "avcdec_internal.h"

namespace zandu::avcdec {

namespace {
// Luma slot of the block at column i, row j of the macroblock's 4x4 grid.
inline int luma_slot(int i, int j) { return ((j >> 1) << 3) | ((i >> 1) << 2) | ((j & 1) << 1) | (i & 1); }
}  // namespace

void avcdec_luma_dc_transform(int16_t* c, int32_t q, int32_t s) {
  q = std::clamp(q, 0, 30);  // QP / 6 is 0..8 in every stream
  int64_t m[4][4], t[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = c[16 * luma_slot(i, j)];
  // f = H · c · H with H rows (1, 1, 1, 1), (1, 1, -1, -1), (1, -1, -1, 1), (1, -1, 1, -1).
  for (int i = 0; i < 4; ++i) {
    const int64_t a = m[i][0] + m[i][1], b = m[i][0] - m[i][1], d = m[i][2] + m[i][3], e = m[i][2] - m[i][3];
    t[i][0] = a + d;
    t[i][1] = a - d;
    t[i][2] = b - e;
    t[i][3] = b + e;
  }
  for (int j = 0; j < 4; ++j) {
    const int64_t a = t[0][j] + t[1][j], b = t[0][j] - t[1][j], d = t[2][j] + t[3][j], e = t[2][j] - t[3][j];
    m[0][j] = a + d;
    m[1][j] = a - d;
    m[2][j] = b - e;
    m[3][j] = b + e;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const int64_t f = m[i][j] * s;
      const int64_t dc = q >= 6 ? f * (int64_t{1} << (q - 6)) : (f + (int64_t{1} << (5 - q))) >> (6 - q);
      c[16 * luma_slot(j, i)] = static_cast<int16_t>(dc);
    }
}

void avcdec_chroma_dc_transform(int16_t* c, int32_t q, int32_t s) {
  q = std::clamp(q, 0, 30);
  const int64_t c0 = c[0], c1 = c[16], c2 = c[32], c3 = c[48];
  const int64_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  for (int k = 0; k < 4; ++k) {
    const int64_t v = f[k] * s;
    c[16 * k] = static_cast<int16_t>(q >= 5 ? v * (int64_t{1} << (q - 5)) : v >> (5 - q));
  }
}

}  // namespace zandu::avcdec
