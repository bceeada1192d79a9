// The muxer object: its output queue and statistics, its state, the settings file, and sound
// padded while the video goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mxf/engine/muxer.h"
#include "mxf/identifiers.h"
#include "win32/system.h"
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

// A video with five frames' worth of sound through the muxer object: the sound ends at once
// or only after the whole video has been fed; the video after its first 16,384 bytes comes in
// 256-byte blocks (an edit unit is written per block that leaves every stream holding one).
// The file with its patches applied, and the edit units written before the video's end.
struct ShortSoundJob {
  std::vector<uint8_t> file;
  size_t units_before_end = 0;
};
constexpr uint32_t kFirstBlock = 16384, kStep = 256;
const std::vector<uint8_t> kSystemItem = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                          0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};

ShortSoundJob run_short_sound(const std::vector<uint8_t>& video, bool sound_ends_first) {
  platform_set_guid_seed(66);
  platform_set_wall_clock(1167746587999);
  QRT_MXF::restart_uid_source();
  ShortSoundJob job;
  const std::vector<uint8_t> sound(size_t(5) * 1920 * 2, 0x10);
  CMuxer m;
  muxer_settings s{};
  EXPECT_EQ(m.set_settings(&s), 0);
  EXPECT_EQ(m.init(), 0);
  EXPECT_EQ(m.set_input_streams_count(2), 0);
  uint32_t ids[2] = {10000, 10001};
  for (uint32_t id : ids) EXPECT_EQ(m.add_input_stream(id, 0), 0);
  auto drain = [&] {
    std::vector<uint8_t> buffer;
    output_sample_record o{};
    while (m.get_output_sample_info(&o) == 0) {
      buffer.resize(o.size);
      o.data = buffer.data();
      EXPECT_EQ(m.get_output_sample(&o), 0);
      if (o.position < 0) job.file.insert(job.file.end(), buffer.begin(), buffer.end());
      else if (uint64_t(o.position) + o.size <= job.file.size())
        std::memcpy(job.file.data() + o.position, buffer.data(), o.size);
      else
        ADD_FAILURE() << "patch past the end at " << o.position;
    }
  };
  mux_sample first{video.data(), kFirstBlock, nullptr, 0};
  EXPECT_GE(m.add_sample(&ids[0], &first), 0);
  mux_sample pcm{sound.data(), uint32_t(sound.size()), nullptr, 0};
  EXPECT_GE(m.add_sample(&ids[1], &pcm), 0);
  if (sound_ends_first) {
    EXPECT_EQ(m.end_of_stream(ids[1]), 0);
  }
  for (size_t at = kFirstBlock; at < video.size(); at += kStep) {
    mux_sample v{video.data() + at, uint32_t(std::min<size_t>(kStep, video.size() - at)), nullptr, 0};
    EXPECT_GE(m.add_sample(&ids[0], &v), 0);
    drain();
  }
  job.units_before_end = zandu_test::klv_items(zandu_test::walk_mxf(job.file, 512), kSystemItem).size();
  if (!sound_ends_first) {
    EXPECT_EQ(m.end_of_stream(ids[1]), 0);
  }
  EXPECT_EQ(m.end_of_stream(ids[0]), 0);
  drain();
  EXPECT_EQ(m.close(), 0);
  platform_clear_guid_seed();
  platform_clear_wall_clock();
  return job;
}

// Sound that has ended is padded with silence while the video goes on: the edit units keep
// coming out during the job instead of waiting, with every remaining picture, for its end,
// and the file is the one that padding at the end gives.
TEST(MxfMuxer, EndedSoundIsPaddedAsTheVideoGoesOn) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const int frames = 60;
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v",
                               std::to_string(frames), "-c:v", "mpeg2video", "-g", "12", "-bf", "2", dir.file("v.m2v")});
  ASSERT_TRUE(r.ok()) << r.err;
  const auto video = zandu_test::read_file(dir.file("v.m2v"));
  ASSERT_GT(video.size(), size_t(kFirstBlock) + 2 * frames * kStep);  // blocks outnumber pictures
  const ShortSoundJob early = run_short_sound(video, true), late = run_short_sound(video, false);
  // Before the video ends every picture but those its parser still holds is written.
  EXPECT_GE(early.units_before_end, size_t(frames - 15));
  EXPECT_LT(late.units_before_end, 10u);
  EXPECT_EQ(zandu_test::klv_items(zandu_test::walk_mxf(early.file, 512), kSystemItem).size(), size_t(frames));
  EXPECT_TRUE(early.file == late.file) << early.file.size() << " vs " << late.file.size();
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
