// The stand-in filters themselves: what a row makes a filter accept, offer and answer.
#include "probe_fixture.h"

namespace probe_test {
namespace {

class StandinFilterTest : public ProbeTest {
 protected:
  void TearDown() override {
    DropGraph();
    ProbeTest::TearDown();
  }
  FGComPtr<IBaseFilter> Add(const CLSID& clsid, const char16_t* name) {
    FGComPtr<IBaseFilter> f;
    EXPECT_EQ(CreateFilter(clsid, f.out()), S_OK);
    if (f) {
      EXPECT_EQ(graph_->AddFilter(f.get(), name), S_OK);
    }
    return f;
  }
};

// The DV decoder gives half the picture until it is set to full resolution.
TEST_F(StandinFilterTest, DvDecoderResolution) {
  Standins({&CLSID_AltMovSourceFilter, &CLSID_DVVideoCodec});
  EditRow(CLSID_AltMovSourceFilter, [](StandinFilterRow& row) {
    StandinType dv;
    dv.major = MEDIATYPE_Video;
    dv.subtype = MEDIASUBTYPE_dvsd;
    dv.format = FORMAT_VideoInfo;
    dv.width = 720;
    dv.height = 576;
    row.outputs = {{dv}};
  });
  NewGraph();
  FGComPtr<IBaseFilter> source = Add(CLSID_AltMovSourceFilter, u"source");
  FGComPtr<IBaseFilter> dv = Add(CLSID_DVVideoCodec, u"DV Video Decoder");
  ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, source.get(), nullptr, dv.get()), S_OK);
  FGComPtr<IPin> out;
  ASSERT_EQ(GetPin(dv.get(), PINDIR_OUTPUT, out.out(), 0), S_OK);
  LONG w = 0, h = 0;
  ASSERT_EQ(FindPinMediaType(out.get(), true, &w, &h, nullptr), S_OK);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 288);
  FGComPtr<IIPDVDec> display;
  ASSERT_EQ(display.QueryFrom(dv.get(), IID_IIPDVDec), S_OK);
  EXPECT_EQ(display->put_IPDisplay(DVRESOLUTION_FULL), S_OK);
  ASSERT_EQ(FindPinMediaType(out.get(), true, &w, &h, nullptr), S_OK);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(Calls("DVVideoDecoder").back(), std::to_string(kStandinDvResolution) + ": 1000");
}

// Renderers take any type of their kind and nothing else; a scripted refusal refuses.
TEST_F(StandinFilterTest, RenderersTakeTheirKind) {
  Standins({&CLSID_AltMovSourceFilter, &CLSID_VideoRenderer, &CLSID_DSoundRender});
  NewGraph();
  FGComPtr<IBaseFilter> source = Add(CLSID_AltMovSourceFilter, u"source");
  FGComPtr<IPin> video, audio;
  ASSERT_EQ(GetPin(source.get(), PINDIR_OUTPUT, video.out(), 0), S_OK);
  ASSERT_EQ(GetPin(source.get(), PINDIR_OUTPUT, audio.out(), 1), S_OK);
  FGComPtr<IBaseFilter> vr = Add(CLSID_VideoRenderer, u"vr");
  FGComPtr<IBaseFilter> ds = Add(CLSID_DSoundRender, u"ds");
  EXPECT_TRUE(FAILED(builder_->RenderStream(nullptr, nullptr, audio.get(), nullptr, vr.get())));
  EXPECT_TRUE(FAILED(builder_->RenderStream(nullptr, nullptr, video.get(), nullptr, ds.get())));
  outside_reset();  // counts from here
  outside_script("VideoRenderer", kStandinCheckInput, 1, E_FAIL);
  EXPECT_TRUE(FAILED(builder_->RenderStream(nullptr, nullptr, video.get(), nullptr, vr.get())));
  EXPECT_EQ(builder_->RenderStream(nullptr, nullptr, video.get(), nullptr, vr.get()), S_OK);
  EXPECT_EQ(builder_->RenderStream(nullptr, nullptr, audio.get(), nullptr, ds.get()), S_OK);
}

// The MOV/3GP source: its file, its codes and the QuickTime information interfaces.
TEST_F(StandinFilterTest, MovSourceAnswersFromItsRow) {
  PROBE_NEED(MediaFiles().mp4Sd);
  Standins({&CLSID_QTSourceFilter, &CLSID_AltMovSourceFilter});
  FGComPtr<IBaseFilter> qt;
  ASSERT_EQ(CreateFilter(CLSID_QTSourceFilter, qt.out()), S_OK);
  FGComPtr<IFileSourceFilter> file;
  ASSERT_EQ(file.QueryFrom(qt.get(), IID_IFileSourceFilter), S_OK);
  EXPECT_EQ(file->Load(u"/nonexistent/clip.mov", nullptr), HRESULT(0x80070002u));
  EXPECT_EQ(file->Load(Wide(MediaFiles().mp4Sd).c_str(), nullptr), S_OK);
  FGComPtr<IMovSourceCodecs> codecs;
  ASSERT_EQ(codecs.QueryFrom(qt.get(), IID_IMovSourceCodecs), S_OK);
  DWORD code = 0;
  EXPECT_EQ(codecs->GetVideoCodec(&code), S_OK);
  EXPECT_EQ(code, 0x61766331u);  // "avc1"
  EXPECT_EQ(codecs->GetAudioCodec(&code), S_OK);
  EXPECT_EQ(code, 0x6D703461u);  // "mp4a"
  FGComPtr<IQTSourceInfo> info;
  ASSERT_EQ(info.QueryFrom(qt.get(), IID_IQTSourceInfo), S_OK);
  LONG rate = 0;
  EXPECT_EQ(info->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 44100);
  FGComPtr<IQTSourceVideo> fourcc;
  ASSERT_EQ(fourcc.QueryFrom(qt.get(), IID_IQTSourceVideo), S_OK);
  outside_script("MovSource", kStandinQtFourCC, 1, E_FAIL);
  EXPECT_EQ(fourcc->GetVideoFourCC(&code), E_FAIL);
  // The other source has none of the private interfaces.
  FGComPtr<IBaseFilter> alt;
  ASSERT_EQ(CreateFilter(CLSID_AltMovSourceFilter, alt.out()), S_OK);
  EXPECT_NE(codecs.QueryFrom(alt.get(), IID_IMovSourceCodecs), S_OK);
  EXPECT_NE(info.QueryFrom(alt.get(), IID_IQTSourceInfo), S_OK);
  // A class left out of the registry is not there.
  control_->Unregister(CLSID_AltMovSourceFilter);
  EXPECT_TRUE(FAILED(CreateFilter(CLSID_AltMovSourceFilter, alt.out())));
}

}  // namespace
}  // namespace probe_test
