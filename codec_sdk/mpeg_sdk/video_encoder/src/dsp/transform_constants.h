// Constants shared by the plain and SSE2 forms of the transforms.
#pragma once

#include <cstdint>

namespace venc_kernels {

// 16-bit helpers of the transforms: mulhi(x, k) = floor(x k / 65536).
inline int16_t mulhi16(int32_t x, int32_t k) { return static_cast<int16_t>((x * k) >> 16); }
inline int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int16_t sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Inverse DCT row factors w[r][k] = round(16384 a(k) a(r')) (k = 0 unused) and row rounders.
struct idct_row_factors {
  int32_t w[8][8];
};
const idct_row_factors& idct_factors();
extern const int32_t idct_row_rounder[8];

// Column constants of the inverse DCT and the forward DCT's multipliers.
constexpr int32_t kIdctTan1 = 13036;    // tan(pi/16) x 65536
constexpr int32_t kIdctTan2 = 27146;    // tan(2pi/16) x 65536
constexpr int32_t kIdctTan3m1 = -21746; // tan(3pi/16) x 65536 - 65536
constexpr int32_t kIdctCos4 = 23170;    // cos(pi/4) x 32768

constexpr int32_t kFdctC4 = 46341;    // as -19195 with the input added back in 16-bit lanes
constexpr int32_t kFdctJ = 50160;     // as 25080 on the doubled input in 16-bit lanes
constexpr int32_t kFdctL = 5400;
constexpr int32_t kFdctM = 27146;

}  // namespace venc_kernels
