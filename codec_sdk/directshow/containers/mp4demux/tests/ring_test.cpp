// The read ring: samples that straddle its end, samples larger than it, a file that grows, an
// early stop and a stop while the reader waits for a buffer.
#include <thread>

#include "memory_source.h"
#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

class RingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  // Lossless noise pictures: every frame several megabytes.
  std::string Noise(const std::string& name, const std::string& size, int frames) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=" + size + ":r=25,geq=lum='random(1)*255':cb=128:cr=128",
                                    "-frames:v", std::to_string(frames), "-c:v", "libx264", "-qp", "0", "-preset",
                                    "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4", path})
                    .ok());
    return path;
  }
};

TEST_F(RingTest, LargeAndStraddlingSamplesArriveWhole) {
  // 6.4 MB frames: the second and third straddle the ring's end; 13 MB frames exceed it.
  for (const auto& [size, frames] : {std::pair<std::string, int>{"2560x1600", 3}, {"4608x2880", 2}}) {
    SCOPED_TRACE(size);
    const std::string file = Noise("noise_" + size + ".mp4", size, frames);
    const auto packets = zandu_test::probe_packets(file, "v:0");
    ASSERT_EQ(packets.size(), size_t(frames));
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    ASSERT_TRUE(g.RunToEnd(60000));
    const std::vector<Record> v = Samples(g.sinks[0]);
    ASSERT_EQ(v.size(), packets.size());
    std::vector<BYTE> all;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].bytes.size(), std::stoul(packets[i].at("size")));
      all.insert(all.end(), v[i].bytes.begin(), v[i].bytes.end());
    }
    const auto copy = zandu_test::copy_stream_data(file, "v:0");
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(all == *copy);
    size_t ends = 0;
    for (const Record& r : g.sinks[0]->Records()) ends += r.kind == Record::kEndOfStream;
    EXPECT_EQ(ends, 1u);
  }
}

}  // namespace
}  // namespace mp4demux_test
