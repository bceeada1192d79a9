// The navigation manager and the seeking interface over ffmpeg-made files read through the
// graph's async file source: durations against ffprobe, the duration overrides, seeks reaching
// a recording input as flushed seeks at the scanners' positions, the IMediaSeeking rows and the
// mends, backward play. The stream analysers find the time stamps and rates the durations rest on.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "NavManager.h"
#include "NavSeekImpl.h"
#include "index_support.h"

using namespace DMX;

namespace {

// The input pin's side over the async source: lengths from the reader (the available length
// may be held back), every seek recorded.
class RecordingInput : public NavInput {
 public:
  explicit RecordingInput(IAsyncReader* r) : m_pReader(r) {}
  struct Call {
    int64_t start, stop;
    bool flush;
  };
  HRESULT Seek(int64_t start, int64_t stop, bool flush) override {
    std::lock_guard<std::mutex> hold(m_Lock);
    calls.push_back({start, stop, flush});
    return S_OK;
  }
  int64_t GetTotalLength() override {
    LONGLONG t = 0, a = 0;
    return SUCCEEDED(m_pReader->Length(&t, &a)) ? t : 0;
  }
  int64_t GetAvailableLength() override {
    LONGLONG t = 0, a = 0;
    if (FAILED(m_pReader->Length(&t, &a))) return 0;  // a growing file answers VFW_S_ESTIMATED
    return m_llHold ? std::min<int64_t>(a, m_llHold) : a;
  }
  std::vector<Call> calls;
  std::atomic<int64_t> m_llHold{0};

 private:
  std::mutex m_Lock;
  IAsyncReader* m_pReader;
};

// The filter's configuration as a test module: the committed snapshot follows every applied
// change.
class Config : public DemuxerConfig {
 public:
  HRESULT OnParamsChanged(LONG, const GUID*, DWORD) override {
    PublishSettings();
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // "External specified duration", applied as a settings client would.
  void SetExternalDuration(LONGLONG rt) {
    VARIANT v{};
    v.vt = VT_I8;
    v.llVal = rt;
    EXPECT_EQ(SetValue(&PARAM_EXTERNAL_DURATION, &v), S_OK);
    EXPECT_EQ(ApplyPending(0), S_OK);
  }
};

struct Owner : NavManagerOwner, IUnknown {
  explicit Owner(SRRoot* r) : root(r) {}
  const EConfig* GetSettings() override { return config.GetSettings(); }
  void SetBaseTime(int64_t t) override {
    baseTime = t;
    config.SetBaseTime(t);
  }
  int64_t GetExternalDuration() override { return external; }
  SRRoot* GetSRRoot() override { return root; }
  HRESULT SetRate(double r) override {
    rates.push_back(r);
    return S_OK;
  }
  IUnknown* GetOuter() override { return this; }
  CCritSec* GetFilterLock() override { return &lock; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  Config config;
  SRRoot* root;
  int64_t baseTime = kUndefined;
  int64_t external = kUndefined;
  std::vector<double> rates;
  CCritSec lock;
};

// The manager's own analysis by the stream analysers, its end scans counted.
class CountingAnalysis : public NavStreamAnalysis {
 public:
  HRESULT ScanEndOnly(NavParser* parser, SRRoot* root, int64_t avail, const EConfig& settings) override {
    ++endScans;
    return NavStreamAnalysis::ScanEndOnly(parser, root, avail, settings);
  }
  int endScans = 0;
};

// A manager over one made file, initialised as the filter's CompleteConnect does.
struct Fixture {
  // Over the made file, or over `path` (a copy of it, perhaps still being written).
  explicit Fixture(const idxtest::MediaCase& c, bool init = true, const std::string& path = {})
      : made(&navtest::MadeEightSeconds(c.name, c.args)), wiring(path.empty() ? made->path : path, made->bytes, c.kind),
        root(nullptr),
        owner(&root), input(wiring.source->reader), manager(&owner) {
    idxtest::AddAllStreams(root, wiring, made->bytes, c.kind);
    manager.SetInnerInput(&input);
    manager.SetAnalysis(&analysis);
    if (init) hrInit = Init(c);
  }
  HRESULT Init(const idxtest::MediaCase& c) {
    return manager.Init(&wiring.reader, navtest::MakeProcessor(c.kind, made->bytes, &manager.GetParser(), &hook),
                        c.streamType);
  }
  IMediaSeeking* Seeking() { return manager.GetSeeking(); }

  const spl_test::MadeFile* made;
  navtest::PidHook hook;
  navtest::Wiring wiring;
  SRRoot root;
  Owner owner;
  RecordingInput input;
  CountingAnalysis analysis;
  NavManager manager;
  HRESULT hrInit = E_FAIL;
};

}  // namespace

TEST(NavManager, DurationsMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    SCOPED_TRACE(c.name);
    Fixture f(c);
    ASSERT_EQ(f.hrInit, S_OK);
    // Elementary streams: ffprobe's frames (they carry no time stamps) at 25 a second.
    const auto frames = navtest::ProbeFrames(f.made->path);
    const double expected = c.elementary ? double(zandu_test::probe_frames(f.made->path, "v:0").size()) * 0.04
                                         : double(frames.back().pts - frames.front().pts + 400000) / 1e7;
    ASSERT_GT(expected, 0);
    const double d = double(f.manager.GetDuration()) / 1e7;
    EXPECT_NEAR(d, expected, std::max(0.5, expected * 0.01));
    LONGLONG seek = 0;
    ASSERT_EQ(f.Seeking()->GetDuration(&seek), S_OK);
    EXPECT_EQ(seek, f.manager.GetDuration());
    REFTIME seconds = 0;
    ASSERT_EQ(f.manager.GetSeeking()->get_Duration(&seconds), S_OK);
    EXPECT_NEAR(seconds, d, 1e-6);
    EXPECT_EQ(f.owner.baseTime, f.root.front()->m_Params.m_rtBaseTime);
    EXPECT_EQ(f.owner.config.GetSettings()->baseTime, f.owner.baseTime);
    // Elementary streams navigate by byte offset (MPEG video by its GOP times when they fit the
    // rate), containers by time stamps.
    if (c.elementary) {
      EXPECT_EQ(f.root.m_Nav.m_bPtsAvailable, 0);
      EXPECT_NE(f.root.m_Nav.m_eNavigationMethod, 1);
    } else {
      EXPECT_EQ(f.root.m_Nav.m_eNavigationMethod, 1);
    }
  }
}

TEST(NavManager, ReseekToCurrentRepeatsTheLastStart) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Fixture f(idxtest::VideoCases()[0]);
  ASSERT_EQ(f.hrInit, S_OK);
  NavSeekImpl* s = f.manager.GetSeeking();
  ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG frame = 50;
  ASSERT_EQ(s->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(f.manager.GetPositions().rtStart, 50 * 400000);
  const auto first = f.input.calls.back();
  ASSERT_EQ(f.manager.ReseekToCurrent(), S_OK);
  EXPECT_EQ(f.input.calls.back().start, first.start);
  GUID format{};
  s->GetTimeFormat(&format);
  EXPECT_TRUE(format == TIME_FORMAT_FRAME);
}

TEST(NavManager, DurationOverridesAndAFailedInit) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const idxtest::MediaCase& c = idxtest::VideoCases()[0];
  {
    // "External specified duration": the bit rate comes from it.
    Fixture f(c);
    ASSERT_EQ(f.hrInit, S_OK);
    f.owner.config.SetExternalDuration(500000000);  // 50 s
    EXPECT_NEAR(double(f.manager.GetDuration()), 5e8, 1e4);
    // A duration of 0 changes nothing; one that derives no rate is refused.
    const uint32_t rate = f.manager.m_dwBitrate;
    f.owner.config.SetExternalDuration(0);
    f.manager.GetDuration();
    f.manager.SetDuration(int64_t(1) << 62, true);
    f.manager.SetDuration(-5, true);
    f.manager.SetDuration(1, true);  // beyond 32 bits
    EXPECT_EQ(f.manager.m_dwBitrate, rate);
  }
  {
    // The host's duration callback at Init, fixed from then on.
    Fixture f(c, false);
    f.owner.external = 300000000;
    ASSERT_EQ(f.Init(c), S_OK);
    EXPECT_NEAR(double(f.manager.GetDuration()), 3e8, 1e4);
  }
  {
    // No stream, no bit rate: E_FAIL, not ready, queries answer S_FALSE.
    Fixture f(c, false);
    f.root.Clear();
    EXPECT_EQ(f.Init(c), E_FAIL);
    EXPECT_FALSE(f.manager.IsReady());
    LONGLONG d = 0;
    EXPECT_EQ(f.Seeking()->GetDuration(&d), S_FALSE);
    EXPECT_EQ(f.Seeking()->GetCurrentPosition(&d), S_FALSE);
  }
}

TEST(NavManager, SeeksReachTheInputFlushedAtTheScannersPositions) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    if (c.elementary) continue;
    SCOPED_TRACE(c.name);
    Fixture f(c);
    ASSERT_EQ(f.hrInit, S_OK);
    const auto frames = navtest::ProbeFrames(f.made->path);
    IMediaSeeking* s = f.Seeking();
    for (int64_t T : {10000000LL, 33000000LL, 61000000LL}) {
      SCOPED_TRACE(T);
      // The stop 1.5 s on (before the last frames, where a stop counts as none).
      LONGLONG start = T, stop = T + 15000000;
      f.input.calls.clear();
      ASSERT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
      ASSERT_EQ(f.input.calls.size(), 1u);
      const auto call = f.input.calls[0];
      EXPECT_TRUE(call.flush);
      int64_t minStart = kUndefined;
      ASSERT_EQ(f.root.GetMinSeekStartPos(&minStart), S_OK);
      EXPECT_EQ(call.start, minStart * 10000000);
      EXPECT_EQ(call.stop, NavManager::kNoStopPosition * 10000000);
      // Reading starts at or before the key frame that opens decoding for the picture at T.
      const int64_t base = frames.front().pts;
      size_t key = 0;
      for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].pts - base <= T && frames[k].key) key = k;
      int64_t bound = INT64_MAX;  // the first position ffprobe gives from that frame on in coded order
      for (const auto& fr : frames)
        if (fr.pos >= 0 && fr.coded >= frames[key].coded) bound = std::min<int64_t>(bound, fr.pos);
      EXPECT_LE(minStart, bound + (c.kind == navtest::Kind::TS192 ? 4 : 0));  // sync byte after the time code
      const NavPositions pos = f.manager.GetPositions();
      EXPECT_EQ(pos.rtStart, T);
      EXPECT_EQ(pos.llStartPos, minStart);
      for (SRStream* st : *f.root.front()) EXPECT_EQ(st->m_rtStopTime, 15000000);
      // The same seek again: the recorded positions, still a flushed seek.
      f.root.ResetStreamTimes();
      ASSERT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
      ASSERT_EQ(f.input.calls.size(), 2u);
      EXPECT_EQ(f.input.calls[1].start, call.start);
      EXPECT_TRUE(f.input.calls[1].flush);
    }
  }
}

TEST(NavManager, SeekingRows) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Fixture f(idxtest::VideoCases()[0]);
  ASSERT_EQ(f.hrInit, S_OK);
  NavSeekImpl* s = f.manager.GetSeeking();
  LONGLONG duration = 0;
  ASSERT_EQ(s->GetDuration(&duration), S_OK);
  // A start at the duration is accepted, one unit more refused.
  LONGLONG at = duration, none = 0;
  EXPECT_NE(s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning), E_INVALIDARG);
  LONGLONG beyond = duration + 1;
  EXPECT_EQ(s->SetPositions(&beyond, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning), E_INVALIDARG);
  // A relative start of -10 s from 5 s gives -5 s, which is accepted.
  LONGLONG five = 50000000, minusTen = -100000000;
  ASSERT_EQ(s->SetPositions(&five, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(s->SetPositions(&minusTen, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
  LONGLONG cur = 0, stop = 0;
  s->GetPositions(&cur, &stop);
  EXPECT_EQ(cur, -50000000);
  EXPECT_EQ(f.input.calls.back().start, 0);  // a negative start position reads from 0
  // Flag words: a stop with bits beyond positioning, a current of no positioning with flags,
  // null pointers.
  EXPECT_EQ(s->SetPositions(&five, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning | 0x10), E_INVALIDARG);
  EXPECT_EQ(s->SetPositions(&five, AM_SEEKING_ReturnTime, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(s->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
  EXPECT_EQ(s->SetPositions(&five, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_AbsolutePositioning), E_POINTER);
  // Both flag words 0 still re-seek (the repeat is discarded).
  const size_t before = f.input.calls.size();
  EXPECT_EQ(s->SetPositions(nullptr, 0, nullptr, 0), S_OK);
  EXPECT_EQ(f.input.calls.size(), before + 1);
  // Rates: the fast-play edge, single precision, and the refused rates.
  EXPECT_EQ(s->SetRate(3.5), S_OK);
  EXPECT_EQ(f.root.m_Nav.m_bFastPlay, 0);
  EXPECT_EQ(s->SetRate(3.5001), S_OK);
  EXPECT_EQ(f.root.m_Nav.m_bFastPlay, 1);
  EXPECT_EQ(s->SetRate(1.1), S_OK);
  double rate = 0;
  ASSERT_EQ(s->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, double(1.1f));
  const size_t calls = f.input.calls.size(), rates = f.owner.rates.size();
  EXPECT_EQ(s->SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(s->SetRate(std::nan("")), E_INVALIDARG);
  EXPECT_EQ(s->SetRate(INFINITY), E_INVALIDARG);
  EXPECT_EQ(f.manager.m_fRate, 1.1f);
  EXPECT_EQ(f.input.calls.size(), calls);
  EXPECT_EQ(f.owner.rates.size(), rates);
  // Time formats.
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_FIELD), S_FALSE);
  EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_FIELD), E_INVALIDARG);
  ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_FALSE);
  ASSERT_EQ(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // No seeking interface for IUnknown; the seeking and position parts answer.
  void* p = nullptr;
  EXPECT_EQ(s->NonDelegatingQueryInterface(IID_IUnknown, &p), E_NOINTERFACE);
  EXPECT_EQ(s->NonDelegatingQueryInterface(IID_IMediaPosition, &p), S_OK);
  EXPECT_EQ(s->NonDelegatingQueryInterface(nullptr == p ? IID_IMediaSeeking : IID_IMediaSeeking, &p), S_OK);
}

TEST(NavSeekFormat, ConversionRows) {
  NavSeekFormat f;
  f.m_dwTimePerFrame = 400000;
  ASSERT_EQ(f.SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(f.RefTimeToCurrent(20000000), 50);
  EXPECT_EQ(f.CurrentToRefTime(50), 20000000);
  // Bytes with bit rate 0: conversions give 0, explicit ones fail.
  ASSERT_EQ(f.SetTimeFormat(&TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(f.RefTimeToCurrent(20000000), 0);
  LONGLONG t = 7;
  EXPECT_EQ(f.ConvertTimeFormat(&t, &TIME_FORMAT_FRAME, 500000, &TIME_FORMAT_BYTE), E_INVALIDARG);
  EXPECT_EQ(t, 7);
  f.m_dwBitrate = 8000000;
  ASSERT_EQ(f.ConvertTimeFormat(&t, &TIME_FORMAT_FRAME, 500000, &TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(t, 12);
  EXPECT_EQ(f.ConvertTimeFormat(nullptr, &TIME_FORMAT_FRAME, 1, nullptr), E_POINTER);
  EXPECT_EQ(f.SetTimeFormat(nullptr), E_POINTER);
}

TEST(NavInputHelper, TinyBitRatesAnswerWithoutARate) {
  struct Helper : NavInputHelper {
    Helper() { m_bInitialized = true; }
  } h;
  struct Null : NavInput {
    HRESULT Seek(int64_t, int64_t, bool) override { return S_OK; }
    int64_t GetTotalLength() override { return 1000; }
    int64_t GetAvailableLength() override { return 1000; }
  } in;
  h.SetInnerInput(&in);
  h.Seek(4000, 5000, true);
  for (uint32_t rate : {1u, 7u}) {
    h.m_dwBitrate = rate;
    EXPECT_EQ(h.GetCurrentTime(), 4000);
  }
  h.m_dwBitrate = 8;
  EXPECT_EQ(h.GetCurrentTime(), 4000LL * 10000000);
}

TEST(NavManager, BackwardPlayStepsToEarlierGroups) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    if (c.elementary) continue;
    SCOPED_TRACE(c.name);
    Fixture f(c);
    ASSERT_EQ(f.hrInit, S_OK);
    NavSeekImpl* s = f.manager.GetSeeking();
    ASSERT_EQ(s->SetRate(-1.0), S_OK);
    LONGLONG start = 60000000;
    ASSERT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    // The seek itself delivers a group: its stretch is not empty.
    EXPECT_LT(f.input.calls.back().start, f.input.calls.back().stop);
    int64_t previous = f.input.calls.back().start;
    // ffprobe's key frames in coded order; each step's video start must open one of them: at or
    // before the first position ffprobe gives from that key frame on, after the last one it
    // gives up to the key frame before (frames joined into another's packet have none). The
    // steps go one key frame back at a time.
    const std::vector<navtest::Frame> frames = navtest::ProbeFrames(f.made->path);
    std::vector<int> keys;
    for (const navtest::Frame& fr : frames)
      if (fr.key) keys.push_back(fr.coded);
    std::sort(keys.begin(), keys.end());
    auto knownFrom = [&](int coded, bool up) {
      int64_t best = up ? INT64_MAX : -1;
      for (const navtest::Frame& fr : frames)
        if (fr.pos >= 0 && (up ? fr.coded >= coded && fr.pos < best : fr.coded <= coded && fr.pos > best)) best = fr.pos;
      return best;
    };
    SRStream* video = nullptr;
    std::vector<SRStream*> streams;
    f.root.GetAllStreams(streams);
    for (SRStream* st : streams)
      if (st->IsVideo()) video = st;
    ASSERT_NE(video, nullptr);
    // A 192-byte packet stands at its sync byte, four bytes after the position ffprobe gives.
    const int64_t shift = c.kind == navtest::Kind::TS192 ? 4 : 0;
    auto keyAt = [&](int64_t at) -> int {
      const int64_t start = at - shift;
      for (size_t k = 0; k < keys.size(); ++k)
        if (start <= knownFrom(keys[k], true) && (k == 0 || start > knownFrom(keys[k - 1], false))) return int(k);
      return -1;
    };
    int previousKey = -1;
    int steps = 0, repeats = 0;
    HRESULT hr;
    while ((hr = f.manager.CheckPlayBackward()) == S_OK) {
      ASSERT_LT(++steps, 200);
      const auto& call = f.input.calls.back();
      EXPECT_FALSE(call.flush);
      // Strictly earlier groups; the first group is played once more before the end (the
      // scanner's repeat), then nothing is left.
      if (call.start == previous) {
        EXPECT_EQ(++repeats, 1);
      } else {
        EXPECT_LT(call.start, previous);
      }
      EXPECT_LT(call.start, call.stop);
      previous = call.start;
      const int key = keyAt(video->m_llSeekStartPos);
      EXPECT_GE(key, 0) << video->m_llSeekStartPos;
      if (previousKey >= 0 && key != previousKey) {
        EXPECT_EQ(key, previousKey - 1) << video->m_llSeekStartPos;
      }
      previousKey = key;
    }
    EXPECT_EQ(previousKey, 0);  // down to the first key frame
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_GE(steps, 3);
    ASSERT_EQ(s->SetRate(1.0), S_OK);
    EXPECT_EQ(f.manager.CheckPlayBackward(), S_FALSE);
  }
}

TEST(NavManager, AGrowingInputReanalysesItsEnd) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const idxtest::MediaCase& c = idxtest::VideoCases()[1];
  Fixture f(c, false);
  f.input.m_llHold = int64_t(f.made->bytes.size()) / 2;
  ASSERT_EQ(f.Init(c), S_OK);
  NavSeekImpl* s = f.manager.GetSeeking();
  LONGLONG d0 = 0;
  s->GetDuration(&d0);
  const int scans = f.analysis.endScans;
  f.input.m_llHold = 0;  // the rest arrives
  LONGLONG d1 = 0, stop = 0;
  s->GetDuration(&d1);
  EXPECT_EQ(f.analysis.endScans, scans + 1);
  s->GetDuration(&d1);
  EXPECT_EQ(f.analysis.endScans, scans + 1);  // the same length: no new analysis
  const auto frames = navtest::ProbeFrames(f.made->path);
  const double expected = double(frames.back().pts - frames.front().pts + 400000);
  EXPECT_NEAR(double(d1), expected, std::max(5e6, expected * 0.01));
  s->GetPositions(nullptr, &stop);
  EXPECT_EQ(stop, d1);  // a stop at the old duration follows
}

TEST(NavManager, AFailedSeekIsSearchedAgainWhenRepeated) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  Fixture f(idxtest::VideoCases()[0]);
  ASSERT_EQ(f.hrInit, S_OK);
  // An index that is usable but holds no entries: the index seek fails.
  f.manager.UseIndexDuration(true);
  IMediaSeeking* s = f.Seeking();
  LONGLONG start = 30000000;
  EXPECT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_FAIL);
  EXPECT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_FAIL);
  EXPECT_TRUE(f.input.calls.empty());
  EXPECT_EQ(f.manager.GetPositions().llStartPos, kUndefined);
  // Without the index the repeat is scanned and found.
  f.manager.UseIndexDuration(false);
  EXPECT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(f.input.calls.size(), 1u);
  EXPECT_GT(f.input.calls[0].start, 0);
}

TEST(NavManager, ABuiltIndexFixesTheDurationAndAnswersSeeks) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    if (c.elementary) continue;
    SCOPED_TRACE(c.name);
    Fixture f(c);
    ASSERT_EQ(f.hrInit, S_OK);
    IDXIndexator indexator;
    navtest::PidHook hook;
    ASSERT_EQ(indexator.Perform(f.wiring.reader, navtest::MakeProcessor(c.kind, f.made->bytes, &indexator.GetParser(), &hook),
                                c.streamType, &f.root),
              S_OK);
    f.manager.UseIndexDuration(true);
    const auto frames = navtest::ProbeFrames(f.made->path);
    const double expected = double(frames.back().pts - frames.front().pts + 400000);
    EXPECT_NEAR(double(f.manager.GetDuration()), expected, std::max(5e6, expected * 0.01));
    LONGLONG start = 41000000;
    ASSERT_EQ(f.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    int64_t minStart = kUndefined;
    f.root.GetMinSeekStartPos(&minStart);
    EXPECT_EQ(f.input.calls.back().start, minStart * 10000000);
    // The video stream reads from the key entry of the picture at 4.1 s.
    const auto& entries = f.root.front()->front()->IsVideo() ? f.root.front()->front()->GetIndexStream()->Entries()
                                                              : f.root.front()->back()->GetIndexStream()->Entries();
    const UnitEntry* target = nullptr;
    for (const UnitEntry& e : entries)
      if (e.m_rtTime <= start && (!target || e.m_rtTime > target->m_rtTime)) target = &e;
    ASSERT_NE(target, nullptr);
    const size_t at = size_t(target - entries.data());
    EXPECT_LE(minStart, int64_t(entries[at - size_t(target->m_nKeyDistance)].m_ullPosition));
  }
}

// Seeks and duration queries from two application threads while a third, as the pull thread,
// runs the backward check at every end of stream.
TEST(NavManagerThreads, SeeksDurationsAndBackwardChecks) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  Fixture f(idxtest::VideoCases()[1]);
  ASSERT_EQ(f.hrInit, S_OK);
  NavSeekImpl* s = f.manager.GetSeeking();
  ASSERT_EQ(s->SetRate(-1.0), S_OK);
  std::atomic<bool> stop{false};
  std::thread seeker([&] {
    for (int i = 0; i < 12; ++i) {
      LONGLONG t = 10000000 + 5000000LL * i;
      s->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    }
    stop = true;
  });
  std::thread durations([&] {
    while (!stop) {
      LONGLONG d = 0, cur = 0;
      s->GetDuration(&d);
      s->GetCurrentPosition(&cur);
      REFTIME seconds;
      s->get_Duration(&seconds);
    }
  });
  std::thread pull([&] {
    while (!stop) f.manager.CheckPlayBackward();
  });
  seeker.join();
  durations.join();
  pull.join();
  EXPECT_FALSE(f.input.calls.empty());
  for (const auto& call : f.input.calls) EXPECT_GE(call.start, 0);
}

TEST(NavManager, AFileAppendedWhileQueriesRun) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const idxtest::MediaCase& c = idxtest::VideoCases()[1];
  const auto& made = navtest::MadeEightSeconds(c.name, c.args);
  ASSERT_FALSE(made.path.empty());
  zandu_test::TempDir dir;
  const std::string path = dir.file("growing.ts");
  const size_t third = made.bytes.size() / 3 / 188 * 188;
  ASSERT_TRUE(zandu_test::write_file(path, std::vector<uint8_t>(made.bytes.begin(), made.bytes.begin() + std::ptrdiff_t(third))));
  Fixture f(c, true, path);
  ASSERT_EQ(f.hrInit, S_OK);
  NavSeekImpl* s = f.manager.GetSeeking();
  LONGLONG previous = 0, stop = 0;
  ASSERT_EQ(s->GetDuration(&previous), S_OK);
  for (int part = 2; part <= 3; ++part) {
    const size_t end = part == 3 ? made.bytes.size() : third * size_t(part);
    FILE* out = std::fopen(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    const size_t from = third * size_t(part - 1);
    ASSERT_EQ(std::fwrite(made.bytes.data() + from, 1, end - from, out), end - from);
    std::fclose(out);
    const int scans = f.analysis.endScans;
    LONGLONG d = 0;
    ASSERT_EQ(s->GetDuration(&d), S_OK);
    EXPECT_EQ(f.analysis.endScans, scans + 1);  // a new length: the end analysed again
    EXPECT_GT(d, previous);
    s->GetPositions(nullptr, &stop);
    EXPECT_EQ(stop, d);  // the stop that equalled the old duration follows
    previous = d;
  }
  const auto frames = navtest::ProbeFrames(made.path);
  const double expected = double(frames.back().pts - frames.front().pts + 400000);
  EXPECT_NEAR(double(previous), expected, std::max(5e6, expected * 0.01));
}

// Files of audio alone (ffmpeg's MP2 in an MPEG-1 system stream, AC-3 in a program and in a
// transport stream): seeks restart the audio stream at the packet ffprobe gives for T, with its
// time. The duration of the system stream is within 1 % or 0.5 s of ffprobe's; the others follow
// the header rule (the streams' header rates, times 1.1 in a program or transport stream), which
// leaves out what the container adds to 192 kbit/s of AC-3.
TEST(NavManager, AudioOnlyFiles) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const idxtest::MediaCase cases[] = {
      {"audio.mpg", navtest::Kind::SS, false, false, 1, {"-vn", "-c:a", "mp2", "-f", "mpeg"}},
      {"audio.vob", navtest::Kind::PS, false, false, 2, {"-vn", "-c:a", "ac3", "-f", "vob"}},
      {"audio.ts", navtest::Kind::TS188, false, false, 3, {"-vn", "-c:a", "ac3", "-f", "mpegts"}},
  };
  for (const idxtest::MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The audio stream entered as the detectors enter MPEG audio and AC-3 in a container: a PES
    // entry with the header's bit rate (the wiring's stand-in has none).
    Fixture f(c, false);
    const auto ids = f.wiring.Streams();
    ASSERT_EQ(ids.size(), 1u);
    const auto probed = zandu_test::probe_streams(f.made->path);
    ASSERT_EQ(probed.size(), 1u);
    f.root.Clear();
    f.root.AddStream(new SRStreamPES(ids[0], uint32_t(std::stoul(probed[0].at("bit_rate")))));
    ASSERT_EQ(f.Init(c), S_OK);
    const auto packets = zandu_test::probe_packets(f.made->path, "a:0");
    ASSERT_GT(packets.size(), 100u);
    auto pts = [](const zandu_test::Fields& p) { return std::stoll(p.at("pts")) * 1000 / 9; };
    const int64_t base = pts(packets.front());
    const int64_t frame = std::stoll(packets.front().at("duration")) * 1000 / 9;
    const double expected = double(pts(packets.back()) + frame - base) / 1e7;
    const double d = double(f.manager.GetDuration()) / 1e7;
    const double headers = std::stod(probed[0].at("bit_rate")) * (c.streamType == 1 ? 1 : 1.1);
    const double rule = double(f.made->bytes.size()) * 8 / headers;
    if (c.streamType == 1) {
      EXPECT_NEAR(d, expected, std::max(0.5, expected * 0.01));
    } else {
      EXPECT_NEAR(d, rule, 0.01);
    }
    std::vector<SRStream*> streams;
    f.root.GetAllStreams(streams);
    ASSERT_EQ(streams.size(), 1u);
    SRStream* audio = streams[0];
    for (int64_t T : {0LL, 10000000LL, 33300000LL, 52000000LL, 69000000LL}) {
      SCOPED_TRACE(T);
      LONGLONG start = T;
      f.input.calls.clear();
      ASSERT_EQ(f.Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
      ASSERT_EQ(f.input.calls.size(), 1u);
      EXPECT_TRUE(f.input.calls[0].flush);
      // The audio stream restarts at the last packet header at or before T: the last packet
      // ffprobe gives a position (its frames joined into one packet have none) shown at or
      // before T, with its time.
      const zandu_test::Fields* at = nullptr;
      for (const auto& p : packets)
        if (p.at("pos") != "N/A" && pts(p) - base <= T) at = &p;
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(f.input.calls[0].start, audio->m_llSeekStartPos * 10000000);
      EXPECT_EQ(audio->m_llSeekStartPos, std::stoll(at->at("pos")));
      EXPECT_EQ(audio->m_rtSeekPicturePTS, pts(*at));
      EXPECT_LE(audio->m_rtSeekPicturePTS, base + T);
    }
  }
}
