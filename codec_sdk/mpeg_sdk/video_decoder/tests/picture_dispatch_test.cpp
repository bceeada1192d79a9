// The get-frame request table and the frame-kernel, band and EXTP routes it leads to.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output_frame_fixture.h"
#include "output_models.h"
#include "picture_output.h"
#include "picture_output_dispatch.h"
#include "video_convert/frame_kernels.h"

namespace zandu::mpgvdec {
namespace {

using test::fcc;
using test::half_planar_model;
using test::interpolated;
using test::model;
using test::plane_copy_model;

// One expected row of the route table. The member names show the coding: chroma 1 selects yuv420
// members and 2 selects yuv422. Kind 0 is progressive, 1 interlaced and 2 deinterlaced. For 4:2:2
// the member name is the same whatever the kind.
struct plan_case {
  const char* fourcc;
  int32_t chroma, kind;
  bool half;
  frame_route route;
  const char* member;  // member name, or the band format index as text for the band route
};

// Plans each row with feature word 0 and checks the route together with the one detail that route
// carries. Nothing is converted here, so no frame or converter is needed.
TEST(PictureDispatch, RouteTable) {
  const plan_case cases[] = {
      // Full size: band formats, frame-kernel formats, planar copy, EXTP, unknown.
      {"YUY2", 1, 0, false, frame_route::band, "1"},
      {"UYVY", 2, 1, false, frame_route::band, "0"},
      {"YV12", 2, 2, false, frame_route::band, "2"},
      {"BGR4", 1, 1, false, frame_route::band, "3"},
      {"BGR3", 1, 0, false, frame_route::band, "4"},
      {"R565", 1, 2, false, frame_route::band, "5"},
      {"R555", 2, 0, false, frame_route::band, "6"},
      {"BGRA", 1, 0, false, frame_route::member, "yuv420_progressive_to_bgr4_mmx"},
      {"BGRA", 1, 1, false, frame_route::member, "yuv420_interlaced_to_bgr4_mmx"},
      {"BGRA", 1, 2, false, frame_route::member, "yuv420_deinterlaced_to_bgr4_mmx"},
      {"BGRA", 2, 1, false, frame_route::member, "yuv422_to_bgr4_mmx"},
      {"YUYV", 1, 2, false, frame_route::member, "yuv420_deinterlaced_to_yuy2_mmx"},
      {"YUYV", 2, 0, false, frame_route::member, "yuv422_to_yuy2_mmx"},
      {"VUYA", 1, 1, false, frame_route::member, "yuv420_interlaced_to_vuya_mmx"},
      {"R32C", 2, 2, false, frame_route::member, "yuv422_to_r32c_mmx"},
      {"YuYv", 1, 0, false, frame_route::member, "yuv420_progressive_to_yuy2raw_mmx"},
      {"YuYv", 2, 1, false, frame_route::member, "yuv422_to_yuy2raw_mmx"},
      {"I420", 2, 1, false, frame_route::plane_copy, nullptr},
      {"I420", 1, 2, false, frame_route::plane_copy, nullptr},
      {"IYUV", 1, 0, false, frame_route::nothing, nullptr},
      {"I422", 2, 0, false, frame_route::nothing, nullptr},
      {"YV16", 2, 1, false, frame_route::nothing, nullptr},
      {"EXTP", 2, 0, false, frame_route::extp, nullptr},
      {"EXTP", 3, 0, false, frame_route::nothing, nullptr},
      {"BGRA", 3, 0, false, frame_route::nothing, nullptr},
      {"YUY2", 3, 0, false, frame_route::nothing, nullptr},
      {"ABCD", 1, 0, false, frame_route::nothing, nullptr},
      // Half size: every packed format through a half-size member.
      {"YUY2", 1, 0, true, frame_route::member, "yuv420_progressive_to_yuy2_half_mmx"},
      {"YUYV", 1, 0, true, frame_route::member, "yuv420_progressive_to_yuy2_half_mmx"},
      {"UYVY", 1, 1, true, frame_route::member, "yuv420_field_to_uyvy_half_mmx"},
      {"BGR4", 2, 1, true, frame_route::member, "yuv422_to_bgr4_half_mmx"},
      {"BGRA", 2, 1, true, frame_route::member, "yuv422_to_bgr4_half_mmx"},
      {"BGR3", 1, 1, true, frame_route::member, "yuv420_field_to_bgr3_half_mmx"},
      {"R565", 2, 0, true, frame_route::member, "yuv422_to_r565_half_mmx"},
      {"R555", 1, 0, true, frame_route::member, "yuv420_progressive_to_r555_half_mmx"},
      {"VUYA", 1, 1, true, frame_route::member, "yuv420_field_to_vuya_half_mmx"},
      {"R32C", 1, 1, true, frame_route::member, "yuv420_field_to_r32c_half_mmx"},
      {"YuYv", 2, 2, true, frame_route::member, "yuv422_to_yuy2raw_half_mmx"},
      // Deinterlaced 4:2:0 at half size: the progressive member, which reads the top field.
      {"BGRA", 1, 2, true, frame_route::member, "yuv420_progressive_to_bgr4_half_mmx"},
      {"R565", 1, 2, true, frame_route::member, "yuv420_progressive_to_r565_half_mmx"},
      // Half-size planar: the planes of the "VUYA" half-size member of the request.
      {"I420", 1, 0, true, frame_route::plane_copy, "yuv420_progressive_to_vuya_half_mmx"},
      {"I420", 1, 1, true, frame_route::plane_copy, "yuv420_field_to_vuya_half_mmx"},
      {"YV12", 1, 2, true, frame_route::plane_copy, "yuv420_progressive_to_vuya_half_mmx"},
      {"YV12", 2, 0, true, frame_route::plane_copy, "yuv422_to_vuya_half_mmx"},
      {"I420", 2, 1, true, frame_route::plane_copy, "yuv422_to_vuya_half_mmx"},
      {"IYUV", 1, 0, true, frame_route::nothing, nullptr},
      {"I422", 2, 0, true, frame_route::nothing, nullptr},
      {"YV16", 2, 0, true, frame_route::nothing, nullptr},
      {"EXTP", 3, 1, true, frame_route::extp, nullptr},
      {"BGRA", 3, 0, true, frame_route::nothing, nullptr},
      {"I420", 3, 0, true, frame_route::nothing, nullptr},
      {"ABCD", 2, 0, true, frame_route::nothing, nullptr},
  };
  for (const plan_case& c : cases) {
    // The loop runs over plain structs, so the trace is what tells a reader which row failed.
    SCOPED_TRACE(std::string(c.fourcc) + " chroma " + std::to_string(c.chroma) + " kind " + std::to_string(c.kind) +
                 (c.half ? " half" : " full"));
    const frame_route_plan p = plan_frame_output(fcc(c.fourcc), c.chroma, c.kind, c.half, 0);
    EXPECT_EQ(p.route, c.route);
    // Plane copy comes in two forms: at half size the plan names the member whose planes are
    // copied, at full size it names none. The row's own member tells them apart, so full-size I420
    // falls through to the last branch, which demands a null name.
    if (c.route == frame_route::member || (c.route == frame_route::plane_copy && c.member)) {
      // ASSERT leaves the test here, so the kernel lookup below is not reached with a null name.
      ASSERT_NE(p.member, nullptr);
      EXPECT_STREQ(p.member, c.member);
      // A matching string is not enough: the name must also resolve in the kernel table, or the
      // planned route would lead to no function.
      EXPECT_NE(video_convert::find_frame_kernel(p.member), nullptr) << "member exists";
    } else if (c.route == frame_route::band) {
      // The row keeps the index as text, so "3" for full-size BGR4 must equal band_format 3.
      EXPECT_EQ(p.band_format, std::stoi(c.member));
    } else {
      EXPECT_EQ(p.member, nullptr);
    }
  }
}

// Build and tier are worked out separately from the same feature word. 0x2000 alone gives tier 2
// but leaves the mmx build, while 0x80 | 0x100 raises the build to integer_sse and leaves tier 0.
// With both 0x80 and 0x100 set, integer_sse wins over amd3dnow.
TEST(PictureDispatch, BuildAndTierFromFeatureWord) {
  const struct {
    uint32_t flags;
    kernel_build build;
    int32_t tier;
  } cases[] = {
      {0x0, kernel_build::mmx, 0},          {0x20, kernel_build::mmx, 0},
      {0x80, kernel_build::amd3dnow, 0},    {0x80 | 0x100, kernel_build::integer_sse, 0},
      {0x200, kernel_build::integer_sse, 1}, {0x600, kernel_build::integer_sse, 1},
      {0x2000, kernel_build::mmx, 2},       {0x2600, kernel_build::integer_sse, 2},
  };
  for (const auto& c : cases) {
    // Half-size BGRA takes the member route, yet band_tier is checked as well: the plan fills in
    // the tier even when the band converter is not the one chosen.
    const frame_route_plan p = plan_frame_output(fcc("BGRA"), 1, 0, true, c.flags);
    EXPECT_EQ(p.build, c.build) << std::hex << c.flags;
    EXPECT_EQ(p.band_tier, c.tier) << std::hex << c.flags;
  }
}

using test_frame = test::Frame;
constexpr auto make_test_frame = test::make_frame;

// Output into a buffer with guard bytes after it; returns the picture bytes.
std::vector<uint8_t> fetch(frame_converter& c, const test_frame& f, const char* fourcc, int32_t kind, bool half,
                           int32_t bpp, uint32_t cpu_flags = 0, bool* served = nullptr) {
  // Half size rounds down, as in the descriptor: a 176x144 frame gives 88x72.
  const int32_t w = half ? f.w / 2 : f.w, h = half ? f.h / 2 : f.h;
  // The rows are packed without a gap and only the 64 bytes after the last row are guarded. A
  // 88x72 picture at 4 bytes per pixel takes 25344 bytes, so the guard starts at offset 25344.
  std::vector<uint8_t> buf(size_t(w) * size_t(bpp) * size_t(h) + 64, 0xA5);
  mpeg_output_frame d{};
  d.width = w;
  d.height = h;
  d.fourcc = fcc(fourcc);
  d.plane[0] = buf.data();
  d.pitch[0] = w * bpp;
  const bool ok = half ? get_frame_half_size(c, f.source(kind), d, 1, cpu_flags)
                       : get_frame_full_size(c, f.source(kind), d, cpu_flags);
  if (served) *served = ok;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns the bytes.
  for (size_t i = buf.size() - 64; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xA5) << "guard byte " << i;
  buf.resize(buf.size() - 64);
  return buf;
}

// Compares the picture bytes with the scalar model of the planned member. One converter serves all
// formats, kinds and sizes in turn, so a fetch must not depend on what the previous one left set
// up.
TEST(PictureDispatch, FrameKernelFormatsMatchTheirMembers) {
  frame_converter c;
  frame_converter_init(&c);
  const struct {
    const char* fourcc;
    int32_t bpp;
  } formats[] = {{"BGRA", 4}, {"YUYV", 2}, {"VUYA", 4}, {"R32C", 4}, {"YuYv", 2},
                 {"BGR4", 4}, {"YUY2", 2}, {"UYVY", 2}, {"BGR3", 3}, {"R565", 2}, {"R555", 2}};
  for (int32_t chroma : {1, 2}) {
    const test_frame f = make_test_frame(176, 144, chroma, 7u + uint32_t(chroma));
    for (int32_t kind = 0; kind < 3; ++kind) {
      for (bool half : {false, true}) {
        for (const auto& fm : formats) {
          // Planned with feature word 0 only to learn the route and the member name that selects
          // the model. The fetch below runs with 0x2600, so its output must still equal that same
          // model.
          const frame_route_plan p = plan_frame_output(fcc(fm.fourcc), chroma, kind, half, 0);
          // At full size BGR4, YUY2, UYVY, BGR3, R565 and R555 go to the band converter and are
          // skipped here. At half size they are compared too.
          if (p.route != frame_route::member) continue;
          SCOPED_TRACE(std::string(fm.fourcc) + " " + p.member);
          const int32_t w = half ? f.w / 2 : f.w, h = half ? f.h / 2 : f.h;
          EXPECT_EQ(fetch(c, f, fm.fourcc, kind, half, fm.bpp, 0x2600), model(f, p.member, w, h, fm.bpp));
        }
      }
    }
  }
  frame_converter_release(&c);
}

TEST(PictureDispatch, HalfSizeAliasesAreEqualFullSizeBandDiffers) {
  frame_converter c;
  frame_converter_init(&c);
  for (int32_t chroma : {1, 2}) {
    const test_frame f = make_test_frame(96, 64, chroma, 3u);
    for (int32_t kind = 0; kind < 3; ++kind) {
      // At half size both FourCCs are planned to the same bgr4 member, so the pictures must be
      // equal byte for byte, alpha included.
      EXPECT_EQ(fetch(c, f, "BGRA", kind, true, 4), fetch(c, f, "BGR4", kind, true, 4));
      EXPECT_EQ(fetch(c, f, "YUYV", kind, true, 2), fetch(c, f, "YUY2", kind, true, 2));
      // Full size: the band converter's BGR4 writes alpha 0, the frame kernels' BGRA 255.
      const std::vector<uint8_t> band = fetch(c, f, "BGR4", kind, false, 4, 0x80 | 0x100);
      const std::vector<uint8_t> member = fetch(c, f, "BGRA", kind, false, 4, 0x80 | 0x100);
      size_t colour_differs = 0;
      // i stands on the fourth byte of each pixel, the alpha, and i - 3 to i - 1 are its colour
      // bytes. Pixel 0 has alpha at 3 and colour at 0 to 2; pixel 1 has alpha at 7.
      for (size_t i = 3; i < band.size(); i += 4) {
        ASSERT_EQ(band[i], 0) << i;
        ASSERT_EQ(member[i], 255) << i;
        colour_differs += band[i - 3] != member[i - 3] || band[i - 2] != member[i - 2] || band[i - 1] != member[i - 1];
      }
      // Each path has its own colour arithmetic (the band's 32-bit formula, the frame kernels'
      // constants), so random samples give different colours somewhere.
      EXPECT_GT(colour_differs, 0u);
      // The band's YUY2 packs the samples unlimited, the frame kernels' YUYV limits them to
      // video range; outside deinterlacing the band's bytes are the raw "YuYv" packing.
      const std::vector<uint8_t> yuy2 = fetch(c, f, "YUY2", kind, false, 2);
      // This relies on the frame holding samples outside video range; with samples that all lie
      // inside it, limiting would change nothing and the two packings could agree.
      EXPECT_NE(yuy2, fetch(c, f, "YUYV", kind, false, 2));
      if (kind != 2) {
        EXPECT_EQ(yuy2, fetch(c, f, "YuYv", kind, false, 2));
      }
    }
  }
  frame_converter_release(&c);
}

// What the last callback call was given. The kind starts at -1, which no request uses, so an
// untouched record cannot pass for a progressive one.
struct extp_record {
  int calls = 0;
  const mpeg_output_frame* frame = nullptr;
  mpeg_output_planes planes{};
  int32_t pitches[3]{};
  int32_t chroma = 0, kind = -1;
  uint32_t flags = 0;
};
// A global, because the callback is a plain function and cannot capture a test's local variables.
// The count keeps growing, so each check must reset the record before its fetch.
extp_record g_extp;

// Keeps the frame pointer itself, to test its identity later, but copies the plane pointers and
// pitches out of their structures. The samples are not copied.
int32_t record_extp(const mpeg_output_frame* frame, const mpeg_output_planes* planes, const int32_t* pitches,
                    int32_t chroma, int32_t kind, uint32_t flags) {
  ++g_extp.calls;
  g_extp.frame = frame;
  g_extp.planes = *planes;
  // The size is taken from the destination array, three int32_t or 12 bytes. The pitches parameter
  // is only a pointer, so its own sizeof would give the pointer's size.
  std::memcpy(g_extp.pitches, pitches, sizeof(g_extp.pitches));
  g_extp.chroma = chroma;
  g_extp.kind = kind;
  g_extp.flags = flags;
  // The test still expects the fetch to return true, so a nonzero value from the callback does not
  // count as a failed request.
  return 7;
}

TEST(PictureDispatch, ExtpCallback) {
  frame_converter c;
  frame_converter_init(&c);
  const test_frame f422 = make_test_frame(64, 32, 2, 1u);
  const test_frame f444 = make_test_frame(64, 32, 3, 2u);
  // The descriptor stores only the holder's address, so the holder has to live as long as fetches
  // are made with it.
  mpeg_extp_holder holder{record_extp};
  mpeg_output_frame d{};
  d.width = 64;
  d.height = 32;
  d.fourcc = fcc("EXTP");
  d.extp_callback = &holder;

  g_extp = {};
  EXPECT_TRUE(get_frame_full_size(c, f422.source(1), d, 0x2600));
  EXPECT_EQ(g_extp.calls, 1);
  // The callback must receive the caller's own descriptor, not a copy, and below it the source
  // frame's own plane pointers, so no sample is moved on this route.
  EXPECT_EQ(g_extp.frame, &d);
  EXPECT_EQ(g_extp.planes.y, f422.plane[0].data());
  EXPECT_EQ(g_extp.planes.cb, f422.plane[1].data());
  EXPECT_EQ(g_extp.planes.cr, f422.plane[2].data());
  EXPECT_EQ(g_extp.pitches[0], f422.pitch[0]);
  EXPECT_EQ(g_extp.pitches[1], f422.pitch[1]);
  EXPECT_EQ(g_extp.chroma, 2);
  EXPECT_EQ(g_extp.kind, 1);
  EXPECT_EQ(g_extp.flags, 0x2600u);

  // 4:4:4: nothing at full size, the callback with 3 at half size.
  g_extp = {};
  // Agrees with the route table: EXTP with chroma 3 has no route at full size and the extp route
  // at half size.
  EXPECT_FALSE(get_frame_full_size(c, f444.source(0), d, 0));
  EXPECT_EQ(g_extp.calls, 0);
  EXPECT_TRUE(get_frame_half_size(c, f444.source(0), d, 1, 0));
  EXPECT_EQ(g_extp.calls, 1);
  EXPECT_EQ(g_extp.chroma, 3);

  // A null holder or a null function calls nothing.
  g_extp = {};
  // The two null forms are split over the two entry points: a missing holder at full size, and a
  // holder without a function at half size.
  d.extp_callback = nullptr;
  EXPECT_FALSE(get_frame_full_size(c, f422.source(0), d, 0));
  mpeg_extp_holder empty{nullptr};
  d.extp_callback = &empty;
  EXPECT_FALSE(get_frame_half_size(c, f422.source(0), d, 1, 0));
  EXPECT_EQ(g_extp.calls, 0);
  frame_converter_release(&c);
}

TEST(PictureDispatch, OutputCutToThePicture) {
  // A descriptor larger than the picture writes only the picture's rows and bytes.
  frame_converter c;
  frame_converter_init(&c);
  const test_frame f = make_test_frame(48, 32, 1, 5u);
  // At full size BGRA goes through a frame kernel and BGR4 through the band converter, so the cut
  // is checked on both routes.
  for (const char* fourcc : {"BGRA", "BGR4"}) {
    for (bool half : {false, true}) {
      const int32_t w = half ? 24 : 48, h = half ? 16 : 32;
      // Sized for the whole 128x80 descriptor at 4 bytes per pixel, so output that was not cut
      // would land inside the buffer, where the check below finds it.
      std::vector<uint8_t> buf(size_t(128) * 4 * 80, 0xA5);
      mpeg_output_frame d{};
      d.width = 128;
      d.height = 80;
      d.fourcc = fcc(fourcc);
      d.plane[0] = buf.data();
      d.pitch[0] = 128 * 4;
      ASSERT_TRUE(half ? get_frame_half_size(c, f.source(0), d, 1, 0) : get_frame_full_size(c, f.source(0), d, 0));
      for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 128 * 4; ++x)
          if (y >= h || x >= w * 4) {
            // 512 is the pitch, 128 * 4. At full size bytes 192 to 511 of rows 0 to 31 and all of
            // rows 32 to 79 must keep the fill; at half size the picture ends at byte 96 and row
            // 16.
            ASSERT_EQ(buf[size_t(y) * 512 + size_t(x)], 0xA5) << fourcc << " " << x << "," << y;
          }
    }
  }
  frame_converter_release(&c);
}

// ---- planar output ---------------------------------------------------------------------------

// Three output planes, each `bytes` wide and `rows` high at a pitch with a gap, between guard
// rows; every byte outside the picture must keep the fill.
struct planar_frame {
  static constexpr uint8_t kFill = 0xA5;
  int32_t bytes[3], rows[3], pitch[3];
  std::vector<uint8_t> mem[3];
  // w and h are the luma size, cw and ch the size of each chroma plane. A chroma height of 0 is
  // allowed and leaves only guard rows.
  planar_frame(int32_t w, int32_t h, int32_t cw, int32_t ch) {
    for (int p = 0; p < 3; ++p) {
      bytes[p] = p ? cw : w;
      rows[p] = p ? ch : h;
      pitch[p] = bytes[p] + 8;
      // Two guard rows above the picture and two below. A 48x32 plane has a pitch of 56 and 36
      // rows, 2016 bytes in all.
      mem[p].assign(size_t(pitch[p]) * size_t(rows[p] + 4), kFill);
    }
  }
  // Row 0 is the first picture row, two pitches into the buffer. Valid rows run from -2 to rows[p]
  // + 1; the guard rows are reached through the same function.
  uint8_t* row(int p, int32_t r) { return mem[p].data() + size_t(pitch[p]) * size_t(r + 2); }
  // The descriptor of a FourCC: "YV12" names Cr before Cb. Planes 1 and 2 here hold Cb and Cr.
  mpeg_output_frame descriptor(const char* fourcc, int32_t w, int32_t h) {
    const bool yv12 = std::string(fourcc) == "YV12";
    mpeg_output_frame d{};
    d.width = w;
    d.height = h;
    d.fourcc = fcc(fourcc);
    for (int p = 0; p < 3; ++p) {
      // For YV12 3 - p swaps slots 1 and 2 and leaves luma in slot 0. Because the swap happens
      // here, picture(1) is Cb and picture(2) is Cr for either FourCC, and the tests need no
      // special case. The pointers lead into mem, so this object must outlive the descriptor.
      const int q = yv12 && p ? 3 - p : p;
      d.plane[q] = row(p, 0);
      d.pitch[q] = pitch[p];
    }
    return d;
  }
  // Plane p's picture bytes, after checking that nothing around them was written.
  std::vector<uint8_t> picture(int p) {
    std::vector<uint8_t> out;
    for (int32_t r = -2; r < rows[p] + 2; ++r) {
      const uint8_t* b = row(p, r);
      for (int32_t x = 0; x < pitch[p]; ++x) {
        if (r >= 0 && r < rows[p] && x < bytes[p]) {
          out.push_back(b[x]);
        } else if (b[x] != kFill) {
          ADD_FAILURE() << "plane " << p << " written outside the picture at " << x << "," << r;
          // Stops at the first stray byte, so a badly placed plane gives one message instead of
          // thousands.
          return out;
        }
      }
    }
    // The rows come back without their gaps, so byte x of row r is at r * bytes[p] + x.
    return out;
  }
};

TEST(PlanarOutput, I420PlaneCopyKeepsDropsOrInterpolatesRowsAndWritesNothingPastThePicture) {
  frame_converter c;
  frame_converter_init(&c);
  // Includes odd heights and pictures of one to three rows, where rows are missing above or below
  // and the chroma plane shrinks to one row or none.
  const struct {
    int32_t w, h;
  } sizes[] = {{48, 32}, {50, 17}, {34, 16}, {16, 3}, {16, 2}, {18, 1}, {720, 36}};
  for (int32_t chroma : {1, 2}) {
    for (const auto& sz : sizes) {
      const test_frame f = make_test_frame(sz.w, sz.h, chroma, uint32_t(sz.w * 7 + sz.h));
      for (int32_t kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + " chroma " + std::to_string(chroma) +
                     " kind " + std::to_string(kind));
        // Chroma rounds down in both directions: 50x17 gives 25x8, and 18x1 gives 9x0, where a
        // single chroma byte written would already hit the guard rows.
        planar_frame out(sz.w, sz.h, sz.w / 2, sz.h / 2);
        ASSERT_TRUE(get_frame_full_size(c, f.source(kind), out.descriptor("I420", sz.w, sz.h), 0x2600));
        for (int p = 0; p < 3; ++p) EXPECT_EQ(out.picture(p), plane_copy_model(f, p, kind, sz.w, sz.h)) << "plane " << p;
      }
    }
  }
  frame_converter_release(&c);
}

TEST(PlanarOutput, I420PlaneCopyWorkedRows) {
  // Rows worked out by hand: 4:2:2 interlaced chroma rows 0, 1, 4, 5; deinterlaced H = 16.
  EXPECT_EQ(interpolated(13, 16).a, 12);
  // An odd row lies between two even ones: row 13 takes 12 and 14. An even row stands for itself,
  // as row 14 shows.
  EXPECT_EQ(interpolated(13, 16).b, 14);
  EXPECT_EQ(interpolated(14, 16).a, 14);
  EXPECT_EQ(interpolated(15, 16).a, 14);
  // Row 15 is the last of 16 and has no row below, so a is 14 and b is -1, meaning no second row.
  // With 17 rows, the last row 16 is even and is kept.
  EXPECT_EQ(interpolated(15, 16).b, -1);
  EXPECT_EQ(interpolated(14, 17).a, 14);
  EXPECT_EQ(interpolated(16, 17).a, 16);
  EXPECT_EQ(interpolated(1, 3).a, 0);
  EXPECT_EQ(interpolated(2, 3).a, 2);
  frame_converter c;
  frame_converter_init(&c);
  test_frame f = make_test_frame(32, 16, 2, 4u);
  // Fills each chroma row with its own number, so an output byte tells directly which source row
  // it came from. The rows are 16 bytes wide, half of 32, and 4:2:2 has all 16 of them.
  for (int p = 1; p < 3; ++p)
    for (int32_t r = 0; r < 16; ++r) std::memset(f.plane[p].data() + size_t(r) * size_t(f.pitch[p]), r, 16);
  planar_frame out(32, 16, 16, 8);
  ASSERT_TRUE(get_frame_full_size(c, f.source(1), out.descriptor("I420", 32, 16), 0));
  const std::vector<uint8_t> cb = out.picture(1);
  // picture() packs 16 bytes per row, so indices 0, 16, 32 and 48 start output rows 0 to 3. Source
  // rows 0 and 1 are kept, 2 and 3 dropped, 4 and 5 kept: even output rows come from even source
  // rows, odd from odd, and the fields stay apart.
  EXPECT_EQ(cb[0], 0);
  EXPECT_EQ(cb[16], 1);
  EXPECT_EQ(cb[32], 4);
  EXPECT_EQ(cb[48], 5);
  frame_converter_release(&c);
}

// Odd half sizes are included: 90x70 becomes 45x35 with 22x17 chroma, and 20x6 becomes 10x3 with a
// single chroma row of 5 bytes.
TEST(PlanarOutput, HalfSizeI420AndYv12AreTheVuyaHalfPicture) {
  frame_converter c;
  frame_converter_init(&c);
  for (int32_t chroma : {1, 2}) {
    for (const auto& sz : {std::pair{96, 64}, std::pair{90, 70}, std::pair{20, 6}}) {
      const test_frame f = make_test_frame(sz.first, sz.second, chroma, uint32_t(sz.first + chroma));
      const int32_t w = sz.first / 2, h = sz.second / 2;
      for (int32_t kind = 0; kind < 3; ++kind) {
        for (const char* fourcc : {"I420", "YV12"}) {
          SCOPED_TRACE(std::string(fourcc) + " " + std::to_string(sz.first) + "x" + std::to_string(sz.second) +
                       " chroma " + std::to_string(chroma) + " kind " + std::to_string(kind));
          planar_frame out(w, h, w / 2, h / 2);
          // A descriptor larger than half the picture is cut to it.
          mpeg_output_frame d = out.descriptor(fourcc, w, h);
          // Only the size grows; plane pointers and pitches still describe the half picture. Rows
          // or bytes written beyond it therefore reach the guard area that picture() checks.
          d.width = sz.first, d.height = sz.second;
          ASSERT_TRUE(get_frame_half_size(c, f.source(kind), d, 1, 0x2600));
          for (int p = 0; p < 3; ++p) EXPECT_EQ(out.picture(p), half_planar_model(f, p, kind, w, h)) << "plane " << p;
        }
      }
    }
  }
  frame_converter_release(&c);
}

TEST(PlanarOutput, FullSizeYv12IsTheBandsAndOnlyTheListedPlanarFourccsWrite) {
  frame_converter c;
  frame_converter_init(&c);
  // 4:2:0: YV12 from the band converter and I420 from the plane copy carry the same planes;
  // 4:2:2: YV12 averages the chroma rows that I420 drops.
  for (int32_t chroma : {1, 2}) {
    const test_frame f = make_test_frame(64, 48, chroma, 11u);
    for (int32_t kind : {0, 1}) {
      planar_frame a(64, 48, 32, 24), b(64, 48, 32, 24);
      ASSERT_TRUE(get_frame_full_size(c, f.source(kind), a.descriptor("YV12", 64, 48), 0x2600));
      ASSERT_TRUE(get_frame_full_size(c, f.source(kind), b.descriptor("I420", 64, 48), 0x2600));
      EXPECT_EQ(a.picture(0), b.picture(0));
      for (int p = 1; p < 3; ++p) {
        if (chroma == 1) {
          EXPECT_EQ(a.picture(p), b.picture(p)) << "plane " << p;
        } else {
          // Depends on neighbouring random chroma rows being different; on flat chroma, averaging
          // and dropping rows would give the same plane.
          EXPECT_NE(a.picture(p), b.picture(p)) << "plane " << p;
        }
      }
    }
    for (const char* fourcc : {"IYUV", "I422", "YV16"}) {
      // The chroma planes get the full 48 rows of a 4:2:2 layout. The same untouched buffers serve
      // the half-size call too, with only a smaller size in the descriptor.
      planar_frame out(64, 48, 32, 48);
      EXPECT_FALSE(get_frame_full_size(c, f.source(0), out.descriptor(fourcc, 64, 48), 0)) << fourcc;
      EXPECT_FALSE(get_frame_half_size(c, f.source(0), out.descriptor(fourcc, 32, 24), 1, 0)) << fourcc;
      // picture() checks the gaps and guard rows while this loop checks the picture bytes, so
      // together they show that a refused request wrote nothing at all to these planes.
      for (int p = 0; p < 3; ++p)
        for (uint8_t v : out.picture(p)) ASSERT_EQ(v, planar_frame::kFill) << fourcc;
    }
  }
  frame_converter_release(&c);
}

}  // namespace
}  // namespace zandu::mpgvdec
