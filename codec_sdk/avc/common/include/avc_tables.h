// Constant tables of H.264 that the encoder and the decoder both use: the frame (zig-zag) and
// field scans of 4x4 and 8x8 blocks, NumClockTS of picture timing, the chroma QP of each qPI,
// the dequantisation factors of the flat lists, and the deblocking thresholds alpha, beta and
// tC0.
#pragma once

#include <cstdint>

namespace zandu::avc {

// Scan position -> raster index (y * 4 + x, y * 8 + x).
inline constexpr uint8_t zigzag_scan4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
inline constexpr uint8_t field_scan4x4[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
inline constexpr uint8_t zigzag_scan8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t field_scan8x8[64] = {
    0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
    4,  19, 34, 42, 50, 58, 27, 12, 5,  20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
    29, 14, 22, 37, 45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};

// NumClockTS of each pic_struct (Table D-1; 0 for the reserved values 9..15).
inline constexpr uint8_t num_clock_ts[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0};

// QPc of each qPI 0..51 (qPI = clip(0, 51, QPY + chroma_qp_index_offset)).
inline constexpr uint8_t chroma_qp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                          34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

inline constexpr int chroma_qp_of(int qp_y, int offset) {
  const int qpi = qp_y + offset;
  return chroma_qp[qpi < 0 ? 0 : qpi > 51 ? 51 : qpi];
}

// Dequantisation factors of the flat lists (LevelScale with weight 16 divided by 16), by
// qP % 6: 4x4 positions of class 0 (both coordinates even), 1 (both odd) and 2 (the rest);
// 8x8 positions of the six classes of the standard.
inline constexpr uint8_t dequant4_coeff[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                                 {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
inline constexpr uint8_t dequant8_coeff[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                                 {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                                 {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// Class of a 4x4 raster position in dequant4_coeff.
inline constexpr int dequant4_class(int raster) {
  const int x = raster & 3, y = raster >> 2;
  return ((x | y) & 1) == 0 ? 0 : ((x & y) & 1) ? 1 : 2;
}
// Class of an 8x8 raster position in dequant8_coeff.
inline constexpr int dequant8_class(int raster) {
  const int x = raster & 7, y = raster >> 3;
  if ((x & 3) == 0 && (y & 3) == 0) return 0;
  if ((x & 1) == 1 && (y & 1) == 1) return 1;
  if ((x & 3) == 2 && (y & 3) == 2) return 2;
  if (((x & 3) == 0 && (y & 1) == 1) || ((x & 1) == 1 && (y & 3) == 0)) return 3;
  if (((x & 3) == 0 && (y & 3) == 2) || ((x & 3) == 2 && (y & 3) == 0)) return 4;
  return 5;
}

// Deblocking thresholds by indexA / indexB (0..51), and tC0 by indexA and bS 1..3.
inline constexpr uint8_t deblock_alpha[52] = {0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,
                                              0,  0,  0,  4,  4,  5,  6,   7,   8,   9,   10,  12,  13,
                                              15, 17, 20, 22, 25, 28, 32,  36,  40,  45,  50,  56,  63,
                                              71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
inline constexpr uint8_t deblock_beta[52] = {0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,
                                             2, 3, 3, 3, 3, 4, 4, 4,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                             11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
inline constexpr uint8_t deblock_tc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 1},    {0, 0, 1},    {0, 0, 1},    {0, 0, 1},
    {0, 1, 1},   {0, 1, 1},   {1, 1, 1},   {1, 1, 1},    {1, 1, 1},    {1, 1, 1},    {1, 1, 2},
    {1, 1, 2},   {1, 1, 2},   {1, 1, 2},   {1, 2, 3},    {1, 2, 3},    {2, 2, 3},    {2, 2, 4},
    {2, 3, 4},   {2, 3, 4},   {3, 3, 5},   {3, 4, 6},    {3, 4, 6},    {4, 5, 7},    {4, 5, 8},
    {4, 6, 9},   {5, 7, 10},  {6, 8, 11},  {6, 8, 13},   {7, 10, 14},  {8, 11, 16},  {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

}  // namespace zandu::avc
