#include "rows.h"

#include <algorithm>

#include "convert.h"
#include "video_convert/frame_kernels.h"

namespace zandu::avcdec {

const uint16_t kChromaTapsFrame[6] = {3, 16, 67, 227, 32, 7};
const uint16_t kChromaTapsFieldA[6] = {1, 7, 30, 248, 21, 5};
const uint16_t kChromaTapsFieldB[6] = {7, 35, 194, 110, 24, 4};

void cvt_average_row(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, cvt_average rounding) {
  if (rounding == cvt_average::up) {
    // The frame kernels' rounded mean is this rule; its SSE2 form serves here too.
    static const video_convert::average_rows_fn mean = video_convert::average_rows_rounded_for();
    mean(dst, a, b, n);
    return;
  }
  for (int32_t x = 0; x < n; ++x) {
    const unsigned s = unsigned(a[x]) + b[x];
    dst[x] = uint8_t((s >> 1) | (s & 1));
  }
}

void cvt_interp4_row(uint8_t* dst, const uint8_t* const rows[4], int32_t n) {
  const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  for (int32_t x = 0; x < n; ++x) {
    const int t = 5 * (r1[x] + r2[x]) - r0[x] - r3[x];
    dst[x] = uint8_t(std::min(std::max(t, 0) >> 3, 255));
  }
}

void cvt_filter6_row(uint8_t* dst, const uint8_t* const rows[6], const uint16_t taps[6], int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    unsigned p[6];
    for (int k = 0; k < 6; ++k) p[k] = (unsigned(rows[k][x]) * taps[k]) & 0xFFFF;
    int a = int(std::min(p[0] + p[2], 65535u)) - int(p[1]);
    a = std::min(std::max(a, 0) + 257, 65535);
    int b = int(std::min(p[3] + p[5], 65535u)) - int(p[4]);
    b = std::max(b, 0);
    dst[x] = uint8_t(std::min(a + b, 65535) >> 8);
  }
}

cvt_rgb cvt_yuv_to_rgb(int y, int cb, int cr) {
  const int l = y - 16, u = cb - 128, v = cr - 128;
  const int r = (26149 * v + 19077 * l) >> 14;
  const int g = (19077 * l - 6419 * u - 13320 * v) >> 14;
  const int b = (16525 * u + 9539 * l) >> 13;
  return {uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(b, 0, 255))};
}

namespace {

template <int F>
void put_pixel(uint8_t* d, const cvt_rgb& c) {
  if constexpr (F == kCvtBGR4) {
    d[0] = c.b, d[1] = c.g, d[2] = c.r, d[3] = 255;
  } else if constexpr (F == kCvtBGR3) {
    d[0] = c.b, d[1] = c.g, d[2] = c.r;
  } else {
    const unsigned w = F == kCvtR565 ? (unsigned(c.r >> 3) << 11) | (unsigned(c.g >> 2) << 5) | (c.b >> 3)
                                     : (unsigned(c.r >> 3) << 10) | (unsigned(c.g >> 3) << 5) | (c.b >> 3);
    d[0] = uint8_t(w);
    d[1] = uint8_t(w >> 8);
  }
}

template <int F>
constexpr int pixel_bytes() {
  return F == kCvtBGR4 ? 4 : F == kCvtBGR3 ? 3 : 2;
}

template <int F>
void pack_rgb(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width) {
  constexpr int n = pixel_bytes<F>();
  for (int32_t x = 0; x < width; ++x) put_pixel<F>(dst + n * x, cvt_yuv_to_rgb(y[x], u[x >> 1], v[x >> 1]));
}

// YUY2: Y0 U Y1 V; UYVY: U Y0 V Y1.
template <bool kUyvy>
void pack_yuv(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width) {
  const int32_t pairs = width >> 1;
  for (int32_t i = 0; i < pairs; ++i) {
    uint8_t* d = dst + 4 * i;
    if (kUyvy) {
      d[0] = u[i], d[1] = y[2 * i], d[2] = v[i], d[3] = y[2 * i + 1];
    } else {
      d[0] = y[2 * i], d[1] = u[i], d[2] = y[2 * i + 1], d[3] = v[i];
    }
  }
  if (width & 1) {
    uint8_t* d = dst + 4 * pairs;
    if (kUyvy) {
      d[0] = u[pairs], d[1] = y[2 * pairs];
    } else {
      d[0] = y[2 * pairs], d[1] = u[pairs];
    }
  }
}

}  // namespace

cvt_pack_fn cvt_packer(int dst_format) {
  switch (dst_format) {
    case kCvtUYVY: return pack_yuv<true>;
    case kCvtYUY2: return pack_yuv<false>;
    case kCvtBGR4: return pack_rgb<kCvtBGR4>;
    case kCvtBGR3: return pack_rgb<kCvtBGR3>;
    case kCvtR565: return pack_rgb<kCvtR565>;
    case kCvtR555: return pack_rgb<kCvtR555>;
    default: return nullptr;
  }
}

int cvt_bytes_per_pixel(int dst_format) {
  switch (dst_format) {
    case kCvtBGR4: return 4;
    case kCvtBGR3: return 3;
    case kCvtUYVY: case kCvtYUY2: case kCvtR565: case kCvtR555: return 2;
    default: return 1;
  }
}

}  // namespace zandu::avcdec
