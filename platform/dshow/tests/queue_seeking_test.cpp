// The output queue (order, batches, SendAnyway, flush, deletion with samples queued) and
// source seeking (positions, flags, rates, formats) with the pass-through.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "dshow/pins.h"
#include "dshow/queue.h"
#include "dshow/seeking.h"

namespace {

constexpr CLSID kLogClsid = {0x5B0E1D21, 0x7C4A, 0x4E8B, {0x9A, 0x61, 0x2F, 0x31, 0x8D, 0x44, 0x10, 0x04}};

// A downstream pin that logs every call as text: "3,4" for a batch of samples 3 and 4.
class LogFilter : public CBaseFilter {
 public:
  class Pin : public CBaseInputPin {
   public:
    Pin(LogFilter* f) : CBaseInputPin("log", f, &f->lock_, nullptr, u"In"), f_(f) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* s) override {
      LONG n = 0;
      return ReceiveMultiple(&s, 1, &n);
    }
    HRESULT ReceiveMultiple(IMediaSample** s, LONG count, LONG* done) override {
      std::string line;
      for (LONG i = 0; i < count; ++i) line += (i ? "," : "") + std::to_string(s[i]->GetActualDataLength());
      f_->entered++;
      // A held delivery waits until the test lets it go (at most five seconds).
      for (int i = 0; i < 5000 && f_->hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (f_->delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(f_->delay_ms));
      f_->Log(line);
      *done = count;
      return f_->result;
    }
    HRESULT ReceiveCanBlock() override { return f_->can_block ? S_OK : S_FALSE; }
    HRESULT EndOfStream() override {
      f_->Log("eos");
      return S_OK;
    }
    HRESULT BeginFlush() override {
      f_->Log("begin");
      return S_OK;
    }
    HRESULT EndFlush() override {
      f_->Log("end");
      return S_OK;
    }
    HRESULT NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) override {
      f_->Log("seg " + std::to_string(a) + " " + std::to_string(b));
      return S_OK;
    }
    LogFilter* f_;
  };
  LogFilter() : CBaseFilter("log", nullptr, &lock_, kLogClsid), pin(this) { NonDelegatingAddRef(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  void Log(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    log.push_back(s);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(m);
    return log;
  }
  std::atomic<HRESULT> result{S_OK};
  std::atomic<int> delay_ms{0};
  std::atomic<bool> hold{false};
  std::atomic<int> entered{0};
  bool can_block = true;
  CCritSec lock_;
  Pin pin;
  std::mutex m;
  std::vector<std::string> log;
};

// Samples numbered by their actual length.
struct Samples {
  CMemAllocator* impl;
  IMemAllocator* a = nullptr;
  Samples() {
    HRESULT hr = S_OK;
    impl = new CMemAllocator("q", nullptr, &hr);
    impl->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a));
    ALLOCATOR_PROPERTIES req{64, 64, 1, 0}, got{};
    a->SetProperties(&req, &got);
    a->Commit();
  }
  ~Samples() {
    a->Decommit();
    a->Release();
  }
  IMediaSample* Get(LONG id) {
    IMediaSample* s = nullptr;
    EXPECT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    s->SetActualDataLength(id);
    return s;
  }
  LONG Free() {
    IMemAllocatorCallbackTemp* cb = nullptr;
    a->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&cb));
    LONG n = 0;
    cb->GetFreeCount(&n);
    cb->Release();
    return n;
  }
};

void WaitIdle(COutputQueue& q) {
  for (int i = 0; i < 2000 && !q.IsIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

using Log = std::vector<std::string>;

}  // namespace

TEST(OutputQueue, OrderAndBatches) {
  struct Row {
    const char* what;
    BOOL thread;
    LONG batch;
    BOOL exact;
    bool send_anyway;
    Log expected;
  } rows[] = {
      {"own thread, one by one", TRUE, 1, FALSE, false, {"1", "2", "3", "4", "5", "seg 10 20", "6", "eos"}},
      {"caller's thread, one by one", FALSE, 1, FALSE, false, {"1", "2", "3", "4", "5", "seg 10 20", "6", "eos"}},
      {"caller's thread, exact pairs", FALSE, 2, TRUE, false, {"1,2", "3,4", "5", "seg 10 20", "6", "eos"}},
      {"own thread, exact pairs", TRUE, 2, TRUE, false, {"1,2", "3,4", "5", "seg 10 20", "6", "eos"}},
      {"caller's thread, exact triples, send anyway", FALSE, 3, TRUE, true,
       {"1,2,3", "4,5", "seg 10 20", "6", "eos"}},
      {"own thread, exact triples, send anyway", TRUE, 3, TRUE, true, {"1,2,3", "4,5", "seg 10 20", "6", "eos"}},
  };
  for (const Row& r : rows) {
    LogFilter* f = new LogFilter;
    {
      Samples s;
      HRESULT hr = S_OK;
      COutputQueue q(&f->pin, &hr, FALSE, r.thread, r.batch, r.exact, 512);
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(bool(q.IsQueued()), bool(r.thread));
      for (LONG i = 1; i <= 5; ++i) EXPECT_EQ(q.Receive(s.Get(i)), S_OK);
      if (r.send_anyway) q.SendAnyway();
      q.NewSegment(10, 20, 1.0);
      EXPECT_EQ(q.Receive(s.Get(6)), S_OK);
      q.EOS();
      WaitIdle(q);
      EXPECT_EQ(f->Log(), r.expected) << r.what;
    }
    f->NonDelegatingRelease();
  }
}

TEST(OutputQueue, ChoosesItsThreadFromTheReceiver) {
  for (bool blocks : {true, false}) {
    LogFilter* f = new LogFilter;
    f->can_block = blocks;
    {
      HRESULT hr = S_OK;
      COutputQueue q(&f->pin, &hr, TRUE, FALSE, 1, FALSE, 10);
      EXPECT_EQ(bool(q.IsQueued()), blocks);
    }
    f->NonDelegatingRelease();
  }
}

TEST(OutputQueue, FlushDropsWhatWasQueued) {
  LogFilter* f = new LogFilter;
  {
    Samples s;
    HRESULT hr = S_OK;
    COutputQueue q(&f->pin, &hr, FALSE, TRUE, 1, FALSE, 512);
    f->hold = true;  // the first delivery is held, the rest waits in the queue
    for (LONG i = 1; i <= 6; ++i) q.Receive(s.Get(i));
    for (int i = 0; i < 5000 && f->entered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(f->entered, 1);
    q.BeginFlush();
    EXPECT_EQ(q.Receive(s.Get(7)), S_FALSE);  // refused while flushing
    f->hold = false;
    q.EndFlush();
    q.Receive(s.Get(8));
    WaitIdle(q);
    Log log = f->Log();
    // The delivery in flight ends; the queued samples (2 to 6) and the refused 7 never go.
    Log samples;
    for (auto& l : log)
      if (l != "begin" && l != "end") samples.push_back(l);
    EXPECT_EQ(samples, (Log{"1", "8"}));
    auto begin = std::find(log.begin(), log.end(), "begin");
    auto end = std::find(log.begin(), log.end(), "end");
    ASSERT_NE(begin, log.end());
    ASSERT_NE(end, log.end());
    EXPECT_LT(begin, end);
    EXPECT_LT(std::find(log.begin(), log.end(), "1"), end) << "the delivery in flight ends before EndFlush";
    EXPECT_EQ(s.Free(), 64) << "dropped samples went back to their allocator";
  }
  f->NonDelegatingRelease();
}

// A sample queued just before a flush never arrives after it, however the queue's thread wakes
// between the two: round after round, a sample goes in, the flush follows at once, and a marker
// after the flush must be the first sample after "end".
TEST(OutputQueue, SampleQueuedAsTheFlushBeginsNeverArrivesAfterIt) {
  LogFilter* f = new LogFilter;
  {
    Samples s;
    HRESULT hr = S_OK;
    COutputQueue q(&f->pin, &hr, FALSE, TRUE, 1, FALSE, 512);
    f->delay_ms = 1;  // a delivery taken as the flush began would end after it
    int late = 0;
    for (int round = 0; round < 1000 && late == 0; ++round) {
      {
        std::lock_guard<std::mutex> g(f->m);
        f->log.clear();
      }
      q.Receive(s.Get(1));
      q.BeginFlush();
      q.EndFlush();
      q.Receive(s.Get(2));
      WaitIdle(q);
      Log log = f->Log();
      auto end = std::find(log.rbegin(), log.rend(), "end");
      ASSERT_NE(end, log.rend());
      for (auto it = log.rbegin(); it != end; ++it)
        if (*it == "1") ++late;
    }
    EXPECT_EQ(late, 0) << "a sample queued before the flush arrived after it";
    EXPECT_EQ(s.Free(), 64);
  }
  f->NonDelegatingRelease();
}

TEST(OutputQueue, DownstreamFailureStopsDeliveryUntilReset) {
  LogFilter* f = new LogFilter;
  {
    Samples s;
    HRESULT hr = S_OK;
    COutputQueue q(&f->pin, &hr, FALSE, FALSE, 1, FALSE, 10);
    f->result = S_FALSE;
    EXPECT_EQ(q.Receive(s.Get(1)), S_FALSE);
    EXPECT_EQ(q.Receive(s.Get(2)), S_FALSE);
    f->result = S_OK;
    q.Reset();
    EXPECT_EQ(q.Receive(s.Get(3)), S_OK);
    EXPECT_EQ(f->Log(), (Log{"1", "3"}));
    EXPECT_EQ(s.Free(), 64);
  }
  f->NonDelegatingRelease();
}

TEST(OutputQueue, DeletionReleasesQueuedSamples) {
  LogFilter* f = new LogFilter;
  Samples s;
  {
    HRESULT hr = S_OK;
    COutputQueue q(&f->pin, &hr, FALSE, TRUE, 4, TRUE, 512);
    for (LONG i = 1; i <= 7; ++i) q.Receive(s.Get(i));
    // The full batch goes; the other three stay held by the queue when it is deleted.
    for (int i = 0; i < 2000 && f->Log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(q.IsIdle());
  }
  EXPECT_EQ(s.Free(), 64);
  EXPECT_EQ(f->Log(), (Log{"1,2,3,4"}));
  f->NonDelegatingRelease();
}

namespace {
class TestSeeking : public CSourceSeeking {
 public:
  explicit TestSeeking(CCritSec* lock) : CSourceSeeking("seek", nullptr, nullptr, lock) { m_rtDuration = 1000; }
  HRESULT ChangeStart() override {
    starts++;
    return S_OK;
  }
  HRESULT ChangeStop() override {
    stops++;
    return S_OK;
  }
  HRESULT ChangeRate() override {
    rates++;
    return S_OK;
  }
  int starts = 0, stops = 0, rates = 0;
};
}  // namespace

TEST(SourceSeeking, PositionsFlagsAndRates) {
  struct Row {
    const char* what;
    bool give_current;
    LONGLONG current;
    DWORD cur_flags;
    bool give_stop;
    LONGLONG stop;
    DWORD stop_flags;
    HRESULT expected;
    LONGLONG start_after, stop_after;
    int starts, stops;
  } rows[] = {
      // Start is 100, stop 900 before each row.
      {"absolute start", true, 300, AM_SEEKING_AbsolutePositioning, false, 0, 0, S_OK, 300, 900, 1, 0},
      {"relative start", true, 50, AM_SEEKING_RelativePositioning, false, 0, 0, S_OK, 150, 900, 1, 0},
      {"absolute stop", false, 0, 0, true, 500, AM_SEEKING_AbsolutePositioning, S_OK, 100, 500, 0, 1},
      {"same stop", false, 0, 0, true, 900, AM_SEEKING_AbsolutePositioning, S_OK, 100, 900, 0, 0},
      {"incremental stop", true, 200, AM_SEEKING_AbsolutePositioning, true, 50, AM_SEEKING_IncrementalPositioning,
       S_OK, 200, 250, 1, 0},
      {"incremental start", true, 5, AM_SEEKING_IncrementalPositioning, false, 0, 0, E_INVALIDARG, 100, 900, 0, 0},
      {"start without pointer", false, 0, AM_SEEKING_AbsolutePositioning, false, 0, 0, E_POINTER, 100, 900, 0, 0},
      {"stop without pointer", false, 0, 0, false, 0, AM_SEEKING_AbsolutePositioning, E_POINTER, 100, 900, 0, 0},
      {"no positioning", true, 7, AM_SEEKING_NoPositioning, true, 8, AM_SEEKING_NoPositioning, S_OK, 100, 900, 0, 0},
  };
  for (const Row& r : rows) {
    CCritSec lock;
    TestSeeking s(&lock);
    LONGLONG a = 100, b = 900;
    ASSERT_EQ(s.SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning), S_OK);
    s.starts = s.stops = 0;
    LONGLONG cur = r.current, stop = r.stop;
    HRESULT hr = s.SetPositions(r.give_current ? &cur : nullptr, r.cur_flags, r.give_stop ? &stop : nullptr,
                                r.stop_flags);
    EXPECT_EQ(hr, r.expected) << r.what;
    LONGLONG got_a = 0, got_b = 0;
    s.GetPositions(&got_a, &got_b);
    EXPECT_EQ(got_a, r.start_after) << r.what;
    EXPECT_EQ(got_b, r.stop_after) << r.what;
    EXPECT_EQ(s.starts, r.starts) << r.what;
    EXPECT_EQ(s.stops, r.stops) << r.what;
  }
  CCritSec lock;
  TestSeeking s(&lock);
  // ReturnTime writes the new positions back.
  LONGLONG cur = 40, stop = 10;
  ASSERT_EQ(s.SetPositions(&cur, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, &stop,
                           AM_SEEKING_IncrementalPositioning | AM_SEEKING_ReturnTime),
            S_OK);
  EXPECT_EQ(cur, 40);
  EXPECT_EQ(stop, 50);
  // Rates: 0 and non-finite values are refused and change nothing.
  struct RateRow {
    double rate;
    HRESULT expected;
  } rates[] = {{2.0, S_OK}, {0.0, E_INVALIDARG}, {-1.0, S_OK}, {std::nan(""), E_INVALIDARG}};
  for (const RateRow& r : rates) {
    double before = 0;
    s.GetRate(&before);
    EXPECT_EQ(s.SetRate(r.rate), r.expected) << r.rate;
    double after = 0;
    s.GetRate(&after);
    EXPECT_EQ(after, r.expected == S_OK ? r.rate : before);
  }
  EXPECT_EQ(s.rates, 2);
}

TEST(SourceSeeking, FormatsAndCapabilities) {
  CCritSec lock;
  TestSeeking s(&lock);
  struct Row {
    GUID format;
    HRESULT supported, set;
  } rows[] = {{TIME_FORMAT_MEDIA_TIME, S_OK, S_OK},
              {TIME_FORMAT_FRAME, S_FALSE, E_INVALIDARG},
              {TIME_FORMAT_BYTE, S_FALSE, E_INVALIDARG}};
  for (const Row& r : rows) {
    EXPECT_EQ(s.IsFormatSupported(&r.format), r.supported);
    EXPECT_EQ(s.SetTimeFormat(&r.format), r.set);
  }
  LONGLONG t = 0;
  EXPECT_EQ(s.ConvertTimeFormat(&t, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(t, 1234);
  EXPECT_EQ(s.ConvertTimeFormat(&t, &TIME_FORMAT_FRAME, 1234, nullptr), E_INVALIDARG);
  DWORD caps = 0;
  s.GetCapabilities(&caps);
  EXPECT_EQ(caps, 0x7Fu);
  DWORD ask = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanDoSegments;
  EXPECT_EQ(s.CheckCapabilities(&ask), S_FALSE);
  EXPECT_EQ(ask, AM_SEEKING_CanSeekAbsolute);
  ask = AM_SEEKING_CanDoSegments;
  EXPECT_EQ(s.CheckCapabilities(&ask), E_FAIL);
  LONGLONG d = 0;
  EXPECT_EQ(s.GetDuration(&d), S_OK);
  EXPECT_EQ(d, 1000);
}

namespace {
class TestPosition : public CSourcePosition {
 public:
  explicit TestPosition(CCritSec* lock) : CSourcePosition("pos", nullptr, nullptr, lock) { m_Duration = 25000000; }
  HRESULT ChangeStart() override { return S_OK; }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
};
}  // namespace

TEST(SourcePosition, SecondsRatesAndDispatch) {
  CCritSec lock;
  TestPosition p(&lock);
  REFTIME d = 0;
  EXPECT_EQ(p.get_Duration(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(p.put_StopTime(1.25), S_OK);
  EXPECT_EQ(p.get_StopTime(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 1.25);
  EXPECT_EQ(p.put_Rate(0.0), E_INVALIDARG);
  double r = 0;
  p.get_Rate(&r);
  EXPECT_EQ(r, 1.0);
  LONG can = 0;
  EXPECT_EQ(p.CanSeekForward(&can), S_OK);
  EXPECT_EQ(can, OATRUE);
  UINT n = 0;
  EXPECT_EQ(p.GetTypeInfoCount(&n), E_NOTIMPL);
  EXPECT_EQ(p.Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}
