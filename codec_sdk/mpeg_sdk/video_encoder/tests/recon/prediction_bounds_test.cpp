// Bounds of the clipping prediction drivers: every sample a driver reads lies inside the
// reference picture it was given (the frame, or the one field of it), for extreme vectors at
// the picture's corners, in all three chroma formats, frame and field references, with planes
// laid out exactly (no slack behind the last plane) with and without guard rows. Reads go
// through a checking kernel table that refuses any read outside the picture before it
// happens; the reads it lets through touch exact-size allocations, so the sanitizers see any
// error of the check itself. Vectors that stay inside the picture predict exactly what the
// plain drivers predict.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "prediction.h"

namespace {

constexpr int32_t kWidth = 48;
constexpr int32_t kHeight = 64;

// One reference picture in one exact-size block: Y, Cb, Cr, each with `guard` rows above and
// below (the picture buffers have one, the pass-through decoder's own buffers none).
struct reference_picture {
  int32_t chroma_format;
  int32_t guard;
  int32_t width[3], lines[3];
  size_t size;
  std::unique_ptr<uint8_t[]> block;
  uint8_t* area[3];  // start of each plane's memory, guard rows included
  uint8_t* data[3];  // first picture line of each plane

  reference_picture(int32_t format, int32_t guard_rows) : chroma_format(format), guard(guard_rows) {
    width[0] = kWidth;
    lines[0] = kHeight;
    width[1] = width[2] = format == 3 ? kWidth : kWidth / 2;
    lines[1] = lines[2] = format == 1 ? kHeight / 2 : kHeight;
    size = 0;
    for (int c = 0; c < 3; ++c) size += static_cast<size_t>(width[c]) * (lines[c] + 2 * guard);
    block.reset(new uint8_t[size]);
    uint8_t* p = block.get();
    for (int c = 0; c < 3; ++c) {
      area[c] = p;
      data[c] = p + static_cast<size_t>(width[c]) * guard;
      p += static_cast<size_t>(width[c]) * (lines[c] + 2 * guard);
      for (int32_t r = -guard; r < lines[c] + guard; ++r)
        for (int32_t i = 0; i < width[c]; ++i)
          data[c][r * width[c] + i] =
              r < 0 || r >= lines[c] ? 0xEE : static_cast<uint8_t>(c * 71 + r * 13 + i * 7 + (r * i) % 5);
    }
  }
};

// What the checking kernels know of the prediction in progress: the reference, and which of
// its lines form the picture predicted from (every line, or every second one from `parity`).
struct read_check {
  const reference_picture* ref = nullptr;
  int32_t line_step = 1;
  int32_t parity = 0;
  std::vector<std::string> faults;  // reads refused, described

  // Whether the n samples at p lie on one picture line of one plane.
  bool inside(const uint8_t* p, int32_t n) const {
    for (int c = 0; c < 3; ++c) {
      const uint8_t* end = ref->area[c] + static_cast<size_t>(ref->width[c]) * (ref->lines[c] + 2 * ref->guard);
      if (p < ref->area[c] || p >= end) continue;
      const ptrdiff_t o = p - ref->data[c];
      const ptrdiff_t line = o >= 0 ? o / ref->width[c] : -1 - (-o - 1) / ref->width[c];
      const ptrdiff_t column = o - line * ref->width[c];
      return line >= 0 && line < ref->lines[c] && line % line_step == parity && column + n <= ref->width[c];
    }
    return false;  // outside the allocation
  }
};

read_check* g_check = nullptr;

// A kernel that checks every line it is about to read and runs the plain kernel only when
// all of them lie inside the picture.
template <int kIndex>
void checking_kernel(const uint8_t* s, uint8_t* d, int32_t width, int32_t height, int32_t ss, int32_t ds) {
  const int32_t columns = width + ((kIndex & 4) ? 1 : 0);
  const int32_t rows = height + ((kIndex & 2) ? 1 : 0);
  for (int32_t r = 0; r < rows; ++r) {
    if (!g_check->inside(s + static_cast<ptrdiff_t>(r) * ss, columns)) {
      char text[96];
      std::snprintf(text, sizeof text, "kernel %d line %d of %d, %d samples", kIndex, r, rows, columns);
      g_check->faults.push_back(text);
      return;
    }
  }
  prediction_kernels_plain().k[kIndex](s, d, width, height, ss, ds);
}

const prediction_kernel_table kChecking = {{checking_kernel<0>, checking_kernel<1>, checking_kernel<2>,
                                            checking_kernel<3>, checking_kernel<4>, checking_kernel<5>,
                                            checking_kernel<6>, checking_kernel<7>}};

// Installs the checking kernels for the test's life and restores the table afterwards.
class PredictionBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = prediction_kernels.load();
    prediction_kernels.store(&kChecking);
    g_check = &check_;
  }
  void TearDown() override {
    prediction_kernels.store(saved_);
    g_check = nullptr;
  }
  const prediction_kernel_table* saved_ = nullptr;
  read_check check_;
};

// How a prediction addresses its reference: the whole frame, or one field.
struct addressing {
  const char* name;
  int32_t field;   // 0 frame; 1 top field, 2 bottom field
  int32_t height;  // luma rows of the block
};
const addressing kAddressing[] = {
    {"frame", 0, 16}, {"frame 16x8", 0, 8}, {"top field", 1, 8},
    {"bottom field", 2, 8}, {"top field 16 rows", 1, 16}, {"bottom field 16 rows", 2, 16},
};

struct prediction_call {
  int32_t chroma_format;
  uint8_t* const* ref;
  int32_t field_offset, stride, width, lines, height, x, y, h, v, average;
};

int32_t predict_clipped(const prediction_call& c, uint8_t* const dst[3], int32_t dst_stride) {
  const predict_block_clipped_fn f = c.chroma_format == 1   ? predict_block_clipped_420
                                     : c.chroma_format == 2 ? predict_block_clipped_422
                                                            : predict_block_clipped_444;
  return f(dst, 0, dst_stride, c.ref, c.field_offset, c.stride, c.width, c.lines, c.height, c.x, c.y, c.h, c.v,
           c.average);
}

void predict_plain(const prediction_call& c, uint8_t* const dst[3], int32_t dst_stride, int32_t h, int32_t v) {
  const predict_block_fn f = c.chroma_format == 1   ? predict_block_420
                             : c.chroma_format == 2 ? predict_block_422
                                                    : predict_block_444;
  f(dst, 0, dst_stride, c.ref, c.field_offset, c.stride, c.height, c.x, c.y, h, v, c.average);
}

// Whether the luma block moved by (h, v) lies inside a picture of width x lines.
bool luma_inside(int32_t width, int32_t lines, int32_t height, int32_t x, int32_t y, int32_t h, int32_t v) {
  const int32_t x0 = x + (h >> 1), y0 = y + (v >> 1);
  return x0 >= 0 && y0 >= 0 && x0 + 16 + (h & 1) <= width && y0 + height + (v & 1) <= lines;
}

// Vector components around the edges of a block at position p of a picture `size` long
// (half samples), with the far values of the coded vector range.
std::vector<int32_t> component_table(int32_t p, int32_t block, int32_t size) {
  std::set<int32_t> s;
  for (int32_t edge : {0, -2 * p, 2 * (size - block - p), 2 * (2 * size - block - p), -2 * (size + p)})
    for (int32_t d = -3; d <= 3; ++d) s.insert(edge + d);
  for (int32_t k = -4 * size - 8; k <= 4 * size + 8; k += 23) s.insert(k);
  for (int32_t far : {-2048, -1024, 1023, 2047}) s.insert(far);
  return {s.begin(), s.end()};
}

struct destination {
  uint8_t y[256], cb[256], cr[256];
  uint8_t* planes[3] = {y, cb, cr};
  void fill() {
    for (int i = 0; i < 256; ++i) y[i] = cb[i] = cr[i] = static_cast<uint8_t>(i * 29 + 3);
  }
  bool operator==(const destination& o) const {
    return std::memcmp(y, o.y, 256) == 0 && std::memcmp(cb, o.cb, 256) == 0 && std::memcmp(cr, o.cr, 256) == 0;
  }
};

TEST_F(PredictionBounds, ExtremeVectorsAtCornersNeverReadOutsideTheReference) {
  for (int32_t format = 1; format <= 3; ++format) {
    for (int32_t guard : {0, 1}) {
      const reference_picture pic(format, guard);
      check_.ref = &pic;
      const int32_t dst_stride = 16;
      for (const addressing& a : kAddressing) {
        const bool field = a.field != 0;
        check_.line_step = field ? 2 : 1;
        check_.parity = a.field == 2 ? 1 : 0;
        const int32_t lines = field ? kHeight / 2 : kHeight;
        for (int32_t x : {0, kWidth - 16}) {
          for (int32_t y : {0, lines - a.height}) {
            const std::vector<int32_t> hs = component_table(x, 16, kWidth);
            const std::vector<int32_t> vs = component_table(y, a.height, lines);
            for (int32_t h : hs) {
              for (int32_t v : vs) {
                const prediction_call c{format, pic.data, a.field == 2 ? kWidth : 0, field ? 2 * kWidth : kWidth,
                                        kWidth, lines, a.height, x, y, h, v, (h ^ v) & 1};
                destination got, want;
                got.fill();
                want.fill();
                const int32_t r = predict_clipped(c, got.planes, dst_stride);
                const bool read_inside = check_.faults.empty();
                // Inside: the vector's own prediction; a horizontal excess drops the horizontal
                // component; anything else gives the co-located block and is reported.
                int32_t eh = h, ev = v, er = 0;
                if (!luma_inside(kWidth, lines, a.height, x, y, h, v)) {
                  if (luma_inside(kWidth, lines, a.height, x, y, 0, v)) {
                    eh = 0;
                  } else {
                    eh = ev = 0;
                    er = 1;
                  }
                }
                predict_plain(c, want.planes, dst_stride, eh, ev);
                if (!read_inside || !check_.faults.empty() || r != er || !(got == want)) {
                  ADD_FAILURE() << "4:" << (format == 1 ? "2:0" : format == 2 ? "2:2" : "4:4")
                                << (guard ? " guarded" : " exact") << ", " << a.name << ", block (" << x << ", "
                                << y << "), vector (" << h << ", " << v << "): "
                                << (check_.faults.empty() ? "" : check_.faults.front()) << " result " << r
                                << " (expected " << er << "), prediction "
                                << (got == want ? "as expected" : "differs");
                  return;
                }
              }
            }
          }
        }
      }
    }
  }
}

// Named edge cases: blocks reaching one line or one column past the picture or the field,
// where the field ones once read the other field's lines, the guard rows, or past the end of
// the last plane.
TEST_F(PredictionBounds, BlocksAtTheEdgeOfTheReference) {
  const struct {
    const char* name;
    int32_t format, guard, field, height, x, y, h, v;
    int32_t result, h_used, v_used;
  } kCases[] = {
      {"frame, half a line below the bottom", 1, 0, 0, 16, kWidth - 16, kHeight - 16, 0, 1, 1, 0, 0},
      {"frame, half a line above the bottom edge", 1, 0, 0, 16, kWidth - 16, kHeight - 16, 0, -1, 0, 0, -1},
      {"frame, half a sample right of the edge", 2, 1, 0, 16, kWidth - 16, 0, 1, 2, 0, 0, 2},
      {"top field, into the bottom field's line", 1, 0, 1, 8, 0, 0, 65, 0, 0, 0, 0},
      {"top field, up to the right edge", 1, 0, 1, 8, 0, 0, 64, 0, 0, 64, 0},
      {"bottom field 4:2:2, half a line below", 2, 1, 2, 8, 0, kHeight / 2 - 8, 0, 1, 1, 0, 0},
      {"bottom field 4:4:4, half a line below", 3, 1, 2, 16, kWidth - 16, kHeight / 2 - 16, 0, 1, 1, 0, 0},
      {"bottom field 4:2:0, a line past the guard row", 1, 1, 2, 8, 0, 0, 0, 50, 1, 0, 0},
      {"bottom field 4:2:0, down to the last line", 1, 1, 2, 8, 0, 0, 1, 48, 0, 1, 48},
      {"top field 4:2:0, half a line above", 1, 1, 1, 8, 16, 0, 3, -1, 1, 0, 0},
  };
  for (const auto& t : kCases) {
    SCOPED_TRACE(t.name);
    const reference_picture pic(t.format, t.guard);
    check_.ref = &pic;
    check_.line_step = t.field ? 2 : 1;
    check_.parity = t.field == 2 ? 1 : 0;
    const int32_t lines = t.field ? kHeight / 2 : kHeight;
    const prediction_call c{t.format, pic.data, t.field == 2 ? kWidth : 0, t.field ? 2 * kWidth : kWidth,
                            kWidth, lines, t.height, t.x, t.y, t.h, t.v, 0};
    destination got, want;
    got.fill();
    want.fill();
    EXPECT_EQ(predict_clipped(c, got.planes, 16), t.result);
    EXPECT_TRUE(check_.faults.empty()) << check_.faults.front();
    predict_plain(c, want.planes, 16, t.h_used, t.v_used);
    EXPECT_TRUE(got == want);
    check_.faults.clear();
  }
}

// A block that itself lies outside the reference is not predicted at all.
TEST_F(PredictionBounds, BlockOutsideTheReferenceIsNotPredicted) {
  const reference_picture pic(2, 0);
  check_.ref = &pic;
  const struct {
    int32_t x, y;
  } kBlocks[] = {{kWidth, 0}, {-16, 0}, {0, kHeight - 8}, {0, -1}, {kWidth - 8, 0}};
  for (const auto& b : kBlocks) {
    SCOPED_TRACE(::testing::Message() << "block (" << b.x << ", " << b.y << ")");
    const prediction_call c{2, pic.data, 0, kWidth, kWidth, kHeight, 16, b.x, b.y, 0, 0, 0};
    destination got, before;
    got.fill();
    before.fill();
    EXPECT_EQ(predict_clipped(c, got.planes, 16), 1);
    EXPECT_TRUE(got == before);
    EXPECT_TRUE(check_.faults.empty());
  }
  check_.ref = nullptr;  // the picture ends with the test
}

}  // namespace
