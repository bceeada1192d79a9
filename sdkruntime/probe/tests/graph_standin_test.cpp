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

// The first media type of a source's output `n` (false when it has none).
bool FirstType(IBaseFilter* source, int n, CMediaType* mt) {
  FGComPtr<IPin> pin;
  if (GetPin(source, PINDIR_OUTPUT, pin.out(), n) != S_OK || !pin) return false;
  FGComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.out())) || !types) return false;
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) != S_OK || !type) return false;
  *mt = *type;
  DeleteMediaType(type);
  return true;
}

DWORD BigEndian(const std::string& fourcc) {
  return fourcc.size() == 4 ? (DWORD(BYTE(fourcc[0])) << 24) | (DWORD(BYTE(fourcc[1])) << 16) |
                                  (DWORD(BYTE(fourcc[2])) << 8) | DWORD(BYTE(fourcc[3]))
                            : 0;
}

// The MOV/3GP source reports what its file holds, as ffprobe reads it: per track the entry's
// codec with the picture size, or the sound's codec, rate and channels; the duration; the codes
// and rate of its private interfaces. A missing file and one that is no movie are refused.
TEST_F(StandinFilterTest, MovSourceReadsItsFile) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string mov =
      MadeFile("mpeg4_aac.mov", {"-f", "lavfi", "-i", "testsrc2=duration=3:rate=25:size=320x240", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=3:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac",
                                 "-ac", "1"});
  PROBE_NEED(mov);
  PROBE_NEED(MediaFiles().mp4Sd);
  Standins({&CLSID_QTSourceFilter, &CLSID_AltMovSourceFilter});
  for (const std::string& path : {mov, MediaFiles().mp4Sd}) {
    SCOPED_TRACE(path);
    const auto streams = zandu_test::probe_streams(path);
    ASSERT_EQ(streams.size(), 2u);
    const auto& v = streams[0].at("codec_type") == "video" ? streams[0] : streams[1];
    const auto& a = streams[0].at("codec_type") == "video" ? streams[1] : streams[0];
    FGComPtr<IBaseFilter> qt;
    ASSERT_EQ(CreateFilter(CLSID_QTSourceFilter, qt.out()), S_OK);
    FGComPtr<IFileSourceFilter> file;
    ASSERT_EQ(file.QueryFrom(qt.get(), IID_IFileSourceFilter), S_OK);
    ASSERT_EQ(file->Load(Wide(path).c_str(), nullptr), S_OK);

    CMediaType video, audio;
    ASSERT_TRUE(FirstType(qt.get(), 0, &video));
    ASSERT_TRUE(FirstType(qt.get(), 1, &audio));
    EXPECT_FALSE(FirstType(qt.get(), 2, &audio));
    EXPECT_EQ(video.majortype, MEDIATYPE_Video);
    EXPECT_EQ(video.subtype.Data1, MakeFourCC(v.at("codec_tag_string")[0], v.at("codec_tag_string")[1],
                                              v.at("codec_tag_string")[2], v.at("codec_tag_string")[3]));
    LONG w = 0, h = 0;
    ASSERT_EQ(GetVideoSize(&video, &w, &h), S_OK);
    EXPECT_EQ(std::to_string(w), v.at("width"));
    EXPECT_EQ(std::to_string(h), v.at("height"));
    ASSERT_EQ(audio.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(audio.subtype, MEDIASUBTYPE_AAC);
    ASSERT_EQ(audio.formattype, FORMAT_WaveFormatEx);
    ASSERT_GE(audio.cbFormat, sizeof(WAVEFORMATEX));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat);
    EXPECT_EQ(std::to_string(wfx->nSamplesPerSec), a.at("sample_rate"));
    EXPECT_EQ(std::to_string(wfx->nChannels), a.at("channels"));
    EXPECT_EQ(std::vector<uint8_t>(audio.pbFormat + sizeof(WAVEFORMATEX), audio.pbFormat + audio.cbFormat),
              zandu_test::probe_extradata(path, std::stoul(a.at("index"))));

    FGComPtr<IPin> out;
    ASSERT_EQ(GetPin(qt.get(), PINDIR_OUTPUT, out.out(), 0), S_OK);
    FGComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(seeking.QueryFrom(out.get(), IID_IMediaSeeking), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(duration / 1e7, std::stod(zandu_test::probe_format(path).at("duration")), 0.05);

    FGComPtr<IMovSourceCodecs> codecs;
    ASSERT_EQ(codecs.QueryFrom(qt.get(), IID_IMovSourceCodecs), S_OK);
    DWORD code = 0;
    EXPECT_EQ(codecs->GetVideoCodec(&code), S_OK);
    EXPECT_EQ(code, BigEndian(v.at("codec_tag_string")));
    EXPECT_EQ(codecs->GetAudioCodec(&code), S_OK);
    EXPECT_EQ(code, BigEndian(a.at("codec_tag_string")));
    FGComPtr<IQTSourceInfo> info;
    ASSERT_EQ(info.QueryFrom(qt.get(), IID_IQTSourceInfo), S_OK);
    LONG rate = 0;
    EXPECT_EQ(info->GetRate(&rate), S_OK);
    EXPECT_EQ(std::to_string(rate), a.at("sample_rate"));
    FGComPtr<IQTSourceVideo> fourcc;
    ASSERT_EQ(fourcc.QueryFrom(qt.get(), IID_IQTSourceVideo), S_OK);
    EXPECT_EQ(fourcc->GetVideoFourCC(&code), S_OK);
    EXPECT_EQ(code, BigEndian(v.at("codec_tag_string")));
    outside_reset();  // calls count from here
    outside_script("MovSource", kStandinQtFourCC, 1, E_FAIL);
    EXPECT_EQ(fourcc->GetVideoFourCC(&code), E_FAIL);
  }

  // Refused: a missing file, an empty one, a text, a movie box with no track in it.
  FGComPtr<IBaseFilter> qt;
  ASSERT_EQ(CreateFilter(CLSID_QTSourceFilter, qt.out()), S_OK);
  FGComPtr<IFileSourceFilter> file;
  ASSERT_EQ(file.QueryFrom(qt.get(), IID_IFileSourceFilter), S_OK);
  EXPECT_EQ(file->Load(u"/nonexistent/clip.mov", nullptr), HRESULT(0x80070002u));
  zandu_test::TempDir dir;
  const uint8_t noTracks[] = {0, 0, 0, 8, 'm', 'o', 'o', 'v'};
  for (const auto& [name, bytes] :
       {std::pair{"empty.mov", std::string()}, std::pair{"words.mp4", std::string("plain words, no boxes at all")},
        std::pair{"bare.mov", std::string(reinterpret_cast<const char*>(noTracks), sizeof noTracks)}}) {
    const std::string path = dir.file(name);
    ASSERT_TRUE(zandu_test::write_file(path, bytes.data(), bytes.size()));
    EXPECT_EQ(file->Load(Wide(path).c_str(), nullptr), VFW_E_UNSUPPORTED_STREAM) << name;
  }

  // The other source has none of the private interfaces.
  FGComPtr<IBaseFilter> alt;
  ASSERT_EQ(CreateFilter(CLSID_AltMovSourceFilter, alt.out()), S_OK);
  FGComPtr<IMovSourceCodecs> codecs;
  FGComPtr<IQTSourceInfo> info;
  EXPECT_NE(codecs.QueryFrom(alt.get(), IID_IMovSourceCodecs), S_OK);
  EXPECT_NE(info.QueryFrom(alt.get(), IID_IQTSourceInfo), S_OK);
  // A class left out of the registry is not there.
  control_->Unregister(CLSID_AltMovSourceFilter);
  EXPECT_TRUE(FAILED(CreateFilter(CLSID_AltMovSourceFilter, alt.out())));
}

// A test's programmed answer holds for its own file only: another file is read.
TEST_F(StandinFilterTest, ProgrammedRowAnswersItsFileOnly) {
  PROBE_NEED(MediaFiles().mp4Sd);
  PROBE_NEED(MediaFiles().mp4Hd);
  Standins({&CLSID_QTSourceFilter});
  EditRow(CLSID_QTSourceFilter, [](StandinFilterRow& row) {
    row.outputs[0][0].height = 1080;
    row.programmedFile = MediaFiles().mp4Sd;
  });
  for (const auto& [path, height] : {std::pair{MediaFiles().mp4Sd, 1080L}, std::pair{MediaFiles().mp4Hd, 720L}}) {
    FGComPtr<IBaseFilter> qt;
    ASSERT_EQ(CreateFilter(CLSID_QTSourceFilter, qt.out()), S_OK);
    FGComPtr<IFileSourceFilter> file;
    ASSERT_EQ(file.QueryFrom(qt.get(), IID_IFileSourceFilter), S_OK);
    ASSERT_EQ(file->Load(Wide(path).c_str(), nullptr), S_OK);
    CMediaType video;
    ASSERT_TRUE(FirstType(qt.get(), 0, &video));
    LONG w = 0, h = 0;
    ASSERT_EQ(GetVideoSize(&video, &w, &h), S_OK);
    EXPECT_EQ(h, height) << path;
  }
}

// The WM ASF reader reads its file: ffmpeg's WMA gives its sound; an ASF file whose one stream
// is of a kind it cannot offer keeps the ASF reader's own refusal, where bytes that are no ASF
// (and no MPEG audio) are refused as such.
TEST_F(StandinFilterTest, AsfReaderRefusesAsAsfOrAsNoAsf) {
  PROBE_NEED(MediaFiles().mp3);
  const std::string wma = MadeFile("tone.wma", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100",
                                                "-c:a", "wmav2", "-b:a", "64k"});
  PROBE_NEED(wma);
  // The stream's type turned from audio ({F8699E40-5B4D-11CF-A8FD-00805F5C442B}) into command
  // media ({59DACFC0-59E6-11D0-A3AC-00A0C90348F6}), as the GUIDs are stored.
  const uint8_t audio[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
  const uint8_t command[16] = {0xC0, 0xCF, 0xDA, 0x59, 0xE6, 0x59, 0xD0, 0x11, 0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
  std::vector<uint8_t> bytes = zandu_test::read_file(wma);
  int turned = 0;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), audio, audio + 16)) != bytes.end(); at += 16) {
    std::copy(command, command + 16, at);
    ++turned;
  }
  ASSERT_GE(turned, 1);
  zandu_test::TempDir dir;
  const std::string noSound = dir.file("command.wma"), words = dir.file("words.wma");
  zandu_test::write_file(noSound, bytes);
  const std::string text = "plain words, neither ASF nor MPEG audio";
  zandu_test::write_file(words, std::vector<uint8_t>(text.begin(), text.end()));
  constexpr HRESULT kNotAsf = HRESULT(0xC00D0BBBu);  // NS_E_INVALID_INPUT_FORMAT
  Standins({&CLSID_WMAsfReader});
  for (const auto& [path, expected] : {std::pair{wma, S_OK}, std::pair{MediaFiles().mp3, S_OK},
                                       std::pair{noSound, VFW_E_UNSUPPORTED_STREAM}, std::pair{words, kNotAsf}}) {
    SCOPED_TRACE(path);
    FGComPtr<IBaseFilter> reader;
    ASSERT_EQ(CreateFilter(CLSID_WMAsfReader, reader.out()), S_OK);
    FGComPtr<IFileSourceFilter> file;
    ASSERT_EQ(file.QueryFrom(reader.get(), IID_IFileSourceFilter), S_OK);
    EXPECT_EQ(file->Load(Wide(path).c_str(), nullptr), expected);
    if (expected != S_OK) continue;
    CMediaType type;
    ASSERT_TRUE(FirstType(reader.get(), 0, &type));
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  }
}

}  // namespace
}  // namespace probe_test
