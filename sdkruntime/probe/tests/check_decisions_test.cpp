// The media check's decisions over stand-ins of the outside filters: routing by extension, the
// fall-back of a failed route to a fresh generic probe, the generic probe's classification of
// stream types and AVI kinds, the aspect ratio from format blocks and the default duration.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "ZDDebugLog.h"
#include "check_fixture.h"

using namespace check_test;

namespace {

const char* const kRouteDemux = "Korvane (Zandu) MPEG Demultiplexer";

StandinType VideoType(const char* fourcc, GUID format = FORMAT_VideoInfo, GUID major = MEDIATYPE_Video) {
  StandinType t;
  t.major = major;
  t.subtype = FourCCGuid(MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]));
  t.format = format;
  t.width = 720;
  t.height = 576;
  return t;
}

StandinFilterRow Row(const CLSID& clsid, const char* name, StandinFilterKind kind,
                     std::vector<std::vector<StandinType>> outputs) {
  StandinFilterRow row;
  row.clsid = clsid;
  row.name = name;
  row.kind = kind;
  row.outputs = std::move(outputs);
  return row;
}

const zandu_test::TempDir& TestFiles() {
  static zandu_test::TempDir dir;
  return dir;
}

// --- Routing by extension ------------------------------------------------------------------------

struct ExtensionCase {
  const char* name;
  bool routed;  // through the decoding graph, else the generic probe
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class CheckExtensions : public CheckTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(CheckExtensions, RouteOrGenericProbe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string& mpg = MediaFiles().mpg;
  PROBE_NEED(mpg);
  RegisterRenderers();
  RegisterOutsideDecoders();
  auto check = Check(CopyAs(mpg, GetParam().name));
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  const auto names = FilterNames(check->m_pGraph);
  EXPECT_EQ(Has(names, kRouteDemux), GetParam().routed) << GetParam().name;
  if (!GetParam().routed) {
    // The generic probe leaves its source alone in the graph: the async file source.
    EXPECT_EQ(names.size(), 1u);
    CLSID clsid{};
    ASSERT_NE(check->m_pSource, nullptr);
    check->m_pSource->GetClassID(&clsid);
    EXPECT_TRUE(clsid == CLSID_AsyncReader);
    EXPECT_TRUE(check->m_bMpeg2);  // MPEG-2 program stream by its check bytes
  }
  LONG x = 0, y = 0;
  ASSERT_TRUE(check->GetAspectRatio(&x, &y));
  EXPECT_EQ(x * 9, y * 16);
  LONG w = 0, h = 0;
  ASSERT_TRUE(check->GetVideoSize(&w, &h));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  // Both ways measure the 2 s file through the demultiplexer.
  EXPECT_NEAR(double(check->m_llDuration) / 1e7, 2.0, 0.041);
  EXPECT_TRUE(check->m_bHasAudio);
  bool yes = true, no = false;
  EXPECT_EQ(check->IsSupported(&yes, &yes, &no, &yes, &yes), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Names, CheckExtensions,
                         ::testing::Values(ExtensionCase{"CLIP.MPG", true}, ExtensionCase{"clip.mpeg", false},
                                           ExtensionCase{"clipnodot", false}, ExtensionCase{"clip.zdx", false},
                                           ExtensionCase{"clip.avi", false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

TEST_F(CheckTest, EmptyFileNameGivesUnexpected) {
  auto check = Check("");
  EXPECT_EQ(check->CheckMedia(31, true), E_UNEXPECTED);
  EXPECT_EQ(check->m_pGraph, nullptr);
}

// A route whose render fails (no renderer on this system) falls back to the generic probe,
// which starts from a new graph with every result reset.
TEST_F(CheckTest, FailedRouteFallsBackToAFreshGenericProbe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string& mpg = MediaFiles().mpg;
  PROBE_NEED(mpg);
  RegisterOutsideDecoders();  // decoders but no renderers
  auto check = Check(mpg);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  EXPECT_FALSE(HasClass(check->m_pGraph, CLSID_ZanduMpegDemultiplexer));
  EXPECT_TRUE(FAILED(check->m_hrRender));
  // The route had found the audio pin; the fresh probe starts from no sync sound and cannot
  // render the track either.
  EXPECT_FALSE(check->m_bHasAudio);
  EXPECT_TRUE(check->m_bMpeg2);

  // A file the decoding graph cannot take at all: a WAVE file named .mpg.
  const std::string& wav = MediaFiles().wav;
  PROBE_NEED(wav);
  auto wave = Check(CopyAs(wav, "tone.mpg"));
  ASSERT_EQ(wave->CheckMedia(FGCHK_FORMAT, false), S_OK);
  EXPECT_TRUE(wave->m_bWave);
  EXPECT_EQ(wave->m_hrFormat, S_OK);
  EXPECT_EQ(wave->m_hrRender, E_FAIL);
  EXPECT_EQ(wave->m_hrFacts, E_FAIL);
}

// An AC-3 program stream: the video stays supported while its audio finds no decoder, so the
// sync sound is false (the build answered VFW_S_AUDIO_NOT_RENDERED).
TEST_F(CheckTest, UndecodableAudioKeepsTheVideoSupported) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string& mpg = MediaFiles().mpgAc3;
  PROBE_NEED(mpg);
  RegisterRenderers();
  ASSERT_EQ(control_->Register(CLSID_OutsideMpeg2VideoDecoder), S_OK);  // no Dolby decoder
  auto check = Check(mpg);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  EXPECT_TRUE(HasClass(check->m_pGraph, CLSID_ZanduMpegDemultiplexer));
  EXPECT_TRUE(SUCCEEDED(check->m_hrRender));
  EXPECT_FALSE(check->m_bHasAudio);
  bool yes = true, no = false;
  EXPECT_EQ(check->IsSupported(&yes, &yes, &no, &yes, &yes), S_OK);
}

// --- The MP4 route with a QuickTime source installed -------------------------------------------------

struct MovCase {
  const char* name;
  std::string probe_test::Media::*file;  // read by the MP4 demultiplexer when rebuilt
  DWORD code;        // the codec the QuickTime source reports
  LONG width, height;
  bool kept;  // the QuickTime chain stays, else the toolkit's MP4 chain replaces it
};

void PrintTo(const MovCase& c, std::ostream* os) { *os << c.name; }

class CheckMovSource : public CheckTest, public ::testing::WithParamInterface<MovCase> {};

TEST_P(CheckMovSource, KeptOrRebuilt) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const MovCase& c = GetParam();
  const std::string& file = MediaFiles().*c.file;
  PROBE_NEED(file);
  StandinFilterRow row;
  ASSERT_EQ(control_->GetRow(CLSID_QTSourceFilter, &row), S_OK);
  row.features |= kStandinMovCodecs | kStandinQtInfo | kStandinQtVideo;
  row.videoCode = c.code;
  row.qtFourCC = c.code;  // first character most significant in both
  row.qtRate = 6000;
  StandinType video = VideoType("abcd", FORMAT_VideoInfo2);
  video.width = c.width;
  video.height = c.height;
  video.aspectX = 16;
  video.aspectY = 9;
  StandinType audio;
  audio.major = MEDIATYPE_Audio;
  audio.subtype = MEDIASUBTYPE_PCM;
  audio.format = FORMAT_WaveFormatEx;
  row.outputs = {{video}, {audio}};
  row.duration = 6000000;
  row.programmedFile = file;  // what this test asks of the source for its file
  SetRow(row);
  RegisterRenderers();

  auto check = Check(file);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  EXPECT_EQ(Has(FilterNames(check->m_pGraph), "Korvane (Zandu) MP4 Demultiplexer"), !c.kept);
  EXPECT_EQ(check->m_bQtSource, c.kept);
  EXPECT_EQ(check->m_bSecondOutput, c.kept);
  EXPECT_EQ(check->m_bQtInfo, c.kept);
  EXPECT_EQ(check->m_bQtLowRate, c.kept);
  EXPECT_EQ(check->m_bMp4Video, c.kept && c.code == 0x6D703476u);
  EXPECT_EQ(check->m_bAvc, c.kept && c.code == 0x61766331u);
  if (c.kept) {
    EXPECT_EQ(check->m_pSourceOut, nullptr);
  }
  EXPECT_TRUE(SUCCEEDED(check->m_hrRender));
  EXPECT_TRUE(check->m_bHasAudio);
  LONG w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(check->GetVideoSize(&w, &h));
  ASSERT_TRUE(check->GetAspectRatio(&x, &y));
  EXPECT_EQ(x * 9, y * 16);
  if (c.kept) {
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(check->m_llDuration, 6000000);
  } else {
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CheckMovSource,
                         ::testing::Values(MovCase{"SdAvcKept", &probe_test::Media::mp4Sd, 0x61766331u, 640, 360, true},
                                           MovCase{"HdMp4vKept", &probe_test::Media::mp4Hd, 0x6D703476u, 1280, 720, true},
                                           MovCase{"HdAvcRebuilt", &probe_test::Media::mp4Hd, 0x61766331u, 1280, 720, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A route keeps the graph's duration as it is, 0 included (only the generic probe puts 3.9 s
// in its place).
TEST_F(CheckTest, RouteKeepsAZeroDuration) {
  const std::string& file = MediaFiles().mp4Sd;
  PROBE_NEED(file);
  EditRow(CLSID_QTSourceFilter, [&](StandinFilterRow& row) {
    row.features |= kStandinSeekable;
    row.duration = 0;
    row.programmedFile = file;
  });
  Standins({&CLSID_QTSourceFilter});
  RegisterRenderers();
  auto check = Check(file);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  EXPECT_TRUE(check->m_bQtSource);
  EXPECT_EQ(check->m_llDuration, 0);
}

// --- MPEG audio --------------------------------------------------------------------------------------

// An MP3 music file takes the MP3 route: the ASF reader and the Layer-3 decoder, the sound to the
// renderer, the duration the reader reads from the file's frames (ffprobe's, within the
// encoder's padding).
TEST_F(CheckTest, Mp3RouteOfAMusicFile) {
  const std::string& mp3 = MediaFiles().mp3;
  PROBE_NEED(mp3);
  Standins({&CLSID_WMAsfReader, &CLSID_MpegLayer3Decoder, &CLSID_DSoundRender});
  auto check = Check(mp3);
  ASSERT_EQ(check->CheckMedia(15, false), S_OK);
  EXPECT_TRUE(HasClass(check->m_pGraph, CLSID_WMAsfReader));
  EXPECT_TRUE(check->m_bMpegAudio);
  EXPECT_EQ(check->m_hrFacts, S_OK);
  EXPECT_EQ(check->m_hrRender, S_OK);
  EXPECT_NEAR(check->m_llDuration / 1e7, std::stod(zandu_test::probe_format(mp3).at("duration")), 0.05);
  LONG w, h;
  EXPECT_FALSE(check->GetVideoSize(&w, &h));
}

// MPEG audio under another name goes through the generic probe: its render test reaches the
// music analyser (S_OK) where one is installed, else the sound renderer (S_FALSE).
TEST_F(CheckTest, MpegAudioInTheGenericProbe) {
  const std::string& mp3 = MediaFiles().mp3;
  PROBE_NEED(mp3);
  const std::string file = CopyAs(mp3, "song.mpa");
  Standins({&CLSID_MPEG1Splitter, &CLSID_MpegLayer3Decoder, &CLSID_DSoundRender});
  auto plain = Check(file);
  ASSERT_EQ(plain->CheckMedia(FGCHK_FORMAT | FGCHK_RENDER, false), S_OK);
  EXPECT_TRUE(plain->m_bMpegAudio);
  EXPECT_EQ(plain->m_hrFormat, S_OK);
  EXPECT_EQ(plain->m_hrRender, S_FALSE);
  EXPECT_EQ(FilterNames(plain->m_pGraph).size(), 1u);

  Standins({&CLSID_MusicAnalyserFilter});
  auto analysed = Check(file);
  ASSERT_EQ(analysed->CheckMedia(FGCHK_FORMAT | FGCHK_RENDER, false), S_OK);
  EXPECT_EQ(analysed->m_hrRender, S_OK);
}

TEST_F(CheckTest, MissingFileFailsTheProbe) {
  auto check = Check(TestFiles().file("missing.wav"));
  EXPECT_EQ(check->CheckMedia(31, true), HRESULT_FILE_NOT_FOUND);
  auto route = Check(TestFiles().file("missing.mpg"));  // the route fails first, then the probe
  EXPECT_EQ(route->CheckMedia(31, true), HRESULT_FILE_NOT_FOUND);
}

// --- The generic probe's classification ------------------------------------------------------------

// A file the async source reads as AVI; the AVI Splitter stand-in offers what the row says.
std::string FakeAvi() {
  const std::string path = TestFiles().file("kind.avi");
  std::vector<uint8_t> bytes(256, 0);
  std::memcpy(bytes.data(), "RIFF", 4);
  bytes[4] = 248;
  std::memcpy(bytes.data() + 8, "AVI LIST", 8);
  zandu_test::write_file(path, bytes);
  return path;
}


struct AviCase {
  const char* name;
  std::vector<std::vector<StandinType>> outputs;
  HRESULT format;
  bool FGCheckMedia::*flag;  // the kind found (null: none)
  LONG dvType;
};

std::vector<AviCase> AviCases() {
  StandinType audio;
  audio.major = MEDIATYPE_Audio;
  audio.subtype = MEDIASUBTYPE_PCM;
  return {
      {"DivX", {{audio}, {VideoType("DIVX")}}, S_OK, &FGCheckMedia::m_bDivX, 0},
      {"Xvid", {{VideoType("XVID")}}, S_OK, &FGCheckMedia::m_bXvid, 0},
      {"Mjpeg", {{VideoType("MJPG")}}, S_OK, &FGCheckMedia::m_bMjpeg, 0},
      {"MjpegWithoutVideoInfo", {{VideoType("MJPG", FORMAT_VideoInfo2)}}, S_FALSE, nullptr, 0},
      {"PackedYuv", {{VideoType("UYVY")}}, S_OK, &FGCheckMedia::m_bPackedYuv, 0},
      {"WindowsMedia", {{VideoType("WMV3")}}, S_OK, &FGCheckMedia::m_bWindowsMedia, 0},
      {"MsMpeg4", {{VideoType("MP43")}}, S_OK, &FGCheckMedia::m_bWindowsMedia, 0},
      {"DvInterleaved", {{VideoType("dvsd", FORMAT_DvInfo, MEDIATYPE_Interleaved)}}, S_OK, &FGCheckMedia::m_bDv, 1},
      {"DvVideo", {{VideoType("dvsd")}}, S_OK, &FGCheckMedia::m_bDv, 2},
      {"NoKnownKind", {{audio}, {VideoType("abcd")}}, S_FALSE, nullptr, 0},
  };
}

void PrintTo(const AviCase& c, std::ostream* os) { *os << c.name; }

class CheckAviKinds : public CheckTest, public ::testing::WithParamInterface<AviCase> {};

TEST_P(CheckAviKinds, Classified) {
  const AviCase& c = GetParam();
  StandinFilterRow row = Row(CLSID_AviSplitter, "AVI Splitter", StandinFilterKind::kSplitter, c.outputs);
  StandinType input;
  input.major = MEDIATYPE_Stream;
  input.subtype = MEDIASUBTYPE_Avi;
  row.accepts = {input};
  SetRow(row);
  RegisterRenderers();

  auto check = Check(FakeAvi());
  ASSERT_EQ(check->CheckMedia(FGCHK_FORMAT, true), S_OK);
  EXPECT_TRUE(check->m_bIsAVIMedia);
  EXPECT_EQ(check->m_hrFormat, c.format);
  for (bool FGCheckMedia::*f : {&FGCheckMedia::m_bDivX, &FGCheckMedia::m_bXvid, &FGCheckMedia::m_bMjpeg,
                                &FGCheckMedia::m_bPackedYuv, &FGCheckMedia::m_bWindowsMedia, &FGCheckMedia::m_bDv})
    EXPECT_EQ((*check).*f, f == c.flag) << c.name;
  EXPECT_EQ(check->m_lDvType, c.dvType);
  EXPECT_EQ(check->m_bMsMpeg4, std::string(c.name) == "MsMpeg4");
  // The splitter is gone again: only the source stays.
  EXPECT_EQ(FilterNames(check->m_pGraph).size(), 1u);
  if (c.dvType == 2) {
    // A DV stream of its own is played into a mixing renderer to read its picture: 720 x 576
    // has no exact ratio and counts as 4:3.
    LONG x = 0, y = 0;
    ASSERT_TRUE(check->GetAspectRatio(&x, &y));
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckAviKinds, ::testing::ValuesIn(AviCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Stream files by their check bytes.
TEST_F(CheckTest, WaveAndAuFiles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string& wav = MediaFiles().wav;
  const std::string& au = MediaFiles().au;
  PROBE_NEED(wav);
  PROBE_NEED(au);
  auto wave = Check(wav);
  ASSERT_EQ(wave->CheckMedia(FGCHK_FORMAT, false), S_OK);
  EXPECT_TRUE(wave->m_bWave);
  EXPECT_EQ(wave->m_hrFormat, S_OK);
  bool yes = true, no = false;
  EXPECT_EQ(wave->IsSupported(&yes, &yes, &no, &yes, &yes), S_OK);

  auto sun = Check(au);
  ASSERT_EQ(sun->CheckMedia(FGCHK_FORMAT, false), S_OK);
  EXPECT_EQ(sun->m_hrFormat, VFW_E_UNSUPPORTED_STREAM);
  EXPECT_EQ(sun->IsSupported(&yes, &yes, &no, &yes, &yes), VFW_E_UNSUPPORTED_STREAM);
}

// Files the system's sources cannot read count as unsupported however they are named: an empty
// ".mp4" and ".m4a" (the MOV/3GP source refuses them; the toolkit's MP4 chain finds no movie),
// a text named ".mp3" (the ASF reader finds no frames), with every source and renderer there.
TEST_F(CheckTest, FilesNoSourceCanReadAreUnsupported) {
  RegisterRenderers();
  Standins({&CLSID_QTSourceFilter, &CLSID_WMAsfReader, &CLSID_MpegLayer3Decoder});
  bool yes = true, no = false;
  for (const auto& [name, bytes] : {std::pair{"empty.mp4", ""}, std::pair{"empty.m4a", ""},
                                    std::pair{"words.mp3", "plain words, no frames at all"}}) {
    const std::string path = TestFiles().file(name);
    ASSERT_TRUE(zandu_test::write_file(path, bytes, std::strlen(bytes)));
    for (bool video : {true, false}) {
      auto check = Check(path);
      check->CheckMedia(31, video);
      EXPECT_TRUE(FAILED(check->IsSupported(&yes, &yes, &no, &yes, &yes)) && FAILED(check->m_hrRender))
          << name << (video ? " as video" : " as music");
      EXPECT_FALSE(check->m_bQtSource) << name;
      Drop(*check);
    }
  }
}

// Bytes no source type matches: every optional test fails, the last failure is the format
// result and the file is not supported.
TEST_F(CheckTest, UnknownBytesAreUnsupported) {
  std::vector<uint8_t> junk(4096);
  uint32_t x = 12345;
  for (auto& b : junk) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const std::string path = TestFiles().file("junk.bin");
  ASSERT_TRUE(zandu_test::write_file(path, junk));
  RegisterRenderers();
  Standins({&CLSID_CMpegVideoCodec, &CLSID_AviSplitter, &CLSID_DivXDecoder});
  bool yes = true, no = false;
  for (const auto& [mask, format] : std::vector<std::pair<DWORD, HRESULT>>{{65535, VFW_E_UNSUPPORTED_STREAM},
                                                                         {0, E_FAIL},
                                                                         {FGMASK_DIVXAVI, VFW_E_CANNOT_CONNECT}}) {
    auto check = Check(path);
    check->SetCheckMask(mask);
    ASSERT_EQ(check->CheckMedia(31, true), S_OK);
    EXPECT_EQ(check->m_hrFormat, format) << std::hex << mask;
    EXPECT_EQ(check->IsSupported(&yes, &yes, &no, &yes, &yes), format);
    EXPECT_TRUE(FAILED(check->m_hrRender));
    LONG w, h;
    EXPECT_FALSE(check->GetVideoSize(&w, &h));
  }
}

// A stand-in source whose first output offers `types`, set up as the generic probe would.
// A class id of this test only (a stand-in row added for it).
constexpr CLSID kTestSource = {0x67299D3E, 0x7880, 0x43A7, {0x81, 0x72, 0x1E, 0xCC, 0x16, 0x16, 0x52, 0xEE}};

struct SourceCase {
  const char* name;
  std::vector<StandinType> types;
  HRESULT format;
  bool rgb;
  HRESULT supported;  // IsSupported as the sources call it
};

std::vector<SourceCase> SourceCases() {
  StandinType rgb = VideoType("abcd");
  rgb.subtype = MEDIASUBTYPE_RGB24;
  StandinType pcm;
  pcm.major = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  pcm.format = FORMAT_WaveFormatEx;
  StandinType mp4v = VideoType("mp4v");
  StandinType pes;
  pes.major = MEDIATYPE_MPEG2_PES;
  return {
      {"RgbRefused", {rgb}, S_OK, true, VFW_E_UNSUPPORTED_STREAM},
      {"PcmAudio", {pcm}, S_OK, false, S_OK},
      {"NoType", {}, S_FALSE, false, S_OK},
      {"Mpeg4Video", {mp4v}, S_OK, false, S_OK},
      {"OtherVideoWithoutWindowsMediaTests", {VideoType("abcd")}, E_FAIL, false, E_FAIL},
  };
}

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class CheckSourceTypes : public CheckTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(CheckSourceTypes, FormatTest) {
  const SourceCase& c = GetParam();
  SetRow(Row(kTestSource, "Test Source", StandinFilterKind::kSource, {c.types}));

  auto check = Check("/nonexistent/stream.bin");
  check->SetCheckMask(65535 & ~FGMASK_WINDOWSMEDIA);
  ASSERT_NO_FATAL_FAILURE(OnSource(*check, kTestSource));

  check->m_hrFormat = check->CheckFormat();
  EXPECT_EQ(check->m_hrFormat, c.format) << c.name;
  EXPECT_EQ(check->m_bRgb, c.rgb);
  bool yes = true, no = false;
  EXPECT_EQ(check->IsSupported(&yes, &yes, &no, &yes, &yes), c.supported);
  Drop(*check);
}

INSTANTIATE_TEST_SUITE_P(Types, CheckSourceTypes, ::testing::ValuesIn(SourceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Windows Media protection -------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;
void Le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
Bytes Guid(uint32_t a, uint16_t b, uint16_t c, std::initializer_list<uint8_t> d) {
  Bytes g;
  Le(g, a, 4);
  Le(g, b, 2);
  Le(g, c, 2);
  g.insert(g.end(), d);
  return g;
}
Bytes Object(const Bytes& guid, const Bytes& body) {
  Bytes o = guid;
  Le(o, body.size() + 24, 8);
  o.insert(o.end(), body.begin(), body.end());
  return o;
}

// An ASF header with one audio stream and a "Bitrate" attribute, encrypted or not.
std::string WindowsMediaFile(bool encrypted) {
  Bytes ecd;
  Le(ecd, 1, 2);
  const std::u16string name = u"Bitrate";
  Le(ecd, (name.size() + 1) * 2, 2);
  for (char16_t c : name) Le(ecd, c, 2);
  Le(ecd, 0, 2);
  Le(ecd, 3, 2);  // a 32-bit value
  Le(ecd, 4, 2);
  Le(ecd, 128000, 4);
  Bytes stream = Guid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
  stream.resize(stream.size() + 40, 0);
  Bytes objects = Object(Guid(0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}), ecd);
  const Bytes props = Object(Guid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}), stream);
  objects.insert(objects.end(), props.begin(), props.end());
  if (encrypted) {
    const Bytes enc = Object(Guid(0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}), Bytes(20, 0));
    objects.insert(objects.end(), enc.begin(), enc.end());
  }
  Bytes body;
  Le(body, encrypted ? 3 : 2, 4);
  body.push_back(1);
  body.push_back(2);
  body.insert(body.end(), objects.begin(), objects.end());
  Bytes file = Object(Guid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}), body);
  file.resize(file.size() + 50, 0);
  const std::string path = TestFiles().file(encrypted ? "protected.wma" : "open.wma");
  zandu_test::write_file(path, file);
  return path;
}

TEST_F(CheckTest, ProtectedWindowsMediaBitrate) {
  auto locked = Check(WindowsMediaFile(true));
  ASSERT_EQ(locked->CheckMedia(15, false), S_OK);
  EXPECT_TRUE(locked->m_bProtectedAudio);
  EXPECT_FALSE(locked->m_bProtectedVideo);
  LONG kbps = 0;
  ASSERT_TRUE(locked->GetBitrate(&kbps));
  EXPECT_EQ(kbps, 128);

  auto open = Check(WindowsMediaFile(false));
  ASSERT_EQ(open->CheckMedia(15, false), S_OK);
  EXPECT_FALSE(open->m_bProtectedAudio);
  EXPECT_FALSE(open->m_bProtectedVideo);
  EXPECT_FALSE(open->GetBitrate(&kbps));
}

// The source filter's class decides before its types: the QuickTime sources answer at once
// (with the QuickTime details under mask bit 0x40), the Stream Buffer source is noted.
TEST_F(CheckTest, SourceFilterClasses) {
  for (DWORD fourcc : {0x61766331u /* avc1 */, 0x68323633u /* h263 */, 0x6D703476u /* mp4v */}) {
    EditRow(CLSID_QTSourceFilter, [&](StandinFilterRow& row) {
      row.qtFourCC = fourcc;
      row.qtRate = 9000;
    });
    Standins({&CLSID_QTSourceFilter});
    auto check = Check("/nonexistent/movie.mov");
    ASSERT_NO_FATAL_FAILURE(OnSource(*check, CLSID_QTSourceFilter));
    EXPECT_EQ(check->CheckFormat(), S_OK);
    EXPECT_TRUE(check->m_bQtSource);
    EXPECT_TRUE(check->m_bQtInfo);
    EXPECT_FALSE(check->m_bQtLowRate);
    EXPECT_EQ(check->m_bAvc, fourcc == 0x61766331u);
    EXPECT_EQ(check->m_bH263, fourcc == 0x68323633u);
    EXPECT_EQ(check->m_bMp4Video, fourcc == 0x6D703476u);
    Drop(*check);
  }
  // Without mask bit 0x40 nothing is asked of the QuickTime source.
  auto plain = Check("/nonexistent/movie.mov");
  plain->SetCheckMask(65535 & ~FGMASK_QTDETAILS);
  ASSERT_NO_FATAL_FAILURE(OnSource(*plain, CLSID_QTSourceFilter));
  EXPECT_EQ(plain->CheckFormat(), S_OK);
  EXPECT_TRUE(plain->m_bQtSource);
  EXPECT_FALSE(plain->m_bQtInfo);
  Drop(*plain);

  Standins({&CLSID_AltMovSourceFilter});
  auto alt = Check("/nonexistent/movie.mov");
  ASSERT_NO_FATAL_FAILURE(OnSource(*alt, CLSID_AltMovSourceFilter));
  EXPECT_EQ(alt->CheckFormat(), S_OK);
  EXPECT_TRUE(alt->m_bQtSource);
  EXPECT_FALSE(alt->m_bQtInfo);
  Drop(*alt);

  SetRow(Row(CLSID_StreamBufferSource, "StreamBufferSource", StandinFilterKind::kSource, {{VideoType("mp4v")}}));
  auto sbe = Check("/nonexistent/recording.dvr-ms");
  ASSERT_NO_FATAL_FAILURE(OnSource(*sbe, CLSID_StreamBufferSource));
  EXPECT_EQ(sbe->CheckFormat(), S_OK);  // then classified by its type
  EXPECT_TRUE(sbe->m_bStreamBuffer);
  EXPECT_TRUE(sbe->m_bMpeg4);
  EXPECT_FALSE(sbe->m_bQtSource);
  Drop(*sbe);
}

// --- Aspect ratio from format blocks ---------------------------------------------------------------

// The debug log folder of this test (so the log lines reach standard output).
class DebugFolder {
 public:
  DebugFolder() {
    setenv("ZANDU_ROOT", dir_.path().c_str(), 1);
    mkdir((dir_.path() + "/C").c_str(), 0700);
    mkdir((dir_.path() + "/C/zanduDebug").c_str(), 0700);
  }
  ~DebugFolder() { unsetenv("ZANDU_ROOT"); }

 private:
  zandu_test::TempDir dir_;
};

std::vector<BYTE> VideoInfoBlock(LONG w, LONG h) {
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  std::vector<BYTE> b(sizeof vih);
  std::memcpy(b.data(), &vih, sizeof vih);
  return b;
}
std::vector<BYTE> VideoInfo2Block(LONG w, LONG h, DWORD ax, DWORD ay, size_t size = sizeof(VIDEOINFOHEADER2)) {
  VIDEOINFOHEADER2 vih{};
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.dwPictAspectRatioX = ax;
  vih.dwPictAspectRatioY = ay;
  std::vector<BYTE> b(sizeof vih);
  std::memcpy(b.data(), &vih, sizeof vih);
  b.resize(size);
  return b;
}

struct AspectCase {
  const char* name;
  GUID format;
  std::vector<BYTE> block;
  LONG x, y;  // -1: stays unknown
  const char* log;  // the second log line, or null for none
};

std::vector<AspectCase> AspectCases() {
  const char* to43 = "Unknown aspect ratio, setting to 4:3";
  const char* to169 = "Unknown aspect ratio, setting to 16:9";
  std::vector<BYTE> shortVih = VideoInfoBlock(640, 480);
  shortVih.resize(sizeof(VIDEOINFOHEADER) - 1);
  return {
      {"640x480", FORMAT_VideoInfo, VideoInfoBlock(640, 480), 4, 3, nullptr},
      {"320x240", FORMAT_MPEGVideo, VideoInfoBlock(320, 240), 4, 3, nullptr},
      {"1440x1080", FORMAT_VideoInfo, VideoInfoBlock(1440, 1080), 16, 9, nullptr},
      {"1280x720", FORMAT_VideoInfo, VideoInfoBlock(1280, -720), 16, 9, nullptr},
      {"720x576", FORMAT_VideoInfo, VideoInfoBlock(720, 576), 4, 3, to43},
      {"720x480", FORMAT_VideoInfo, VideoInfoBlock(720, 480), 4, 3, to43},
      {"352x288", FORMAT_VideoInfo, VideoInfoBlock(352, 288), 4, 3, to43},
      {"176x144", FORMAT_VideoInfo, VideoInfoBlock(176, 144), 4, 3, to43},
      {"1000x600", FORMAT_VideoInfo, VideoInfoBlock(1000, 600), 16, 9, to169},
      {"Mpeg2VideoInfo", FORMAT_MPEG2Video, VideoInfo2Block(720, 576, 16, 9), 16, 9, nullptr},
      {"VideoInfo2", FORMAT_VideoInfo2, VideoInfo2Block(720, 576, 221, 100), 221, 100, nullptr},
      {"OtherFormat", FORMAT_WaveFormatEx, std::vector<BYTE>(18, 1), 16, 9, nullptr},
      {"NoBlock", FORMAT_VideoInfo, {}, -1, -1, nullptr},
      {"ShortVideoInfo", FORMAT_VideoInfo, shortVih, -1, -1, nullptr},
      {"ShortVideoInfo2", FORMAT_VideoInfo2, VideoInfo2Block(720, 576, 16, 9, 64), -1, -1, nullptr},
  };
}

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

class CheckAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(CheckAspect, FromFormatBlock) {
  const AspectCase& c = GetParam();
  DebugFolder debug;
  std::vector<BYTE> block = c.block;
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = c.format;
  mt.cbFormat = ULONG(block.size());
  mt.pbFormat = block.empty() ? nullptr : block.data();
  BSTR name = SysAllocString(u"aspect.bin");
  FGCheckMedia check(&name);
  SysFreeString(name);

  testing::internal::CaptureStdout();
  EXPECT_EQ(check.ComputeAspectRatio(&mt), S_OK);
  const std::string log = testing::internal::GetCapturedStdout();
  LONG x = 0, y = 0;
  EXPECT_EQ(check.GetAspectRatio(&x, &y), c.x != -1);
  EXPECT_EQ(check.m_lAspectX, c.x);
  EXPECT_EQ(check.m_lAspectY, c.y);
  if (c.log) {
    EXPECT_NE(log.find("Unknown aspect ratio, " + std::to_string(*reinterpret_cast<const LONG*>(block.data() + 52)) +
                       " x "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("Unknown aspect ratio"), std::string::npos) << log;
  }
  // Known now: a second type changes nothing.
  if (c.x != -1) {
    std::vector<BYTE> other = VideoInfoBlock(640, 480);
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = ULONG(other.size());
    mt.pbFormat = other.data();
    EXPECT_EQ(check.ComputeAspectRatio(&mt), S_FALSE);
    EXPECT_EQ(check.m_lAspectX, c.x);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CheckAspect, ::testing::ValuesIn(AspectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Duration ------------------------------------------------------------------------------------------

// A graph that reports no length gives the generic probe's 3.9 s.
TEST_F(CheckTest, ZeroDurationBecomesDefault) {
  StandinFilterRow row = Row(kTestSource, "Test Source", StandinFilterKind::kSource, {{VideoType("UYVY")}});
  row.features = kStandinSeekable;
  row.duration = 0;
  SetRow(row);

  auto check = Check("/nonexistent/still.bin");
  ASSERT_NO_FATAL_FAILURE(OnSource(*check, kTestSource));
  EXPECT_EQ(check->GetDuration(), S_OK);
  EXPECT_EQ(check->m_llDuration, FGCHK_DEFAULT_DURATION);
  EXPECT_EQ(FilterNames(check->m_pGraph).size(), 1u);

  // With a length the graph's duration is kept as it is.
  row.duration = 12345678;
  SetRow(row);
  auto timed = Check("/nonexistent/timed.bin");
  ASSERT_NO_FATAL_FAILURE(OnSource(*timed, kTestSource));
  EXPECT_EQ(timed->GetDuration(), S_OK);
  EXPECT_EQ(timed->m_llDuration, 12345678);
}

}  // namespace

namespace {

// --- What the sources allow -------------------------------------------------------------------------

TEST(CheckSupport, EachKindRefusedOnlyWhenNotAllowed) {
  struct Kind {
    bool FGCheckMedia::*flag;
    int allow;  // index of the allowing argument
  };
  const Kind kinds[] = {{&FGCheckMedia::m_bMpeg2, 0}, {&FGCheckMedia::m_bDivX, 1},  {&FGCheckMedia::m_bRgb, 2},
                        {&FGCheckMedia::m_bWindowsMedia, 3}, {&FGCheckMedia::m_bMpeg4, 3}, {&FGCheckMedia::m_bXvid, 4}};
  probe_test::Bstr name("kinds.bin");
  for (const Kind& k : kinds) {
    for (int allowed = 0; allowed < 2; ++allowed) {
      FGCheckMedia check(&name.b);
      check.m_hrFormat = S_OK;
      check.*k.flag = true;
      bool allow[5] = {true, true, true, true, true};
      allow[k.allow] = allowed != 0;
      EXPECT_EQ(check.IsSupported(&allow[0], &allow[1], &allow[2], &allow[3], &allow[4]),
                allowed ? S_OK : VFW_E_UNSUPPORTED_STREAM)
          << k.allow;
      // A null pointer allows nothing.
      bool* none[5] = {&allow[0], &allow[1], &allow[2], &allow[3], &allow[4]};
      none[k.allow] = nullptr;
      EXPECT_EQ(check.IsSupported(none[0], none[1], none[2], none[3], none[4]), VFW_E_UNSUPPORTED_STREAM);
    }
  }
  // A failed format test comes first.
  FGCheckMedia check(&name.b);
  bool yes = true;
  EXPECT_EQ(check.IsSupported(&yes, &yes, &yes, &yes, &yes), E_FAIL);
  check.m_hrFormat = S_FALSE;
  EXPECT_EQ(check.IsSupported(&yes, &yes, &yes, &yes, &yes), S_OK);
}

}  // namespace
