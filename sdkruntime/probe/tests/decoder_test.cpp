// The decoding graph's choices, over stand-ins for the decoders (and the MOV/3GP source) behind
// the toolkit's demultiplexers and ffmpeg's files: which chain each extension and stream takes,
// the fallbacks, and what a failing audio branch leaves in the result.
#include "FGMediaDecoder.h"
#include "probe_fixture.h"

namespace probe_test {
namespace {

DWORD Code(const char* c) {
  return (DWORD(BYTE(c[0])) << 24) | (DWORD(BYTE(c[1])) << 16) | (DWORD(BYTE(c[2])) << 8) | DWORD(BYTE(c[3]));
}

class DecoderTest : public ProbeTest {
 protected:
  void TearDown() override {
    video_.reset();
    audio_.reset();
    DropGraph();
    ProbeTest::TearDown();
  }
  // Builds `file` into a new graph with both pins asked for.
  HRESULT Build(const std::string& file, bool wantVideo = true, bool wantAudio = true) {
    video_.reset();
    audio_.reset();
    DropGraph();
    NewGraph();
    const Bstr path(file);
    FGMediaDecoder decoder(path.b);
    const HRESULT hr = decoder.BuildGraph(builder_.get(), graph_.get(), wantVideo ? video_.out() : nullptr,
                                          wantAudio ? audio_.out() : nullptr);
    hd_ = decoder.IsHD();
    names_ = FilterNames(graph_.get());
    return hr;
  }
  // Whether a stand-in was made / logged a call of `slot` with `args` since the last take.
  static bool Logged(const std::vector<std::string>& calls, int slot, const std::string& args = "*") {
    for (const std::string& c : calls) {
      const std::string head = std::to_string(slot) + ": ";
      if (c.rfind(head, 0) == 0 && (args == "*" || c.substr(head.size()) == args)) return true;
    }
    return false;
  }

  FGComPtr<IPin> video_, audio_;
  std::vector<std::string> names_;
  bool hd_ = false;
};

TEST_F(DecoderTest, ExtensionsAndArguments) {
  NewGraph();
  struct Row {
    const char* path;
    const char16_t* ext;
    HRESULT hr;
  };
  const Row rows[] = {
      {"/media/clip.avi", u"avi", E_NOTIMPL},   {"/media/noext", u"", E_NOTIMPL},
      {"/media/a.mpeg", u"mpeg", E_NOTIMPL},    {"/media/v1.0/clip", u"0/clip", E_NOTIMPL},
      {"/media/CLIP.MP4", u"mp4", S_OK},        {"/media/Song.Mp3", u"mp3", S_OK},
  };
  for (const Row& r : rows) {
    const Bstr path(r.path);
    FGMediaDecoder decoder(path.b);
    EXPECT_EQ(std::u16string(decoder.Extension()), r.ext) << r.path;
    FGComPtr<IPin> v, a;
    if (r.hr == E_NOTIMPL) {
      EXPECT_EQ(decoder.BuildGraph(builder_.get(), graph_.get(), v.out(), a.out()), E_NOTIMPL);
    }
    EXPECT_EQ(decoder.BuildGraph(nullptr, graph_.get(), v.out(), a.out()), E_POINTER);
    EXPECT_EQ(decoder.BuildGraph(builder_.get(), nullptr, v.out(), a.out()), E_POINTER);
    EXPECT_EQ(decoder.BuildGraph(builder_.get(), graph_.get(), nullptr, nullptr), E_POINTER);
  }
  EXPECT_TRUE(FilterNames(graph_.get()).empty());
}

// Transport streams: MPEG-2 video straight to the MPEG-2 decoder, AVC through the AVC decoder and
// the Color Space Converter, the MPEG-2 decoder when the AVC chain cannot connect; Dolby first
// for sound, then Layer II.
TEST_F(DecoderTest, TransportStreamRoutes) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.tsAvc);
  ASSERT_TRUE(RegisterModule("zandumpgdmx"));
  Standins({&CLSID_ZanduAvcVideoDecoder, &CLSID_OutsideMpeg2VideoDecoder, &CLSID_OutsideDolbyDecoder,
            &CLSID_ZanduLayer2AudioDecoder});

  // MPEG-2 video with AC-3.
  outside_reset();
  EXPECT_EQ(Build(m.tsMpeg2), S_OK);
  EXPECT_EQ(OwnerName(video_.get()), "Korvane (Zandu) MPEG-2 Video Decoder");
  EXPECT_EQ(OwnerName(audio_.get()), "Korvane (Zandu) Dolby Digital Audio Decoder");
  EXPECT_TRUE(Has(names_, "Korvane (Zandu) MPEG Demultiplexer"));
  std::vector<OutsideCall> calls = outside_take_calls();
  auto made = [&](const std::string& object) {
    for (const OutsideCall& c : calls)
      if (c.object == object && c.slot == kStandinCreated) return true;
    return false;
  };
  EXPECT_FALSE(made("AvcDecoder"));
  EXPECT_FALSE(made("Layer2Decoder"));
  bool channels = false, committed = false;
  for (const OutsideCall& c : calls) {
    if (c.object != "DolbyDecoder") continue;
    channels |= c.slot == kStandinSetValue && c.args == "{64C0BCC4-85FB-4E5E-879C-F2B472203AB3}, 2";
    committed |= c.slot == kStandinApplyPending && channels;
  }
  EXPECT_TRUE(channels);
  EXPECT_TRUE(committed);

  // AVC with MP2: the AVC decoder and the converter; Dolby refuses MP2 and goes, Layer II takes it.
  EXPECT_EQ(Build(m.tsAvc), S_OK);
  EXPECT_EQ(OwnerName(video_.get()), "Color Space Converter");
  EXPECT_TRUE(HasClass(graph_.get(), CLSID_ZanduAvcVideoDecoder));
  EXPECT_FALSE(Has(names_, "Korvane (Zandu) MPEG-2 Video Decoder"));
  EXPECT_EQ(OwnerName(audio_.get()), "Korvane (Zandu) Layer II Audio Decoder");
  EXPECT_FALSE(Has(names_, "Korvane (Zandu) Dolby Digital Audio Decoder"));
  calls = outside_take_calls();
  EXPECT_TRUE(made("DolbyDecoder"));

  // AVC failing: the decoder refuses the stream, is taken out, and the MPEG-2 decoder is tried.
  EditRow(CLSID_OutsideMpeg2VideoDecoder, [](StandinFilterRow& row) { row.accepts = {{MEDIATYPE_Video}}; });
  outside_script("AvcDecoder", kStandinCheckInput, 0, E_FAIL);
  EXPECT_EQ(Build(m.tsAvc), S_OK);
  EXPECT_EQ(OwnerName(video_.get()), "Korvane (Zandu) MPEG-2 Video Decoder");
  EXPECT_FALSE(HasClass(graph_.get(), CLSID_ZanduAvcVideoDecoder));
  EXPECT_FALSE(Has(names_, "Color Space Converter"));
}

// A program stream with AC-3: the Layer II decoder is made, refuses, goes; Dolby at two channels.
// With no audio decoder at all the result carries VFW_S_AUDIO_NOT_RENDERED.
TEST_F(DecoderTest, ProgramStreamRoutes) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mpgAc3);
  ASSERT_TRUE(RegisterModule("zandumpgdmx"));
  Standins({&CLSID_OutsideMpeg2VideoDecoder, &CLSID_OutsideDolbyDecoder, &CLSID_ZanduLayer2AudioDecoder});
  outside_reset();
  EXPECT_EQ(Build(m.mpgAc3), S_OK);
  EXPECT_EQ(OwnerName(video_.get()), "Korvane (Zandu) MPEG-2 Video Decoder");
  EXPECT_EQ(OwnerName(audio_.get()), "Korvane (Zandu) Dolby Digital Audio Decoder");
  EXPECT_FALSE(Has(names_, "Korvane (Zandu) Layer II Audio Decoder"));
  EXPECT_TRUE(Logged(Calls("Layer2Decoder"), kStandinCreated));
  outside_reset();
  EXPECT_EQ(Build(m.mpgAc3), S_OK);
  EXPECT_TRUE(Logged(Calls("DolbyDecoder"), kStandinSetValue, "{64C0BCC4-85FB-4E5E-879C-F2B472203AB3}, 2"));

  // MP2 goes to Layer II and Dolby is never made.
  outside_reset();
  EXPECT_EQ(Build(m.mpg), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "Korvane (Zandu) Layer II Audio Decoder");
  EXPECT_FALSE(Logged(Calls("DolbyDecoder"), kStandinCreated));

  // No audio decoder: the video stands, the audio flag is or-ed in.
  control_->Unregister(CLSID_ZanduLayer2AudioDecoder);
  control_->Unregister(CLSID_OutsideDolbyDecoder);
  EXPECT_EQ(Build(m.mpg), VFW_S_AUDIO_NOT_RENDERED);
  EXPECT_TRUE(video_);
  EXPECT_FALSE(audio_);
  // Only audio asked, none to be had: the source-to-demultiplexer result with the flag.
  EXPECT_EQ(Build(m.mpg, false, true), VFW_S_AUDIO_NOT_RENDERED);
}

// A stand-in decoder passes seeking upstream: a stock Null Renderer behind it reads the
// demultiplexer's duration.
TEST_F(DecoderTest, StandinDecodersPassSeekingUpstream) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mpg);
  ASSERT_TRUE(RegisterModule("zandumpgdmx"));
  Standins({&CLSID_OutsideMpeg2VideoDecoder});
  EXPECT_EQ(Build(m.mpg, true, false), S_OK);
  ASSERT_TRUE(video_);
  FGComPtr<IBaseFilter> null;
  ASSERT_EQ(CreateFilter(CLSID_NullRenderer, null.out()), S_OK);
  ASSERT_EQ(graph_->AddFilter(null.get(), u"null"), S_OK);
  ASSERT_EQ(builder_->RenderStream(nullptr, nullptr, video_.get(), nullptr, null.get()), S_OK);
  FGComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(seeking.QueryFrom(graph_.get(), IID_IMediaSeeking), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(duration / 1e7, ProbedDuration(m.mpg), kFrame);
}

// MP4 files: the MOV/3GP source's chain stays for SD and for HD MPEG-4 part 2; HD AVC is rebuilt
// on the toolkit's demultiplexer, AVC decoder and converter with the AAC decoder.
TEST_F(DecoderTest, Mp4KeepsOrRebuildsTheMovChain) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mp4Hd);
  ASSERT_TRUE(RegisterModule("zandump4demux"));
  Standins({&CLSID_QTSourceFilter, &CLSID_ZanduAvcVideoDecoder, &CLSID_ZanduAacAudioDecoder});
  struct Row {
    const char* codec;
    LONG height;
    bool hd, rebuilt;
  };
  const Row rows[] = {{"mp4v", 720, true, false}, {"avc1", 360, false, false}, {"mp4v", 360, false, false},
                      {"avc1", 720, true, true},  {"avc1", -1080, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.codec) + " " + std::to_string(r.height));
    EditRow(CLSID_QTSourceFilter, [&](StandinFilterRow& row) {
      row.videoCode = Code(r.codec);
      row.outputs[0][0].subtype = MakeFourCCSubtype(r.codec[0], r.codec[1], r.codec[2], r.codec[3]);
      row.outputs[0][0].width = r.height == 360 ? 640 : 1280;
      row.outputs[0][0].height = r.height;
      row.programmedFile = m.mp4Hd;  // the source answers this test's codes and sizes for its file
    });
    outside_reset();
    EXPECT_EQ(Build(m.mp4Hd), S_OK);
    EXPECT_EQ(hd_, r.hd);
    ASSERT_TRUE(video_);
    ASSERT_TRUE(audio_);
    const std::vector<std::string> calls = Calls("MovSource");
    EXPECT_TRUE(Logged(calls, kStandinVideoCodec));
    EXPECT_TRUE(Logged(calls, kStandinAudioCodec));
    if (r.rebuilt) {
      EXPECT_EQ(OwnerName(video_.get()), "Color Space Converter");
      EXPECT_EQ(OwnerName(audio_.get()), "Korvane (Zandu) AAC Decoder");
      EXPECT_TRUE(Has(names_, "Korvane (Zandu) MP4 Demultiplexer"));
      EXPECT_EQ(names_.size(), 5u);  // async source, demultiplexer, decoders, converter
      EXPECT_EQ(control_->Live(), 2);  // the MOV/3GP source went; the AVC and AAC stand-ins stay
    } else {
      EXPECT_EQ(OwnerName(video_.get()), m.mp4Hd);
      EXPECT_EQ(OwnerName(audio_.get()), m.mp4Hd);
      EXPECT_EQ(names_, std::vector<std::string>{m.mp4Hd});
    }
  }
  // mov, 3gp and m4a take the MOV/3GP source without asking for codes.
  zandu_test::TempDir copies;
  for (const char* ext : {".mov", ".3gp", ".3GPP", ".m4a"}) {
    const std::string file = copies.file(std::string("clip") + ext);
    ASSERT_TRUE(zandu_test::write_file(file, zandu_test::read_file(m.mp4Hd)));
    outside_reset();
    EXPECT_EQ(Build(file), S_OK) << ext;
    EXPECT_EQ(OwnerName(video_.get()), file);
    const std::vector<std::string> calls = Calls("MovSource");
    EXPECT_FALSE(Logged(calls, kStandinVideoCodec));
    EXPECT_FALSE(Logged(calls, kStandinAudioCodec));
  }
  // Without the MOV/3GP source every MP4 is built on the toolkit's filters.
  control_->Unregister(CLSID_QTSourceFilter);
  EXPECT_EQ(Build(m.mp4Sd), S_OK);
  EXPECT_FALSE(hd_);
  EXPECT_EQ(OwnerName(video_.get()), "Color Space Converter");
}

// MP3 (and zdx): the Layer-3 decoder behind the WM ASF Reader, else the DMO, else the MPEG audio
// decoder; a build asked only for video writes nothing and fails.
TEST_F(DecoderTest, Mp3Routes) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mp3);
  zandu_test::TempDir copies;
  const std::string zdx = copies.file("clip.zdx");
  ASSERT_TRUE(zandu_test::write_file(zdx, zandu_test::read_file(m.mp3)));
  Standins({&CLSID_WMAsfReader, &CLSID_CMpegAudioCodec, &CLSID_DMOWrapperFilter, &CLSID_CMP3DecMediaObject,
            &CLSID_MpegLayer3Decoder});
  EXPECT_EQ(Build(m.mp3), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "MPEG Layer-3 Decoder");
  EXPECT_EQ(Build(zdx), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "MPEG Layer-3 Decoder");
  EXPECT_EQ(names_.size(), 2u);

  outside_script("MPEGLayer3Decoder", kStandinCheckInput, 0, E_FAIL);
  EXPECT_EQ(Build(m.mp3), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "MPEG Audio Decoder");
  EXPECT_FALSE(Has(names_, "MPEG Layer-3 Decoder"));
  outside_reset();

  control_->Unregister(CLSID_MpegLayer3Decoder);
  EXPECT_EQ(Build(m.mp3), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "MP3 Decoder DMO");

  control_->Unregister(CLSID_CMP3DecMediaObject);
  EXPECT_EQ(Build(m.mp3), S_OK);
  EXPECT_EQ(OwnerName(audio_.get()), "MPEG Audio Decoder");

  // Asked only for video: nothing written, the audio branch's FindPin fails.
  EXPECT_TRUE(FAILED(Build(m.mp3, true, false)));
  EXPECT_FALSE(video_);
}

}  // namespace
}  // namespace probe_test
