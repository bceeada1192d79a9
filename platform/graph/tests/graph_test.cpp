// The graph manager: the filter list, direct connection while stopped, state changes downstream
// first with the clock, GetState, events and completion, seeking through the graph, and random
// state changes and seeks with samples in flight.
#include <chrono>
#include <random>

#include "com/api.h"
#include "registry_fixture.h"
#include "test_filters.h"

using namespace zandu::graphtest;
using zandu::dshowtest::MakeFrames;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::StreamType;
using zandu::dshowtest::VideoType;

namespace {

// A test's graph with its control interfaces.
struct Graph {
  // The four holders are interfaces of one graph object, each with its own reference, so the graph
  // lives until the last of them goes.
  Holder<IFilterGraph2> g;
  Holder<IMediaControl> control;
  Holder<IMediaEvent> events;
  Holder<IMediaSeeking> seeking;
  // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor
  // doesn't allow.
  Graph() {
    GraphRegisterBuiltinClasses();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph2, g.vout()), S_OK);
    g->QueryInterface(IID_IMediaControl, control.vout());
    g->QueryInterface(IID_IMediaEvent, events.vout());
    g->QueryInterface(IID_IMediaSeeking, seeking.vout());
  }
  // Stops the graph while its filters are still referenced, so no streaming thread outlives them.
  // After this body the members go in reverse order: first the filters in held, then the
  // interfaces.
  ~Graph() {
    if (control.get()) control->Stop();
  }
  // Adds a filter made with new (the graph takes the only reference the test keeps in `held`).
  template <class F>
  F* Add(F* f, const char16_t* name) {
    // This reference is not given back here but passed to held, so a test may go on using the
    // pointer after RemoveFilter, for as long as the Graph lives.
    f->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(g->AddFilter(f, name)));
    held.emplace_back(static_cast<IBaseFilter*>(f));
    return f;
  }
  // The zero timeout makes GetEvent return at once on an empty queue, so this takes what is queued
  // now and doesn't wait for events still to come.
  std::vector<LONG> DrainEvents() {
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR a, b;
    while (events->GetEvent(&code, &a, &b, 0) == S_OK) codes.push_back(code);
    return codes;
  }
  // Owns one reference and can only be moved. A growing vector moves its elements, and clearing
  // the old pointer keeps the reference from being released twice.
  struct Releaser {
    IBaseFilter* f;
    explicit Releaser(IBaseFilter* p) : f(p) {}
    Releaser(Releaser&& o) noexcept : f(o.f) { o.f = nullptr; }
    ~Releaser() {
      if (f) f->Release();
    }
  };
  std::vector<Releaser> held;
};

// GetPin adds no reference, unlike IEnumPins::Next, so the result must not be released.
IPin* Pin(CBaseFilter* f, int n) { return f->GetPin(n); }

// Logs its state changes into a shared list.
std::mutex g_log_m;
// The mutex covers additions only. The test clears and reads the list directly, before Run and
// after Stop has returned, when no state change is under way.
std::vector<std::string> g_log;
void Log(const std::string& s) {
  std::lock_guard<std::mutex> g(g_log_m);
  g_log.push_back(s);
}

// The three logged classes write their entry before calling the base class, so the log shows the
// order in which the calls arrive, however long each one takes.
class LoggedSource : public PushSource {
 public:
  LoggedSource() : PushSource(StreamType(kSubStreamX)) {}
  HRESULT Stop() override { return Log("stop source"), PushSource::Stop(); }
  HRESULT Pause() override { return Log("pause source"), PushSource::Pause(); }
  HRESULT Run(REFERENCE_TIME t) override { return Log("run source"), PushSource::Run(t); }
};
class LoggedTransform : public CopyTransform {
 public:
  HRESULT Stop() override { return Log("stop transform"), CopyTransform::Stop(); }
  HRESULT Pause() override { return Log("pause transform"), CopyTransform::Pause(); }
  HRESULT Run(REFERENCE_TIME t) override { return Log("run transform"), CopyTransform::Run(t); }
};
class LoggedSink : public RecordingSink {
 public:
  HRESULT Stop() override { return Log("stop sink"), RecordingSink::Stop(); }
  HRESULT Pause() override { return Log("pause sink"), RecordingSink::Pause(); }
  HRESULT Run(REFERENCE_TIME t) override { return Log("run sink"), RecordingSink::Run(t); }
};

// A filter without pins whose GetState answers a chosen code until released.
class HeldFilter : public CBaseFilter {
 public:
  explicit HeldFilter(HRESULT code) : CBaseFilter("held", nullptr, &lock_, GUID_NULL), code_(code) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  // Reports the filter's state at once in every case, then waits up to ms for the release. The
  // condition is tested before the wait, so a filter already released answers S_OK without delay;
  // a timeout gives the chosen code.
  HRESULT GetState(DWORD ms, FILTER_STATE* state) override {
    *state = m_State;
    std::unique_lock<std::mutex> g(m_);
    if (cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return released_; })) return S_OK;
    return code_;
  }
  // Lets current and later GetState calls succeed; nothing sets the flag back. It has a name of
  // its own so as not to hide the COM Release.
  void Release_() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  CCritSec lock_;
  HRESULT code_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

class GraphTest : public RegistryTest {};

}  // namespace

TEST_F(GraphTest, FilterListNamesOrderAndRemoval) {
  Graph gr;
  auto* a = gr.Add(new RecordingSink, u"Sink");
  auto* b = new RecordingSink;
  // Doesn't go through Graph::Add, since the exact codes of AddFilter matter here. The test
  // therefore holds this reference itself and releases it at the end of the list checks.
  b->NonDelegatingAddRef();
  // A name already in use is a success code: the filter joins as "Sink 0001". Adding the same
  // filter again is an error even under a free name, and the list read below shows it only once.
  EXPECT_EQ(gr.g->AddFilter(b, u"Sink"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(gr.g->AddFilter(b, u"Other"), VFW_E_DUPLICATE_NAME);  // already a member
  // Without a name the graph makes one up, "Filter" in this case.
  auto* c = gr.Add(new PushSource(StreamType(kSubStreamX)), nullptr);
  EXPECT_EQ(FilterNames(gr.g.get()), (std::vector<std::u16string>{u"Sink", u"Sink 0001", u"Filter"}));

  Holder<IBaseFilter> found;
  EXPECT_EQ(gr.g->FindFilterByName(u"Sink 0001", found.out()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(b));
  Holder<IBaseFilter> none;
  EXPECT_EQ(gr.g->FindFilterByName(u"Missing", none.out()), VFW_E_NOT_FOUND);

  // An enumerator made before a change is out of sync until Reset.
  Holder<IEnumFilters> e;
  ASSERT_EQ(gr.g->EnumFilters(e.out()), S_OK);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(c, 0), Pin(a, 0), nullptr), S_OK);
  ASSERT_EQ(gr.g->RemoveFilter(b), S_OK);
  IBaseFilter* f = nullptr;
  EXPECT_EQ(e->Next(1, &f, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(e->Reset(), S_OK);
  ULONG got = 0;
  IBaseFilter* two[3] = {};
  // Three are asked for and two are left, so the call answers S_FALSE with the number delivered.
  // Each of those carries a reference that has to be released.
  EXPECT_EQ(e->Next(3, two, &got), S_FALSE);
  EXPECT_EQ(got, 2u);
  for (ULONG i = 0; i < got; ++i) two[i]->Release();
  EXPECT_EQ(gr.g->RemoveFilter(b), VFW_E_NOT_FOUND);
  b->NonDelegatingRelease();

  // Removal waits for Stop and takes the filter's connections with it.
  ASSERT_EQ(gr.control->Pause(), S_OK);
  // A paused graph may have samples on their way through the filter, so removal is refused until
  // the graph has stopped.
  EXPECT_EQ(gr.g->RemoveFilter(a), VFW_E_NOT_STOPPED);
  ASSERT_EQ(gr.control->Stop(), S_OK);
  EXPECT_EQ(gr.g->RemoveFilter(a), S_OK);
  EXPECT_FALSE(c->Output()->IsConnected());
  EXPECT_FALSE(a->Input()->IsConnected());
  FILTER_INFO info{};
  // QueryFilterInfo adds a reference to the graph it returns. Null means the filter has forgotten
  // the graph, and so there is nothing to release.
  a->QueryFilterInfo(&info);
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(GraphTest, ConnectionChangesOnlyWhileStopped) {
  Graph gr;
  auto* src = gr.Add(new PushSource(VideoType(64, 48, MEDIASUBTYPE_YUY2)), u"Source");
  auto* sink = gr.Add(new RecordingSink, u"Sink");
  // This filter is on the stack. The reference taken next keeps its count above zero, so that a
  // passing Release can't try to delete it.
  RecordingSink outside;
  outside.NonDelegatingAddRef();
  EXPECT_EQ(gr.g->ConnectDirect(Pin(src, 0), Pin(&outside, 0), nullptr), VFW_E_NOT_IN_GRAPH);
  // The output pin has to come first; here the two are swapped.
  EXPECT_EQ(gr.g->ConnectDirect(Pin(sink, 0), Pin(src, 0), nullptr), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(src, 0), Pin(sink, 0), nullptr), S_OK);

  ASSERT_EQ(gr.control->Run(), S_OK);
  EXPECT_EQ(gr.g->Disconnect(Pin(sink, 0)), VFW_E_NOT_STOPPED);
  EXPECT_EQ(gr.g->Reconnect(Pin(sink, 0)), VFW_E_NOT_STOPPED);
  EXPECT_EQ(gr.g->ReconnectEx(Pin(src, 0), nullptr), VFW_E_NOT_STOPPED);
  EXPECT_EQ(gr.g->ConnectDirect(Pin(src, 0), Pin(sink, 0), nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(gr.control->Stop(), S_OK);

  // Reconnection keeps the pair, with the type asked for.
  CMediaType type = VideoType(64, 48, MEDIASUBTYPE_YUY2);
  // Called on the input pin this time: either end of a connection may be named.
  EXPECT_EQ(gr.g->ReconnectEx(Pin(sink, 0), &type), S_OK);
  EXPECT_EQ(sink->Input()->GetConnected(), Pin(src, 0));
  CMediaType other = VideoType(32, 32, MEDIASUBTYPE_YUY2);
  // The source offers 64 by 48 only, so 32 by 32 can't be agreed on. The old connection has been
  // broken by then and must be made again, or a failed attempt would cost the graph its link.
  EXPECT_TRUE(FAILED(gr.g->ReconnectEx(Pin(sink, 0), &other)));
  EXPECT_EQ(sink->Input()->GetConnected(), Pin(src, 0));  // the old connection came back
  // Disconnect frees only the pin it is given, so each end needs its own call. After both,
  // Reconnect finds no peer to work with.
  EXPECT_EQ(gr.g->Disconnect(Pin(sink, 0)), S_OK);
  EXPECT_EQ(gr.g->Disconnect(Pin(src, 0)), S_OK);
  EXPECT_EQ(gr.g->Reconnect(Pin(src, 0)), VFW_E_NOT_CONNECTED);
  outside.Input()->Disconnect();
}

TEST_F(GraphTest, StateChangesReachFiltersDownstreamFirstWithTheClock) {
  Graph gr;
  // Added downstream last, so the order comes from the connections, not from the list.
  auto* src = gr.Add(new LoggedSource, u"Source");
  auto* xf = gr.Add(new LoggedTransform, u"Transform");
  auto* sink = gr.Add(new LoggedSink, u"Sink");
  ASSERT_EQ(gr.g->ConnectDirect(Pin(src, 0), Pin(xf, 0), nullptr), S_OK);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(xf, 1), Pin(sink, 0), nullptr), S_OK);
  // Drops anything logged while the graph was being built, so the list starts with Run.
  g_log.clear();
  ASSERT_EQ(gr.control->Run(), S_OK);  // pauses first
  ASSERT_EQ(gr.control->Pause(), S_OK);
  ASSERT_EQ(gr.control->Stop(), S_OK);
  // Four rounds of three filters: Run from stopped makes a pause round and a run round, then Pause
  // and Stop make one each. With downstream first, a sink is ready before its source sends, and on
  // Stop it lets go of a blocked delivery before the source waits for its thread.
  EXPECT_EQ(g_log, (std::vector<std::string>{"pause sink", "pause transform", "pause source", "run sink",
                                             "run transform", "run source", "pause sink", "pause transform",
                                             "pause source", "stop sink", "stop transform", "stop source"}));
  // The first Pause gave every filter the graph's clock.
  Holder<IReferenceClock> clock, a, b;
  // The clock is reached through the graph's own IMediaFilter, the same interface its filters
  // have.
  Holder<IMediaFilter> mf;
  ASSERT_EQ(gr.g->QueryInterface(IID_IMediaFilter, mf.vout()), S_OK);
  ASSERT_EQ(mf->GetSyncSource(clock.out()), S_OK);
  ASSERT_NE(clock.get(), nullptr);
  src->GetSyncSource(a.out());
  sink->GetSyncSource(b.out());
  EXPECT_EQ(a.get(), clock.get());
  EXPECT_EQ(b.get(), clock.get());
  REFERENCE_TIME t0 = 0, t1 = 0;
  clock->GetTime(&t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clock->GetTime(&t1);
  EXPECT_GE(t1 - t0, 5 * MILLISECONDS);

  // SetSyncSource(null) chooses no clock: the filters run without one.
  ASSERT_EQ(mf->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(gr.control->Pause(), S_OK);
  Holder<IReferenceClock> c;
  sink->GetSyncSource(c.out());
  EXPECT_EQ(c.get(), nullptr);
}

// The third row uses the same intermediate code as the first but releases the filter beforehand,
// so the graph has to answer S_OK.
TEST_F(GraphTest, GetStatePassesTheFiltersIntermediateCodes) {
  struct Row {
    HRESULT filter_code;
    bool release;
    HRESULT expected;
  } rows[] = {{VFW_S_STATE_INTERMEDIATE, false, VFW_S_STATE_INTERMEDIATE},
              {VFW_S_CANT_CUE, false, VFW_S_CANT_CUE},
              {VFW_S_STATE_INTERMEDIATE, true, S_OK}};
  for (const Row& row : rows) {
    Graph gr;
    auto* held = gr.Add(new HeldFilter(row.filter_code), u"Held");
    ASSERT_EQ(gr.control->Pause(), S_OK);
    if (row.release) held->Release_();
    // An invalid start value, so the check below shows that the state is written even when the
    // code is an intermediate one.
    OAFilterState state = -1;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(gr.control->GetState(60, &state), row.expected);
    EXPECT_EQ(state, State_Paused);
    // The filter waits out the 60 ms it is given. The limit of 50 leaves room for timer error, yet
    // would still catch a graph that didn't pass its timeout on.
    if (!row.release) {
      EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    }
  }
}

// Two separate chains give the graph two renderers, so completion depends on both of them.
TEST_F(GraphTest, CompletionAfterEveryRendererAndOtherEventsAsSent) {
  Graph gr;
  auto* s1 = gr.Add(new PushSource(StreamType(kSubStreamX)), u"Source 1");
  auto* s2 = gr.Add(new PushSource(StreamType(kSubStreamX)), u"Source 2");
  auto* r1 = gr.Add(new RecordingSink, u"Sink 1");
  auto* r2 = gr.Add(new RecordingSink, u"Sink 2");
  ASSERT_EQ(gr.g->ConnectDirect(Pin(s1, 0), Pin(r1, 0), nullptr), S_OK);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(s2, 0), Pin(r2, 0), nullptr), S_OK);
  LONG code = -1;
  // A stopped graph can't complete, which is an error of state. Once it runs, the same call simply
  // times out with E_ABORT.
  EXPECT_EQ(gr.events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  ASSERT_EQ(gr.control->Run(), S_OK);
  EXPECT_EQ(gr.events->WaitForCompletion(20, &code), E_ABORT);

  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  s1->Push(eos);
  // Waits until the sink has seen the end, so the E_ABORT that follows means the graph is holding
  // the completion back and not that the end was still on its way.
  ASSERT_TRUE(r1->WaitForEndOfStream());
  EXPECT_EQ(gr.events->WaitForCompletion(30, &code), E_ABORT);  // one renderer is not enough
  // A code from the range for applications, above EC_USER, which the graph must pass on with both
  // parameters unchanged. It is sent before the second end of stream and so has to leave the queue
  // first.
  r2->NotifyEvent(0x8001, 5, 6);
  s2->Push(eos);
  ASSERT_TRUE(r2->WaitForEndOfStream());
  ASSERT_EQ(gr.events->WaitForCompletion(2000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  LONG c;
  LONG_PTR a, b;
  // WaitForCompletion has not emptied the queue: the application's event is still there, followed
  // by a single EC_COMPLETE for the two renderers.
  ASSERT_EQ(gr.events->GetEvent(&c, &a, &b, 0), S_OK);
  EXPECT_EQ(c, 0x8001);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(gr.DrainEvents(), std::vector<LONG>{EC_COMPLETE});
  EXPECT_EQ(gr.events->GetEvent(&c, &a, &b, 10), E_ABORT);

  // Without the default handling each renderer's EC_COMPLETE passes.
  ASSERT_EQ(gr.control->Stop(), S_OK);
  ASSERT_EQ(gr.events->CancelDefaultHandling(EC_COMPLETE), S_OK);
  ASSERT_EQ(gr.control->Run(), S_OK);
  s1->Push(eos);
  s2->Push(eos);
  ASSERT_EQ(gr.events->GetEvent(&c, &a, &b, 2000), S_OK);
  ASSERT_EQ(gr.events->GetEvent(&c, &a, &b, 2000), S_OK);
  EXPECT_EQ(c, EC_COMPLETE);
  // With default handling off, the second parameter names the renderer that finished. The two
  // chains run on their own threads, so either may be last.
  EXPECT_TRUE(b == LONG_PTR(static_cast<IBaseFilter*>(r1)) || b == LONG_PTR(static_cast<IBaseFilter*>(r2)));
}

TEST_F(GraphTest, SeekingThroughTheGraph) {
  Graph gr;
  EXPECT_EQ(gr.seeking->GetDuration(nullptr), E_POINTER);
  LONGLONG d = 0;
  EXPECT_EQ(gr.seeking->GetDuration(&d), E_NOTIMPL);  // nothing seeks yet
  // The sources differ in length so that the graph has to choose. The longer one sits behind a
  // transform, so its duration is reached only if the transform passes seeking calls upstream.
  auto* short_src = gr.Add(new SeekSource(30, StreamType(kSubStreamX)), u"Short");
  auto* long_src = gr.Add(new SeekSource(50, StreamType(kSubStreamX)), u"Long");
  auto* xf = gr.Add(new CopyTransform, u"Copy");
  auto* r1 = gr.Add(new RecordingSink, u"Sink 1");
  auto* r2 = gr.Add(new RecordingSink, u"Sink 2");
  ASSERT_EQ(gr.g->ConnectDirect(Pin(short_src, 0), Pin(r1, 0), nullptr), S_OK);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(long_src, 0), Pin(xf, 0), nullptr), S_OK);
  ASSERT_EQ(gr.g->ConnectDirect(Pin(xf, 1), Pin(r2, 0), nullptr), S_OK);

  ASSERT_EQ(gr.seeking->GetDuration(&d), S_OK);
  EXPECT_EQ(d, 50 * kFrame);  // the longest
  Holder<IMediaPosition> pos;
  ASSERT_EQ(gr.g->QueryInterface(IID_IMediaPosition, pos.vout()), S_OK);
  REFTIME seconds = 0;
  ASSERT_EQ(pos->get_Duration(&seconds), S_OK);
  // 50 frames make 2.0 seconds, so one frame lasts 0.04 s; the later figures follow from that.
  EXPECT_DOUBLE_EQ(seconds, 2.0);

  // Time formats: media time only.
  EXPECT_EQ(gr.seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(gr.seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_TRUE(FAILED(gr.seeking->SetTimeFormat(&TIME_FORMAT_FRAME)));
  GUID format;
  ASSERT_EQ(gr.seeking->GetTimeFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  DWORD caps = 0;
  ASSERT_EQ(gr.seeking->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);

  // Rate: 0 refused; another reaches the sources and their segments.
  EXPECT_EQ(gr.seeking->SetRate(0), E_INVALIDARG);
  EXPECT_EQ(pos->put_Rate(0), E_INVALIDARG);
  ASSERT_EQ(gr.seeking->SetRate(2.0), S_OK);
  double rate = 0;
  ASSERT_EQ(gr.seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  // A position in seconds reaches both sources.
  ASSERT_EQ(pos->put_CurrentPosition(0.4), S_OK);
  ASSERT_EQ(gr.control->Run(), S_OK);
  ASSERT_TRUE(r1->WaitForEndOfStream());
  ASSERT_TRUE(r2->WaitForEndOfStream());
  // 0.4 s at 0.04 s a frame is frame 10, so both sinks start there. Sample times count from the
  // segment's start and are divided by the rate: the first sample begins at 0 and, at rate 2.0,
  // ends after half a frame, 0.02 s.
  for (RecordingSink* r : {r1, r2}) {
    std::vector<Record> rec = r->Records();
    ASSERT_FALSE(rec.empty());
    ASSERT_EQ(rec[0].kind, Record::kNewSegment);
    EXPECT_EQ(rec[0].seg_start, 10 * kFrame);  // 0.4 s
    EXPECT_EQ(rec[0].seg_rate, 2.0);
    ASSERT_GT(rec.size(), 1u);
    uint32_t first;
    // The first four bytes of a sample hold its frame number; memcpy reads them without relying on
    // alignment.
    std::memcpy(&first, rec[1].bytes.data(), 4);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(rec[1].start, 0);
    EXPECT_EQ(rec[1].stop, kFrame / 2);
  }
  LONG code = 0;
  EXPECT_EQ(gr.events->WaitForCompletion(2000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
}

// Random Run, Pause, Stop and seeks, with the sink stalling at times so samples are in flight:
// each segment's samples come once and in order from its start, none arrive after Stop returns,
// a seek while streaming is a flush followed by a segment at the new start, and a whole run ends
// with exactly one EC_COMPLETE.
TEST_F(GraphTest, GraphStressRandomStateChangesAndSeeks) {
  Graph gr;
  constexpr int kFrames = 40;
  auto* src = gr.Add(new SeekSource(kFrames, StreamType(kSubStreamX)), u"Source");
  auto* xf = gr.Add(new CopyTransform, u"Copy");
  auto* sink = gr.Add(new RecordingSink, u"Sink");
  ASSERT_EQ(gr.g->Connect(Pin(src, 0), Pin(xf, 0)), S_OK);
  ASSERT_EQ(gr.g->Connect(Pin(xf, 1), Pin(sink, 0)), S_OK);

  // A fixed seed repeats the same operations in each run, though the timing of the threads still
  // varies.
  std::mt19937 rng(54);
  for (int op = 0; op < 80; ++op) {
    // 0, 1 and 2 are Run, Pause and Stop; 3 and 4 both seek, so about two operations in five are
    // seeks. The sink stalls in about one of four.
    int what = int(rng() % 5);
    sink->SetStall(rng() % 4 == 0);
    if (what == 0) {
      ASSERT_TRUE(SUCCEEDED(gr.control->Run()));
    } else if (what == 1) {
      ASSERT_TRUE(SUCCEEDED(gr.control->Pause()));
    } else if (what == 2) {
      ASSERT_EQ(gr.control->Stop(), S_OK);
      // Counts once Stop has returned and again a little later: a thread still delivering would
      // add a record in between.
      size_t n = sink->Records().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(sink->Records().size(), n) << "a record after Stop returned";
    } else {
      OAFilterState state;
      // The zero timeout asks for the state without waiting for a transition to finish. Only a
      // graph that isn't stopped has to flush on a seek.
      gr.control->GetState(0, &state);
      // Taken before the seek, so records of an earlier seek to the same position can't be
      // mistaken for this one's.
      size_t before = sink->Records().size();
      LONGLONG to = LONGLONG(rng() % kFrames) * kFrame;
      ASSERT_EQ(gr.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
      if (state != State_Stopped) {
        // A stalled sink would hold up the source's restarted thread and with it the new segment.
        sink->SetStall(false);
        // The flush and the new segment are on record once the seek returned.
        std::vector<Record> rec = sink->Records();
        // The flags build on each other: an end counts only after a begin, and a segment only
        // after both and at the position asked for.
        bool begin = false, end = false, segment = false;
        for (size_t i = before; i < rec.size(); ++i) {
          begin |= rec[i].kind == Record::kBeginFlush;
          end |= begin && rec[i].kind == Record::kEndFlush;
          if (end && rec[i].kind == Record::kNewSegment && rec[i].seg_start == to) segment = true;
        }
        if (!segment) {
          // The segment comes from the restarted thread: wait for it.
          for (int k = 0; k < 200 && !segment; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            rec = sink->Records();
            for (size_t i = before; i < rec.size(); ++i)
              if (rec[i].kind == Record::kNewSegment && rec[i].seg_start == to) segment = true;
          }
        }
        EXPECT_TRUE(begin && end && segment) << "seek to " << to << " at op " << op;
      }
    }
  }
  sink->SetStall(false);
  // Nothing is delivered after this, so the records read next are final.
  ASSERT_EQ(gr.control->Stop(), S_OK);

  // Every segment: frames in order, each once, from the segment's start.
  std::vector<Record> rec = sink->Records();
  // The next frame number due, or -1 while no sample may arrive.
  int expect = -1;
  for (const Record& r : rec) {
    if (r.kind == Record::kNewSegment) {
      // Rounds up to the first frame that begins at or after the segment's start: 7 * kFrame gives
      // 7, one unit more gives 8.
      expect = int((r.seg_start + kFrame - 1) / kFrame);
    } else if (r.kind == Record::kEndFlush) {
      expect = -1;  // a Receive in progress at BeginFlush may still land before EndFlush
    } else if (r.kind == Record::kSample) {
      // Samples still arriving between BeginFlush and EndFlush are checked against the old
      // segment; after EndFlush a new segment has to come first.
      ASSERT_GE(expect, 0) << "a sample outside a segment";
      uint32_t n;
      std::memcpy(&n, r.bytes.data(), 4);
      EXPECT_EQ(int(n), expect);
      // A repeated or skipped frame breaks this count at the very next sample.
      expect = int(n) + 1;
    }
  }

  // A run to the end: exactly one EC_COMPLETE.
  gr.DrainEvents();
  // Frame 30 of 40, so only the last ten frames, 0.4 s, have to play. The queue was emptied just
  // before, because the random runs may have left completions of their own in it.
  LONGLONG to = (kFrames - 10) * kFrame;
  ASSERT_EQ(gr.seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(SUCCEEDED(gr.control->Run()));
  LONG code = 0;
  ASSERT_EQ(gr.events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // Gives a second EC_COMPLETE time to arrive before the count. The first is still queued, as
  // WaitForCompletion doesn't take it out.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<LONG> events = gr.DrainEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), EC_COMPLETE), 1);
}
