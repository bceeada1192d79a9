// An open first GOP (feature 0x80: the first I picture planned like any other, so B pictures
// of frames 0 and 1 follow it in coding order) still starts the stream with a sequence header,
// also when sequence headers are not repeated at every GOP, and the stream decodes cleanly;
// with the source-queue thread and without it.
#include <gtest/gtest.h>

#include <string>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

TEST(OpenFirstGopStream, StreamStartsWithASequenceHeader) {
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "threaded" : "single thread");
    Job j;
    j.preset = MPEG_TYPE_MPEG2;
    j.width = 96;
    j.height = 64;
    j.n = 15;
    j.m = 3;
    j.frames = 6;
    j.adjust = [threaded](mpeg_v_settings& s) {
      s.feature_flags |= MPEG_V_FEATURE_OPEN_FIRST_GOP;
      s.write_sequence_every_gop = 0;  // only the stream start carries one
      if (threaded) s.feature_flags &= ~MPEG_V_FEATURE_SINGLE_THREAD;
      else s.feature_flags |= MPEG_V_FEATURE_SINGLE_THREAD;
    };
    const Result r = encode(j);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_GE(r.bytes.size(), 4u);
    EXPECT_EQ(r.bytes[0], 0);
    EXPECT_EQ(r.bytes[1], 0);
    EXPECT_EQ(r.bytes[2], 1);
    EXPECT_EQ(r.bytes[3], 0xB3);
    if (!zandu_test::peer_available("ffmpeg")) continue;
    zandu_test::TempDir dir;
    const std::string file = dir.file("open_gop.m2v");
    ASSERT_TRUE(zandu_test::write_file(file, r.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  }
}

}  // namespace
