// Test fixtures of the frame kernels: source pictures whose planes end at their last byte,
// destination frames with bytes around every row, and a scalar model that states each
// structure's row map pixel by pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixel_rules.h"
#include "video_convert/frame_kernels.h"

namespace vc_test {

using namespace zandu::video_convert;

inline bool is_half(frame_structure s) {
  return s == frame_structure::progressive_half || s == frame_structure::field_half ||
         s == frame_structure::yuv422_half;
}

// A source picture for an output of width x height: planes sized exactly for the rows and
// samples the picture holds, each ending at its last byte.
struct picture {
  int32_t luma_width = 0, luma_rows = 0, chroma_width = 0, chroma_rows = 0, pitch = 0;
  std::vector<uint8_t> y, cb, cr;

  picture(frame_structure s, int32_t width, int32_t height, int32_t luma_pitch = 0) {
    const frame_source_size need = frame_source_needs(s, width, height);
    luma_width = need.luma_width;
    chroma_width = need.chroma_width;
    luma_rows = need.luma_rows;
    chroma_rows = need.chroma_rows;
    pitch = luma_pitch ? luma_pitch : (luma_width + 1) & ~1;
    auto plane = [](int32_t rows, int32_t row_pitch, int32_t bytes) {
      return std::vector<uint8_t>(rows > 0 ? static_cast<size_t>(rows - 1) * row_pitch + bytes : 0);
    };
    y = plane(luma_rows, pitch, luma_width);
    cb = plane(chroma_rows, pitch >> 1, chroma_width);
    cr = plane(chroma_rows, pitch >> 1, chroma_width);
  }
  uint8_t& Y(int32_t r, int32_t x) { return y[static_cast<size_t>(r) * pitch + x]; }
  uint8_t& Cb(int32_t r, int32_t x) { return cb[static_cast<size_t>(r) * (pitch >> 1) + x]; }
  uint8_t& Cr(int32_t r, int32_t x) { return cr[static_cast<size_t>(r) * (pitch >> 1) + x]; }
  template <class Rng>
  void randomize(Rng& rng) {
    for (auto* p : {&y, &cb, &cr})
      for (auto& v : *p) v = static_cast<uint8_t>(rng());
  }
  frame_planes planes() const { return {y.data(), cb.data(), cr.data()}; }
};

// A destination of `rows` rows of `row_bytes`, `gap` bytes after each and a guard before and
// after; with a negative pitch row 0 is the last row in memory.
struct frame {
  static constexpr uint8_t kFill = 0xA5;
  static constexpr int32_t kGuard = 64;
  int32_t rows, row_bytes, gap;
  bool upward;
  std::vector<uint8_t> bytes;
  frame(int32_t rows_, int32_t row_bytes_, int32_t gap_ = 8, bool upward_ = false)
      : rows(rows_), row_bytes(row_bytes_), gap(gap_), upward(upward_),
        bytes(2 * kGuard + static_cast<size_t>(rows_ > 0 ? rows_ : 0) * (row_bytes_ + gap_), kFill) {}
  int32_t pitch() const { return upward ? -(row_bytes + gap) : row_bytes + gap; }
  uint8_t* row(int32_t r) {
    const int32_t slot = upward ? rows - 1 - r : r;
    return bytes.data() + kGuard + static_cast<size_t>(slot) * (row_bytes + gap);
  }
  uint8_t* first() { return rows > 0 ? row(0) : bytes.data() + kGuard; }
};

inline int avg2(int a, int b) { return (a + b + 1) >> 1; }

struct samples {
  int y, cb, cr, phase;
};

// The samples of output pixel (x, r) as each structure's row map gives them.
inline samples model_samples(frame_structure s, picture& p, int32_t x, int32_t r, int32_t width, int32_t height,
                             uint32_t flags) {
  const int32_t c = x >> 1;
  auto pair_luma = [&](int32_t row) { return avg2(p.Y(row, 2 * x), p.Y(row, 2 * x + 1)); };
  // Half-size chroma pair c of a source chroma row of `width` samples; the last sample alone
  // when the pair runs past the row.
  auto pair_chroma = [&](auto&& at, int32_t row) { return 2 * c + 1 < width ? avg2(at(row, 2 * c), at(row, 2 * c + 1)) : at(row, 2 * c); };
  auto cb = [&](int32_t row, int32_t i) { return int{p.Cb(row, i)}; };
  auto cr = [&](int32_t row, int32_t i) { return int{p.Cr(row, i)}; };
  switch (s) {
    case frame_structure::progressive:
      return {p.Y(r, x), p.Cb(r / 2, c), p.Cr(r / 2, c), r & 1};
    case frame_structure::interlaced: {
      const int32_t f = r & 1, i = r >> 1;  // field row i of field f
      int32_t cr_row = 2 * (i / 2) + f;
      if (cr_row >= p.chroma_rows) cr_row = cr_row >= 2 ? cr_row - 2 : 0;  // the field's last chroma row
      return {p.Y(r, x), p.Cb(cr_row, c), p.Cr(cr_row, c), i & 1};
    }
    case frame_structure::yuv422:
      return {p.Y(r, x), p.Cb(r, c), p.Cr(r, c), 0};
    case frame_structure::progressive_half:
      return {pair_luma(2 * r), pair_chroma(cb, 2 * (r / 2)), pair_chroma(cr, 2 * (r / 2)), r & 1};
    case frame_structure::yuv422_half:
      return {pair_luma(2 * r), pair_chroma(cb, 2 * r), pair_chroma(cr, 2 * r), 0};
    case frame_structure::field_half: {
      const int32_t pass = r & 1, k = r / 4, second = (r / 2) & 1;
      const int32_t f = pass == 0 ? ((flags & 0x20) ? 1 : 0) : ((flags & 0x10) ? 0 : 1);
      int32_t c_row = 4 * k + f;
      if (c_row >= p.chroma_rows) c_row = c_row >= 2 ? c_row - 2 : 0;  // the field's last chroma row
      return {pair_luma(8 * k + 4 * second + f), pair_chroma(cb, c_row), pair_chroma(cr, c_row), second};
    }
    case frame_structure::deinterlaced: {
      const int32_t g = r / 4, groups = height / 4;
      const bool last = g >= groups - 1;
      const int32_t a = 4 * g, b = 4 * g + 2 < height ? 4 * g + 2 : 4 * g, n = last ? b : 4 * g + 4;
      const int32_t ca = 2 * g, cn = last ? 2 * g : 2 * g + 2;
      switch (r & 3) {
        case 0: return {p.Y(a, x), p.Cb(ca, c), p.Cr(ca, c), 0};
        case 1: return {avg2(p.Y(a, x), p.Y(b, x)), p.Cb(ca, c), p.Cr(ca, c), 1};
        case 2: return {p.Y(b, x), avg2(p.Cb(ca, c), p.Cb(cn, c)), avg2(p.Cr(ca, c), p.Cr(cn, c)), 0};
        default: return {avg2(p.Y(b, x), p.Y(n, x)), avg2(p.Cb(ca, c), p.Cb(cn, c)), avg2(p.Cr(ca, c), p.Cr(cn, c)), 1};
      }
    }
  }
  return {};
}

template <frame_format F>
void model_pixel_bytes(uint8_t* out, int32_t x, const samples& v) {
  rules::pixel<F>(out, x, v.y, v.cb, v.cr, v.phase);
}

inline void model_pixel(frame_format f, uint8_t* out, int32_t x, const samples& v) {
  switch (f) {
    case frame_format::r32c: return model_pixel_bytes<frame_format::r32c>(out, x, v);
    case frame_format::bgr4: return model_pixel_bytes<frame_format::bgr4>(out, x, v);
    case frame_format::bgr3: return model_pixel_bytes<frame_format::bgr3>(out, x, v);
    case frame_format::r565: return model_pixel_bytes<frame_format::r565>(out, x, v);
    case frame_format::r555: return model_pixel_bytes<frame_format::r555>(out, x, v);
    case frame_format::vuya: return model_pixel_bytes<frame_format::vuya>(out, x, v);
    case frame_format::yuy2: return model_pixel_bytes<frame_format::yuy2>(out, x, v);
    case frame_format::yuy2raw: return model_pixel_bytes<frame_format::yuy2raw>(out, x, v);
    case frame_format::uyvy: return model_pixel_bytes<frame_format::uyvy>(out, x, v);
  }
}

// Runs a member form into a fresh frame.
inline frame run(frame_kernel_fn fn, frame_format f, picture& p, int32_t width, int32_t height, uint32_t flags = 0,
                 bool upward = false, int32_t gap = 8) {
  frame out(height, width > 0 ? width * frame_format_bytes(f) : 0, gap, upward);
  const frame_planes planes = p.planes();
  fn(out.first(), out.pitch(), p.pitch, &planes, width, height, 0, flags);
  return out;
}

// The model's frame for the same arguments.
inline frame model(frame_structure s, frame_format f, picture& p, int32_t width, int32_t height, uint32_t flags = 0,
                   bool upward = false, int32_t gap = 8) {
  frame out(height, width > 0 ? width * frame_format_bytes(f) : 0, gap, upward);
  const int32_t bpp = frame_format_bytes(f);
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x)
      model_pixel(f, out.row(r) + x * bpp, x, model_samples(s, p, x, r, width, height, flags));
  return out;
}

}  // namespace vc_test
