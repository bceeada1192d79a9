// The lookup tables of the 16-bit RGB formats, generated at compile time from their linear
// rules in exact integer arithmetic (the weights scaled by 10000, so no value depends on
// floating point). Each entry: blue, green, red, 0, in units of 1/64.
#include "pixel_rules.h"

namespace zandu::video_convert {
namespace {

using table = tables::table16;

constexpr int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }
constexpr int64_t trunc_div(int64_t a, int64_t b) { return a / b; }

constexpr table make_y() {
  table t{};
  for (int i = 0; i < 256; ++i) {
    const int64_t x = i - 16;
    // Blue and red round up up to index 16 and down above it; green always down.
    const int64_t b = 745210 * x + 309300, g = 745208 * x + 309300;
    const int64_t br = i <= 16 ? ceil_div(b, 10000) : floor_div(b, 10000);
    const int64_t rr = i <= 16 ? ceil_div(g, 10000) : floor_div(g, 10000);
    t.v[i][0] = static_cast<int16_t>(br);
    t.v[i][1] = static_cast<int16_t>(floor_div(g, 10000));
    t.v[i][2] = static_cast<int16_t>(rr);
    t.v[i][3] = 0;
  }
  return t;
}

// A chroma table: its own channel (blue for Cb, red for Cr) at weight w plus one unit,
// rounded toward zero, and green at weight g rounded down; the other lanes 0.
constexpr table make_chroma(int own_lane, int64_t w, int64_t g) {
  table t{};
  for (int i = 0; i < 256; ++i) {
    const int64_t x = i - 128;
    t.v[i][own_lane] = static_cast<int16_t>(trunc_div(w * x + 10000, 10000));
    t.v[i][1] = static_cast<int16_t>(floor_div(g * x, 10000));
  }
  return t;
}

constexpr table kY = make_y();
constexpr table kCb = make_chroma(0, 1291115, -250724);
constexpr table kCr = make_chroma(2, 1021516, -520299);

// Telling rows.
static_assert(kY.v[0][0] == -1161 && kY.v[0][1] == -1162 && kY.v[0][2] == -1161);
static_assert(kY.v[16][0] == 31 && kY.v[16][1] == 30 && kY.v[255][0] == 17841);
static_assert(kCb.v[0][0] == -16525 && kCb.v[0][1] == 3209 && kCr.v[0][1] == 6659 && kCr.v[0][2] == -13074);

}  // namespace

namespace tables {
alignas(64) constexpr table16 y = kY;
alignas(64) constexpr table16 cb = kCb;
alignas(64) constexpr table16 cr = kCr;
}  // namespace tables

const rgb_table& yuv_to_rgb_y_table() { return tables::y.v; }
const rgb_table& yuv_to_rgb_cb_table() { return tables::cb.v; }
const rgb_table& yuv_to_rgb_cr_table() { return tables::cr.v; }

}  // namespace zandu::video_convert
