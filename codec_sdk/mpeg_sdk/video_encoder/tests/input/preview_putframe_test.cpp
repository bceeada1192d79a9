// Previews through PutFrame: the source (0x1000) and the reconstruction (0x2000) of coded
// frames, and the raw input (with 0x4000), in every preview format, equal the shared frame
// kernels on the encoder's picture; the status word tells what was given.
#include <gtest/gtest.h>

#include <string>

#include "stream_test_support.h"
#include "video_convert/frame_kernels.h"

namespace {

using namespace venc_stream_test;
namespace vc = zandu::video_convert;

constexpr int kW = 176, kH = 144;

struct Format {
  const char* fourcc;
  const char* word;  // the frame kernels' name of the format; null for planar "I420"
  int bpp;
};
const Format kFormats[] = {{"BGR4", "bgr4", 4}, {"BGRA", "bgr4", 4}, {"R32C", "r32c", 4},   {"BGR3", "bgr3", 3},
                           {"R565", "r565", 2}, {"R555", "r555", 2}, {"YUY2", "yuy2", 2},   {"YUYV", "yuy2", 2},
                           {"YuYv", "yuy2raw", 2}, {"UYVY", "uyvy", 2}, {"I420", nullptr, 1}};

struct Preview {
  std::vector<uint8_t> memory;
  mpeg_v_output_frame d{};
  explicit Preview(const Format& f) : memory(size_t(kW) * kH * f.bpp + size_t(kW) * kH / 2, 0xEE) {
    d.width = kW;
    d.height = kH;
    d.fourcc = MPEG_V_FOURCC(f.fourcc[0], f.fourcc[1], f.fourcc[2], f.fourcc[3]);
    d.plane[0] = memory.data();
    d.pitch[0] = kW * f.bpp;
    d.plane[1] = memory.data() + size_t(kW) * kH * f.bpp;
    d.plane[2] = d.plane[1] + kW * kH / 4;
    d.pitch[1] = d.pitch[2] = kW / 2;
  }
};

// What the preview of an I420 picture (Y, Cb, Cr planes of kW x kH) holds in a format.
std::vector<uint8_t> expected_preview(const Format& f, const Frame& picture) {
  Preview p(f);
  if (f.word == nullptr) {
    std::copy(picture.begin(), picture.end(), p.memory.begin());
    return p.memory;
  }
  const std::string name = std::string("yuv420_progressive_to_") + f.word + "_mmx";
  const vc::frame_kernel_entry* e = vc::find_frame_kernel(name.c_str());
  const vc::frame_planes planes{picture.data(), picture.data() + kW * kH, picture.data() + kW * kH * 5 / 4};
  e->plain(p.d.plane[0], p.d.pitch[0], kW, &planes, kW, kH, 0, 0);
  return p.memory;
}

TEST(PutFramePreview, EveryFormatIsTheSharedKernelOnThePicture) {
  for (const bool raw_input : {false, true}) {
    for (const Format& f : kFormats) {
      SCOPED_TRACE(std::string(f.fourcc) + (raw_input ? " raw input" : " coded"));
      std::vector<Preview> previews;
      const int frames = 2;
      for (int i = 0; i < 2 * frames; ++i) previews.emplace_back(f);
      Job j;
      j.preset = MPEG_TYPE_MPEG2;
      j.width = kW;
      j.height = kH;
      j.frames = frames;
      j.capture_recon = true;
      j.frame_flags = [&](int) {
        return uint32_t{MPEG_V_FRAME_PREVIEW_SOURCE} | MPEG_V_FRAME_PREVIEW_RECON |
               (raw_input ? uint32_t{MPEG_V_FRAME_PREVIEW_ONLY} : 0u);
      };
      j.frame_options = [&](int t) {
        return std::vector<void*>{&previews[size_t(2 * t)].d, &previews[size_t(2 * t + 1)].d};
      };
      const Result r = encode(j);
      ASSERT_EQ(r.error, "");
      for (int t = 0; t < frames; ++t) {
        const Preview& source = previews[size_t(2 * t)];
        const Preview& recon = previews[size_t(2 * t + 1)];
        EXPECT_EQ(source.d.flags, 0x120u);
        EXPECT_EQ(recon.d.flags, 0x120u);
        EXPECT_EQ(source.memory, expected_preview(f, r.sources[size_t(t)])) << "frame " << t;
        // The raw input's preview gives the converted frame to both descriptors; a coded
        // frame's second preview is its reconstruction.
        const Frame& second = raw_input ? r.sources[size_t(t)] : r.recon.at(t);
        EXPECT_EQ(recon.memory, expected_preview(f, second)) << "frame " << t;
      }
    }
  }
}

}  // namespace
