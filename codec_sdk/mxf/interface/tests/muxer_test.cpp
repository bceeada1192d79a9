// The muxer object: its output queue and statistics, its state, the settings file, and sound
// padded while the video goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mxf/engine/muxer.h"
#include "zandu_test/klv_walk.h"
#include "zandu_test/peers.h"

namespace {

using namespace QRT_MUXER;
using QRT_MXF_MUXER::CMuxer;

std::unique_ptr<QRT_MXF::output_sample> sample(uint32_t size, int64_t position, uint32_t output, uint8_t fill) {
  auto s = std::make_unique<QRT_MXF::output_sample>();
  s->size = size;
  s->data = static_cast<uint8_t*>(std::malloc(size));
  std::memset(s->data, fill, size);
  s->release = [](uint8_t* p) { std::free(p); };
  s->position = position;
  s->output_index = output;
  return s;
}

TEST(MxfMuxer, QueueAndStatistics) {
  CMuxer m;
  EXPECT_EQ(m.get_state(), kStateConstructed);
  EXPECT_EQ(m.set_settings(nullptr), -30);
  EXPECT_EQ(m.get_settings(nullptr), -30);
  muxer_settings s{};
  ASSERT_EQ(m.set_settings(&s), 0);
  ASSERT_EQ(m.init(), 0);
  EXPECT_EQ(m.get_state(), kStateInitialised);
  output_sample_record r{7, nullptr, 9, 3};
  EXPECT_EQ(m.get_output_sample_info(&r), kOutputNone);
  EXPECT_EQ(r.size, 7u);  // unchanged
  EXPECT_EQ(m.get_output_sample_info(nullptr), -30);
  EXPECT_EQ(m.get_output_state(), kOutputNone);
  ASSERT_EQ(m.queue_output_sample(sample(1000, -1, 2, 0xA1)), 0);
  ASSERT_EQ(m.queue_output_sample(sample(10, 0, 2, 0xB2)), 0);
  muxer_statistic st;
  ASSERT_EQ(m.get_statistic(&st), 0);
  EXPECT_EQ(st.bytes[2], 1000u);  // the patch at position 0 raises nothing
  EXPECT_EQ(st.bytes_copy[2], 1000u);
  EXPECT_EQ(m.get_output_state(), kOutputWaiting);
  std::vector<uint8_t> buffer(1000);
  for (uint8_t fill : {0xA1, 0xB2}) {
    ASSERT_EQ(m.get_output_sample_info(&r), 0);
    r.data = buffer.data();
    ASSERT_EQ(m.get_output_sample(&r), 0);
    EXPECT_EQ(buffer[0], fill);  // in arrival order
  }
  EXPECT_EQ(m.get_output_sample(&r), kOutputNone);
  EXPECT_EQ(m.close(), 0);
}

// Sound that has ended is padded with silence while the video goes on: the edit units keep
// coming out during the job instead of waiting, with every remaining picture, for its end.
TEST(MxfMuxer, EndedSoundIsPaddedAsTheVideoGoesOn) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const int frames = 60;
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v",
                               std::to_string(frames), "-c:v", "mpeg2video", "-g", "12", "-bf", "2", dir.file("v.m2v")});
  ASSERT_TRUE(r.ok()) << r.err;
  const auto video = zandu_test::read_file(dir.file("v.m2v"));
  // After the first block the video comes in small blocks: an edit unit is written per block
  // that leaves every stream holding one, so blocks must outnumber the pictures.
  const uint32_t block = 16384, step = 256;
  ASSERT_GT(video.size(), size_t(block) + 2 * frames * step);
  const std::vector<uint8_t> sound(size_t(5) * 1920 * 2, 0x10);
  CMuxer m;
  muxer_settings s{};
  ASSERT_EQ(m.set_settings(&s), 0);
  ASSERT_EQ(m.init(), 0);
  ASSERT_EQ(m.set_input_streams_count(2), 0);
  uint32_t ids[2] = {10000, 10001};
  for (uint32_t id : ids) ASSERT_EQ(m.add_input_stream(id, 0), 0);
  std::vector<uint8_t> out;
  auto drain = [&] {
    std::vector<uint8_t> buffer;
    output_sample_record o{};
    while (m.get_output_sample_info(&o) == 0) {
      buffer.resize(o.size);
      o.data = buffer.data();
      ASSERT_EQ(m.get_output_sample(&o), 0);
      if (o.position < 0) out.insert(out.end(), buffer.begin(), buffer.end());
    }
  };
  mux_sample first{video.data(), block, nullptr, 0};
  ASSERT_GE(m.add_sample(&ids[0], &first), 0);
  mux_sample pcm{sound.data(), uint32_t(sound.size()), nullptr, 0};
  ASSERT_GE(m.add_sample(&ids[1], &pcm), 0);
  ASSERT_EQ(m.end_of_stream(ids[1]), 0);
  for (size_t at = block; at < video.size(); at += step) {
    mux_sample v{video.data() + at, uint32_t(std::min<size_t>(step, video.size() - at)), nullptr, 0};
    ASSERT_GE(m.add_sample(&ids[0], &v), 0);
    drain();
  }
  // Before the video ends every picture but those its parser still holds is written.
  const std::vector<uint8_t> system_item = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                            0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
  EXPECT_GE(zandu_test::klv_items(zandu_test::walk_mxf(out, 512), system_item).size(), size_t(frames - 15));
  ASSERT_EQ(m.end_of_stream(ids[0]), 0);
  drain();
  EXPECT_EQ(zandu_test::klv_items(zandu_test::walk_mxf(out, 512), system_item).size(), size_t(frames));
  EXPECT_EQ(m.close(), 0);
}

TEST(MxfMuxer, SettingsFile) {
  zandu_test::TempDir dir;
  const std::string file = dir.file("job.txt");
  const std::string text =
      "# a job\nSrcFileName = a.m2v\nsrcfilename = \"b c.pcm\"\nDestFileName = out.mxf\n"
      "profile = 3 ; P2\nFileNumber = 70000\nLiveMode = 1\n";
  ASSERT_TRUE(zandu_test::write_file(file, text.data(), text.size()));
  CMuxer m;
  muxer_settings s{};
  auto names = std::make_unique<muxer_file_names>();
  std::memset(names.get(), 0, sizeof(muxer_file_names));
  ASSERT_EQ(m.read_settings_file(file.c_str(), &s, names.get()), 0);
  EXPECT_STREQ(names->SrcFileName[0], "a.m2v");
  EXPECT_STREQ(names->SrcFileName[1], "b c.pcm");
  EXPECT_STREQ(names->DestFileName[0], "out.mxf");
  EXPECT_EQ(s.Profile, 3);
  EXPECT_EQ(s.LiveMode, 1);
  EXPECT_EQ(s.FileNumber, uint16_t(70000));
  EXPECT_EQ(m.read_settings_file(dir.file("missing.txt").c_str(), &s, names.get()), -28);
  EXPECT_EQ(m.create_output_file(dir.file("made.mxf").c_str()), 0);
  EXPECT_EQ(m.create_output_file("/nonexistent/zandu/x.mxf"), -28);
}

}  // namespace
