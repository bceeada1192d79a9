// Per-pixel rules of the input kernels: exact integer arithmetic that every form reproduces.
#pragma once

#include <cstdint>

#include "input_kernels.h"

namespace zandu::mpgv_input::rules {

// BT.601 weights of the weighted luma L (about 64 times the luma): green on 128 x G, red and
// blue on 64 x R and 64 x B, each product's high half taken on its own.
constexpr int32_t kGreen = 19237, kRed = 19597, kBlue = 7471;
// Computer-level RGB: luma compressed to 16..235 (scale 219/255, offset 16.5 x 32), chroma
// factors 224/255 x 0.5/0.886 and x 0.5/0.701. Video-level RGB: luma (L + 32) >> 6, chroma
// factors carrying 224/219.
constexpr int32_t kLumaScale = 28142, kLumaOffset = 528, kVideoLumaOffset = 32;
constexpr int32_t kCbComputer = 16244, kCrComputer = 20530, kCbVideo = 18914, kCrVideo = 23906;
constexpr int32_t kChromaOffset = 8224;  // 128.5 x 64

// High half of a signed 16 x 16-bit product (rounds down).
constexpr int32_t hi(int32_t a, int32_t k) { return (a * k) >> 16; }
constexpr uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

constexpr int32_t weighted_luma(int32_t b, int32_t g, int32_t r) {
  return hi(128 * g, kGreen) + hi(64 * r, kRed) + hi(64 * b, kBlue);
}
template <bool kVideo>
constexpr uint8_t rgb_luma(int32_t l) {
  if constexpr (kVideo) return static_cast<uint8_t>((l + kVideoLumaOffset) >> 6);
  else return static_cast<uint8_t>((hi(l, kLumaScale) + kLumaOffset) >> 5);
}
// Chroma from a colour difference of 64 units per level (the mean over the pixels it covers).
constexpr uint8_t rgb_chroma(int32_t difference, int32_t factor) {
  return clamp255((hi(difference, factor) + kChromaOffset) >> 6);
}

constexpr bool is_video_rgb(input_format f) { return f == input_format::r32c || f == input_format::r24c; }
constexpr bool is_rgb(input_format f) { return f <= input_format::r24c; }
constexpr int rgb_bytes(input_format f) { return f == input_format::bgr3 || f == input_format::r24c ? 3 : 4; }
constexpr bool is_uyvy_order(input_format f) { return f == input_format::uyvy || f == input_format::uyvyraw; }
constexpr bool is_limited_yuv(input_format f) { return f == input_format::yuy2 || f == input_format::uyvy; }

// Limiting of packed YUV samples: luma 16..235, chroma 16..240.
constexpr uint8_t limit_luma(uint8_t v) { return v < 16 ? 16 : v > 235 ? 235 : v; }
constexpr uint8_t limit_chroma(uint8_t v) { return v < 16 ? 16 : v > 240 ? 240 : v; }

static_assert(rgb_luma<false>(weighted_luma(255, 255, 255)) == 235 && rgb_luma<false>(0) == 16);
static_assert(rgb_luma<true>(weighted_luma(255, 255, 255)) == 255);

}  // namespace zandu::mpgv_input::rules
