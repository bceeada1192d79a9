// The decoding graph on ffmpeg's files through the toolkit's own demultiplexers and decoders
// (stand-ins only for the outside MPEG-2 and Dolby decoders and the renderers): the decoded pins,
// their sizes, and durations through the graph equal to ffprobe's within a frame.
#include <cmath>

#include "FGMediaDecoder.h"
#include "probe_fixture.h"

namespace probe_test {
namespace {

class DecoderRoutesTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    for (const char* module : {"zandumpgdmx", "zandump4demux", "zandul2ad", "zandustdavcvd", "zandudaac"})
      ASSERT_TRUE(RegisterModule(module)) << module << ".so could not be registered";
    Standins({&CLSID_OutsideMpeg2VideoDecoder, &CLSID_OutsideDolbyDecoder, &CLSID_VideoRenderer,
              &CLSID_DSoundRender});
  }
  void TearDown() override {
    DropGraph();
    ProbeTest::TearDown();
  }
};

TEST_F(DecoderRoutesTest, EachContainerEndsInDecodedPins) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mpg);
  struct Row {
    std::string file;
    LONG width, height;
    std::vector<CLSID> filters;  // beside the source, in the graph
    const char* videoOwner;
    const char* audioOwner;
  };
  const Row rows[] = {
      {m.mpg, 720, 576, {CLSID_ZanduMpegDemultiplexer}, "Korvane (Zandu) MPEG-2 Video Decoder",
       "Korvane (Zandu) Layer II Audio Decoder"},
      {m.tsAvc, 1280, 720, {CLSID_ZanduMpegDemultiplexer, CLSID_ZanduAvcVideoDecoder, CLSID_Colour},
       "Color Space Converter", "Korvane (Zandu) Layer II Audio Decoder"},
      {m.tsMpeg2, 720, 576, {CLSID_ZanduMpegDemultiplexer}, "Korvane (Zandu) MPEG-2 Video Decoder",
       "Korvane (Zandu) Dolby Digital Audio Decoder"},
      // ffmpeg's m2ts mode carries MP2 as a private stream (type 6), which the demultiplexer does
      // not offer as sound: only the video is asserted.
      {m.m2tsAvc, 1280, 720, {CLSID_ZanduMpegDemultiplexer, CLSID_ZanduAvcVideoDecoder, CLSID_Colour},
       "Color Space Converter", nullptr},
      {m.m2tsMpeg2, 720, 576, {CLSID_ZanduMpegDemultiplexer}, "Korvane (Zandu) MPEG-2 Video Decoder",
       "Korvane (Zandu) Dolby Digital Audio Decoder"},
      {m.mp4Hd, 1280, 720, {CLSID_ZanduMp4Demultiplexer, CLSID_ZanduAvcVideoDecoder, CLSID_Colour},
       "Color Space Converter", "Korvane (Zandu) AAC Decoder"},
      {m.mp4Sd, 640, 360, {CLSID_ZanduMp4Demultiplexer, CLSID_ZanduAvcVideoDecoder, CLSID_Colour},
       "Color Space Converter", "Korvane (Zandu) AAC Decoder"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    NewGraph();
    FGComPtr<IPin> video, audio;
    HRESULT hr;
    bool hd;
    {
      const Bstr path(r.file);
      FGMediaDecoder decoder(path.b);
      hr = decoder.BuildGraph(builder_.get(), graph_.get(), video.out(), audio.out());
      hd = decoder.IsHD();
    }
    ASSERT_TRUE(video);
    EXPECT_EQ(OwnerName(video.get()), r.videoOwner);
    if (r.audioOwner) {
      EXPECT_EQ(hr, S_OK);
      ASSERT_TRUE(audio);
      EXPECT_EQ(OwnerName(audio.get()), r.audioOwner);
    }
    EXPECT_FALSE(hd);  // set only from the MOV/3GP source's video, which is not installed here
    const std::vector<std::string> names = FilterNames(graph_.get());
    EXPECT_TRUE(Has(names, r.file));  // the file source under the path
    for (const CLSID& f : r.filters) EXPECT_TRUE(HasClass(graph_.get(), f)) << std::hex << f.Data1;
    FGComPtr<IPin> peer;
    EXPECT_NE(video->ConnectedTo(peer.out()), S_OK);
    if (audio) {
      EXPECT_NE(audio->ConnectedTo(peer.out()), S_OK);
    }
    // Decoded video of the picture's size, decoded sound.
    AM_MEDIA_TYPE type{};
    LONG w = -1, h = -1;
    ASSERT_EQ(FindPinMediaType(video.get(), true, &w, &h, &type), S_OK);
    EXPECT_EQ(w, r.width);
    EXPECT_EQ(h, r.height);
    if (audio) {
      ASSERT_EQ(FindPinMediaType(audio.get(), false, nullptr, nullptr, &type), S_OK);
      EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    }
    FreeMediaType(type);

    // Renderers on the pins; the graph's duration is the demultiplexer's.
    EXPECT_EQ(RenderToRenderer(builder_.get(), graph_.get(), video.get(), true), S_OK);
    if (audio) {
      EXPECT_EQ(RenderToRenderer(builder_.get(), graph_.get(), audio.get(), false), S_OK);
    }
    FGComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(seeking.QueryFrom(graph_.get(), IID_IMediaSeeking), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration / 1e7, ProbedDuration(r.file), kFrame);
    video.reset();
    audio.reset();
    DropGraph();
  }
}

}  // namespace
}  // namespace probe_test
