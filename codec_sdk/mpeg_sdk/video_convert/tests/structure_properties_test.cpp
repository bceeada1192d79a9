// Properties that tie the structures to one another, on random planes, for every format and
// form: half size is full size on the averaged picture, interlaced is progressive per field,
// 4:2:2 with doubled chroma rows is 4:2:0, the deinterlaced row map ignores the bottom field,
// the field-half flags choose the fields, and each structure has its dither rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture_model.h"

namespace {

using namespace vc_test;

std::vector<frame_kernel_fn> forms(const frame_kernel_entry& e) {
  std::vector<frame_kernel_fn> f = {e.plain};
  if (frame_kernels_sse2_available()) f.push_back(e.sse2);
  return f;
}

const frame_format kFormats[] = {frame_format::r32c, frame_format::bgr4, frame_format::bgr3,
                                 frame_format::r565, frame_format::r555, frame_format::vuya,
                                 frame_format::yuy2, frame_format::yuy2raw, frame_format::uyvy};

// Rows r of `a` and `b` (same row bytes) are equal.
::testing::AssertionResult rows_equal(frame& a, int32_t ra, frame& b, int32_t rb) {
  for (int32_t i = 0; i < a.row_bytes; ++i)
    if (a.row(ra)[i] != b.row(rb)[i])
      return ::testing::AssertionFailure() << "row " << ra << " / " << rb << " byte " << i << ": " << int{a.row(ra)[i]}
                                           << " vs " << int{b.row(rb)[i]};
  return ::testing::AssertionSuccess();
}

uint8_t pair_mean(const uint8_t* s, int32_t i) { return static_cast<uint8_t>((s[2 * i] + s[2 * i + 1] + 1) >> 1); }

TEST(FrameStructures, HalfSizeIsFullSizeOnTheAveragedPicture) {
  std::mt19937 rng(2);
  struct pairing {
    frame_structure half, full;
  };
  for (const pairing& pr : {pairing{frame_structure::progressive_half, frame_structure::progressive},
                            pairing{frame_structure::yuv422_half, frame_structure::yuv422}}) {
    for (int32_t w : {2, 8, 20, 24, 40, 66, 958, 960}) {
      const int32_t h = w > 100 ? 3 : 7;
      picture src(pr.half, w, h);
      src.randomize(rng);
      // The averaged picture: luma row r = pair means of source row 2r; chroma row j = pair
      // means of the source chroma row the half structure takes for it (2j for 4:2:0 pass j,
      // 2r for 4:2:2 row r).
      picture avg(pr.full, w, h, w);
      for (int32_t r = 0; r < avg.luma_rows; ++r)
        for (int32_t x = 0; x < w; ++x) avg.Y(r, x) = pair_mean(&src.Y(2 * r, 0), x);
      for (int32_t j = 0; j < avg.chroma_rows; ++j)
        for (int32_t c = 0; c < w / 2; ++c) {
          avg.Cb(j, c) = pair_mean(&src.Cb(2 * j, 0), c);
          avg.Cr(j, c) = pair_mean(&src.Cr(2 * j, 0), c);
        }
      for (frame_format f : kFormats) {
        const frame_kernel_entry* eh = find_frame_kernel(pr.half, f);
        const frame_kernel_entry* ef = find_frame_kernel(pr.full, f);
        if (!eh || !ef) continue;
        frame expected = run(ef->plain, f, avg, w, h);
        for (frame_kernel_fn fn : forms(*eh)) {
          frame got = run(fn, f, src, w, h);
          EXPECT_EQ(got.bytes, expected.bytes) << eh->name << " width " << w;
        }
      }
    }
  }
}

TEST(FrameStructures, InterlacedIsProgressivePerField) {
  std::mt19937 rng(3);
  for (int32_t w : {6, 16, 40, 41}) {
    for (int32_t h : {4, 8, 10, 11}) {
      picture src(frame_structure::interlaced, w, h);
      src.randomize(rng);
      for (int32_t field = 0; field < 2; ++field) {
        const int32_t rows = (h - field + 1) / 2;
        picture fp(frame_structure::progressive, w, rows, src.pitch);
        for (int32_t i = 0; i < rows; ++i)
          for (int32_t x = 0; x < w; ++x) fp.Y(i, x) = src.Y(2 * i + field, x);
        for (int32_t j = 0; j < fp.chroma_rows; ++j)
          for (int32_t c = 0; c < (w + 1) / 2; ++c) {
            // A field's chroma rows are the picture's rows of that parity (its last one
            // repeated where the picture holds no more).
            int32_t row = 2 * j + field;
            while (row >= src.chroma_rows) row -= 2;
            fp.Cb(j, c) = src.Cb(row, c);
            fp.Cr(j, c) = src.Cr(row, c);
          }
        for (frame_format f : kFormats) {
          const frame_kernel_entry* ei = find_frame_kernel(frame_structure::interlaced, f);
          if (!ei) continue;
          frame expected = run(find_frame_kernel(frame_structure::progressive, f)->plain, f, fp, w, rows);
          for (frame_kernel_fn fn : forms(*ei)) {
            frame got = run(fn, f, src, w, h);
            for (int32_t i = 0; i < rows; ++i)
              ASSERT_TRUE(rows_equal(got, 2 * i + field, expected, i)) << ei->name << " " << w << "x" << h;
          }
        }
      }
    }
  }
}

TEST(FrameStructures, DoubledChroma422IsThe420Picture) {
  std::mt19937 rng(4);
  for (int32_t w : {16, 40, 45}) {
    const int32_t h = 8;
    picture p420(frame_structure::progressive, w, h);
    p420.randomize(rng);
    picture p422(frame_structure::yuv422, w, h, p420.pitch);
    p422.y = p420.y;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < (w + 1) / 2; ++c) {
        p422.Cb(r, c) = p420.Cb(r / 2, c);
        p422.Cr(r, c) = p420.Cr(r / 2, c);
      }
    for (frame_format f : kFormats) {
      const frame_kernel_entry* e422 = find_frame_kernel(frame_structure::yuv422, f);
      if (!e422) continue;
      const bool dithered = f == frame_format::r565 || f == frame_format::r555;
      frame expected = run(find_frame_kernel(frame_structure::progressive, f)->plain, f, p420, w, h);
      for (frame_kernel_fn fn : forms(*e422)) {
        frame got = run(fn, f, p422, w, h);
        // 4:2:2 rows all have dither phase 0, so the 16-bit formats agree on the even rows.
        for (int32_t r = 0; r < h; r += dithered ? 2 : 1) EXPECT_TRUE(rows_equal(got, r, expected, r)) << e422->name;
      }
    }
  }
}

TEST(FrameStructures, DeinterlacedRowsIgnoreTheBottomField) {
  std::mt19937 rng(5);
  for (int32_t h : {4, 5, 8, 11, 12}) {
    const int32_t w = 37;
    picture p(frame_structure::deinterlaced, w, h);
    p.randomize(rng);
    picture q = p;
    for (int32_t r = 1; r < q.luma_rows; r += 2)
      for (int32_t x = 0; x < w; ++x) q.Y(r, x) = static_cast<uint8_t>(rng());
    for (int32_t r = 1; r < q.chroma_rows; r += 2)
      for (int32_t c = 0; c < q.chroma_width; ++c) q.Cb(r, c) = static_cast<uint8_t>(rng()), q.Cr(r, c) = static_cast<uint8_t>(rng());
    for (frame_format f : kFormats) {
      const frame_kernel_entry* e = find_frame_kernel(frame_structure::deinterlaced, f);
      for (frame_kernel_fn fn : forms(*e)) {
        frame a = run(fn, f, p, w, h), b = run(fn, f, q, w, h);
        EXPECT_EQ(a.bytes, b.bytes) << e->name << " height " << h;
        // The last whole group repeats its row 4g + 2 in row 4g + 3 (the 16-bit formats
        // differ there by the dither only).
        const int32_t g = h / 4 - 1;
        if (f != frame_format::r565 && f != frame_format::r555 && h % 4 == 0) {
          EXPECT_TRUE(rows_equal(a, 4 * g + 3, a, 4 * g + 2)) << e->name;
        }
      }
    }
  }
}

// Each luma row of the source holds its own row number (VUYA shows the luma in byte 2).
TEST(FrameStructures, FieldHalfFlagsChooseTheFields) {
  struct choice {
    uint32_t flags;
    int rows[4];  // source luma rows of output rows 0..3
  };
  const choice choices[] = {{0x00, {0, 1, 4, 5}}, {0x10, {0, 0, 4, 4}}, {0x20, {1, 1, 5, 5}}, {0x30, {1, 0, 5, 4}},
                            {0x3F | 0xFF00, {1, 0, 5, 4}}, {0x0F, {0, 1, 4, 5}}};
  const frame_kernel_entry* e = find_frame_kernel(frame_structure::field_half, frame_format::vuya);
  picture p(e->structure, 4, 8);
  for (int32_t r = 0; r < p.luma_rows; ++r)
    for (int32_t x = 0; x < p.luma_width; ++x) p.Y(r, x) = static_cast<uint8_t>(r);
  for (const choice& c : choices)
    for (frame_kernel_fn fn : forms(*e)) {
      frame out = run(fn, frame_format::vuya, p, 4, 8, c.flags);
      for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(out.row(r)[2], c.rows[r % 4] + 8 * (r / 4)) << "flags " << c.flags << " row " << r;
    }
}

// Luma 104 with neutral chroma: an undithered R565 pixel is 632C, a dithered one 6B2D. The
// dither phase of each output row, per structure (phase 1: offset on the even columns).
TEST(FrameStructures, DitherPhaseOfEveryStructure) {
  struct phases {
    frame_structure s;
    int phase[8];
  };
  const phases table[] = {
      {frame_structure::progressive, {0, 1, 0, 1, 0, 1, 0, 1}},
      {frame_structure::progressive_half, {0, 1, 0, 1, 0, 1, 0, 1}},
      {frame_structure::interlaced, {0, 0, 1, 1, 0, 0, 1, 1}},
      {frame_structure::field_half, {0, 0, 1, 1, 0, 0, 1, 1}},
      {frame_structure::deinterlaced, {0, 1, 0, 1, 0, 1, 0, 1}},
      {frame_structure::yuv422, {0, 0, 0, 0, 0, 0, 0, 0}},
      {frame_structure::yuv422_half, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const phases& t : table) {
    for (frame_format f : {frame_format::r565, frame_format::r555}) {
      const frame_kernel_entry* e = find_frame_kernel(t.s, f);
      const uint16_t plain = f == frame_format::r565 ? 0x632C : 0x318C;
      const uint16_t dithered = f == frame_format::r565 ? 0x6B2D : 0x35AD;
      picture p(t.s, 20, 8);
      std::fill(p.y.begin(), p.y.end(), 104);
      std::fill(p.cb.begin(), p.cb.end(), 128);
      std::fill(p.cr.begin(), p.cr.end(), 128);
      for (frame_kernel_fn fn : forms(*e)) {
        frame out = run(fn, f, p, 20, 8);
        for (int32_t r = 0; r < 8; ++r)
          for (int32_t x = 0; x < 20; ++x) {
            const uint16_t w = static_cast<uint16_t>(out.row(r)[2 * x] | out.row(r)[2 * x + 1] << 8);
            EXPECT_EQ(w, ((x & 1) ^ t.phase[r]) ? dithered : plain) << e->name << " row " << r << " x " << x;
          }
      }
    }
  }
}

}  // namespace
