// Our MPEG video encoder's XDCAM presets and our PCM encoder's planar output through the
// multiplexer in file mode; planar audio of several channels, which file mode cannot split,
// is refused.
#include "mux_test_util.h"
#include "our_encoders.h"

namespace {

// Takes the encoders' output through a file-mode job and has ffmpeg and ffprobe read the result
// back. The parameter is a preset number, used both for the video encoder's settings and for the
// multiplexer's defaults; the fixture itself holds no state. Picture and sound are compared byte
// for byte with what went in, and the file must decode without errors. The second test stands
// apart and expects the job to fail.
class OurPresets : public testing::TestWithParam<int32_t> {};

TEST_P(OurPresets, PeersReadWhatWasGiven) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const int frames = 15;
  const auto vs = mxf_test::video_settings(GetParam());
  const auto video = mxf_test::encode_video(vs, frames);
  ASSERT_EQ(video.error, "");
  zandu_test::TempDir dir;
  const std::string v = dir.file("v.m2v");
  ASSERT_TRUE(zandu_test::write_file(v, video.bytes));
  std::vector<std::string> inputs = {v};
  std::vector<std::vector<uint8_t>> pcm;
  for (int a = 0; a < 2; ++a) {
    pcm.push_back(mxf_test::pcm_ramp(1, 2, size_t(frames) * 1920, a));
    const auto enc = mxf_test::encode_pcm(1, 12, 0, vs.frame_rate_code, pcm.back());
    ASSERT_EQ(enc.error, "");
    inputs.push_back(dir.file("a" + std::to_string(a) + ".aes"));
    ASSERT_TRUE(zandu_test::write_file(inputs.back(), enc.bytes));
  }
  mxf_m_settings s;
  // Of the six presets just 32 has a name of its own; 33 to 37 share the default one.
  EXPECT_STREQ(mxfMuxDefaults(&s, GetParam()), GetParam() == 32 ? "Sony XDCAM HD, MXF Muxer" : "Default, MXF Muxer");
  const std::string out = dir.file("out.mxf");
  ASSERT_EQ(mux_test::run_job(s, inputs, {out}), 0) << mux_test::last_message();
  EXPECT_EQ(zandu_test::probe_frames(out, "v:0").size(), size_t(frames));
  auto copied = zandu_test::copy_stream_data(out, "0:v:0");
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(*copied == video.bytes);
  for (int a = 0; a < 2; ++a) {
    auto back = zandu_test::copy_stream_data(out, "0:a:" + std::to_string(a));
    ASSERT_TRUE(back.has_value());
    // Compared with the samples before encoding, not with enc.bytes: the copied track is expected
    // to be plain PCM again.
    EXPECT_TRUE(*back == pcm[a]) << back->size() << " vs " << pcm[a].size();
  }
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
}

// Range leaves out its end, so the presets are 32 to 37.
INSTANTIATE_TEST_SUITE_P(Xdcam, OurPresets, testing::Range(32, 38));

TEST(OurPlanar, SeveralChannelsAreRefusedInFileMode) {
  const auto video = mxf_test::encode_video(mxf_test::video_settings(35), 3);
  ASSERT_EQ(video.error, "");
  const auto audio = mxf_test::encode_pcm(4, 12, 0, 3, mxf_test::pcm_ramp(4, 2, 3 * 1920));
  ASSERT_EQ(audio.error, "");
  zandu_test::TempDir dir;
  ASSERT_TRUE(zandu_test::write_file(dir.file("v.m2v"), video.bytes));
  ASSERT_TRUE(zandu_test::write_file(dir.file("a.aes"), audio.bytes));
  mxf_m_settings s;
  mxfMuxDefaults(&s, 32);
  // run_job passes the failure on as 1; the message list holds the reason.
  EXPECT_EQ(mux_test::run_job(s, {dir.file("v.m2v"), dir.file("a.aes")}, {dir.file("out.mxf")}), 1);
  EXPECT_EQ(mux_test::last_message(), "M418:add_sample failed, code -120");
}

}  // namespace
