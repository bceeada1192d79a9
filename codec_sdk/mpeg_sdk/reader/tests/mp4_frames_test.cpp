// MP4 files decoded: sequential frames against ffmpeg.
#include <gtest/gtest.h>

#include "mp4_fixtures.h"

using namespace reader_test;

// Decoded frames of a sequential read equal ffmpeg's decode of the same file (AVC through the
// H.264 binding, MPEG-2 through the MPEG video decoder), quick and full, movie box first and
// last; the frame count is ffprobe's.
TEST(ReaderMp4, SequentialFramesMatchFfmpeg) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f({"mpgdmux", "mp4dmux", "mpgvdec", "h264dec", "stdh264dec"});
  ASSERT_TRUE(f.loaded());
  const FrameApi api = frame_api(f);
  for (const Mp4Case& c : mp4_cases()) {
    if (c.video_type == 0x10) continue;
    const std::string path = make_mp4(f, c);
    auto probed = zandu_test::probe_frames(path);
    for (int quick = 0; quick < 2; ++quick) {
      SCOPED_TRACE(std::string(c.name) + (quick ? " quick" : " full"));
      Yv12Target target(176, 144);
      auto info = external_frame_record(f, path, quick, &target);
      ASSERT_EQ(f.api.OpenMPEG(info.get()), 0) << last_message();
      ASSERT_TRUE(info->has_video);
      EXPECT_EQ(info->video_frame_count, probed.size());
      const auto peer = peer_frames(path, 176, 144);
      std::vector<Yv12Frame> sequential;
      ASSERT_EQ(api.SeekFrame(info.get(), 0), 0) << last_message();
      sequential.push_back(grab(info.get(), &target.frame));
      while (api.GetNextFrame(info.get()) == 0) sequential.push_back(grab(info.get(), &target.frame));
      ASSERT_EQ(sequential.size(), peer.size());
      for (size_t i = 0; i < peer.size(); ++i) {
        if (c.video_type == 0x1B) {
          EXPECT_EQ(sequential[i].bytes, peer[i]) << "frame " << i;  // H.264 decodes exactly
        } else {
          // MPEG-2 within the IDCT's tolerance, and nearer its own frame than the next.
          const double db = zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i].data(), peer[i].size());
          EXPECT_GE(db, 45.0) << "frame " << i;
          if (i + 1 < peer.size())
            EXPECT_LT(zandu_test::psnr_8bit(sequential[i].bytes.data(), peer[i + 1].data(), peer[i].size()), db - 3)
                << "frame " << i;
        }
      }
      f.api.CloseMPEG(info.get());
    }
  }
}
