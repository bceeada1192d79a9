/*
 * Builds output rows one at a time: a vertical filter merges two, four or six source rows, and a
 * packer interleaves a luma row with its chroma. The sample arithmetic comes from cvt_model, so
 * these loops mostly handle addressing. The packer is picked by format index and returned as a
 * plain function pointer.
 */
#include "rows.h"

#include "convert.h"
#include "video_convert/frame_kernels.h"

namespace zandu::avcdec {

void cvt_average_row(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, cvt_average rounding) {
  if (rounding == cvt_average::up) {
    // The frame kernels' rounded mean is this rule; its SSE2 form serves here too.
    static const video_convert::average_rows_fn mean = video_convert::average_rows_rounded_for();
    mean(dst, a, b, n);
    return;
  }
  // Halves go to the odd neighbour: 1 and 2 give 1, 2 and 3 give 3.
  for (int32_t x = 0; x < n; ++x) dst[x] = cvt_model::average<cvt_model::round_odd>(a[x], b[x]);
}

void cvt_interp4_row(uint8_t* dst, const uint8_t* const rows[4], int32_t n) {
  const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  // The taps add up to 8, so flat areas keep their value: four samples of 100 give (1000 - 200) >>
  // 3 = 100.
  for (int32_t x = 0; x < n; ++x) dst[x] = cvt_model::avcdec_interp4(r0[x], r1[x], r2[x], r3[x]);
}

void cvt_filter6_row(uint8_t* dst, const uint8_t* const rows[6], const uint16_t taps[6], int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t r[6];
    for (int k = 0; k < 6; ++k) r[k] = rows[k][x];
    dst[x] = cvt_model::filter6(r, taps);
  }
}

cvt_rgb cvt_yuv_to_rgb(int y, int cb, int cr) { return cvt_model::yuv_to_rgb(y, cb, cr); }

namespace {

template <int F>
void pack_rgb(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width) {
  for (int32_t x = 0; x < width; ++x) cvt_model::put_pixel<F>(dst, uint32_t(x), y[x], u[x >> 1], v[x >> 1]);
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
  // Width 5 gives two pairs; the last pixel fills bytes 8 and 9 from y[4] and u[2], so nothing is
  // written past two bytes a pixel.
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
    // An index without a packer also lands here, so 1 does not prove the format is known.
    default: return 1;
  }
}

}  // namespace zandu::avcdec
