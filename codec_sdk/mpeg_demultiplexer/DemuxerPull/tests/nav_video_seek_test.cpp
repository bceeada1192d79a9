// Seeks by scanning with the video calculators: ffmpeg-made MPEG-2 (closed and open groups,
// interlaced) and H.264 (an IDR every 30 pictures) in program and transport streams, 20 random
// times per file, against ffprobe's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "NavScanerProcessor.h"
#include "nav_scan_window.h"
#include "nav_wiring.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

using namespace DMX;

namespace {

using navtest::Frame;
using navtest::ProbeFrames;

struct Case {
  const char* name;
  navtest::Kind kind;
  bool mpeg2;
  std::vector<std::string> args;
};

}  // namespace

TEST(NavVideoSeek, RandomTimesLandOnFfprobesFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case cases[] = {
      {"closed.mpg", navtest::Kind::PS, true, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000",
        "-f", "vob"}},
      {"open.ts", navtest::Kind::TS188, true, {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpegts"}},
      {"interlaced.mpg", navtest::Kind::PS, true,
       {"-c:v", "mpeg2video", "-g", "15", "-bf", "2", "-flags", "+ildct+ilme", "-top", "1", "-f", "vob"}},
      {"idr30.ts", navtest::Kind::TS188, false, {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-f", "mpegts"}},
      {"opengop.ts", navtest::Kind::TS188, false,
       {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-x264-params", "open-gop=1", "-f", "mpegts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& m = navtest::MadeEightSeconds(c.name, c.args);
    ASSERT_FALSE(m.path.empty());
    const std::vector<Frame> frames = ProbeFrames(m.path);
    ASSERT_GT(frames.size(), 150u);

    navtest::Wiring w(m.path, m.bytes, c.kind);
    SRRoot root(nullptr);
    SRStream* video = navtest::AddStreams(root, w);
    ASSERT_NE(video, nullptr);
    root.m_Nav.m_bPtsAvailable = 1;
    root.m_Nav.m_eNavigationMethod = 1;
    root.m_Nav.m_dwBitrate = uint32_t(m.bytes.size());  // 8 s of it: bytes x 8 / 8
    const int64_t base = frames.front().pts;
    for (SRProgram* p : root) p->m_Params.m_rtBaseTime = base;
    w.parser.SetActive(true);
    navtest::ScanWindow(root, w.parser, 0, 65536);
    navtest::ScanWindow(root, w.parser, int64_t(m.bytes.size()) - 196608, 196608);

    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
      const int64_t T = int64_t(rng() % 76000000);
      SCOPED_TRACE(T);
      root.ResetStreamTimes();
      NavScanerProcessor proc(&root, &w.parser);
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      ASSERT_EQ(proc.Seek(&p), S_OK);
      // The picture ffprobe shows at T.
      size_t target = 0;
      while (target + 1 < frames.size() && frames[target + 1].pts <= base + T) ++target;
      EXPECT_EQ(video->m_rtSeekPicturePTS, frames[target].pts);
      navtest::ExpectSeekFromKeyFrame(*video, frames, target, c.mpeg2);
      // Every other stream restarts near the driver's picture.
      for (SRStream* s : *root.front()) {
        if (s != video) {
          EXPECT_NE(s->m_llSeekStartPos, kUndefined);
        }
      }
    }
  }
}

namespace {

// A file's registry and parser, with the start and end analysed; `host` answers GOP questions
// when given.
struct SeekSetup {
  const spl_test::MadeFile& m;
  std::vector<Frame> frames;
  std::unique_ptr<navtest::Wiring> w;
  SRRoot root;
  SRStream* video = nullptr;
  int64_t base = 0;
  SeekSetup(const char* name, navtest::Kind kind, const std::vector<std::string>& args,
            DemuxerIMPEGSplitterSeeking* host = nullptr)
      : m(navtest::MadeEightSeconds(name, args)), root(host) {
    if (m.path.empty()) return;
    frames = ProbeFrames(m.path);
    w = std::make_unique<navtest::Wiring>(m.path, m.bytes, kind);
    video = navtest::AddStreams(root, *w);
    root.m_Nav.m_bPtsAvailable = 1;
    root.m_Nav.m_eNavigationMethod = 1;
    root.m_Nav.m_dwBitrate = uint32_t(m.bytes.size());
    base = frames.empty() ? 0 : frames.front().pts;
    for (SRProgram* p : root) p->m_Params.m_rtBaseTime = base;
    w->parser.SetActive(true);
    navtest::ScanWindow(root, w->parser, 0, 65536);
    navtest::ScanWindow(root, w->parser, int64_t(m.bytes.size()) - 196608, 196608);
  }
  HRESULT Seek(int64_t T) {
    root.ResetStreamTimes();
    NavScanerProcessor proc(&root, &w->parser);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, T);
    return proc.Seek(&p);
  }
};

// The filter supplies IUnknown; here a plain object does.
struct Seeking : DemuxerIMPEGSplitterSeeking {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// The host of the test: GOPs (key frames) from ffprobe's frames. It is asked with a time from the
// stream's start and states a group's start in the stream's PTS timeline.
struct HostGops {
  struct Gop {
    int64_t start, duration, offset, length;
  };
  std::vector<Gop> gops;
  bool answer = true;
  int64_t base = 0;
  static uint32_t Index(int64_t time, void* ctx) {
    auto* h = static_cast<HostGops*>(ctx);
    uint32_t i = 0;
    while (i + 1 < h->gops.size() && h->gops[i + 1].start - h->base <= time) ++i;
    return i;
  }
  static uint8_t Info(uint32_t index, GOPInfo* info, void* ctx) {
    auto* h = static_cast<HostGops*>(ctx);
    if (!h->answer || index >= h->gops.size()) return 0;
    info->gopStartTime = h->gops[index].start;
    info->gopDuration = h->gops[index].duration;
    info->gopByteOffset = h->gops[index].offset;
    info->gopByteLength = h->gops[index].length;
    return 1;
  }
};

const std::vector<std::string> kIdr30 = {"-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-bf", "2", "-f", "mpegts"};
const std::vector<std::string> kClosed12 = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop",
                                            "-sc_threshold", "1000000000", "-f", "vob"};

}  // namespace

TEST(NavVideoSeek, HostGopsAndHostFailures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  HostGops host;
  Seeking seeking;
  seeking.SetGetGOPIndexCallback(&HostGops::Index, &host);
  seeking.SetGetGOPInfoCallback(&HostGops::Info, &host);
  SeekSetup s("idr30.ts", navtest::Kind::TS188, kIdr30, &seeking);
  ASSERT_NE(s.video, nullptr);
  ASSERT_TRUE(s.root.HasHostGOPCallbacks());
  // Key frames in display order are where the host's groups start.
  for (size_t i = 0; i < s.frames.size(); ++i)
    if (s.frames[i].key && s.frames[i].pos >= 0) host.gops.push_back({s.frames[i].pts, 0, s.frames[i].pos, 0});
  host.base = s.base;
  ASSERT_GT(host.gops.size(), 4u);
  for (size_t i = 0; i < host.gops.size(); ++i) {
    const bool last = i + 1 == host.gops.size();
    host.gops[i].duration = last ? 12000000 : host.gops[i + 1].start - host.gops[i].start;
    host.gops[i].length = last ? int64_t(s.m.bytes.size()) - host.gops[i].offset : host.gops[i + 1].offset - host.gops[i].offset;
  }
  std::mt19937 rng(9);
  for (bool answering : {true, false}) {
    host.answer = answering;
    for (int i = 0; i < 10; ++i) {
      const int64_t T = int64_t(rng() % 76000000);
      SCOPED_TRACE(T);
      ASSERT_EQ(s.Seek(T), S_OK);
      size_t target = 0;
      while (target + 1 < s.frames.size() && s.frames[target + 1].pts <= s.base + T) ++target;
      EXPECT_EQ(s.video->m_rtSeekPicturePTS, s.frames[target].pts);
      const HostGops::Gop& g = host.gops[HostGops::Index(T, &host)];
      EXPECT_LE(s.video->m_llSeekStartPos, g.offset);
    }
  }
}

TEST(NavVideoSeek, BackwardStepsEndAtTheFirstGroup) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  SeekSetup s("closed.mpg", navtest::Kind::PS, kClosed12);
  ASSERT_NE(s.video, nullptr);
  s.root.m_Nav.m_dRate = -1.0;
  ASSERT_EQ(s.Seek(30000000), S_OK);
  NavScanerProcessor proc(&s.root, &s.w->parser);
  std::vector<int64_t> starts{s.video->m_llSeekStartPos};
  int64_t lastTime = -1;
  HRESULT hr = S_OK;
  int steps = 0;
  for (; steps < 40 && hr == S_OK; ++steps) {
    hr = proc.ScanBackward();
    if (hr != S_OK) break;
    starts.push_back(s.video->m_llSeekStartPos);
    ASSERT_FALSE(s.video->m_SeekFrames.empty());
    int64_t maxTime = -1;
    for (const auto& f : s.video->m_SeekFrames) maxTime = std::max(maxTime, f.m_rtTime);
    EXPECT_GT(maxTime, lastTime);  // backward play gives increasing times
    lastTime = maxTime;
  }
  EXPECT_EQ(hr, VFW_E_NOT_FOUND);
  ASSERT_GE(starts.size(), 5u);
  // The first step shows the target's own group; each later step starts before the one before
  // it, until the first group comes again once.
  EXPECT_EQ(starts[1], starts[0]);
  for (size_t i = 2; i + 1 < starts.size(); ++i) EXPECT_LT(starts[i], starts[i - 1]) << i;
  EXPECT_EQ(starts.back(), starts[starts.size() - 2]);
  EXPECT_EQ(s.video->m_bLastSeekRepeated, 1);
}

TEST(NavVideoSeek, FastBackwardPlaySkipsShortGroups) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    const char* gop;
    size_t groupsPerStep;
  } rows[] = {{"half.mpg", "12", 1}, {"tenth.mpg", "3", 2}};  // 0.48 s / 8 moves on; 0.12 s / 8 does not
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SeekSetup s(r.name, navtest::Kind::PS,
                {"-s", "704x576", "-c:v", "mpeg2video", "-g", r.gop, "-bf", "0", "-flags", "+cgop", "-sc_threshold",
                 "1000000000", "-f", "vob"});  // groups larger than the 5000-byte step back
    ASSERT_NE(s.video, nullptr);
    s.root.m_Nav.m_dRate = -8.0;
    s.root.m_Nav.m_bFastPlay = 1;
    ASSERT_EQ(s.Seek(50000000), S_OK);
    NavScanerProcessor proc(&s.root, &s.w->parser);
    ASSERT_EQ(proc.ScanBackward(), S_OK);  // the first step delivers the group before
    for (int step = 0; step < 3; ++step) {
      const int64_t before = s.video->m_llSeekStartPos;
      ASSERT_EQ(proc.ScanBackward(), S_OK);
      // The groups stepped over: their GOP headers between the new start and the old one.
      size_t groups = 0;
      for (const auto& [key, unit] : s.video->GetCollection())
        if (unit->m_eType == E_TYPE_VESGOPHEADER && key >= s.video->m_llSeekStartPos && key < before) ++groups;
      EXPECT_EQ(groups, r.groupsPerStep) << step;
      EXPECT_EQ(s.video->m_SeekFrames.size(), 1u);  // one picture per step
    }
  }
}

// Two transport streams joined byte by byte, the first with its times 20 s later: the PTS run
// backwards by more than 3 s between the first and the last picture, the bisection finds the order
// broken, the root switches to offset navigation, and the seek still starts a group near the byte
// position of the time.
TEST(NavVideoSeek, ConcatenatedTransportStreamSwitchesToBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const auto& one = navtest::MadeEightSeconds("open.ts", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpegts"});
  const auto& later = navtest::MadeEightSeconds(
      "later.ts", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-output_ts_offset", "20", "-f", "mpegts"});
  ASSERT_FALSE(one.path.empty());
  ASSERT_FALSE(later.path.empty());
  zandu_test::TempDir dir;
  std::vector<uint8_t> bytes = later.bytes;
  bytes.insert(bytes.end(), one.bytes.begin(), one.bytes.end());
  const std::string path = dir.file("joined.ts");
  ASSERT_TRUE(zandu_test::write_file(path, bytes));
  navtest::Wiring w(path, bytes, navtest::Kind::TS188);
  SRRoot root(nullptr);
  SRStream* video = navtest::AddStreams(root, w);
  ASSERT_NE(video, nullptr);
  root.m_Nav.m_bPtsAvailable = 1;
  root.m_Nav.m_eNavigationMethod = 1;
  root.m_Nav.m_dwBitrate = uint32_t(bytes.size() / 2);  // 16 s
  const std::vector<Frame> frames = ProbeFrames(one.path);
  for (SRProgram* p : root) p->m_Params.m_rtBaseTime = frames.front().pts;
  w.parser.SetActive(true);
  navtest::ScanWindow(root, w.parser, 0, 65536);
  navtest::ScanWindow(root, w.parser, int64_t(bytes.size()) - 196608, 196608);
  for (int64_t T : {20000000, 60000000, 110000000, 140000000}) {
    SCOPED_TRACE(T);
    root.ResetStreamTimes();
    NavScanerProcessor proc(&root, &w.parser);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, T);
    p.Calculate(400000, int32_t(root.m_Nav.m_dwBitrate));
    ASSERT_EQ(proc.Seek(&p), S_OK);
    EXPECT_EQ(root.m_Nav.m_eNavigationMethod, 0);
    // Reading starts where a group begins: at the packet of a sequence or GOP header.
    bool atGroup = false;
    for (const auto& [key, unit] : video->GetCollection())
      if ((unit->m_eType == E_TYPE_VESSEQHEADER || unit->m_eType == E_TYPE_VESGOPHEADER) &&
          unit->m_llStartPos == video->m_llSeekStartPos)
        atGroup = true;
    EXPECT_TRUE(atGroup) << video->m_llSeekStartPos;
    EXPECT_LT(std::llabs(video->m_llSeekStartPos - p.m_llPosition), int64_t(bytes.size() / 16));  // within a second
  }
}

// Elementary streams carry no times: navigation goes by the byte position of the time (the
// bit rate), and reading starts at the group that holds that position.
TEST(NavVideoSeek, ElementaryStreamsNavigateByBytes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Row {
    const char* name;
    navtest::Kind kind;
    std::vector<std::string> args;
  } rows[] = {
      {"es12.m2v", navtest::Kind::VES, {"-map", "0:v", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"}},
      {"es30.h264", navtest::Kind::H264, {"-map", "0:v", "-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-f", "h264"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto& m = navtest::MadeEightSeconds(r.name, r.args);
    ASSERT_FALSE(m.path.empty());
    navtest::Wiring w(m.path, m.bytes, r.kind);
    SRRoot root(nullptr);
    SRStream* video = nullptr;
    if (r.kind == navtest::Kind::VES) {
      SPL_VES::VESStreamDetector d;
      ASSERT_TRUE(d.Detect(m.bytes.data(), uint32_t(m.bytes.size())));
      video = new SRStreamVES(SPL::StreamID(), d.seqHdr.bitRate, d.seqHdr.frameDuration, d);
    } else {
      SPL_H264::H264StreamDescriptor d;
      ASSERT_TRUE(d.Detect(m.bytes.data(), uint32_t(m.bytes.size())));
      video = new SRStreamH264(SPL::StreamID(), 0, d);
    }
    root.AddStream(video);
    root.m_Nav.m_eNavigationMethod = 0;
    root.m_Nav.m_dwBitrate = uint32_t(m.bytes.size());  // 8 s
    w.parser.SetActive(true);
    navtest::ScanWindow(root, w.parser, 0, 65536);
    navtest::ScanWindow(root, w.parser, int64_t(m.bytes.size()) - 196608, 196608);
    std::mt19937 rng(3);
    for (int i = 0; i < 10; ++i) {
      const int64_t T = int64_t(rng() % 76000000);
      SCOPED_TRACE(T);
      root.ResetStreamTimes();
      NavScanerProcessor proc(&root, &w.parser);
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      p.Calculate(int32_t(video->GetFrameDuration()), int32_t(root.m_Nav.m_dwBitrate));
      ASSERT_EQ(proc.Seek(&p), S_OK);
      // The group that starts reading holds the time's byte position, or is the first one.
      const int64_t start = video->m_llSeekStartPos;
      ASSERT_NE(start, kUndefined);
      EXPECT_LE(start, p.m_llPosition);
      bool opensGroup = start == 0;
      for (const auto& [key, unit] : video->GetCollection()) {
        const bool header = unit->m_eType == E_TYPE_VESSEQHEADER || unit->m_eType == E_TYPE_VESGOPHEADER ||
                            unit->m_eType == E_TYPE_H264AUD || unit->m_eType == E_TYPE_H264SEQPARSET;
        if (header && unit->m_llStartPos == start) opensGroup = true;
      }
      EXPECT_TRUE(opensGroup) << start;
      EXPECT_FALSE(video->m_SeekFrames.empty());
    }
  }
}
