// Axis sample maps: for each output sample of one axis, the source sample it reads and the
// weight (16.16) of the sample after it, computed once per axis and call.
#pragma once

#include <stdint.h>

namespace mpegin_scaler {

struct imgscale_map_entry {
  int32_t index;   // source sample number
  int32_t weight;  // of sample index + 1, 0 to 65536 (65536 only in a two-tap map's far-edge entry)
};

constexpr int32_t kMapPoint = 0x10;  // mode bit: the map is read by point sampling

// Fills n entries over the span a..b (1/256 pixel; b < a mirrors) with the alignment in
// mode bits 0-1, clamped to the source samples lo..hi. A one-sample axis (hi <= lo) and a
// single corner-aligned sample are point sampled whatever the variant.
void imgscale_axis_map(imgscale_map_entry* entries, int32_t n, int32_t a, int32_t b, int32_t mode, int32_t lo,
                       int32_t hi);

// A two-tap reader of one byte channel: a + floor(((b - a) * w + 32768) / 65536).
inline int32_t lerp_byte(int32_t a, int32_t b, int32_t w) { return a + (((b - a) * w + 32768) >> 16); }

}  // namespace mpegin_scaler
