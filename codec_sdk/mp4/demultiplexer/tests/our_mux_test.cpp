// Files our MP4 multiplexer writes (the deliverable, loaded from the build folder) read back
// through the demultiplexer: both streams are found, and the pushed samples are ffprobe's packets
// in number and size and ffmpeg's in bytes.
#include <algorithm>
#include <cstdlib>

#include "dmux_harness.h"
#include "zandu_test/mp4_muxer.h"

namespace dmux_test {
namespace {

using OurMuxer = zandu_test::OurMp4Muxer;

TEST(OurMultiplexersFiles, StreamInformationAndSamplesAreFfmpegs) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  OurMuxer mux;
  if (!mux.ok()) GTEST_SKIP() << "the MP4 multiplexer is not built";
  zandu_test::TempDir dir;
  const std::string h264 = dir.file("v.h264"), aac = dir.file("a.aac");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-c:v", "libx264",
                                  "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-f", "h264", h264}).ok());
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-c:a", "aac", "-f", "adts",
                                  aac}).ok());
  for (int32_t preset : {0, 1}) {
    SCOPED_TRACE(preset);
    const std::string out = dir.file(preset ? "ours.3gp" : "ours.mp4");
    ASSERT_EQ(mux.Mux(preset, {h264, aac}, out), 0);
    Demux dm;
    ASSERT_EQ(dm.Open(out), 0) << dm.msg.Last();
    const int v = dm.Find(MP4DMUX_AVC), a = dm.Find(MP4DMUX_AAC);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    const auto video_packets = zandu_test::probe_packets(out, "v:0");
    const auto audio_packets = zandu_test::probe_packets(out, "a:0");
    ASSERT_EQ(video_packets.size(), 50u);
    ASSERT_FALSE(audio_packets.empty());
    const int32_t p = dm.Parser();
    Capture video, audio;
    ASSERT_EQ(dm.Add(p, v, &video.bs), 0);
    ASSERT_EQ(dm.Add(p, a, &audio.bs), 0);
    ASSERT_TRUE(dm.PushAll(p)) << dm.msg.Last();
    ASSERT_EQ(video.records.size(), video_packets.size());
    ASSERT_EQ(audio.records.size(), audio_packets.size());
    // Every sample's bytes are ffmpeg's packet data, in file order.
    const auto v_data = zandu_test::copy_stream_data(out, "0:v");
    const auto a_data = zandu_test::copy_stream_data(out, "0:a");
    ASSERT_TRUE(v_data && a_data);
    EXPECT_TRUE(video.bytes == *v_data);
    EXPECT_TRUE(audio.bytes == *a_data);
    for (size_t i = 0; i < video.records.size(); ++i)
      EXPECT_EQ(video.records[i].length, uint32_t(std::atoi(video_packets[i].at("size").c_str()))) << i;
  }
}

}  // namespace
}  // namespace dmux_test
