// The media check on files ffmpeg made, through the decoding graph of the toolkit's own
// demultiplexers and decoders (stand-ins only for the outside decoders and the renderers): the
// picture size, aspect ratio, duration and audio presence equal ffprobe's.
#include <cmath>
#include <cstdlib>

#include "check_fixture.h"

using namespace check_test;

namespace {

struct RouteCase {
  const char* name;
  std::string (*file)();
  std::vector<const CLSID*> filters;  // the filters the probe graph holds afterwards
  bool mpeg2, avc;                    // the codec family the check reports
  bool audioOffered = true;           // false: the demultiplexer offers no pin for the file's sound
};

const CLSID* const kDemux = &CLSID_ZanduMpegDemultiplexer;
const CLSID* const kMp4Demux = &CLSID_ZanduMp4Demultiplexer;
const CLSID* const kAvc = &CLSID_ZanduAvcVideoDecoder;
const CLSID* const kLayer2 = &CLSID_ZanduLayer2AudioDecoder;
const CLSID* const kAac = &CLSID_ZanduAacAudioDecoder;
const CLSID* const kMpeg2 = &CLSID_OutsideMpeg2VideoDecoder;
const CLSID* const kDolby = &CLSID_OutsideDolbyDecoder;
const CLSID* const kCsc = &CLSID_Colour;

std::vector<RouteCase> Cases() {
  return {
      {"ProgramStream", [] { return MediaFiles().mpg; }, {kDemux, kMpeg2, kLayer2}, true, false},
      {"TransportAvc", [] { return MediaFiles().tsAvc; }, {kDemux, kAvc, kCsc, kLayer2}, false, true},
      // ffmpeg writes MP2 into m2ts as a private PES stream (type 6), for which the MPEG
      // demultiplexer offers no pin: the sync sound is missing there.
      {"M2tsAvc", [] { return MediaFiles().m2tsAvc; }, {kDemux, kAvc, kCsc}, false, true, false},
      {"TransportMpeg2Ac3", [] { return MediaFiles().tsMpeg2; }, {kDemux, kMpeg2, kDolby}, true, false},
      {"M2tsMpeg2Ac3", [] { return MediaFiles().m2tsMpeg2; }, {kDemux, kMpeg2, kDolby}, true, false},
      {"Mp4Hd", [] { return MediaFiles().mp4Hd; }, {kMp4Demux, kAvc, kCsc, kAac}, false, false},
      {"Mp4Sd", [] { return MediaFiles().mp4Sd; }, {kMp4Demux, kAvc, kCsc, kAac}, false, false},
  };
}

// Cases print as their names.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// ffprobe's facts of a file.
struct Probed {
  long width = -1, height = -1;
  long aspectX = -1, aspectY = -1;
  double videoDuration = 0, frame = 0;
  bool audio = false;
};

Probed Probe(const std::string& file) {
  Probed p;
  for (const auto& s : zandu_test::probe_streams(file)) {
    auto get = [&](const char* key) {
      auto it = s.find(key);
      return it == s.end() ? std::string() : it->second;
    };
    if (get("codec_type") == "audio") p.audio = true;
    if (get("codec_type") != "video" || p.width >= 0) continue;
    p.width = std::atol(get("width").c_str());
    p.videoDuration = std::atof(get("duration").c_str());
    p.height = std::atol(get("height").c_str());
    const std::string dar = get("display_aspect_ratio");
    if (auto colon = dar.find(':'); colon != std::string::npos) {
      p.aspectX = std::atol(dar.substr(0, colon).c_str());
      p.aspectY = std::atol(dar.substr(colon + 1).c_str());
    }
    const std::string rate = get("r_frame_rate");
    if (auto slash = rate.find('/'); slash != std::string::npos)
      p.frame = std::atof(rate.substr(slash + 1).c_str()) / std::atof(rate.substr(0, slash).c_str());
  }
  return p;
}

class CheckRoutes : public CheckTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CheckRoutes, FactsEqualFfprobes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const RouteCase& c = GetParam();
  const std::string file = c.file();
  PROBE_NEED(file);
  const Probed want = Probe(file);
  ASSERT_GT(want.width, 0);
  RegisterRenderers();
  RegisterOutsideDecoders();

  auto check = Check(file);
  check->SetCheckMask(65535);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);

  // The route rendered (the generic probe would have left the source alone in the graph).
  for (size_t i = 0; i < c.filters.size(); ++i)
    EXPECT_TRUE(HasClass(check->m_pGraph, *c.filters[i])) << c.name << " graph lacks filter " << i;
  EXPECT_EQ(check->m_hrFormat, S_OK);
  EXPECT_TRUE(SUCCEEDED(check->m_hrRender)) << std::hex << check->m_hrRender;
  EXPECT_EQ(check->m_hrFacts, S_OK);
  bool yes = true, no = false;
  EXPECT_EQ(check->IsSupported(&yes, &yes, &no, &yes, &yes), S_OK);
  EXPECT_EQ(check->m_bMpeg2, c.mpeg2);
  EXPECT_EQ(check->m_bAvc, c.avc);

  LONG w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(check->GetVideoSize(&w, &h));
  EXPECT_EQ(w, want.width);
  EXPECT_EQ(h, want.height);
  ASSERT_TRUE(check->GetAspectRatio(&x, &y));
  EXPECT_EQ(x * want.aspectY, y * want.aspectX) << x << ":" << y << " against " << want.aspectX << ":" << want.aspectY;
  // Within a frame of the video's duration (the demultiplexers end it at the last picture's time).
  EXPECT_NEAR(double(check->m_llDuration) / 1e7, want.videoDuration, want.frame + 1e-3);
  EXPECT_EQ(check->m_bHasAudio, want.audio && c.audioOffered);

  Drop(*check);
  EXPECT_EQ(check->m_pGraph, nullptr);
  EXPECT_TRUE(check->GetVideoSize(&w, &h));  // the facts stay
}

INSTANTIATE_TEST_SUITE_P(Files, CheckRoutes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An MPEG-1 system stream named .mpg takes the MPEG route too and is reported as MPEG-1; its
// 352 x 288 has no exact ratio and counts as 4:3.
TEST_F(CheckTest, Mpeg1SystemStreamRoute) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string& file = MediaFiles().mpeg1;
  PROBE_NEED(file);
  const Probed want = Probe(file);
  RegisterRenderers();
  RegisterOutsideDecoders();
  auto check = Check(file);
  ASSERT_EQ(check->CheckMedia(31, true), S_OK);
  EXPECT_TRUE(HasClass(check->m_pGraph, CLSID_ZanduMpegDemultiplexer));
  EXPECT_TRUE(check->m_bMpeg1);
  EXPECT_FALSE(check->m_bMpeg2);
  LONG w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(check->GetVideoSize(&w, &h));
  EXPECT_EQ(w, want.width);
  EXPECT_EQ(h, want.height);
  ASSERT_TRUE(check->GetAspectRatio(&x, &y));
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 3);
  EXPECT_NEAR(double(check->m_llDuration) / 1e7, want.videoDuration, want.frame + 1e-3);
  EXPECT_EQ(check->m_bHasAudio, want.audio);
}

}  // namespace
