// Plain forms of the row stage: the per-pixel rules applied one pixel at a time. They are
// the reference the SSE2 forms are checked against.
#include "row_plain_impl.h"
#include "rows.h"

namespace zandu::video_convert {

void average_rows_rounded(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

namespace {

void decimate_plain(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((src[2 * i] + src[2 * i + 1] + 1) >> 1);
}

template <frame_format F>
void convert_plain(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, int32_t x0,
                   int32_t phase) {
  convert_pixels_plain<F>(dst, y, cb, cr, 0, n, x0, phase);
}

const row_kit kPlain = {
    {convert_plain<frame_format::r32c>, convert_plain<frame_format::bgr4>, convert_plain<frame_format::bgr3>,
     convert_plain<frame_format::r565>, convert_plain<frame_format::r555>, convert_plain<frame_format::vuya>,
     convert_plain<frame_format::yuy2>, convert_plain<frame_format::yuy2raw>, convert_plain<frame_format::uyvy>},
    average_rows_rounded,
    decimate_plain,
};

}  // namespace

const row_kit& plain_rows() { return kPlain; }

}  // namespace zandu::video_convert
