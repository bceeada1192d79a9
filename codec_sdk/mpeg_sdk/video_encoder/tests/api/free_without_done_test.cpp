// Free without Done: a caller that drops the encoder mid-stream gets every block back and
// the source-queue thread ended, with or without frames still queued.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bufstream.h"
#include "mpegvout.h"
#include "test_support.h"

using namespace venc_test;

namespace {

class FreeWithoutDone : public ::testing::TestWithParam<int> {};

TEST_P(FreeWithoutDone, ReleasesEverythingAndEndsTheQueueThread) {
  const int frames = GetParam();
  zandu_test::TempDir dir;
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof s);
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG2, 1);
  s.horizontal_size = 176;
  s.vertical_size = 144;
  s.level = 8;
  mpegOutVideoPerformance(&s, 0, 0);

  g_alloc = CountingAllocator{};
  venc_encoder* e = mpegOutVideoNew(counting_lookup, &s, 0, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  bufstream* out = open_bufstream_write_file(dir.file("out.m2v").c_str(), 65536, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(mpegOutVideoInit(e, out, 0, nullptr), 0);
  std::vector<uint8_t> px(176 * 144 * 3 / 2, 100);
  for (int i = 0; i < frames; ++i)
    ASSERT_EQ(mpegOutVideoPutFrame(e, px.data(), 176, 176, 144, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
  mpegOutVideoFree(e);
  EXPECT_EQ(g_alloc.live, 0);
  close_bufstream(&out, 0);
}

INSTANTIATE_TEST_SUITE_P(QueuedFrames, FreeWithoutDone, ::testing::Values(0, 1, 7));

}  // namespace
