// The row operations that have SIMD forms: the two-row interpolation of the vertical two-tap
// level (one weight per row, over bytes), the vertical 1-2-1 of the pyramid and the
// horizontal two-tap resampling of 4-byte pixels. Every form gives the plain form's bytes;
// the forms are chosen once by what the processor runs.
#pragma once

#include <stdint.h>

#include "axis_map.h"
#include "scaler.h"

namespace mpegin_scaler {

// out[i] = lerp_byte(r0[i], r1[i], w) over `bytes` bytes, w 0 to 65536.
typedef void (*lerp_rows_fn)(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t bytes, int32_t w);
// out[i] = (a[i] + 2 b[i] + c[i] + 2) >> 2 over n bytes.
typedef void (*rows_121_fn)(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n);
// n 4-byte output pixels through the map; the second tap is read only when its weight is not 0.
typedef void (*hlinear4_fn)(const imgscale_map_entry* map, int32_t n, const uint8_t* src, uint8_t* out);

struct simd_rows {
  lerp_rows_fn lerp_rows;
  rows_121_fn rows_121;
  hlinear4_fn hlinear4;
  row_converter yuyv_to_bgra;  // BT.601 YUYV to BGRA, the converter of that name
};

// The forms: plain C, SSE2, and AVX2 (whose 4-byte resampling is the SSE2 one).
extern const simd_rows kPlainRows;
extern const simd_rows kSse2Rows;
extern const simd_rows kAvx2Rows;

// The SSE2 resampling of 4-byte pixels and colour conversion, which the AVX2 forms share.
void hlinear4_sse2(const imgscale_map_entry* map, int32_t n, const uint8_t* src, uint8_t* out);
void yuyv_to_bgra_sse2(void*, uint8_t* dst, const uint8_t* src, int32_t n);
// The plain YUYV to BGRA row.
void yuyv_to_bgra_plain(void*, uint8_t* dst, const uint8_t* src, int32_t n);

// The best forms this processor runs.
const simd_rows& chosen_rows();

// The 32-bit weight word of the SIMD two-tap forms: the low 15 bits of w, and beside them
// (w >> 15) x 8192 to multiply four times the difference, so that a pair of 16-bit products
// (d x low + 4d x high) gives d x w exactly for every w up to 65536.
inline int32_t lerp_weight_word(int32_t w) { return (w & 0x7FFF) | ((w >> 15) << 29); }

}  // namespace mpegin_scaler
