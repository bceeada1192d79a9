// The stream analysers: first and last time stamps and bit rates of ffmpeg-made files against
// ffprobe's frames, the settings that skip the analysis, short inputs and streams that never
// appear, a last picture far before the end, the last GOP time with repeated fields, audio rates;
// seeks by GOP time codes in an elementary stream made with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "NavAnalyze.h"
#include "SRRegistry.h"
#include "index_support.h"
#include "sync_reader.h"
#include "zandu_test/peers.h"

using namespace DMX;

namespace {

// A registry over a made file (or the bytes of one written to `path`), set up as the manager
// sets it before the analysis.
struct Analysed {
  Analysed(const idxtest::MediaCase& c, const std::string& path, const std::vector<uint8_t>& bytes)
      : wiring(path, bytes, c.kind), root(nullptr), length(int64_t(bytes.size())) {
    video = idxtest::AddAllStreams(root, wiring, bytes, c.kind);
    root.m_Nav.m_eStreamType = int32_t(c.streamType);
    root.m_Nav.m_bPtsAvailable = c.elementary ? 0 : 1;
    wiring.parser.SetActive(true);
  }
  HRESULT Scan(const EConfig& settings = EConfig()) { return NavAnalyzeStream(&wiring.parser).Scan(&root, length, settings); }

  navtest::Wiring wiring;
  SRRoot root;
  SRStream* video = nullptr;
  int64_t length;
};

}  // namespace

TEST(NavAnalyze, TimesAndRatesMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    SCOPED_TRACE(c.name);
    const auto& made = navtest::MadeEightSeconds(c.name, c.args);
    ASSERT_FALSE(made.path.empty());
    Analysed a(c, made.path, made.bytes);
    ASSERT_NE(a.video, nullptr);
    EXPECT_EQ(a.Scan(), S_OK);
    if (c.elementary) {
      // Positions alone: no time stamps.
      EXPECT_EQ(a.video->m_rtFirstTime, kUndefined);
      EXPECT_EQ(a.video->m_rtLastTime, kUndefined);
    } else {
      const auto frames = navtest::ProbeFrames(made.path);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(a.video->m_rtFirstTime, frames.front().pts);
      // The last picture in decoding order: at most a few frames before the last shown.
      EXPECT_LE(a.video->m_rtLastTime, frames.back().pts);
      EXPECT_GE(a.video->m_rtLastTime, frames.back().pts - 4 * 400000);
    }
    // The rate over the counted pictures: near the file's (less where other streams share it).
    const double fileRate = double(made.bytes.size()) * 8 / 8.0;
    EXPECT_GT(a.video->m_dwBitrateMeasured, uint32_t(fileRate * 0.3));
    EXPECT_LT(a.video->m_dwBitrateMeasured, uint32_t(fileRate * 1.5));
    if (auto* ves = dynamic_cast<SRStreamVES*>(a.video)) {
      EXPECT_EQ(ves->m_bHasIPictures, 1);
      EXPECT_EQ(ves->m_bFlag2, 1);
      EXPECT_EQ(ves->m_rtFirstGopTime, 0);  // ffmpeg's time codes start at 00:00:00:00
      // Up to the end of the last group: 8 s of pictures at 25 a second.
      EXPECT_NEAR(double(ves->m_rtLastGopTime), 8e7, 400000);
    }
    if (auto* h = dynamic_cast<SRStreamH264*>(a.video)) {
      EXPECT_EQ(h->m_bHasIntraSlices, 1);
    }
  }
}

TEST(NavAnalyze, SettingsThatSkipTheAnalysis) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const idxtest::MediaCase& c = idxtest::VideoCases()[1];
  const auto& made = navtest::MadeEightSeconds(c.name, c.args);
  ASSERT_FALSE(made.path.empty());
  {
    Analysed a(c, made.path, made.bytes);
    EConfig off;
    off.disableNavigationInitScan = true;
    a.wiring.parser.SetPosition(12345);
    EXPECT_EQ(a.Scan(off), S_OK);
    EXPECT_EQ(NavAnalyzeStream(&a.wiring.parser).ScanEndOnly(&a.root, a.length, off), S_OK);
    EXPECT_EQ(a.wiring.parser.GetPosition(), 12345);  // the parser untouched
    EXPECT_EQ(a.video->m_rtFirstTime, kUndefined);
    EXPECT_TRUE(a.video->GetCollection().empty());
  }
  // Simple: no point scans, the same times.
  Analysed normal(c, made.path, made.bytes), simple(c, made.path, made.bytes);
  EConfig s;
  s.initMode = INIT_SIMPLE;
  EXPECT_EQ(normal.Scan(), S_OK);
  EXPECT_EQ(simple.Scan(s), S_OK);
  EXPECT_EQ(simple.video->m_rtFirstTime, normal.video->m_rtFirstTime);
  EXPECT_EQ(simple.video->m_rtLastTime, normal.video->m_rtLastTime);
  EXPECT_LT(simple.video->GetCollection().size(), normal.video->GetCollection().size());
}

TEST(NavAnalyze, ShortInputsAndStreamsThatNeverAppear) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const idxtest::MediaCase& c = idxtest::VideoCases()[1];
  const auto& made = navtest::MadeEightSeconds(c.name, c.args);
  ASSERT_FALSE(made.path.empty());
  zandu_test::TempDir dir;
  const std::string path = dir.file("short.ts");
  const std::vector<uint8_t> head(made.bytes.begin(), made.bytes.begin() + 188 * 200);  // under 64 KiB
  ASSERT_TRUE(zandu_test::write_file(path, head));
  {
    Analysed a(c, path, head);
    EXPECT_EQ(a.Scan(), S_OK);
    EXPECT_NE(a.video->m_rtFirstTime, kUndefined);
    EXPECT_GE(a.video->m_rtLastTime, a.video->m_rtFirstTime);
  }
  // A stream the input never carries: the beginning fails, the end reaches byte 0 unsatisfied.
  Analysed a(c, path, head);
  SPL::StreamID ghost;
  ghost.pid = 0x1234;
  ghost.transport = 1;
  a.root.AddStream(new SRStreamPES(ghost, 0));
  EXPECT_EQ(a.Scan(), E_FAIL);
  NavAnalyzeStream driver(&a.wiring.parser);
  EXPECT_EQ(driver.ScanEndOnly(&a.root, a.length, EConfig()), S_OK);  // S_FALSE not passed on
  EXPECT_NE(a.video->m_rtLastTime, kUndefined);
}

TEST(NavAnalyze, ALastPictureFarBeforeTheEnd) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const idxtest::MediaCase& c = idxtest::VideoCases()[1];
  const auto& made = navtest::MadeEightSeconds(c.name, c.args);
  ASSERT_FALSE(made.path.empty());
  // 100 KiB and more of null packets after the last picture.
  std::vector<uint8_t> padded = made.bytes;
  uint8_t null[188] = {0x47, 0x1F, 0xFF, 0x10};
  for (int k = 0; k < 600; ++k) padded.insert(padded.end(), null, null + 188);
  zandu_test::TempDir dir;
  const std::string path = dir.file("padded.ts");
  ASSERT_TRUE(zandu_test::write_file(path, padded));
  Analysed plain(c, made.path, made.bytes), far(c, path, padded);
  EXPECT_EQ(plain.Scan(), S_OK);
  EXPECT_EQ(far.Scan(), S_OK);
  EXPECT_EQ(far.video->m_rtLastTime, plain.video->m_rtLastTime);
  EXPECT_EQ(far.video->m_rtFirstTime, plain.video->m_rtFirstTime);

  // Through a reader that records where reads begin: with 376 KB of null packets the end takes
  // windows of 64 K, 192 K and 448 K before the end; Simple mode reads no point, Normal mode ten.
  for (int k = 0; k < 1400; ++k) padded.insert(padded.end(), null, null + 188);
  const int64_t len = int64_t(padded.size());
  for (const bool simple : {true, false}) {
    SCOPED_TRACE(simple);
    navtest::MemoryReader reader(padded);
    navtest::Wiring w(&reader, padded, c.kind);
    SRRoot root(nullptr);
    ASSERT_NE(idxtest::AddAllStreams(root, w, padded, c.kind), nullptr);
    root.m_Nav.m_eStreamType = int32_t(c.streamType);
    root.m_Nav.m_bPtsAvailable = 1;
    w.parser.SetActive(true);
    EConfig settings;
    if (simple) settings.initMode = INIT_SIMPLE;
    ASSERT_EQ(NavAnalyzeStream(&w.parser).Scan(&root, len, settings), S_OK);
    // Reads begin at 0, then (Normal mode) at points where a point's reads do not run on from
    // the last one's, then at the three windows.
    std::vector<int64_t> points;
    for (int i = 1; i <= 10; ++i) points.push_back((i * (len / 12)) & ~int64_t(65535));
    std::vector<int64_t> starts = reader.m_Starts;
    ASSERT_GE(starts.size(), 4u);
    EXPECT_EQ(starts.front(), 0);
    const std::vector<int64_t> ends(starts.end() - 3, starts.end());
    EXPECT_EQ(ends, (std::vector<int64_t>{len - 65536, len - 196608, len - 458752}));
    const std::vector<int64_t> middle(starts.begin() + 1, starts.end() - 3);
    for (int64_t at : middle) EXPECT_NE(std::find(points.begin(), points.end(), at), points.end()) << at;
    EXPECT_EQ(middle.empty(), simple);
  }
}

TEST(NavAnalyze, LastGopTimeCountsRepeatedFields) {
  struct Row {
    bool progressiveSequence, progressiveFrame, repeat, topFirst;
    int64_t halves;  // the last picture's share in half frames
  } rows[] = {
      {true, true, true, true, 6},   {true, true, true, false, 4},   {false, true, true, true, 3},
      {false, true, true, false, 3}, {true, false, true, true, 2},   {true, true, false, true, 2},
  };
  constexpr int64_t kFrame = 400000;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.progressiveSequence << r.progressiveFrame << r.repeat << r.topFirst);
    SPL_VES::VESStreamDetector desc;
    desc.seqExt.progressive_sequence = r.progressiveSequence;
    SRStreamVES s(SPL::StreamID(), 0, kFrame, desc);
    NavParserNotify* n = s.GetAnalyzer()->Notify();
    SPL_VES::VESGop gop;
    gop.time_code_seconds = 2;
    gop.time_code_pictures = 5;
    SPL_VES::VESPictureHdr pic;
    pic.pictureType = 1;
    SPL_VES::VESPictureCodingExt ext;
    ext.progressive_frame = r.progressiveFrame;
    ext.repeat_first_field = r.repeat;
    ext.top_field_first = r.topFirst;
    n->OnVESGop(100, 100, &gop);
    n->OnVESPictureHdr(120, 100, &pic, kUndefined);
    n->OnVESPictureCodingExt(130, 100, &ext);
    pic.pictureType = 2;
    ext = SPL_VES::VESPictureCodingExt();
    n->OnVESPictureHdr(200, 200, &pic, kUndefined);
    n->OnVESPictureCodingExt(210, 200, &ext);
    EXPECT_TRUE(s.GetAnalyzer()->IsDoneEnd());
    // 2 s and 5 pictures, the first picture's share by the row, the second plain.
    EXPECT_EQ(s.m_rtLastGopTime, 20000000 + 5 * kFrame + r.halves * kFrame / 2 + kFrame);
    EXPECT_EQ(s.m_bHasIPictures, 1);
    // No GOP since the repositioning: not done.
    n->Reset();
    n->OnVESPictureHdr(300, 300, &pic, kUndefined);
    EXPECT_FALSE(s.GetAnalyzer()->IsDoneEnd());
  }
  // A stream without GOP headers is done without a last GOP time.
  SRStreamVES plain(SPL::StreamID(), 0, kFrame, SPL_VES::VESStreamDetector());
  SPL_VES::VESPictureHdr pic;
  EXPECT_FALSE(plain.GetAnalyzer()->IsDoneEnd());
  plain.GetAnalyzer()->Notify()->OnVESPictureHdr(10, 10, &pic, kUndefined);
  EXPECT_TRUE(plain.GetAnalyzer()->IsDoneEnd());
  EXPECT_EQ(plain.m_rtLastGopTime, kUndefined);
}

TEST(NavAnalyze, AudioRatesFromTheFramesPresent) {
  SRStreamAudio none(SPL::StreamID(), 0);
  EXPECT_FALSE(none.GetAnalyzer()->IsDoneBegin(false));
  EXPECT_TRUE(none.GetAnalyzer()->IsDoneBegin(true));
  EXPECT_EQ(none.m_dwBitrateMeasured, 1000u);
  // Four 417-byte frames of 26 ms: short of ten until the input ends.
  SRStreamAudio few(SPL::StreamID(), 0);
  SPL_AES::AESHdr h;
  h.frameDuration = 261224;
  for (int k = 0; k < 4; ++k) few.GetAnalyzer()->Notify()->OnAESHdr(417 * k, 417 * k, &h, kUndefined);
  EXPECT_FALSE(few.GetAnalyzer()->IsDoneBegin(false));
  EXPECT_TRUE(few.GetAnalyzer()->IsDoneBegin(true));
  EXPECT_EQ(few.m_dwBitrateMeasured, uint32_t(417.0 * 3 * 8 * 1e7 / (4 * 261224.0)));
  EXPECT_EQ(few.m_rtFirstTime, kUndefined);
  EXPECT_TRUE(few.GetAnalyzer()->IsDonePoint());
  EXPECT_TRUE(few.GetAnalyzer()->IsDoneEnd());
}

// MPEG-4 Part 2 and H.263 elementary streams: the rate the analysers count gives the duration.
TEST(NavAnalyze, MPEG4AndH263ElementaryDurations) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const idxtest::MediaCase cases[] = {
      {"es.m4v", navtest::Kind::M4V, false, true, 0, {"-an", "-c:v", "mpeg4", "-g", "12", "-bf", "2", "-f", "m4v"}},
      {"es.h263", navtest::Kind::H263, false, true, 0, {"-an", "-c:v", "h263", "-r", "30000/1001", "-g", "15", "-f", "h263"}},
  };
  for (const idxtest::MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& made = navtest::MadeEightSeconds(c.name, c.args);
    ASSERT_FALSE(made.path.empty());
    Analysed a(c, made.path, made.bytes);
    ASSERT_NE(a.video, nullptr);
    EXPECT_EQ(a.Scan(), S_OK);
    EXPECT_EQ(a.video->m_rtFirstTime, kUndefined);
    EXPECT_EQ(a.video->m_dwBitrateHeader, a.video->m_dwBitrateMeasured);
    a.root.CalculateBitrate(a.length, EConfig());
    ASSERT_GT(a.root.m_Nav.m_dwBitrate, 0u);
    const double d = double(a.length) * 8 / a.root.m_Nav.m_dwBitrate;
    const size_t frames = zandu_test::probe_frames(made.path, "v:0").size();
    const double expected = c.kind == navtest::Kind::H263 ? double(frames) * 1001 / 30000 : double(frames) / 25;
    ASSERT_GT(expected, 0);
    // The rate is the one of the pictures that begin in the first 64 KB, which the analysis
    // reads at the start: the duration is the length at that rate. ffmpeg's MPEG-4 rate control
    // spends about a tenth more than its average there, so the true duration is further off.
    std::vector<int64_t> starts;
    for (const zandu_test::Fields& p : zandu_test::probe_packets(made.path, "v:0")) starts.push_back(std::stoll(p.at("pos")));
    std::sort(starts.begin(), starts.end());
    int64_t count = 0, last = 0;
    for (int64_t at : starts)
      if (at < 65536) ++count, last = at;
    ASSERT_GE(count, 10);
    const double fps = c.kind == navtest::Kind::H263 ? 30000.0 / 1001 : 25;
    const double at_first_rate = double(a.length) / (fps * double(last) / double(count));
    EXPECT_NEAR(d, at_first_rate, std::max(0.5, at_first_rate * 0.01));
    EXPECT_NEAR(d, expected, expected * 0.1);
  }
}

// An elementary MPEG-2 stream made with a time code: the analysis finds the time code as the
// first GOP time and navigation method 2, and seeks by GOP time codes land on the picture shown
// at T, reading from at or before the key frame ffprobe gives for it.
TEST(NavAnalyze, ElementaryMpegNavigatesByGopTimeCodes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const idxtest::MediaCase c = {"tc.m2v", navtest::Kind::VES, false, true, 4,
                                {"-an", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-timecode", "01:02:03:04", "-f",
                                 "mpeg2video"}};
  const auto& made = navtest::MadeEightSeconds(c.name, c.args);
  ASSERT_FALSE(made.path.empty());
  const auto frames = navtest::ProbeFrames(made.path, true);  // in display order
  ASSERT_EQ(frames.size(), 200u);
  Analysed a(c, made.path, made.bytes);
  auto* ves = dynamic_cast<SRStreamVES*>(a.video);
  ASSERT_NE(ves, nullptr);
  ASSERT_EQ(a.Scan(), S_OK);
  const int64_t tc = ((1 * 60 + 2) * 60 + 3) * int64_t(10000000) + 4 * 400000;
  EXPECT_EQ(ves->m_rtFirstGopTime, tc);
  EXPECT_NEAR(double(ves->m_rtLastGopTime), double(tc + 80000000), 400000);
  a.root.CalculateBitrate(a.length, EConfig());
  ASSERT_EQ(a.root.m_Nav.m_eNavigationMethod, 2);
  navtest::ScanWindow(a.root, a.wiring.parser, 0, 65536);
  navtest::ScanWindow(a.root, a.wiring.parser, a.length - 196608, 196608);
  std::mt19937 rng(11);
  for (int i = 0; i < 20; ++i) {
    const int64_t T = i == 0 ? 0 : int64_t(rng() % 79000000);
    SCOPED_TRACE(T);
    a.root.ResetStreamTimes();
    NavScanerProcessor proc(&a.root, &a.wiring.parser);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, T);
    p.Calculate(int32_t(ves->GetFrameDuration()), int32_t(a.root.m_Nav.m_dwBitrate));
    ASSERT_EQ(proc.Seek(&p), S_OK);
    EXPECT_EQ(a.root.m_Nav.m_eNavigationMethod, 2);
    // The picture shown at T, on the time-code line.
    const size_t target = size_t(T / 400000);
    EXPECT_EQ(ves->m_rtSeekPicturePTS, tc + int64_t(target) * 400000);
    navtest::ExpectSeekFromKeyFrame(*ves, frames, target, true);
  }
}
