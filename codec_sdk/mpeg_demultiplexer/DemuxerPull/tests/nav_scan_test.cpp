// Scanners, the audio and PES calculators on hand-built collections, the scanner processor with
// scripted calculators (its edge cases and the bounds on its loops), and seeks by scanning over
// ffmpeg-made files whose streams navigate by their PES headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "NavScanerProcessor.h"
#include "NavVideoCodecs.h"
#include "nav_test_headers.h"
#include "nav_scan_window.h"
#include "nav_wiring.h"
#include "spl_test/made_files.h"
#include "zandu_test/peers.h"

using namespace DMX;

namespace {
SPL::StreamID Ps(uint8_t sid) {
  SPL::StreamID id;
  id.Set(0, sid, 0, 0, 0);
  return id;
}
NavCollectionUnit* Pes(int64_t start, int64_t time) { return new NavCollectionUnit(start, E_TYPE_PES, time); }
NavCollectionUnit* Mark(int64_t start) { return new NavCollectionUnit(start, E_TYPE_SCAN_POS, kUndefined); }

// A registry with one PES stream whose collection the test fills.
struct PesFixture {
  SRRoot root{nullptr};
  SRStreamPES* s = new SRStreamPES(Ps(0xE0), 0);
  PesFixture() {
    root.AddStream(s);
    root.m_Nav.m_dwBitrate = 2000000;
    s->GetProgram()->m_Params.m_rtBaseTime = 0;
  }
  NavCollection& c() { return s->GetCollection(); }
  NavScanerCalculatorPES& calc() { return *static_cast<NavScanerCalculatorPES*>(s->GetCalculator()); }
  HRESULT SeekTime(int64_t t, int64_t* start, int64_t* stop) {
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, t);
    calc().SetSeekData(p);
    *start = kUndefined;
    *stop = 0;
    return calc().GetScanInterval(start, stop);
  }
  HRESULT SeekByte(int64_t b, int64_t* start, int64_t* stop) {
    root.m_Nav.m_eNavigationMethod = 0;
    NavSeekPosition p;
    p.Set(TIME_FORMAT_BYTE, b);
    calc().SetSeekData(p);
    *start = kUndefined;
    *stop = 0;
    return calc().GetScanInterval(start, stop);
  }
};
}  // namespace

TEST(NavScaners, UnitsAndContinuity) {
  NavCollection c;
  NavScanerVES ves(Ps(0xE0), &c);
  SPL_VES::VESPictureHdr pic = navtest::MpegPic(1, 0);
  ves.Reset();
  ves.OnVESPictureHdr(100, 90, &pic, 5000);
  EXPECT_FALSE(c.at(100)->m_bPrevValid);  // first after a repositioning
  EXPECT_EQ(c.at(100)->m_llStartPos, 90);
  EXPECT_EQ(c.at(100)->m_rtTime, 5000);
  ves.OnVESPictureHdr(200, 190, &pic, kUndefined);
  EXPECT_TRUE(c.at(200)->m_bPrevValid);
  ves.Reset();
  ves.OnVESPictureHdr(200, 190, &pic, kUndefined);  // seen again after a jump: the set flag stays
  EXPECT_TRUE(c.at(200)->m_bPrevValid);
  EXPECT_EQ(c.size(), 2u);
  int64_t first, last;
  ves.GetPositions(&first, &last);
  EXPECT_EQ(first, 200);
  EXPECT_EQ(last, 200);
  ves.OnPacket(10, 20);  // not this scanner's notification
  EXPECT_EQ(c.size(), 2u);

  NavCollection a;
  NavScanerAudio audio(Ps(0xC0), &a);
  SPL_AES::AESHdr h;
  audio.OnAESHdr(50, 40, &h, 12345);
  EXPECT_EQ(a.at(50)->m_rtTime, kUndefined);
  EXPECT_EQ(a.at(50)->m_eType, E_TYPE_AESHDR);
  NavCollection p;
  NavScanerPES pes(Ps(0xE0), &p);
  pes.OnPacket(70, 900);
  EXPECT_EQ(p.at(70)->m_llStartPos, 70);
  EXPECT_EQ(p.at(70)->m_rtTime, 900);
  EXPECT_EQ(dynamic_cast<NavCollectionUnitTemplate<SPL_AES::AESHdr>*>(p.at(70)), nullptr);
  c.Clear();
  a.Clear();
  p.Clear();
}

TEST(NavScaners, ScanBookkeeping) {
  NavCollection c;
  NavScanerPES s(Ps(0xE0), &c);
  s.Reset();
  EXPECT_EQ(s.StoreScanStart(100), S_OK);
  ASSERT_EQ(c.count(100), 1u);
  EXPECT_EQ(c.at(100)->m_eType, E_TYPE_SCAN_POS);
  EXPECT_FALSE(c.at(100)->m_bPrevValid);
  EXPECT_TRUE(s.IsScanActive());
  s.OnPacket(150, 1);
  s.OnPacket(300, 2);
  EXPECT_EQ(s.ScanIntervalDone(300, 300), S_FALSE);
  EXPECT_EQ(s.ScanIntervalDone(100, 300), S_OK);
  EXPECT_FALSE(c.at(100)->m_bPrevValid);  // the start unit keeps its flag
  EXPECT_TRUE(c.at(150)->m_bPrevValid);
  EXPECT_TRUE(c.at(300)->m_bPrevValid);
  EXPECT_EQ(s.ScanIntervalDone(299, 400), S_OK);  // overlapping by one byte, marker at the stop
  EXPECT_EQ(c.at(400)->m_eType, E_TYPE_SCAN_POS);
  EXPECT_TRUE(c.at(400)->m_bPrevValid);

  s.Reset();
  const size_t n = c.size();
  EXPECT_EQ(s.StoreScanStart(100), S_OK);  // already an entry there: unchanged
  EXPECT_EQ(c.size(), n);
  EXPECT_FALSE(s.IsScanActive());
  EXPECT_EQ(s.StoreScanStart(200), S_OK);  // inside a stretch parsed without a gap
  EXPECT_TRUE(s.IsScanActive());
  EXPECT_EQ(c.size(), n);
  c.Clear();
}

TEST(NavCalculators, AudioRestartsAtTheRequestedByte) {
  SRRoot root(nullptr);
  auto* s = new SRStreamAudio(Ps(0xC0), 0);
  root.AddStream(s);
  NavSeekPosition p;
  p.Set(TIME_FORMAT_MEDIA_TIME, 777);
  p.m_llPosition = 123456;
  s->GetCalculator()->SetSeekData(p);
  int64_t a = 0, b = 0;
  EXPECT_EQ(s->GetCalculator()->GetScanInterval(&a, &b), S_FALSE);
  EXPECT_EQ(s->m_llSeekStartPos, 123456);
  EXPECT_EQ(s->GetCalculator()->GetScanIntervalNear(&a, &b, 5, 5), S_FALSE);
}

TEST(NavCalculators, PesByTime) {
  int64_t start, stop;
  {
    PesFixture f;  // one timed unit only
    f.c().Add(100, Pes(100, 1000), false);
    EXPECT_EQ(f.SeekTime(1000, &start, &stop), E_FAIL);
  }
  {
    PesFixture f;  // times fall while positions rise: offset navigation
    f.c().Add(100, Pes(100, 9000), false);
    f.c().Add(200, Pes(200, 1000), true);
    EXPECT_EQ(f.SeekTime(5000, &start, &stop), S_OK);
    EXPECT_EQ(start, kUndefined);
    EXPECT_EQ(f.root.m_Nav.m_eNavigationMethod, 0);
  }
  // Ten packets at 1000-byte steps, 100 ms apart, times from 1 s.
  auto ten = [](PesFixture& f) {
    for (int i = 0; i < 10; ++i) f.c().Add(1000 * i, Pes(1000 * i, 10000000 + 1000000 * i), i > 0);
  };
  struct Row {
    int64_t t;
    int64_t startPos, syncTime;
  } rows[] = {
      {10000000 + 3500000, 3000, -500000},
      {10000000 + 3000000, 3000, 0},
      {20000000, 9000, 19000000 - 20000000},  // after the last timed unit: that unit at its own time
      {5000000, 1000, 11000000 - 5000000},  // before every unit: the first after the first unit
  };
  for (const Row& r : rows) {
    PesFixture f;
    ten(f);
    EXPECT_EQ(f.SeekTime(r.t, &start, &stop), S_FALSE) << r.t;
    EXPECT_EQ(f.s->m_llSeekStartPos, r.startPos) << r.t;
    EXPECT_EQ(f.s->m_rtSyncTime, r.syncTime) << r.t;
  }
  {
    PesFixture f;  // a gap in the middle asks for the stretch after the bisection point
    for (int i = 0; i < 10; ++i) f.c().Add(1000 * i, Pes(1000 * i, 10000000 + 1000000 * i), i > 0 && i != 5);
    EXPECT_EQ(f.SeekTime(17000000, &start, &stop), S_OK);
    EXPECT_EQ(start, 4500 - 5000);
    EXPECT_EQ(stop, kUndefined);
  }
  {
    PesFixture f;  // the backward step meets a gap: 65,000 bytes back from the unit after it
    for (int i = 0; i < 10; ++i) f.c().Add(1000 * i, Pes(1000 * i - 10, 10000000 + 1000000 * i), i > 0 && i != 5);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, 14500000);
    f.calc().SetSeekData(p);
    EXPECT_EQ(f.calc().CompleteSeekPTS(f.c().find(6000), kUndefined), S_FALSE);
    EXPECT_EQ(f.calc().m_llScanStart, 4990 - 65000);
    EXPECT_EQ(f.calc().m_llScanStop, 4990 + 100);
  }
  {
    PesFixture f;  // a follower whose nearest packet is more than 2 MB away restarts at the driver's
    for (int i = 0; i < 10; ++i) f.c().Add(7000000 + 1000 * i, Pes(7000000 + 1000 * i, 10000000 + 1000000 * i), i > 0);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, 0);
    f.calc().SetSeekData(p);
    EXPECT_EQ(f.calc().GetScanIntervalNear(&start, &stop, 4000000, 12000000), S_FALSE);
    EXPECT_EQ(f.s->m_llSeekStartPos, 4000000);
  }
}

TEST(NavCalculators, PesByOffset) {
  int64_t start, stop;
  struct Row {
    int64_t byte, startPos;
  } rows[] = {{3000, 2990}, {3490, 2990} /* a tie takes the earlier */, {3491, 3990}, {3600, 3990},
              {99999, 8990} /* after the last unit, only scan marks follow */};
  for (const Row& r : rows) {
    PesFixture f;
    for (int i = 0; i < 10; ++i) f.c().Add(1000 * i, Pes(1000 * i - 10, kUndefined), i > 0);
    f.c().Add(20000, Mark(20000), true);
    f.c().Add(30000, Mark(30000), true);
    EXPECT_EQ(f.SeekByte(r.byte, &start, &stop), S_FALSE) << r.byte;
    EXPECT_EQ(f.s->m_llSeekStartPos, r.startPos) << r.byte;
  }
}

// ---- the processor on scripted calculators --------------------------------------------

namespace {
// Answers a scripted list of results and intervals; afterwards S_FALSE (or its last entry
// forever when `repeat`).
struct ScriptedCalculator : NavScanerCalculator {
  struct Step {
    HRESULT hr;
    int64_t start, stop;
  };
  std::vector<Step> steps;
  size_t at = 0;
  bool repeat = false;
  int calls = 0, seeks = 0;
  SRRoot* flipRoot = nullptr;  // sets this root's method to 0 on the first call
  void SetSeekData(const NavSeekPosition&) override { ++seeks; }
  HRESULT GetScanInterval(int64_t* s, int64_t* e) override { return Next(s, e); }
  HRESULT GetScanIntervalNear(int64_t* s, int64_t* e, int64_t, int64_t) override { return Next(s, e); }
  HRESULT Next(int64_t* s, int64_t* e) {
    ++calls;
    if (at >= steps.size()) {
      if (!repeat || steps.empty()) return S_FALSE;
      at = steps.size() - 1;
    }
    const Step& st = steps[at++];
    *s = st.start;
    *e = st.stop;
    return st.hr;
  }
};

struct ScriptedStream : SRStreamPES {
  ScriptedStream(uint8_t sid, ScriptedCalculator* c) : SRStreamPES(Ps(sid), 0) { m_pCalculator.reset(c); }
};

struct ProcessorFixture {
  SRRoot root{nullptr};
  navtest::Wiring* w = nullptr;
  const spl_test::MadeFile& m;
  std::unique_ptr<navtest::Wiring> wiring;
  ScriptedCalculator* video = new ScriptedCalculator;
  ScriptedCalculator* audio = new ScriptedCalculator;
  ProcessorFixture()
      : m(spl_test::MakeOnce("scan.mpg", {"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144", "-f", "lavfi",
                                           "-i", "sine=duration=2", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"})) {
    wiring = std::make_unique<navtest::Wiring>(m.path, m.bytes, navtest::Kind::PS);
    wiring->parser.SetActive(true);
    root.AddStream(new ScriptedStream(0xC0, audio));
    root.AddStream(new ScriptedStream(0xE0, video));
  }
  HRESULT Seek() {
    NavScanerProcessor proc(&root, &wiring->parser);
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, 0);
    return proc.Seek(&p);
  }
};
}  // namespace

TEST(NavScanerProcessor, ScriptedCalculators) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  {
    ProcessorFixture f;  // S_FALSE at once: nothing parsed, the other stream asked too
    EXPECT_EQ(f.Seek(), S_OK);
    EXPECT_EQ(f.video->calls, 1);
    EXPECT_EQ(f.audio->calls, 1);
    EXPECT_EQ(f.wiring->parser.GetPosition(), 0);
  }
  {
    ProcessorFixture f;  // the driver is the video stream; a negative start parses from byte 0
    f.video->steps = {{S_OK, -500, 20000}};
    EXPECT_EQ(f.Seek(), S_OK);
    const NavCollection& c = f.root.FindStream(Ps(0xE0))->GetCollection();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.begin()->first, 0);  // the start marker
    EXPECT_EQ(c.begin()->second->m_eType, E_TYPE_SCAN_POS);
    for (auto it = std::next(c.begin()); it != c.end(); ++it) EXPECT_TRUE(it->second->m_bPrevValid) << it->first;
  }
  {
    ProcessorFixture f;  // a failure under the PTS method: BITRATE once, then the failure
    f.root.m_Nav.m_eNavigationMethod = 1;
    f.video->steps = {{E_FAIL, 0, 0}, {E_FAIL, 0, 0}};
    EXPECT_EQ(f.Seek(), E_FAIL);
    EXPECT_EQ(f.root.m_Nav.m_eNavigationMethod, 0);
    EXPECT_EQ(f.video->seeks, 2);
    EXPECT_EQ(f.video->calls, 2);
  }
  {
    ProcessorFixture f;  // the same interval forever: ends within the bound with E_FAIL
    f.video->steps = {{S_OK, 0, 5000}};
    f.video->repeat = true;
    EXPECT_EQ(f.Seek(), E_FAIL);
    EXPECT_LT(f.video->calls, 10);
  }
  {
    ProcessorFixture f;  // a follower asking for the same interval forever ends as well
    f.audio->steps = {{S_OK, 0, 5000}};
    f.audio->repeat = true;
    EXPECT_EQ(f.Seek(), E_FAIL);
    EXPECT_LT(f.audio->calls, 10);
  }
  {
    ProcessorFixture f;  // no video stream: the first stream drives; backward over none fails
    f.root.Clear();
    auto* a = new ScriptedCalculator;
    f.root.AddStream(new ScriptedStream(0xC0, a));
    EXPECT_EQ(f.Seek(), S_OK);
    EXPECT_EQ(a->calls, 1);
    NavScanerProcessor proc(&f.root, &f.wiring->parser);
    EXPECT_EQ(proc.ScanBackward(), E_FAIL);
    EXPECT_EQ(f.root.m_Nav.m_bBackwardScan, 1);
  }
}

// ---- seeks by scanning, PES navigation ---------------------------------------------------


TEST(NavScanerProcessor, PesSeeksLandOnThePacketAtTheTime) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Case {
    const char* name;
    navtest::Kind kind;
    std::vector<std::string> args;
  } cases[] = {
      {"pes.mpg", navtest::Kind::PS, {"-c:v", "mpeg2video", "-bf", "0", "-c:a", "mp2", "-f", "vob"}},
      {"pes.ts", navtest::Kind::TS188, {"-c:v", "mpeg2video", "-bf", "0", "-c:a", "mp2", "-f", "mpegts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& m = navtest::MadeEightSeconds(c.name, c.args);
    ASSERT_FALSE(m.path.empty());
    navtest::Wiring w(m.path, m.bytes, c.kind);
    SRRoot root(nullptr);
    for (const SPL::StreamID& id : w.Streams()) root.AddStream(new SRStreamPES(id, 0));
    root.m_Nav.m_bPtsAvailable = 1;
    root.m_Nav.m_dwBitrate = uint32_t(m.bytes.size() * 8 / 8);
    const auto packets = zandu_test::probe_packets(m.path, "v:0");
    ASSERT_GT(packets.size(), 100u);
    const int64_t first = std::stoll(packets.front().at("pts")) * 1000 / 9;
    for (SRProgram* p : root) p->m_Params.m_rtBaseTime = first;
    w.parser.SetActive(true);
    navtest::ScanWindow(root, w.parser, 0, 65536);
    navtest::ScanWindow(root, w.parser, int64_t(m.bytes.size()) - 196608, 196608);

    SRStream* video = nullptr;
    for (SRStream* s : *root.front())
      if (SPL::StreamID::IsVideo(s->GetStreamID())) video = s;
    ASSERT_NE(video, nullptr);
    std::mt19937 rng(11);
    for (int i = 0; i < 20; ++i) {
      const int64_t T = int64_t(rng() % 75000000);
      root.ResetStreamTimes();
      NavScanerProcessor proc(&root, &w.parser);
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      ASSERT_EQ(proc.Seek(&p), S_OK) << T;
      // The packet of the last picture that starts at or before T (times ascend without B pictures).
      int64_t want = -1;
      for (const auto& pk : packets)
        if (pk.at("pos") != "N/A" && std::stoll(pk.at("pts")) * 1000 / 9 - first <= T) want = std::stoll(pk.at("pos"));
      EXPECT_EQ(video->m_llSeekStartPos, want) << T;
      EXPECT_LE(video->m_rtSeekPicturePTS - first, T);
      EXPECT_EQ(video->m_rtSyncTime, video->m_rtSeekPicturePTS - first - T);
      for (SRStream* s : *root.front()) {
        if (s == video) continue;
        EXPECT_NE(s->m_llSeekStartPos, kUndefined);
        // A follower restarts at its last packet at or before the driver's picture.
        ASSERT_NE(s->m_rtSeekPicturePTS, kUndefined) << T;
        EXPECT_LE(s->m_rtSeekPicturePTS, video->m_rtSeekPicturePTS) << T;
        EXPECT_LT(video->m_rtSeekPicturePTS - s->m_rtSeekPicturePTS, 1000000) << T;
        EXPECT_EQ(s->m_rtSyncTime, s->m_rtSeekPicturePTS - video->m_rtSeekPicturePTS) << T;
      }
    }
  }
}

// ---- the MPEG-1/2 video calculator on hand-built collections ----------------------------

namespace {
struct VesFixture {
  SRRoot root{nullptr};
  SRStreamVES* s = nullptr;
  VesFixture() {
    SPL_VES::VESStreamDetector d;
    s = new SRStreamVES(Ps(0xE0), 0, 400000, d);
    root.AddStream(s);
    root.m_Nav.m_dwBitrate = 2000000;  // R / 200 = 10000 bytes
    root.m_Nav.m_eNavigationMethod = 0;
  }
  NavCollection& c() { return s->GetCollection(); }
  template <class H>
  void Add(int64_t key, int32_t type, const H& h, bool contiguous, int64_t time = kUndefined) {
    c().Add(key, new NavCollectionUnitTemplate<H>(key, type, h, time), contiguous);
  }
  HRESULT SeekByte(int64_t b, int64_t* start, int64_t* stop) {
    NavSeekPosition p;
    p.Set(TIME_FORMAT_BYTE, b);
    s->GetCalculator()->SetSeekData(p);
    *start = kUndefined;
    *stop = 0;
    return s->GetCalculator()->GetScanInterval(start, stop);
  }
};
}  // namespace

TEST(NavVideoCalculators, MpegIntervalsAndGroups) {
  int64_t start, stop;
  {
    VesFixture f;  // a byte request into a stretch never scanned
    f.Add(100, E_TYPE_VESPICTURE, navtest::MpegPic(1, 0), false);
    f.Add(200, E_TYPE_VESPICTURE, navtest::MpegPic(2, 1), true);
    f.Add(1000000, E_TYPE_VESPICTURE, navtest::MpegPic(1, 0), false);
    EXPECT_EQ(f.SeekByte(500000, &start, &stop), S_OK);
    EXPECT_EQ(start, 500000 - 131070);
    EXPECT_EQ(stop, kUndefined);
  }
  {
    VesFixture f;  // after everything, with a gap before the last unit: one 25th of a second back
    f.Add(100, E_TYPE_VESPICTURE, navtest::MpegPic(1, 0), false);
    f.c().Add(50000, new NavCollectionUnit(50000, E_TYPE_SCAN_POS, kUndefined), false);
    EXPECT_EQ(f.SeekByte(900000, &start, &stop), S_OK);
    EXPECT_EQ(start, 50000 - 10000);
    EXPECT_EQ(stop, 50000 + 100);
  }
  {
    VesFixture f;  // a whole first group: a byte request at 0 reads from the file's start
    SPL_VES::VESSeqHdr seq;
    seq.frameDuration = 400000;
    f.Add(10, E_TYPE_VESSEQHEADER, navtest::Valid(seq), false);
    f.Add(20, E_TYPE_VESGOPHEADER, navtest::Valid(SPL_VES::VESGop()), true);
    f.Add(30, E_TYPE_VESPICTURE, navtest::MpegPic(1, 2), true);
    f.Add(40, E_TYPE_VESPICTURE, navtest::MpegPic(3, 0), true);
    f.Add(50, E_TYPE_VESPICTURE, navtest::MpegPic(3, 1), true);
    f.Add(60, E_TYPE_VESPICTURE, navtest::MpegPic(2, 5), true);
    EXPECT_EQ(f.SeekByte(0, &start, &stop), S_FALSE);
    EXPECT_EQ(f.s->m_llSeekStartPos, 0);
    EXPECT_EQ(f.s->m_llSeekPicturePos, 10);  // the I picture reads from its sequence header
    ASSERT_EQ(f.s->m_SeekFrames.size(), 4u);
    EXPECT_EQ(f.s->m_SeekFrames.front().m_rtTime, 0);  // the I picture at time 0
  }
}

// Navigation by GOP time codes (method 2): groups of I P B B at 25 pictures a second whose time
// codes start at 01:00:00:00; a request's time lies on the time-code line from the first group.
namespace {
struct GopTimeFixture : VesFixture {
  static constexpr int64_t kHour = 36000000000;
  explicit GopTimeFixture(int groups, uint32_t firstType = 1) {
    root.m_Nav.m_eNavigationMethod = 2;
    s->m_rtFirstGopTime = kHour;
    s->m_bHasIPictures = 1;
    for (int k = 0; k < groups; ++k) {
      const int64_t at = 1000 * k;
      SPL_VES::VESGop g;
      g.time_code_hours = 1;
      g.time_code_seconds = uint8_t(4 * k / 25);
      g.time_code_pictures = uint8_t(4 * k % 25);
      Add(at, E_TYPE_VESGOPHEADER, navtest::Valid(g), k > 0);
      Add(at + 10, E_TYPE_VESPICTURE, navtest::MpegPic(firstType, 0), true);
      Add(at + 20, E_TYPE_VESPICTURE, navtest::MpegPic(2, 3), true);
      Add(at + 30, E_TYPE_VESPICTURE, navtest::MpegPic(3, 1), true);
      Add(at + 40, E_TYPE_VESPICTURE, navtest::MpegPic(3, 2), true);
    }
  }
  HRESULT SeekTime(int64_t t) {
    NavSeekPosition p;
    p.Set(TIME_FORMAT_MEDIA_TIME, t);
    s->GetCalculator()->SetSeekData(p);
    int64_t start = kUndefined, stop = 0;
    return s->GetCalculator()->GetScanInterval(&start, &stop);
  }
};
}  // namespace

TEST(NavVideoCalculators, MpegGopTimeCodes) {
  struct Row {
    int64_t t;
    int64_t startPos, picturePos;  // the group's start, the target picture
    int64_t pictureTime;          // on the time-code line
  } rows[] = {
      {0, 0, 0, GopTimeFixture::kHour},  // at the first GOP header without a bisection
      {400000, 0, 30, GopTimeFixture::kHour + 400000},
      {10000000, 6000, 6030, GopTimeFixture::kHour + 10000000},  // 1 s: picture 25, the first B of group 6
      {10399999, 6000, 6030, GopTimeFixture::kHour + 10000000},
      {10400000, 6000, 6040, GopTimeFixture::kHour + 10400000},
      {11200000, 7000, 7000, GopTimeFixture::kHour + 11200000},  // the I picture reads from its GOP header
      {31600000, 19000, 19020, GopTimeFixture::kHour + 31600000},  // the last picture, the P of the last group
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    GopTimeFixture f(20);
    ASSERT_EQ(f.SeekTime(r.t), S_FALSE);  // stored
    EXPECT_EQ(f.s->m_llSeekStartPos, r.startPos);
    EXPECT_EQ(f.s->m_llSeekPicturePos, r.picturePos);
    EXPECT_EQ(f.s->m_rtSeekPicturePTS, r.pictureTime);
    EXPECT_EQ(f.root.m_Nav.m_eNavigationMethod, 2);
    ASSERT_EQ(f.s->m_SeekFrames.size(), 4u);  // the group in coded order, the target at 0
    bool atZero = false;
    for (const auto& fr : f.s->m_SeekFrames) atZero |= fr.m_rtTime == 0;
    EXPECT_TRUE(atZero);
  }
  {
    GopTimeFixture f(20);  // a byte request still goes by position
    int64_t start, stop;
    ASSERT_EQ(f.SeekByte(7035, &start, &stop), S_FALSE);
    EXPECT_EQ(f.s->m_llSeekStartPos, 7000);
  }
  {
    GopTimeFixture f(20);  // GOP headers whose times run back by more than 3 s: offset navigation
    f.c().begin()->second->m_rtTime = 50000000;
    f.c().find(19000)->second->m_rtTime = 10000000;
    EXPECT_EQ(f.SeekTime(20000000), S_OK);  // an interval: the processor starts over by bytes
    EXPECT_EQ(f.root.m_Nav.m_eNavigationMethod, 0);
  }
}

// No group starts decoding (every group opens with a P picture in a stream with I pictures): the
// search for a decodable start moves back to the first group, then forward to the one after it,
// which it has seen, and ends with E_FAIL. A single group is kept.
TEST(NavVideoCalculators, MpegGopTimeCodesWithoutADecodableGroup) {
  for (int groups : {2, 3, 6}) {
    SCOPED_TRACE(groups);
    GopTimeFixture f(groups, 2);
    EXPECT_EQ(f.SeekTime(int64_t(groups - 1) * 1600000 + 400000), E_FAIL);
  }
  GopTimeFixture one(1, 2);
  EXPECT_EQ(one.SeekTime(0), S_FALSE);  // at the first GOP header: no bisection over one
  EXPECT_EQ(one.s->m_llSeekStartPos, 0);
  GopTimeFixture none(3, 2);
  none.s->m_bHasIPictures = 0;  // without I pictures a P picture starts decoding
  EXPECT_EQ(none.SeekTime(2000000), S_FALSE);
  EXPECT_EQ(none.s->m_llSeekStartPos, 1000);
}

TEST(NavVideoCalculators, H263GroupsRunFromIPictureToIPicture) {
  SRRoot root(nullptr);
  SPL_H263::H263StreamDescriptor d;
  auto* s = new SRStreamH263(Ps(0xE0), 0, d);
  root.AddStream(s);
  root.m_Nav.m_dwBitrate = 2000000;
  root.m_Nav.m_eNavigationMethod = 0;
  const uint32_t types[] = {1, 2, 2, 1, 2, 2, 1, 2, 2};
  for (int i = 0; i < 9; ++i) {
    SPL_H263::H263HdrPicture p;
    p.pictureType = types[i];
    p.temporalReference = uint8_t(i);
    s->GetCollection().Add(1000 * i, new NavCollectionUnitTemplate<SPL_H263::H263HdrPicture>(1000 * i, E_TYPE_H263PICTURE,
                                                                                            navtest::Valid(p), kUndefined),
                           i > 0);
  }
  using Calc = NavScanerCalculatorVideoH263;
  auto* calc = dynamic_cast<Calc*>(s->GetCalculator());
  ASSERT_NE(calc, nullptr);
  NavGopH263 gop;
  NavCollection::It before, after;
  ASSERT_EQ(calc->GetGopByPicture(s->GetCollection().find(4000), gop, &before, &after), S_OK);
  EXPECT_EQ(gop.GetCount(), 3);
  EXPECT_EQ(gop.m_llPosGopStart, 3000);
  EXPECT_EQ(gop.m_llPosGopEnd, 6000);
  EXPECT_EQ(before->first, 2000);
  EXPECT_EQ(after->first, 7000);  // the second picture of the next group
  // A byte request inside the second group starts reading at its I picture.
  NavSeekPosition p;
  p.Set(TIME_FORMAT_BYTE, 4500);
  calc->SetSeekData(p);
  int64_t start = kUndefined, stop = 0;
  EXPECT_EQ(calc->GetScanInterval(&start, &stop), S_FALSE);
  EXPECT_EQ(s->m_llSeekStartPos, 3000);
  EXPECT_EQ(s->m_llSeekPicturePos, 4000);
}

TEST(NavVideoCalculators, Vc1GroupsStartAtHeadersOrTheFirstUnit) {
  SRRoot root(nullptr);
  auto* s = new SRStreamVC1(Ps(0xFD), 0, 333333);
  root.AddStream(s);
  root.m_Nav.m_dwBitrate = 2000000;
  auto pic = [&](int64_t key, uint32_t type) {
    SPL_VC1::VC1HdrPictureLayer p;
    p.pictureType = type;
    s->GetCollection().Add(key, new NavCollectionUnitTemplate<SPL_VC1::VC1HdrPictureLayer>(key, E_TYPE_VC1HDRPICTURELAYER,
                                                                                         navtest::Valid(p), kUndefined),
                           key > 0);
  };
  // No headers: the group runs from the first unit to the end.
  pic(0, 1);
  pic(100, 2);
  pic(200, 3);
  auto* calc = dynamic_cast<NavScanerCalculatorVideoVC1<NavScanerCalculatorVideoBase<NavGopVC1>>*>(s->GetCalculator());
  ASSERT_NE(calc, nullptr);
  NavGopVC1 gop;
  NavCollection::It before, after;
  ASSERT_EQ(calc->GetGopByPicture(s->GetCollection().find(200), gop, &before, &after), S_OK);
  EXPECT_EQ(gop.GetCount(), 3);
  EXPECT_TRUE(before == s->GetCollection().begin());
  EXPECT_TRUE(after == s->GetCollection().end());
  // An entry point opens the next group, whose headers and first picture stay in this one's copy
  // up to the unit before its second picture.
  s->GetCollection().Add(300, new NavCollectionUnitTemplate<SPL_VC1::VC1HdrEntryPoint>(300, E_TYPE_VC1HDRENTRYPOINT,
                                                                                    navtest::Valid(SPL_VC1::VC1HdrEntryPoint()),
                                                                                    kUndefined),
                         true);
  pic(400, 1);
  pic(500, 2);
  ASSERT_EQ(calc->GetGopByPicture(s->GetCollection().find(500), gop, &before, &after), S_OK);
  EXPECT_EQ(gop.m_llPosGopStart, 300);
  EXPECT_EQ(before->first, 200);
}
