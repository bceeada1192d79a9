// A naive model of the standard's decoding of residual blocks (scaling, inverse transforms,
// DC transforms, reconstruction), written from the standard's formulas with 64-bit
// intermediates, for comparing the encoder's reconstruction with a decoder's.
#pragma once

#include <algorithm>
#include <cstdint>

namespace model {

// Rebuilds samples from coefficients and a prediction by following the formulas literally. scale4
// and scale8 dequantise a block, then recon4 and recon8 transform it, rows before columns, and add
// the prediction with rounding and clipping. Where the DC values have a transform of their own,
// luma_dc or chroma_dc comes first, and its scaled results are placed in c[0][0] before scale4
// runs with dc_done set. The functions keep no state; in these tables the row is qp % 6 and the
// column is the class of the coefficient's position.
inline constexpr int kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
inline constexpr int kNorm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                     {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
inline int level_scale4(int m, int x, int y) {
  // Both coordinates even, both odd, or mixed. The factor 16 below is the flat weight, so m = 0 at
  // x = 1, y = 0 gives 16 * 13 = 208.
  const int cls = (x % 2 == 0 && y % 2 == 0) ? 0 : (x % 2 == 1 && y % 2 == 1) ? 1 : 2;
  return 16 * kNorm4[m][cls];
}
inline int level_scale8(int m, int x, int y) {
  int cls;
  // Six classes by the position modulo 4. The last one collects the pairs of an odd coordinate
  // with one that is 2 modulo 4, such as x = 1, y = 2.
  if (x % 4 == 0 && y % 4 == 0) cls = 0;
  else if (x % 2 == 1 && y % 2 == 1) cls = 1;
  else if (x % 4 == 2 && y % 4 == 2) cls = 2;
  else if ((x % 4 == 0 && y % 2 == 1) || (x % 2 == 1 && y % 4 == 0)) cls = 3;
  else if ((x % 4 == 0 && y % 4 == 2) || (x % 4 == 2 && y % 4 == 0)) cls = 4;
  else cls = 5;
  return 16 * kNorm8[m][cls];
}
// 8.5.12.1 (d[y][x] from c[y][x]); dc_done: c[0][0] is already the scaled DC.
inline void scale4(const int64_t c[4][4], int qp, bool dc_done, int64_t d[4][4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // This value was scaled together with its DC transform; scaling it again would apply the
      // quantiser twice.
      if (x == 0 && y == 0 && dc_done) { d[0][0] = c[0][0]; continue; }
      const int64_t v = c[y][x] * level_scale4(qp % 6, x, y);
      // Split at 24 because a shift count must not be negative. A level of 1 at the DC position
      // gives 256 at qp 28, and (256 + 4) >> 3 = 32 at qp 10.
      d[y][x] = qp >= 24 ? v << (qp / 6 - 4) : (v + (int64_t{1} << (3 - qp / 6))) >> (4 - qp / 6);
    }
}
inline void scale8(const int64_t c[8][8], int qp, int64_t d[8][8]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int64_t v = c[y][x] * level_scale8(qp % 6, x, y);
      // The same scheme with two more bits of scale, so the change from right to left shift comes
      // at qp 36 instead of 24.
      d[y][x] = qp >= 36 ? v << (qp / 6 - 6) : (v + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
    }
}
// 8.5.12.2 and the reconstruction, onto pred (pitch pp) into out (pitch op).
inline void recon4(const int64_t d[4][4], const uint8_t* pred, int pp, uint8_t* out, int op) {
  int64_t f[4][4], h[4][4];
  // Rows come first, then columns. The halving shifts drop bits, so the opposite order could give
  // other results.
  for (int i = 0; i < 4; ++i) {
    const int64_t e = d[i][0] + d[i][2], g = d[i][0] - d[i][2];
    const int64_t k = (d[i][1] >> 1) - d[i][3], l = d[i][1] + (d[i][3] >> 1);
    f[i][0] = e + l; f[i][1] = g + k; f[i][2] = g - k; f[i][3] = e - l;
  }
  for (int j = 0; j < 4; ++j) {
    const int64_t e = f[0][j] + f[2][j], g = f[0][j] - f[2][j];
    const int64_t k = (f[1][j] >> 1) - f[3][j], l = f[1][j] + (f[3][j] >> 1);
    h[0][j] = e + l; h[1][j] = g + k; h[2][j] = g - k; h[3][j] = e - l;
  }
  // The transform leaves a scale of 64. A lone DC of 64 reaches every position as 64 and adds (64
  // + 32) >> 6 = 1 to each sample.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      out[y * op + x] = static_cast<uint8_t>(std::clamp<int64_t>(pred[y * pp + x] + ((h[y][x] + 32) >> 6), 0, 255));
}
// One pass over eight values: the even inputs form b0, b2, b4 and b6, the odd ones b1, b3, b5 and
// b7, and sums and differences of the two give mirrored outputs. With only in[0] set, all eight
// outputs equal it.
inline void idct8_1d(const int64_t* in, int64_t* o) {
  const int64_t a0 = in[0] + in[4], a4 = in[0] - in[4], a2 = (in[2] >> 1) - in[6], a6 = in[2] + (in[6] >> 1);
  const int64_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int64_t a1 = -in[3] + in[5] - in[7] - (in[7] >> 1), a3 = in[1] + in[7] - in[3] - (in[3] >> 1);
  const int64_t a5 = -in[1] + in[7] + in[5] + (in[5] >> 1), a7 = in[3] + in[5] + in[1] + (in[1] >> 1);
  const int64_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  o[0] = b0 + b7; o[1] = b2 + b5; o[2] = b4 + b3; o[3] = b6 + b1;
  o[4] = b6 - b1; o[5] = b4 - b3; o[6] = b2 - b5; o[7] = b0 - b7;
}
inline void recon8(const int64_t d[8][8], const uint8_t* pred, int pp, uint8_t* out, int op) {
  int64_t g[8][8], h[8][8], t[8], u[8];
  for (int i = 0; i < 8; ++i) idct8_1d(d[i], g[i]);
  // The one-dimensional transform expects consecutive values, so each column is copied out and
  // back.
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) t[i] = g[i][j];
    idct8_1d(t, u);
    for (int i = 0; i < 8; ++i) h[i][j] = u[i];
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      out[y * op + x] = static_cast<uint8_t>(std::clamp<int64_t>(pred[y * pp + x] + ((h[y][x] + 32) >> 6), 0, 255));
}
// 8.5.10: c[i][j] the DC matrix (row i, column j); dcY[i][j] to block at row i, column j.
inline void luma_dc(const int64_t c[4][4], int qp, int64_t dc[4][4]) {
  // This matrix is symmetric, so multiplying by it on both sides needs no transpose.
  static constexpr int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int64_t t[4][4] = {}, f[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) t[i][j] += H[i][k] * c[k][j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) f[i][j] += t[i][k] * H[k][j];
  // A single scale, that of position 0, serves all sixteen values, as each is the DC of its own
  // block. At qp 36 a lone c[0][0] = 1 becomes 160 everywhere.
  const int ls = level_scale4(qp % 6, 0, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      dc[i][j] = qp >= 36 ? (f[i][j] * ls) << (qp / 6 - 6) : (f[i][j] * ls + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
}
// 8.5.11.2 for 4:2:0: c = [[c0, c1], [c2, c3]].
inline void chroma_dc(const int64_t c[4], int qp, int64_t dc[4]) {
  // A 2x2 sum and difference transform; bit 0 of the index is the column and bit 1 the row.
  const int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
                        c[0] - c[1] - c[2] + c[3]};
  const int ls = level_scale4(qp % 6, 0, 0);
  // Shifts left before the right shift by 5, which drops the remainder without rounding. A
  // transformed value of 1 gives 160 >> 5 = 5 at qp 0 and 10 at qp 6.
  for (int k = 0; k < 4; ++k) dc[k] = ((f[k] * ls) << (qp / 6)) >> 5;
}

}  // namespace model
