// One picture in every input layout that carries it exactly gives the same stream: I420 and
// YV12; YUY2, YUYV and UYVY with each chroma sample on both rows of its pair; BGR4 and BGRA
// whatever the fourth byte, BGR3, and a bottom-up frame.
#include "api_fixture.h"

namespace {

using namespace avcapi;

// Even sizes let the chroma halve exactly: 3072 luma bytes, then 768 for each chroma plane.
constexpr int W = 64, H = 48, kFrames = 3;

// One picture as handed to the encoder. A negative line size means the rows run upwards in memory,
// and offset then points at the last stored row.
struct frame_in {
  std::vector<uint8_t> bytes;
  int32_t line;
  uint32_t fourcc;
  int32_t offset = 0;  // where the top row starts (bottom-up frames)
};

// Each call opens a fresh session with the same settings, so two streams can differ only through
// their input.
std::vector<uint8_t> code(library& lib, const std::vector<frame_in>& frames) {
  return code_session(lib, small_settings(lib, W, H), 0, nullptr, [&](avcenc_instance* e) {
    for (const frame_in& f : frames)
      EXPECT_EQ(lib.put(e, f.bytes.data() + f.offset, f.line, W, H, f.fourcc, 0, nullptr), 0);
  });
}

TEST(AvcInputs, EveryLayoutOfOnePictureGivesOneStream) {
  library lib;
  ASSERT_TRUE(lib.complete());
  std::vector<frame_in> i420, yv12, yuy2, yuyv, uyvy, bgr4, bgra, bgr3, bottom_up;
  for (int t = 0; t < kFrames; ++t) {
    const std::vector<uint8_t> p = pattern_frame(W, H, t);
    const uint8_t* y = p.data();
    const uint8_t* u = y + W * H;
    const uint8_t* v = u + W * H / 4;
    i420.push_back({p, W, avc_v_fourcc("I420")});
    std::vector<uint8_t> swapped = p;
    std::copy(v, v + W * H / 4, swapped.begin() + W * H);
    std::copy(u, u + W * H / 4, swapped.begin() + W * H + W * H / 4);
    yv12.push_back({swapped, W, avc_v_fourcc("YV12")});
    std::vector<uint8_t> packed(W * H * 2), packed_u(W * H * 2);
    for (int r = 0; r < H; ++r)
      for (int k = 0; k < W / 2; ++k) {
        uint8_t* q = &packed[static_cast<size_t>(r) * W * 2 + 4 * k];
        uint8_t* o = &packed_u[static_cast<size_t>(r) * W * 2 + 4 * k];
        const uint8_t y0 = y[r * W + 2 * k], y1 = y[r * W + 2 * k + 1];
        // r / 2 gives rows 0 and 1 the same chroma row, so reducing the packed picture to 4:2:0
        // loses nothing.
        const uint8_t cb = u[(r / 2) * (W / 2) + k], cr = v[(r / 2) * (W / 2) + k];
        q[0] = y0, q[1] = cb, q[2] = y1, q[3] = cr;
        o[0] = cb, o[1] = y0, o[2] = cr, o[3] = y1;
      }
    yuy2.push_back({packed, 2 * W, avc_v_fourcc("YUY2")});
    yuyv.push_back({packed, 2 * W, avc_v_fourcc("YUYV")});
    uyvy.push_back({packed_u, 2 * W, avc_v_fourcc("UYVY")});
    std::vector<uint8_t> rgb(W * H * 4), rgba(W * H * 4), rgb3(W * H * 3), flipped(W * H * 4);
    for (int i = 0; i < W * H; ++i) {
      for (int c = 0; c < 3; ++c) {
        // The cast wraps modulo 256: luma 100 in frame 1 gives 109, 209 and 53 for the three
        // channels.
        rgb[4 * i + c] = rgba[4 * i + c] = rgb3[3 * i + c] = static_cast<uint8_t>(y[i] * (c + 1) + t * 9);
      }
      rgb[4 * i + 3] = 0;
      // A varying fourth byte, against the constant 0 above, shows up any influence it has on the
      // stream.
      rgba[4 * i + 3] = static_cast<uint8_t>(i);
    }
    for (int r = 0; r < H; ++r) std::copy_n(&rgb[static_cast<size_t>(r) * W * 4], W * 4, &flipped[static_cast<size_t>(H - 1 - r) * W * 4]);
    bgr4.push_back({rgb, 4 * W, avc_v_fourcc("BGR4")});
    bgra.push_back({rgba, 4 * W, avc_v_fourcc("BGRA")});
    bgr3.push_back({rgb3, 3 * W, avc_v_fourcc("BGR3")});
    // The top row starts at byte 47 * 256 = 12032, and steps of -256 bring the last row to byte 0.
    bottom_up.push_back({flipped, -4 * W, avc_v_fourcc("BGR4"), (H - 1) * W * 4});
  }
  const std::vector<uint8_t> planar = code(lib, i420);
  ASSERT_FALSE(planar.empty());
  EXPECT_EQ(code(lib, yv12), planar) << "YV12";
  EXPECT_EQ(code(lib, yuy2), planar) << "YUY2";
  EXPECT_EQ(code(lib, yuyv), planar) << "YUYV";
  EXPECT_EQ(code(lib, uyvy), planar) << "UYVY";
  const std::vector<uint8_t> rgb = code(lib, bgr4);
  ASSERT_FALSE(rgb.empty());
  // The RGB pictures hold other colours than the planar ones, so they need a reference stream of
  // their own, and equal streams would mean the input was not being told apart.
  EXPECT_NE(rgb, planar);
  EXPECT_EQ(code(lib, bgra), rgb) << "BGRA";
  EXPECT_EQ(code(lib, bgr3), rgb) << "BGR3";
  EXPECT_EQ(code(lib, bottom_up), rgb) << "bottom-up BGR4";
}

}  // namespace
