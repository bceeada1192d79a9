// A file that ffmpeg writes while the graph plays it: every packet to the last byte reaches the
// sink and the duration grows.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

class FilterGrowingTest : public GraphTest {};

int64_t SizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

TEST_F(FilterGrowingTest, PlaysWhatTheWriterAddsToTheLastByte) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = dir_.file("live.ts");
  bool written = false;
  std::thread writer([&] {
    written = MakeWithFfmpeg({"-re", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t",
                              "4", "-c:v", "mpeg2video", "-b:v", "3000k", "-flush_packets", "1", "-f", "mpegts", path});
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SizeOf(path) < 300000 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(SizeOf(path), 300000);
  {
    Playback play(path);
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.outputs.size(), 1u);
    LONGLONG first = 0;
    play.seeking->GetDuration(&first);
    EXPECT_EQ(play.RunToEnd(40000), EC_COMPLETE);
    writer.join();
    ASSERT_TRUE(written);
    LONGLONG last = 0;
    play.seeking->GetDuration(&last);
    EXPECT_GT(last, first) << "the duration did not grow";
    const auto copy = zandu_test::copy_stream_data(path, "0:v:0");
    ASSERT_TRUE(copy.has_value());
    const std::vector<uint8_t> got = Payload(play.outputs[0].sink);
    EXPECT_EQ(got.size(), copy->size());
    EXPECT_TRUE(got == *copy) << "packets of the growing file were lost";
  }
}

}  // namespace
}  // namespace mpgdmx_graph
