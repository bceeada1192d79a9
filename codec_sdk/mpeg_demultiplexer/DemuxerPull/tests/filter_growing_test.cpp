// A file written while the graph plays it: every packet to the last byte reaches the
// sink and the duration grows, for a writer that adds every few milliseconds and for ffmpeg
// recording in real time into a graph that reads as fast as it can.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "filter_graph.h"

namespace mpgdmx_graph {
namespace {

class FilterGrowingTest : public GraphTest {};

TEST_F(FilterGrowingTest, PlaysWhatTheWriterAddsToTheLastByte) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // ffmpeg's transport stream, written out piece by piece while the graph plays it: a writer
  // that keeps pace with playback as a live capture does, with pauses far below the filter's
  // wait for growth, so a loaded machine does not end the playback early.
  const std::string made = dir_.file("made.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "4",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpegts", made}));
  const std::vector<uint8_t> whole = zandu_test::read_file(made);
  ASSERT_GT(whole.size(), 600000u);
  const std::string path = dir_.file("live.ts");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const size_t first = 300000;
  std::fwrite(whole.data(), 1, first, out);
  std::fflush(out);
  bool written = false;
  std::jthread writer([&] {
    std::mt19937 rng(3);
    for (size_t at = first; at < whole.size();) {
      const size_t n = std::min<size_t>(whole.size() - at, 4000 + rng() % 16000);
      std::fwrite(&whole[at], 1, n, out);
      std::fflush(out);
      at += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 8));
    }
    written = std::fclose(out) == 0;
  });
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

// ffmpeg writing a transport stream in real time (each packet flushed, as a recorder writes),
// the graph (no clock) started while it is at its first few hundred kilobytes: the reader reaches the written end at once, before the file
// has changed since the connection, and has to wait for the recording rather than end there.
TEST_F(FilterGrowingTest, RecordingInProgressIsDeliveredWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string path = dir_.file("rec" + std::to_string(run) + ".ts");
    std::atomic<bool> done{false};
    bool recorded = false;
    std::jthread recorder([&] {
      recorded = MakeWithFfmpeg({"-re", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t",
                                 "2.5", "-c:v", "mpeg2video", "-b:v", "3000k", "-flush_packets", "1", "-f", "mpegts", path});
      done = true;
    });
    struct stat st{};
    while (!done && (::stat(path.c_str(), &st) != 0 || st.st_size < 200000))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(done) << "ffmpeg ended before the graph could start";
    {
      Playback play(path);
      ASSERT_EQ(play.connect, S_OK);
      ASSERT_EQ(play.outputs.size(), 1u);
      EXPECT_EQ(play.RunToEnd(40000), EC_COMPLETE);
      recorder.join();
      ASSERT_TRUE(recorded);
      const auto copy = zandu_test::copy_stream_data(path, "0:v:0");
      ASSERT_TRUE(copy.has_value());
      const std::vector<uint8_t> got = Payload(play.outputs[0].sink);
      EXPECT_EQ(got.size(), copy->size()) << "the recording was given up early";
      EXPECT_TRUE(got == *copy);
    }
  }
}

}  // namespace
}  // namespace mpgdmx_graph
