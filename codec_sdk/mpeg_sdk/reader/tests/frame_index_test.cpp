// The full-mode video frame index against ffprobe: in display order each entry has ffprobe's
// picture type and time, and in a 188-byte transport stream its packet position.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "index_store.h"
#include "reader_harness.h"

using namespace reader_test;

TEST(ReaderFrameIndex, EntriesMatchFfprobeInDisplayOrder) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  const std::string path = dir.file("i.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3", "-c:v",
                                  "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts", path})
                  .ok());
  const auto frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_FALSE(frames.empty());
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = path.c_str();
  info->quick_open = 0;
  ASSERT_EQ(mpegInOpenMPEG(info.get()), 0) << (messages().empty() ? "" : messages().back());
  ASSERT_EQ(info->video_frame_count, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    video_index_entry e{};
    ASSERT_EQ(video_index_get(info.get(), int64_t(i), &e), 0);
    EXPECT_EQ(e.display_number, int32_t(i));
    EXPECT_EQ("?IPB"[e.picture_type], frames[i].at("pict_type")[0]) << i;
    EXPECT_EQ(e.time, std::stoll(frames[i].at("pts")) * 300) << i;
    EXPECT_EQ(e.position, std::stoll(frames[i].at("pkt_pos"))) << i;
  }
  mpegInCloseMPEG(info.get());
}
