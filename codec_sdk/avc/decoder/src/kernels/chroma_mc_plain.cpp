// Chroma eighth-sample interpolation, plain forms: bilinear weights (8 - dx)(8 - dy),
// dx(8 - dy), (8 - dx)dy, dx·dy over the samples A, B, C, D, both planes in one call. Reads
// columns 0..width and rows 0..height of each plane, nothing more.
#include "avcdec_internal.h"

namespace zandu::avcdec {

namespace {

template <int W, bool Avg>
void chroma_plane(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h, int32_t dx, int32_t dy) {
  const int32_t wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy), wc = (8 - dx) * dy, wd = dx * dy;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    for (int x = 0; x < W; ++x) {
      const int32_t v = (wa * s[x] + wb * s[x + 1] + wc * s[x + ss] + wd * s[x + ss + 1] + 32) >> 6;
      uint8_t& d = dst[y * ds + x];
      d = static_cast<uint8_t>(Avg ? (d + v + 1) >> 1 : v);
    }
  }
}

template <int W, bool Avg>
void chroma_mc(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss,
               int32_t h, int32_t dx, int32_t dy) {
  dx &= 7;  // the fractions are 0..7; the mask keeps damaged values inside the formula
  dy &= 7;
  chroma_plane<W, Avg>(dcb, scb, ds, ss, h, dx, dy);
  chroma_plane<W, Avg>(dcr, scr, ds, ss, h, dx, dy);
}

}  // namespace

namespace detail {
extern const chroma_table chroma_put_plain = {chroma_mc<8, false>, chroma_mc<4, false>, chroma_mc<2, false>};
extern const chroma_table chroma_avg_plain = {chroma_mc<8, true>, chroma_mc<4, true>, chroma_mc<2, true>};
extern const avcdec_chroma_plane_kernels chroma_plane_plain = {
    {chroma_plane<8, false>, chroma_plane<4, false>, chroma_plane<2, false>}};
}  // namespace detail

}  // namespace zandu::avcdec
