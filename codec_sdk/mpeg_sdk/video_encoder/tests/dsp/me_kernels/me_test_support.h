// Shared by the block-matching tests and their kernel checks: kernel tables of both member
// sets, the mean plane written from its definition, and reference pictures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels_internal.h"
#include "me_kernels_internal.h"
#include "prediction.h"

namespace me_test {

// The plain set as the encoder installs it (its quarter-sampled SAD entries take the exact
// SADs), or the SIMD set.
inline kernel_table plain_table() {
  kernel_member_set set{};
  venc_kernels::fill_plain_members(&set);
  kernel_table t = set.common;
  t.sad_sparse_16x8 = t.sad_16x8;
  t.sad_sparse_16x16 = t.sad_16x16;
  return t;
}
inline kernel_table simd_table() {
  kernel_member_set set{};
  venc_kernels::fill_simd_members(&set);
  return set.common;
}

// Mean plane of a width x height luma picture (stride = width), per field, by direct sums.
inline void mean_plane_model(uint8_t* dst, const uint8_t* luma, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const int32_t field = y & 1, r = y >> 1;
    if (r + 8 > height / 2) continue;
    for (int32_t x = 0; x + 16 <= width; ++x) {
      int32_t s = 0;
      for (int32_t i = 0; i < 8; ++i)
        for (int32_t c = 0; c < 16; ++c) s += luma[(2 * (r + i) + field) * width + x + c];
      dst[y * width + x] = static_cast<uint8_t>((s + 63) >> 7);
    }
  }
}

// Sum of a 16-wide block's pixels.
inline int32_t block_sum(const uint8_t* p, int32_t stride, int32_t rows) {
  int32_t s = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < 16; ++c) s += p[r * stride + c];
  return s;
}

// Interpolated sample at half-pel offsets (hx, hy), as MPEG prediction forms it.
inline int32_t half_sample(const uint8_t* p, int32_t stride, int32_t hx, int32_t hy) {
  if (hx && hy) return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
  if (hx) return (p[0] + p[1] + 1) >> 1;
  if (hy) return (p[0] + p[stride] + 1) >> 1;
  return p[0];
}

// A smooth texture with detail on every scale, so that each block matches at one place.
inline uint8_t texture(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  const int32_t v = 128 + ((x * 7 + y * 3) % 64) - 32 + static_cast<int32_t>(h % 97) - 48;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace me_test
