// Repacking rows without colour arithmetic: BGRA into 16-bit RGB (channels truncated), VUYA
// into packed 4:2:2 (chroma of a pair averaged down) and packed 4:2:2 back into VUYA.
#include "row_converters.h"

namespace mpegin_scaler {

namespace {

template <bool R565>
void bgra_to_16(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, src += 4, dst += 2) {
    const uint32_t b = src[0] >> 3, r = src[2] >> 3;
    const uint32_t w = R565 ? r << 11 | uint32_t(src[1] >> 2) << 5 | b : r << 10 | uint32_t(src[1] >> 3) << 5 | b;
    dst[0] = uint8_t(w);
    dst[1] = uint8_t(w >> 8);
  }
}

// Y0 U Y1 V places of a pair; the last pixel of an odd row is paired with itself and only its
// two bytes are written.
template <int Y0, int U, int Y1, int V>
void vuya_to_pairs(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 1 < n; i += 2, src += 8, dst += 4) {
    dst[Y0] = src[2];
    dst[Y1] = src[6];
    dst[U] = uint8_t((src[1] + src[5]) >> 1);
    dst[V] = uint8_t((src[0] + src[4]) >> 1);
  }
  if (i < n) {
    dst[Y0] = src[2];
    dst[U] = src[1];
  }
}

// Both pixels of a pair take its U and V; the lone last pixel takes the V of the pair before
// (128 in a one-pixel row).
template <int Y0, int U, int Y1, int V>
void pairs_to_vuya(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t i = 0;
  for (; i + 1 < n; i += 2, src += 4, dst += 8) {
    dst[0] = dst[4] = src[V];
    dst[1] = dst[5] = src[U];
    dst[2] = src[Y0];
    dst[6] = src[Y1];
    dst[3] = dst[7] = 255;
  }
  if (i < n) {
    dst[0] = i ? src[V - 4] : 128;
    dst[1] = src[U];
    dst[2] = src[Y0];
    dst[3] = 255;
  }
}

}  // namespace

void row_bgra_to_r565(void*, uint8_t* dst, const uint8_t* src, int32_t n) { bgra_to_16<true>(dst, src, n); }
void row_bgra_to_r555(void*, uint8_t* dst, const uint8_t* src, int32_t n) { bgra_to_16<false>(dst, src, n); }
void row_vuya_to_uyvy(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_pairs<1, 0, 3, 2>(dst, src, n); }
void row_vuya_to_yuyv(void*, uint8_t* dst, const uint8_t* src, int32_t n) { vuya_to_pairs<0, 1, 2, 3>(dst, src, n); }
void row_uyvy_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_vuya<1, 0, 3, 2>(dst, src, n); }
void row_yuyv_to_vuya(void*, uint8_t* dst, const uint8_t* src, int32_t n) { pairs_to_vuya<0, 1, 2, 3>(dst, src, n); }

}  // namespace mpegin_scaler
