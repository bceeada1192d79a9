// The video source on ffmpeg clips through the runtime's own media check: the proxy name of a
// high-definition clip, and the duration and sync sound when the engine knows neither, both
// against ffprobe.
#include <cmath>

#include "video_fixture.h"

namespace {

class VideoProbeTest : public VideoTest {
 protected:
  bool UseFakeCheck() const override { return false; }
  void SetUp() override {
    VideoTest::SetUp();
    if (!SourceMediaCheck::HaveMediaCheck()) GTEST_SKIP() << "the runtime's media check is not built in";
  }
  // An MPEG-2 program stream of `seconds` made by ffmpeg, with a tone when `audio`.
  std::string MakeClip(const std::string& name, const std::string& size, double seconds, bool audio) {
    const std::string path = media_.file(name);
    std::vector<std::string> args = {"-y", "-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    if (audio) {
      args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:a",
                               "mp2", "-b:a", "128k"});
    }
    args.insert(args.end(), {"-c:v", "mpeg2video", "-b:v", "2M", "-f", "vob", path});
    return zandu_test::ffmpeg(args).ok() ? path : std::string();
  }
};

TEST_F(VideoProbeTest, HighDefinitionByThePictureHeight) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* size;
    bool proxy;
  };
  for (Row row : {Row{"1280x720", true}, Row{"1280x719", false}}) {
    const std::string path = MakeClip(std::string("hd") + row.size + ".mpg", row.size, 1.0, false);
    ASSERT_FALSE(path.empty()) << row.size;
    SetModified(path, 1234567890);
    IZDSource* v = LoadedVideo(path);
    IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
    LONG width = 0, height = 0;
    ASSERT_EQ(info->get_width(&width), S_OK) << row.size;
    ASSERT_EQ(info->get_height(&height), S_OK);
    auto streams = zandu_test::probe_streams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(std::to_string(width), streams[0]["width"]);
    EXPECT_EQ(std::to_string(height), streams[0]["height"]);
    const std::string name = std::string("hd") + row.size + ".mpg.499602d2.wmv";
    EXPECT_EQ(Str(v, &IZDSource::get_Rend2WndProxy), row.proxy ? scratch_.path() + "/" + name : std::string());
    info->Release();
    v->Release();
  }
}

TEST_F(VideoProbeTest, DurationAndSyncSoundAgreeWithFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (bool audio : {true, false}) {
    const std::string path = MakeClip(audio ? "talk.mpg" : "mute.mpg", "320x240", 2.0, audio);
    ASSERT_FALSE(path.empty());
    IZDSource* v = LoadedVideo(path, 0.0f);  // the engine reports no duration
    IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
    double duration = 0;
    ASSERT_EQ(info->get_Duration(&duration), S_OK);
    const double probed = std::stod(zandu_test::probe_format(path)["duration"]);
    EXPECT_NEAR(duration, probed, 0.05) << path;
    VARIANT_BOOL sync = VARIANT_FALSE;
    ASSERT_EQ(info->get_HasSyncSound(&sync), S_OK);
    bool hasAudio = false;
    for (auto& s : zandu_test::probe_streams(path)) hasAudio |= s["codec_type"] == "audio";
    EXPECT_EQ(sync == VARIANT_TRUE, hasAudio) << path;
    info->Release();
    v->Release();
  }
}

}  // namespace
