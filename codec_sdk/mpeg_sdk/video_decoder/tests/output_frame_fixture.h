// A decoded-looking frame for the picture output's tests: random planes at the decoder's
// pitches (luma rounded up to 16, chroma half of it) and rows (whole macroblocks).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "picture_output.h"

namespace zandu::mpgvdec::test {

struct Frame {
  int32_t w, h, chroma;
  std::vector<uint8_t> plane[3];
  int32_t pitch[3], rows[3];
  mpeg_output_source source(int32_t kind) const {
    mpeg_output_source s{};
    for (int p = 0; p < 3; ++p) {
      s.plane[p] = plane[p].data();
      s.pitch[p] = pitch[p];
      s.rows[p] = rows[p];
    }
    s.width = w;
    s.height = h;
    s.chroma_format = chroma;
    s.kind = kind;
    s.interlaced_frame = kind == 1;
    return s;
  }
};

inline Frame make_frame(int32_t w, int32_t h, int32_t chroma, uint32_t seed) {
  Frame f{w, h, chroma, {}, {}, {}};
  std::mt19937 rng(seed);
  const int32_t pw = (w + 15) & ~15;
  for (int p = 0; p < 3; ++p) {
    f.pitch[p] = p ? pw / 2 : pw;
    f.rows[p] = p && chroma == 1 ? (h + 15) / 16 * 8 : (h + 15) / 16 * 16;
    f.plane[p].resize(size_t(f.pitch[p]) * size_t(f.rows[p]));
    for (auto& b : f.plane[p]) b = uint8_t(rng());
  }
  return f;
}

}  // namespace zandu::mpgvdec::test
