// GOP-mode frames (use_all_frames): decoded from the GOP records, frame for frame the frames of
// the direct path and ffmpeg's, sequentially and after random seeks, with the GOP reader thread
// reading ahead.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame_harness.h"

using namespace reader_test;

namespace {

// A GOP-mode reader of `path` against the direct path's frames: sequential reading bit for bit
// and at least 45 dB to ffmpeg's decode, random seeks (every second one in full) and the frame
// after each bit for bit.
void expect_gop_mode_frames(const ReaderFolder& f, const std::string& path, bool quick,
                            const std::vector<Yv12Frame>& expected, std::mt19937& rng) {
  const FrameApi api = frame_api(f);
  auto info = open_clip(f, path, quick, true);
  ASSERT_EQ(info->video_frame_count, expected.size());
  const auto ours = read_sequentially(f, info.get());
  ASSERT_EQ(ours.size(), expected.size());
  const auto peer = peer_frames(path, info->horizontal_size, info->vertical_size);
  ASSERT_EQ(peer.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_TRUE(ours[i].bytes == expected[i].bytes) << "frame " << i;
    EXPECT_GE(zandu_test::psnr_8bit(ours[i].bytes.data(), peer[i].data(), peer[i].size()), 45.0) << "frame " << i;
    EXPECT_EQ(info->substituted, 0u);
  }
  std::uniform_int_distribution<int32_t> pick(0, int32_t(ours.size()) - 1);
  for (int k = 0; k < 16; ++k) {
    const int32_t n = k == 0 ? int32_t(ours.size()) - 1 : pick(rng);
    info->always_seek = uint32_t(k & 1);
    ASSERT_EQ(api.SeekFrame(info.get(), n), 0) << n << ": " << last_message();
    EXPECT_TRUE(grab(info.get()).bytes == expected[size_t(n)].bytes) << "seek " << n;
    info->always_seek = 0;
    if (size_t(n) + 1 < ours.size()) {
      ASSERT_EQ(api.GetNextFrame(info.get()), 0) << n + 1 << ": " << last_message();
      EXPECT_TRUE(grab(info.get()).bytes == expected[size_t(n) + 1].bytes) << "after seek " << n + 1;
    } else {
      EXPECT_EQ(api.GetNextFrame(info.get()), 2);
    }
  }
  f.api.CloseMPEG(info.get());
}

}  // namespace

TEST(ReaderGopFrames, GopModeEqualsDirectPathAndFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mpgvdec"});
  ASSERT_TRUE(f.loaded());
  std::mt19937 rng(125);
  for (const ClipCase& c : kClips) {
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      auto direct = open_clip(f, path, quick);
      const auto expected = read_sequentially(f, direct.get());
      f.api.CloseMPEG(direct.get());
      expect_gop_mode_frames(f, path, quick, expected, rng);
    }
  }
}

// H.264 (libx264: B-pyramid, field coding, open GOPs) in GOP mode, converted into the reader's
// own YV12 buffers: frame for frame the direct path's (the caller's frame) and ffmpeg's.
TEST(ReaderGopFrames, H264GopModeEqualsDirectPathAndFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const ClipCase clips[] = {
      {"h.ts", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "12", "-pix_fmt", "yuv420p", "-f", "mpegts"}},
      {"h.m2ts", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "10", "-pix_fmt", "yuv420p", "-f", "mpegts",
                  "-mpegts_m2ts_mode", "1"}},
      {"hf.ts", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "12", "-flags", "+ildct+ilme", "-x264-params", "tff=1",
                 "-pix_fmt", "yuv420p", "-f", "mpegts"}, "176x144", "30000/1001"},
      {"ho.ts", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-x264-params", "open-gop=1:b-adapt=0", "-pix_fmt", "yuv420p",
                 "-f", "mpegts"}},
      {"he.264", {"-c:v", "libx264", "-bf", "2", "-b_strategy", "0", "-g", "12", "-pix_fmt", "yuv420p", "-f", "h264"}},
  };
  std::mt19937 rng(264);
  for (const ClipCase& c : clips) {
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      Yv12Target target(176, 144);
      auto direct = external_frame_record(f, path, quick != 0, &target);
      ASSERT_EQ(f.api.OpenMPEG(direct.get()), 0) << last_message();
      std::vector<Yv12Frame> expected;
      ASSERT_EQ(api.SeekFrame(direct.get(), 0), 0) << last_message();
      expected.push_back(grab(direct.get(), &target.frame));
      while (api.GetNextFrame(direct.get()) == 0) expected.push_back(grab(direct.get(), &target.frame));
      f.api.CloseMPEG(direct.get());
      expect_gop_mode_frames(f, path, quick, expected, rng);
    }
  }
}

// MP4 files (MPEG-2 video, and AVC with B pyramids; the movie box last and first) in GOP mode:
// frame for frame the direct path's and ffmpeg's.
TEST(ReaderGopFrames, Mp4GopModeEqualsDirectPathAndFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  const ClipCase clips[] = {
      {"m2.mp4", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mp4"}},
      {"h.mp4", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0", "-g", "12", "-x264-params", "b-pyramid=normal",
                 "-pix_fmt", "yuv420p", "-f", "mp4"}},
      {"hf.mp4", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4"}},
  };
  std::mt19937 rng(4264);
  for (const ClipCase& c : clips) {
    const std::string path = make_clip(f, c.name, c.out, c.size, c.rate);
    const bool avc = std::string(c.name)[0] == 'h';
    for (int quick = 1; quick >= 0; --quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      std::vector<Yv12Frame> expected;
      if (avc) {
        Yv12Target target(176, 144);
        auto direct = external_frame_record(f, path, quick != 0, &target);
        ASSERT_EQ(f.api.OpenMPEG(direct.get()), 0) << last_message();
        ASSERT_EQ(api.SeekFrame(direct.get(), 0), 0) << last_message();
        expected.push_back(grab(direct.get(), &target.frame));
        while (api.GetNextFrame(direct.get()) == 0) expected.push_back(grab(direct.get(), &target.frame));
        f.api.CloseMPEG(direct.get());
      } else {
        auto direct = open_clip(f, path, quick);
        expected = read_sequentially(f, direct.get());
        f.api.CloseMPEG(direct.get());
      }
      expect_gop_mode_frames(f, path, quick, expected, rng);
    }
  }
}
