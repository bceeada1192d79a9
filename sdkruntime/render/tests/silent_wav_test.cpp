#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SilentWav.h"
#include "../../base/tests/assert_capture.h"
#include "win32/mmio.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

class SilentWavTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (PlatformMmioCall c : {PlatformMmioCall::Open, PlatformMmioCall::CreateChunk, PlatformMmioCall::Write,
                               PlatformMmioCall::Ascend, PlatformMmioCall::Close})
      platform_mmio_fail_call(c, 0);
  }
  void Write() { WriteSilentWav(platform_utf8_to_utf16(path_).c_str()); }
  AssertCapture asserts_;
  zandu_test::TempDir dir_;
  std::string path_ = dir_.file("dumb.wav");
};

TEST_F(SilentWavTest, BytesEqualTheFixture) {
  zandu_test::write_file(path_, std::vector<uint8_t>(5000, 0x77));  // an older, longer file is truncated
  Write();
  EXPECT_TRUE(asserts_.Take().empty());
  EXPECT_EQ(zandu_test::read_file(path_), zandu_test::read_file(SILENT_WAV_FIXTURE));
}

TEST_F(SilentWavTest, FfprobeReadsSilentStereoPcm) {
  ZANDU_REQUIRE_PEER("ffprobe");
  Write();
  const auto streams = zandu_test::probe_streams(path_);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "pcm_s16le");
  EXPECT_EQ(streams[0].at("channels"), "2");
  EXPECT_EQ(streams[0].at("sample_rate"), "44100");
  EXPECT_EQ(streams[0].at("duration_ts"), "100");
  int channels = 0, rate = 0;
  const auto pcm = zandu_test::decode_pcm16(path_, &channels, &rate);
  ASSERT_TRUE(pcm.has_value());
  EXPECT_EQ(pcm->size(), 200u);  // 100 frames of two samples
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  for (int16_t s : *pcm) ASSERT_EQ(s, 0);
}

TEST_F(SilentWavTest, EveryInjectedFailureIsReported) {
  struct Row {
    PlatformMmioCall call;
    int nth;
    const char* reported;
    size_t count;  // reports in all: a chunk never created cannot be ascended either
  } rows[] = {
      {PlatformMmioCall::Open, 1, "h != nullptr", 10},  // every later call meets a null handle
      {PlatformMmioCall::CreateChunk, 1, "mr == MMSYSERR_NOERROR", 2},
      {PlatformMmioCall::CreateChunk, 2, "mr == MMSYSERR_NOERROR", 2},
      {PlatformMmioCall::CreateChunk, 3, "mr == MMSYSERR_NOERROR", 2},
      {PlatformMmioCall::Write, 1, "written == sizeof format", 1},
      {PlatformMmioCall::Write, 2, "written == sizeof silence", 1},
      {PlatformMmioCall::Ascend, 1, "mr == MMSYSERR_NOERROR", 1},
      {PlatformMmioCall::Ascend, 2, "mr == MMSYSERR_NOERROR", 1},
      {PlatformMmioCall::Ascend, 3, "mr == MMSYSERR_NOERROR", 1},
      {PlatformMmioCall::Close, 1, "mr == MMSYSERR_NOERROR", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.call)) + "/" + std::to_string(r.nth));
    asserts_.Take();
    platform_mmio_fail_call(r.call, r.nth);
    Write();
    const std::vector<std::string> reported = asserts_.Take();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), r.reported);
    EXPECT_EQ(reported.size(), r.count);  // the later steps still ran
    platform_mmio_fail_call(r.call, 0);
  }
  asserts_.Take();
  Write();  // nothing left injected: a whole file again
  EXPECT_TRUE(asserts_.Take().empty());
  EXPECT_EQ(zandu_test::read_file(path_).size(), 446u);
}

}  // namespace
