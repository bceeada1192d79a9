// Frame kernels against the pixel cases of every format, the generated tables, and a scalar
// model of every structure's row map, for every member and form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "picture_model.h"

namespace {

using namespace vc_test;

// Pairs a label for failure messages with a getter that picks one function pointer out of a table
// entry, letting each test loop over members and forms alike.
struct form {
  const char* name;
  frame_kernel_fn (*get)(const frame_kernel_entry&);
};
const form kForms[] = {
    {"plain", [](const frame_kernel_entry& e) { return e.plain; }},
    {"sse2", [](const frame_kernel_entry& e) { return e.sse2; }},
};
// The name decides, so the label "plain" in kForms must match this string. Without SSE2 the tests
// skip that form and still judge the plain one.
bool form_runs(const form& f) { return std::string(f.name) == "plain" || frame_kernels_sse2_available(); }

// The pointers lead into the kernel table itself; no entry is copied.
std::vector<const frame_kernel_entry*> all_members() {
  int n = 0;
  const frame_kernel_entry* e = frame_kernel_entries(&n);
  std::vector<const frame_kernel_entry*> out;
  for (int i = 0; i < n; ++i) out.push_back(e + i);
  return out;
}

// Compares the whole frame buffer, guards and row gaps included; reports the first difference.
::testing::AssertionResult same_frame(const frame& expected, const frame& actual) {
  // This form of std::mismatch reads as many bytes from actual as expected holds, so both frames
  // must have been made for the same size.
  const auto diff = std::mismatch(expected.bytes.begin(), expected.bytes.end(), actual.bytes.begin());
  if (diff.first == expected.bytes.end()) return ::testing::AssertionSuccess();
  // Offsets count from the end of the front guard, so a negative one means the guard itself was
  // overwritten. With a stride of 20, byte 47 is reported as slot 2, offset 7. Slots follow memory
  // order, whichever way the rows run.
  const long at = static_cast<long>(diff.first - expected.bytes.begin()) - frame::kGuard;
  // A picture of width 0 can have a stride of 0, hence the tests before each division below.
  const long stride = expected.row_bytes + expected.gap;
  return ::testing::AssertionFailure() << "byte " << at << " (slot " << (stride ? at / stride : 0) << ", offset "
                                       << (stride ? at % stride : at) << "): expected " << int{*diff.first}
                                       << ", got " << int{*diff.second};
}

// ---- The table of pixel cases ---------------------------------------------------------------

struct pixel_case {
  frame_format format;
  // Each value fills its whole plane, so a mean of two rows or of a sample pair leaves it
  // unchanged and one expectation fits every structure.
  int y, cb, cr;
  std::vector<int> plain;     // bytes of an undithered pixel (the pair for the 4:2:2 orders)
  std::vector<int> dithered;  // bytes of a dithered pixel (16-bit RGB); empty: as plain
};

// The grey level 104 shows the dither in the 16-bit formats. In R565 the word 0x632C holds blue
// 12, green 25, red 12 and the dithered 0x6B2D holds 13, 25, 13: the finer green does not step. In
// R555, where green has five bits too, all three channels go from 12 to 13.
const pixel_case kPixelCases[] = {
    // R32C passes the luma through.
    {frame_format::r32c, 0, 128, 128, {0x00, 0x00, 0x00, 0xFF}, {}},
    {frame_format::r32c, 255, 128, 128, {0xFF, 0xFF, 0xFF, 0xFF}, {}},
    {frame_format::r32c, 77, 128, 128, {77, 77, 77, 0xFF}, {}},
    {frame_format::r32c, 100, 255, 128, {0xFF, 0x39, 0x64, 0xFF}, {}},
    {frame_format::r32c, 100, 128, 255, {0x64, 0x0B, 0xFF, 0xFF}, {}},
    {frame_format::r32c, 100, 0, 128, {0x00, 0x8F, 0x64, 0xFF}, {}},
    {frame_format::r32c, 100, 128, 0, {0x64, 0xBD, 0x00, 0xFF}, {}},
    // BGR4: BT.601 from video range.
    {frame_format::bgr4, 16, 128, 128, {0x00, 0x00, 0x00, 0xFF}, {}},
    {frame_format::bgr4, 235, 128, 128, {0xFF, 0xFF, 0xFF, 0xFF}, {}},
    {frame_format::bgr4, 126, 128, 128, {0x80, 0x80, 0x80, 0xFF}, {}},
    {frame_format::bgr4, 0, 128, 128, {0x00, 0x00, 0x00, 0xFF}, {}},
    {frame_format::bgr4, 255, 128, 128, {0xFF, 0xFF, 0xFF, 0xFF}, {}},
    {frame_format::bgr4, 100, 255, 128, {0xFF, 0x30, 0x62, 0xFF}, {}},
    {frame_format::bgr4, 100, 128, 255, {0x62, 0x00, 0xFF, 0xFF}, {}},
    {frame_format::bgr4, 100, 0, 128, {0x00, 0x94, 0x62, 0xFF}, {}},
    {frame_format::bgr4, 100, 128, 0, {0x62, 0xCA, 0x00, 0xFF}, {}},
    {frame_format::bgr4, 81, 90, 240, {0x00, 0x00, 0xFE, 0xFF}, {}},
    {frame_format::bgr4, 145, 54, 34, {0x01, 0xFF, 0x00, 0xFF}, {}},
    {frame_format::bgr4, 41, 240, 110, {0xFF, 0x00, 0x00, 0xFF}, {}},
    {frame_format::bgr4, 255, 255, 255, {0xFF, 0x7D, 0xFF, 0xFF}, {}},
    {frame_format::bgr4, 236, 255, 128, {0xFF, 0xCE, 0xFF, 0xFF}, {}},
    {frame_format::bgr4, 0, 0, 0, {0x00, 0x88, 0x00, 0xFF}, {}},
    // BGR3: the same arithmetic, three bytes.
    {frame_format::bgr3, 16, 128, 128, {0, 0, 0}, {}},
    {frame_format::bgr3, 235, 128, 128, {255, 255, 255}, {}},
    {frame_format::bgr3, 128, 128, 128, {130, 130, 130}, {}},
    {frame_format::bgr3, 0, 0, 0, {0, 136, 0}, {}},
    {frame_format::bgr3, 255, 255, 128, {255, 229, 255}, {}},
    {frame_format::bgr3, 255, 255, 255, {255, 125, 255}, {}},
    // R565 and R555: little-endian words, with and without the dither offset.
    {frame_format::r565, 16, 128, 128, {0x00, 0x00}, {0x00, 0x00}},
    {frame_format::r565, 235, 128, 128, {0xFF, 0xFF}, {0xFF, 0xFF}},
    {frame_format::r565, 128, 128, 128, {0x10, 0x84}, {0x10, 0x84}},
    {frame_format::r565, 0, 0, 0, {0x40, 0x04}, {0x40, 0x04}},
    {frame_format::r565, 255, 255, 128, {0x3F, 0xFF}, {0x3F, 0xFF}},  // blue saturates: FF3F
    {frame_format::r565, 255, 255, 255, {0xFF, 0xFB}, {0xFF, 0xFB}},
    {frame_format::r565, 104, 128, 128, {0x2C, 0x63}, {0x2D, 0x6B}},
    {frame_format::r555, 16, 128, 128, {0x00, 0x00}, {0x00, 0x00}},
    {frame_format::r555, 235, 128, 128, {0xFF, 0x7F}, {0xFF, 0x7F}},
    {frame_format::r555, 128, 128, 128, {0x10, 0x42}, {0x10, 0x42}},
    {frame_format::r555, 0, 0, 0, {0x20, 0x02}, {0x20, 0x02}},
    {frame_format::r555, 255, 255, 128, {0x9F, 0x7F}, {0x9F, 0x7F}},
    {frame_format::r555, 104, 128, 128, {0x8C, 0x31}, {0xAD, 0x35}},
    // VUYA: Cr, Cb, Y, 255, unclamped.
    {frame_format::vuya, 10, 20, 30, {30, 20, 10, 255}, {}},
    {frame_format::vuya, 0, 255, 0, {0, 255, 0, 255}, {}},
    // YUY2 and UYVY limit to video range; YuYv passes the samples.
    {frame_format::yuy2, 0, 0, 0, {16, 16, 16, 16}, {}},
    {frame_format::yuy2, 255, 255, 255, {235, 240, 235, 240}, {}},
    {frame_format::yuy2, 100, 10, 200, {100, 16, 100, 200}, {}},
    {frame_format::yuy2raw, 0, 255, 0, {0, 255, 0, 0}, {}},
    {frame_format::yuy2raw, 255, 0, 255, {255, 0, 255, 255}, {}},
    {frame_format::uyvy, 255, 0, 250, {16, 235, 240, 235}, {}},
    {frame_format::uyvy, 128, 100, 200, {100, 128, 200, 128}, {}},
    {frame_format::uyvy, 0, 255, 128, {240, 16, 128, 16}, {}},
};

// Uniform pictures through every member of the format, every form, at widths that take the
// vector blocks (32) and the per-pixel tail (5). Row 0 has dither phase 0 in every structure.
TEST(FrameKernels, PixelCasesHoldInEveryMemberAndForm) {
  for (const auto& pc : kPixelCases) {
    for (const auto* e : all_members()) {
      if (e->format != pc.format) continue;
      for (const auto& fm : kForms) {
        if (!form_runs(fm)) continue;
        // At 5 pixels the 4:2:2 orders end in an incomplete pair, but the comparison reads only
        // the first pair, so the expected bytes are the same as at 32.
        for (int32_t width : {32, 5}) {
          picture p(e->structure, width, 4);
          std::fill(p.y.begin(), p.y.end(), pc.y);
          std::fill(p.cb.begin(), p.cb.end(), pc.cb);
          std::fill(p.cr.begin(), p.cr.end(), pc.cr);
          frame out = run(fm.get(*e), e->format, p, width, 4);
          const uint8_t* row = out.row(0);
          // Bytes to step over to reach pixel 1. It matters only for the 16-bit formats, the ones
          // with dithered bytes: pixel 0 is bytes 0 and 1, pixel 1 bytes 2 and 3.
          const size_t pair = pc.format == frame_format::r565 || pc.format == frame_format::r555 ? 2 : pc.plain.size();
          std::vector<int> got(row, row + pc.plain.size());
          SCOPED_TRACE(std::string(e->name) + " " + fm.name + " width " + std::to_string(width) + " Y " +
                       std::to_string(pc.y) + " Cb " + std::to_string(pc.cb) + " Cr " + std::to_string(pc.cr));
          EXPECT_EQ(got, pc.plain);
          if (!pc.dithered.empty()) {
            // With phase 0 the dither offset falls on the odd columns, so pixel 1 of row 0 is the
            // first dithered one.
            std::vector<int> odd(row + pair, row + 2 * pair);
            EXPECT_EQ(odd, pc.dithered);
          }
        }
      }
    }
  }
}

// The UYVY pair order: luma 50 and 60, Cb 100, Cr 200 give 100, 50, 200, 60.
TEST(FrameKernels, UyvyPairOrder) {
  for (const auto* e : all_members()) {
    if (e->format != frame_format::uyvy) continue;
    picture p(e->structure, 2, 4);
    for (int32_t r = 0; r < p.luma_rows; ++r)
      for (int32_t x = 0; x < p.luma_width; ++x) p.Y(r, x) = (x < p.luma_width / 2) ? 50 : 60;
    std::fill(p.cb.begin(), p.cb.end(), 100);
    std::fill(p.cr.begin(), p.cr.end(), 200);
    for (const auto& fm : kForms) {
      if (!form_runs(fm)) continue;
      frame out = run(fm.get(*e), e->format, p, 2, 4);
      EXPECT_EQ(std::vector<int>(out.row(0), out.row(0) + 4), (std::vector<int>{100, 50, 200, 60})) << e->name;
    }
  }
}

// Deinterlaced 16-bit RGB, last group: rows 4g + 2 and 4g + 3 share luma and chroma but not
// the dither phase.
TEST(FrameKernels, DeinterlacedLastGroupKeepsTheDitherRows) {
  struct expect_words {
    frame_format f;
    // Words of the same grey without and with the dither offset.
    uint16_t kept, dithered;
  };
  for (const expect_words& c : {expect_words{frame_format::r565, 0x632C, 0x6B2D}, expect_words{frame_format::r555, 0x318C, 0x35AD}}) {
    const frame_kernel_entry* e = find_frame_kernel(frame_structure::deinterlaced, c.f);
    ASSERT_NE(e, nullptr);
    // Four rows make exactly one group, so rows 2 and 3 belong to the last group of the picture.
    picture p(e->structure, 8, 4);
    std::fill(p.y.begin(), p.y.end(), 104);
    std::fill(p.cb.begin(), p.cb.end(), 128);
    std::fill(p.cr.begin(), p.cr.end(), 128);
    for (const auto& fm : kForms) {
      if (!form_runs(fm)) continue;
      frame out = run(fm.get(*e), c.f, p, 8, 4);
      // Joins the two bytes low byte first, so the result does not depend on the byte order of the
      // machine running the test.
      auto word = [&](int r, int x) { return static_cast<uint16_t>(out.row(r)[2 * x] | out.row(r)[2 * x + 1] << 8); };
      for (int x = 0; x < 8; ++x) {
        // Row 2 dithers the odd columns and row 3 the even ones. A kernel that converted row 2
        // once and copied it to row 3 would fail the second expectation.
        EXPECT_EQ(word(2, x), (x & 1) ? c.dithered : c.kept) << e->name << " " << fm.name << " x " << x;
        EXPECT_EQ(word(3, x), (x & 1) ? c.kept : c.dithered) << e->name << " " << fm.name << " x " << x;
      }
    }
  }
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(FrameKernels, GeneratedTablesHoldTheTellingRows) {
  struct row {
    int index;
    int y[3], cb[3], cr[3];
  };
  // The rows take both ends of the index range, the video-range limits 16 and 235, and the neutral
  // chroma value 128 with its neighbour. Cb adds nothing to lane 2 and Cr nothing to lane 0.
  const row rows[] = {
      {0, {-1161, -1162, -1161}, {-16525, 3209, 0}, {0, 6659, -13074}},
      {16, {31, 30, 31}, {-14459, 2808, 0}, {0, 5827, -11439}},
      {17, {105, 105, 105}, {-14330, 2783, 0}, {0, 5775, -11337}},
      {128, {8377, 8377, 8377}, {1, 0, 0}, {0, 0, 1}},
      {129, {8451, 8451, 8451}, {130, -26, 0}, {0, -53, 103}},
      {235, {16351, 16350, 16350}, {13815, -2683, 0}, {0, -5568, 10931}},
      {255, {17841, 17841, 17841}, {16398, -3185, 0}, {0, -6608, 12974}},
  };
  for (const row& r : rows) {
    for (int lane = 0; lane < 3; ++lane) {
      EXPECT_EQ(yuv_to_rgb_y_table()[r.index][lane], r.y[lane]) << "y " << r.index << " lane " << lane;
      EXPECT_EQ(yuv_to_rgb_cb_table()[r.index][lane], r.cb[lane]) << "cb " << r.index << " lane " << lane;
      EXPECT_EQ(yuv_to_rgb_cr_table()[r.index][lane], r.cr[lane]) << "cr " << r.index << " lane " << lane;
    }
  }
  // Ranges, and the lanes that stay 0.
  int lo[3][3] = {}, hi[3][3] = {};
  // The first index of lo and hi follows this order: 0 is luma, 1 is Cb, 2 is Cr.
  const rgb_table* t[3] = {&yuv_to_rgb_y_table(), &yuv_to_rgb_cb_table(), &yuv_to_rgb_cr_table()};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ((*t[k])[i][3], 0);
      for (int lane = 0; lane < 3; ++lane) {
        // Both bounds start at 0, so they give the true extremes only for lanes that reach below
        // and above 0, as the lanes checked for a range do.
        lo[k][lane] = std::min(lo[k][lane], int{(*t[k])[i][lane]});
        hi[k][lane] = std::max(hi[k][lane], int{(*t[k])[i][lane]});
      }
    }
  EXPECT_EQ(lo[0][1], -1162);
  EXPECT_EQ(hi[0][0], 17841);
  EXPECT_EQ(lo[1][0], -16525);
  EXPECT_EQ(hi[1][0], 16398);
  EXPECT_EQ(lo[1][1], -3185);
  EXPECT_EQ(hi[1][1], 3209);
  EXPECT_EQ(lo[2][1], -6608);
  EXPECT_EQ(hi[2][1], 6659);
  EXPECT_EQ(lo[2][2], -13074);
  EXPECT_EQ(hi[2][2], 12974);
  // Since lo can only fall from 0 and hi can only rise, the OR is 0 only if all four bounds stayed
  // there, which means that lane 2 of Cb and lane 0 of Cr are 0 at every index.
  EXPECT_EQ(hi[1][2] | lo[1][2] | hi[2][0] | lo[2][0], 0);
}

TEST(FrameKernels, AverageRowsRounded) {
  const uint8_t a[] = {10, 0, 254, 255, 1, 7};
  const uint8_t b[] = {11, 1, 255, 255, 2, 7};
  // One byte longer than the count passed below; the seventh must keep its 9, which shows that the
  // write stops at n.
  uint8_t d[7] = {9, 9, 9, 9, 9, 9, 9};
  // Halves round up: 10 and 11 give 11, 0 and 1 give 1, while equal bytes stay as they are. The
  // pair 255, 255 checks that the sum is not cut to eight bits.
  average_rows_rounded(d, a, b, 6);
  EXPECT_EQ(std::vector<int>(d, d + 7), (std::vector<int>{11, 1, 255, 255, 2, 7, 9}));
  average_rows_rounded(d, b, a, 0);
  average_rows_rounded(d, b, a, -3);
  EXPECT_EQ(d[0], 11);
}

TEST(FrameKernels, MemberTableNamesEveryMemberOnce) {
  int n = 0;
  const frame_kernel_entry* e = frame_kernel_entries(&n);
  // Nine formats, the ones listed in kPixelCases, times seven structures. A new format or
  // structure changes this count.
  EXPECT_EQ(n, 9 * 7);
  for (int i = 0; i < n; ++i) {
    // Comparing addresses also proves the names unique: of two entries with the same name, a
    // lookup can return only one, and the other would fail here. The next line does the same for
    // the pair of structure and format.
    EXPECT_EQ(find_frame_kernel(e[i].name), e + i) << e[i].name;
    EXPECT_EQ(find_frame_kernel(e[i].structure, e[i].format), e + i) << e[i].name;
  }
  // These names are written out because the lookup by string depends on their exact spelling,
  // suffix included.
  for (const char* name : {"yuv420_field_to_r32c_half_mmx", "yuv422_to_bgr4_half_mmx", "yuv420_deinterlaced_to_r565_mmx",
                           "yuv420_progressive_to_uyvy_mmx", "yuv422_to_yuy2raw_half_mmx", "yuv420_interlaced_to_vuya_mmx"})
    EXPECT_NE(find_frame_kernel(name), nullptr) << name;
  EXPECT_NE(find_frame_kernel("yuv420_interlaced_to_uyvy_mmx"), nullptr);
  // An unknown name and a null name both give a null result, so a caller has to test the pointer
  // before using it.
  EXPECT_EQ(find_frame_kernel("yuv420_interlaced_to_nv12_mmx"), nullptr);
  EXPECT_EQ(find_frame_kernel(nullptr), nullptr);
  EXPECT_EQ(frame_kernel_form(e[0], false), e[0].plain);
  EXPECT_EQ(frame_kernel_form(e[0], true), e[0].sse2);
  // frame_kernel_for makes the choice at run time and must agree with the same availability test
  // that form_runs uses.
  EXPECT_EQ(frame_kernel_for(e[0]), frame_kernels_sse2_available() ? e[0].sse2 : e[0].plain);
  EXPECT_EQ(average_rows_rounded_form(false), &average_rows_rounded);
}

// ---- Every member against the model -------------------------------------------------------

struct geometry {
  // Either may be zero or negative; such sizes go to the kernels unchanged.
  int32_t width, height;
  int32_t luma_pitch;  // 0: the narrowest even pitch
  bool upward;
};

// Gives 175 geometries: 40 widths at height 6, then 12 widths at 11 heights, then 3 empty or
// negative sizes.
std::vector<geometry> model_geometries() {
  std::vector<geometry> g;
  // Every width from 1 to 40 occurs, so each possible remainder after blocks of 8, 16 or 32 pixels
  // is met.
  for (int32_t w = 1; w <= 40; ++w) g.push_back({w, 6, 0, false});
  // Heights 0 to 10 end the picture at every position inside a group of four rows, where the row
  // map has to replace rows that the picture lacks. Height 7 is the one written upward.
  for (int32_t w : {1, 2, 3, 7, 8, 15, 16, 17, 20, 24, 33, 40})
    for (int32_t h = 0; h <= 10; ++h) g.push_back({w, h, 0, h == 7});
  g.push_back({0, 4, 0, false});
  g.push_back({-3, 4, 0, false});
  g.push_back({5, -2, 0, false});
  return g;
}

TEST(FrameKernels, EveryMemberAndFormMatchesTheModel) {
  // The fixed seed makes a failure repeatable, but the sequence is shared by the whole loop, so
  // adding or moving a geometry changes the pictures of all later ones.
  std::mt19937 rng(35);
  const auto geometries = model_geometries();
  for (const auto* e : all_members()) {
    for (const geometry& g : geometries) {
      // Only the source picture is built with the clamped size. The model and the kernels receive
      // the original numbers, so the kernels must cope with negative ones themselves.
      const int32_t w = std::max(g.width, 0), h = std::max(g.height, 0);
      picture p(e->structure, w, h, g.luma_pitch);
      p.randomize(rng);
      // Random request flags go to field_half alone; the other structures run with 0 here.
      const uint32_t flags = e->structure == frame_structure::field_half ? static_cast<uint32_t>(rng()) : 0;
      // The model runs once for each geometry and every form is held against that one result, so
      // the forms are also shown to equal each other.
      frame expected = model(e->structure, e->format, p, g.width, g.height, flags, g.upward);
      for (const auto& fm : kForms) {
        if (!form_runs(fm)) continue;
        frame got = run(fm.get(*e), e->format, p, g.width, g.height, flags, g.upward);
        // The comparison takes in guards and gaps, so the model's frame and the kernel's frame
        // have to start from the same background bytes. The first difference ends the test.
        ASSERT_TRUE(same_frame(expected, got)) << e->name << " " << fm.name << " " << g.width << "x" << g.height
                                               << " flags " << flags;
      }
    }
  }
}

// Widths the fixed work areas of old could not hold, a luma pitch wider than the row, and a
// 1,920-pixel row: every form equals the model.
TEST(FrameKernels, WideRowsAndWidePitches) {
  std::mt19937 rng(1920);
  struct wide {
    int32_t width, height, pitch;
  };
  for (const auto* e : all_members()) {
    const bool half = is_half(e->structure);
    // Half structures read two luma samples for each output pixel, so their widths are about
    // halved to reach rows of the same length: 960 reads 1,920 samples, and 2100 reads 4,200.
    for (const wide& g : {wide{40, 6, 48}, wide{half ? 960 : 1920, 5, 0}, wide{half ? 1025 : 2049, 6, 0},
                          wide{half ? 2100 : 4200, 3, 0}}) {
      // The pitch in the list is meant for a full-width row. Half structures need it doubled, 48
      // becoming 96 for the 80 samples behind 40 pixels, and 0 still asks for the narrowest pitch.
      const int32_t pitch = g.pitch ? (half ? 2 * g.pitch : g.pitch) : 0;
      picture p(e->structure, g.width, g.height, pitch);
      p.randomize(rng);
      // Every structure gets the flag value 0x10 here, and the model and the kernels must be given
      // the same one.
      frame expected = model(e->structure, e->format, p, g.width, g.height, 0x10);
      for (const auto& fm : kForms) {
        if (!form_runs(fm)) continue;
        frame got = run(fm.get(*e), e->format, p, g.width, g.height, 0x10);
        ASSERT_TRUE(same_frame(expected, got)) << e->name << " " << fm.name << " width " << g.width;
      }
    }
  }
}

}  // namespace
