// The video source on ffmpeg clips through the runtime's own media check: the proxy name of a
// high-definition clip, and the duration and sync sound when the engine knows neither, both
// against ffprobe.
#include <cmath>

#include "probe_fixture.h"
#include "video_fixture.h"

namespace {

// The probing graphs' own module registration.
struct ProbeModules : probe_test::ProbeTest {
  using ProbeTest::RegisterModule;
};

class VideoProbeTest : public VideoTest {
 protected:
  bool UseFakeCheck() const override { return false; }
  void SetUp() override {
    VideoTest::SetUp();
    if (!SourceMediaCheck::HaveMediaCheck()) GTEST_SKIP() << "the runtime's media check is not built in";
    // A playing system: the graph's own classes, the toolkit's filter modules, the outside
    // renderers and decoders as stand-ins.
    GraphRegisterBuiltinClasses();
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdfilters_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinFilterControl, nullptr, CLSCTX_INPROC_SERVER, IID_IStandinFilterControl,
                               reinterpret_cast<void**>(&filters_)),
              S_OK);
    filters_->Reset();
    for (const CLSID* c : {&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer, &CLSID_VideoRenderer,
                           &CLSID_DSoundRender, &CLSID_OutsideMpeg2VideoDecoder, &CLSID_OutsideDolbyDecoder})
      ASSERT_EQ(filters_->Register(*c), S_OK);
    for (const char* name : {"zandumpgdmx", "zandump4demux", "zandul2ad", "zandustdavcvd", "zandudaac"})
      ASSERT_TRUE(ProbeModules::RegisterModule(name)) << name;
  }
  void TearDown() override {
    if (filters_) {
      EXPECT_EQ(filters_->Live(), 0);
      filters_->Reset();
      filters_->Release();
    }
    VideoTest::TearDown();
  }
  IStandinFilterControl* filters_ = nullptr;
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
    double probed = 0;
    bool hasAudio = false;
    for (auto& s : zandu_test::probe_streams(path)) {
      hasAudio |= s["codec_type"] == "audio";
      if (s["codec_type"] == "video") probed = std::stod(s["duration"]);
    }
    // Within a frame of the video's duration, on the 1/128 s grid.
    EXPECT_NEAR(duration, probed, 0.04 + 1.0 / 128) << path;
    VARIANT_BOOL sync = VARIANT_FALSE;
    ASSERT_EQ(info->get_HasSyncSound(&sync), S_OK);
    EXPECT_EQ(sync == VARIANT_TRUE, hasAudio) << path;
    info->Release();
    v->Release();
  }
}

}  // namespace
