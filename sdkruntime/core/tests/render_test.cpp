// Render to a file and render to a window through the runtime module: the saving timeline and
// the previewed timelines are put into the core's timeline engine by the test (a DES timeline of
// the timeline stand-in, or a show pair of the engine stand-in the core loaded), the writer and
// the window renderer are the stand-ins the Environment maps for render types 3 and 2.
#include <dlfcn.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <sstream>

#include "../../base/tests/slot_of.h"
#include "CZDCore.h"
#include "CoreHelper.h"
#include "DESInterfaces.h"
#include "SaveFormatConfig.h"
#include "core_fixture.h"
#include "make_fixture.h"
#include "orb/engine.h"
#include "player_standin/control.h"
#include "timeline_standin/model.h"
#include "writer_standin/control.h"
#include "xml/dom.h"

namespace {

constexpr DWORD kFinalSave = 5;
constexpr LONGLONG kSecond = 10000000;

// Signals each event as it arrives, so a test can wait for one a timer tick fires.
class WaitingSink : public CoreEventSink {
 public:
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                 UINT* arg) override {
    const HRESULT hr = CoreEventSink::Invoke(id, iid, lcid, flags, params, result, e, arg);
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    cv_.notify_all();
    return hr;
  }
  // Waits until `n` events arrived in all (false after a generous guard time).
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Word(int32_t v) { return std::to_string(v); }

// Advises `sink` on the core's connection point; the cookie (0 on failure).
DWORD AdviseOn(IZDCore* core, IDispatch* sink) {
  IConnectionPointContainer* container = nullptr;
  if (FAILED(core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) return 0;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  if (SUCCEEDED(container->FindConnectionPoint(DIID__IDualZDCoreEvents, &point))) {
    point->Advise(sink, &cookie);
    point->Release();
  }
  container->Release();
  return cookie;
}

class RenderCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdwriter_standin.so"), S_OK);
    ASSERT_EQ(core_->Init(0), S_OK);
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->SetRenderGUID(2, CLSID_StandinPreviewPlayer), S_OK);
    EXPECT_EQ(env->SetRenderGUID(3, CLSID_StandinWriter), S_OK);
    env->Release();
    ASSERT_EQ(CoCreateInstance(CLSID_StandinWriterControl, nullptr, CLSCTX_ALL, IID_IStandinWriterControl,
                               reinterpret_cast<void**>(&writers_)),
              S_OK);
    writers_->SetDefaults(10 * kSecond, true, true);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinPlayerControl, nullptr, CLSCTX_ALL, IID_IStandinPlayerControl,
                               reinterpret_cast<void**>(&players_)),
              S_OK);
    players_->SetDefaultGrid(400000, 250);  // 10 s
    // The engine stand-in the core loaded (the same copy: the same absolute path).
    orb_ = dlopen((RuntimeFolder() + "/ORBCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(orb_, nullptr);
    makeShow_ = reinterpret_cast<ORBStandinMakeShowProc>(dlsym(orb_, "ORBStandinMakeShow"));
    ASSERT_NE(makeShow_, nullptr);
    out_ = root_.path() + "/out.mpg";
    outside_take_calls();
  }
  void TearDown() override {
    if (core_) {
      core_->StopRenderTL2FileProc();
      if (sinkCookie_) Unadvise();
    }
    if (writers_) writers_->Release();
    if (players_) players_->Release();
    writers_ = nullptr;
    players_ = nullptr;
    CoreTest::TearDown();
    // The engine stand-in stays loaded for the process, as the runtime module does.
  }

  CZDCore* Impl() { return static_cast<CZDCore*>(core_); }
  // A timeline engine in the core, as a make leaves one.
  TLEngine& Engine() {
    if (!Impl()->m_spTLEngine) Impl()->m_spTLEngine = std::make_shared<TLEngine>(nullptr, nullptr, nullptr);
    return *Impl()->m_spTLEngine;
  }
  std::shared_ptr<HTLObj> Holder(DWORD type) {
    std::shared_ptr<HTLObj> holder;
    EXPECT_EQ(Engine().GetTimeline(&type, &holder), S_OK);
    return holder;
  }
  void PutDES(DWORD type) {
    StandinTimelineModel model;
    model.visual.push_back({});
    IAMTimeline* timeline = StandinCreateTimeline(model);
    Holder(type)->SetDESTimeline(timeline);
    timeline->Release();
  }
  void PutShow(DWORD type, double seconds) {
    ZDShowTL show;
    makeShow_(0.0, seconds, &show.timeline, &show.visual);
    Holder(type)->SetShowTL(show);
    FRelease(show.timeline);
    FRelease(show.visual);
  }
  void AdviseWaiting() {
    sinkCookie_ = AdviseOn(core_, &events_);
    ASSERT_NE(sinkCookie_, 0u);
  }
  // A save-format configuration file.
  std::string Config(DWORD width, DWORD height, DWORD aspect, float rate, DWORD interlaced, DWORD firstField,
                     const std::u16string& writer) {
    SaveFormatConfig cfg;
    EXPECT_TRUE(cfg.NewConfig());
    cfg.width = width;
    cfg.height = height;
    cfg.aspectRatio = aspect;
    cfg.frameRate = rate;
    cfg.interlaced = interlaced;
    cfg.firstField = firstField;
    cfg.sampleSize = 24;
    cfg.channels = 6;
    cfg.sampleRate = 48000;
    cfg.writerClsid = writer;
    const std::string path = root_.path() + "/format" + std::to_string(++configs_) + ".cfg";
    EXPECT_TRUE(cfg.SaveConfig(platform_utf8_to_utf16(path)));
    return path;
  }
  HRESULT Start(DWORD_PTR owner = 0) {
    CoreBstr path(out_);
    return core_->StartRenderTL2FileProc(path, owner, 1, 2, 3, 4, 0);
  }
  HRESULT Progress(double* p) { return core_->GetRenderTL2FileProgress(p); }
  IStandinWriter* Writer() { return writers_->LastWriter(); }
  // The calls of the saving path's objects, in order, as "object slot: arguments".
  static std::vector<std::string> SavingCalls() {
    std::vector<std::string> out;
    for (const OutsideCall& c : outside_take_calls()) {
      if (c.object == "ORBShow" && c.slot == 7) continue;  // interval reads
      if (c.object == "ZDWriter" || c.object == "ZDWriterConfig" || c.object == "ORBWriter" ||
          c.object == "ORBEngine" || c.object == "ORBOutput" || c.object == "ORBRenderer" || c.object == "ORBShow")
        out.push_back(c.object + " " + std::to_string(c.slot) + ": " + c.args);
    }
    return out;
  }

  IStandinWriterControl* writers_ = nullptr;
  IStandinPlayerControl* players_ = nullptr;
  WaitingSink events_;
  void* orb_ = nullptr;
  ORBStandinMakeShowProc makeShow_ = nullptr;
  std::string out_;
  int configs_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Render to a file

TEST_F(RenderCoreTest, FileStartWithoutSavingTimelineIsRefusedAndKeepsTheFile) {
  double p = 0;
  EXPECT_EQ(Progress(&p), S_OK);
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(Progress(nullptr), E_POINTER);
  std::ofstream(out_) << "old";
  EXPECT_EQ(Start(), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "104 No timeline. MakeZanduTimeline using MAKE_FORSAVING flag first");
  EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: No timeline. MakeZanduTimeline using MAKE_FORSAVING flag first");
  Engine();  // an engine without the saving timeline
  PutDES(4);
  EXPECT_EQ(Start(), E_ACCESSDENIED);
  EXPECT_EQ(Read(out_), "old");
  EXPECT_EQ(core_->StopRenderTL2FileProc(), S_FALSE);
  EXPECT_EQ(core_->RefreshTL2File(0, 0, 0, 0, 0, 0), S_FALSE);
  EXPECT_EQ(writers_->Live(), 0);
}

TEST_F(RenderCoreTest, FileEngineShowFollowsTheOrderOfTheSavingPath) {
  const std::string cfg = Config(720, 576, 1, 29.97f, 1, 2, u"{A0BE00D5-29C7-4C8B-BEC9-0583E2926553}");
  CoreBstr cfgB(cfg);
  ASSERT_EQ(core_->ConfigRenderTL2File(cfgB), S_OK);
  Impl()->m_spData->musicLevel = 0.5;
  PutShow(kFinalSave, 12.5);
  outside_take_calls();
  for (DWORD_PTR owner : {DWORD_PTR{0}, DWORD_PTR{0x1234}}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(Start(owner), S_OK);
    const std::string avol = ", " + Word(0x61766F6C) + ", 0, ";
    std::vector<std::string> expected = {
        "ORBShow 9: " + Word(0x7373796E) + avol + "1",
        "ORBShow 9: " + Word(0x736D7573) + avol + "0.5",
        "ORBShow 9: " + Word(0x73766F63) + avol + "1",
        "ORBShow 9: " + Word(0x73736678) + avol + "1",
        "ORBEngine 46: 720, 576, 1.77778, 29.97, 2, 2, 24, 6, 44100, 0",
        "ORBEngine 47: output format, show timeline, show visual, 0",
        "ORBOutput 5: ",
        "ORBRenderer 5: box, 0",
        "ZDWriterConfig 3: " + cfg,
        "ORBWriter 3: 720, 576, 6, 24",
        "ORBWriter 5: 125000000",
        "ZDWriter 9: " + out_,
    };
    if (!owner) {
      expected.push_back("ZDWriter 11: 1");
      expected.push_back("ORBWriter 4: ");
    } else {
      expected.push_back("ORBWriter 4: ");
      expected.push_back("ZDWriter 7: 1, 2, 3, 4, 4660");
      expected.push_back("ZDWriter 12: -1");
    }
    expected.push_back("ORBRenderer 8: ");
    expected.push_back("ZDWriter 3: ");
    EXPECT_EQ(SavingCalls(), expected);
    EXPECT_EQ(core_->RefreshTL2File(0x99, 5, 6, 7, 8, 0), S_OK);
    EXPECT_EQ(core_->RefreshTL2File(0, 5, 6, 7, 8, 0), S_OK);
    EXPECT_EQ(SavingCalls(), (std::vector<std::string>{"ZDWriter 12: -1", "ZDWriter 7: 5, 6, 7, 8, 153", "ZDWriter 12: 0"}));
    ASSERT_EQ(core_->StopRenderTL2FileProc(), S_OK);
    EXPECT_EQ(SavingCalls(), (std::vector<std::string>{"ZDWriter 10: ", "ORBRenderer 9: ", "ORBRenderer 10: "}));
  }
  EXPECT_EQ(writers_->Live(), 0);
}

TEST_F(RenderCoreTest, FileDESTimelineFollowsTheOrderOfTheSavingPath) {
  CoreBstr cfg(u"/nowhere/format.cfg");
  ASSERT_EQ(core_->ConfigRenderTL2File(cfg), S_OK);
  PutDES(kFinalSave);
  for (DWORD_PTR owner : {DWORD_PTR{0}, DWORD_PTR{0x1234}}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(Start(owner), S_OK);
    std::vector<std::string> expected = {"ZDWriter 9: " + out_, "ZDWriterConfig 3: /nowhere/format.cfg"};
    if (!owner) expected.push_back("ZDWriter 11: 1");
    expected.push_back("ZDWriter 8: timeline, -1, -1");
    if (owner) {
      expected.push_back("ZDWriter 7: 1, 2, 3, 4, 4660");
      expected.push_back("ZDWriter 12: -1");
    }
    expected.push_back("ZDWriter 3: ");
    EXPECT_EQ(SavingCalls(), expected);
    ASSERT_EQ(core_->StopRenderTL2FileProc(), S_OK);
    EXPECT_EQ(SavingCalls(), std::vector<std::string>{"ZDWriter 10: "});
  }
}

// The output format of an engine show: the configuration's keys, or the fixed format when the
// file cannot be loaded (the writer then is the class registered for render type 3).
TEST_F(RenderCoreTest, FileOutputFormatRows) {
  struct Row {
    const char* name;
    bool loadable;
    DWORD aspect, interlaced;
    const char* format;
  } rows[] = {
      {"unloadable", false, 0, 0, "320, 240, 1.33333, 25, 1, 0, 16, 2, 44100, 0"},
      {"aspect 1", true, 1, 0, "640, 480, 1.77778, 30, 1, 0, 24, 6, 44100, 0"},
      {"aspect 2", true, 2, 0, "640, 480, 1.33333, 30, 1, 0, 24, 6, 44100, 0"},
      {"interlaced 1", true, 0, 1, "640, 480, 1.33333, 30, 2, 1, 24, 6, 44100, 0"},
      {"interlaced 2", true, 0, 2, "640, 480, 1.33333, 30, 1, 0, 24, 6, 44100, 0"},
  };
  PutShow(kFinalSave, 4.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string cfg = r.loadable ? Config(640, 480, r.aspect, 30.0f, r.interlaced, 1, u"") : root_.path() + "/none";
    CoreBstr cfgB(cfg);
    ASSERT_EQ(core_->ConfigRenderTL2File(cfgB), S_OK);
    outside_take_calls();
    ASSERT_EQ(Start(), S_OK);
    std::vector<std::string> calls = SavingCalls();
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[4], std::string("ORBEngine 46: ") + r.format);
    EXPECT_EQ(calls[8], "ZDWriterConfig 3: " + cfg);
    ASSERT_EQ(core_->StopRenderTL2FileProc(), S_OK);
  }
}

// The writer's end: events 1 to 3 or a position past the length end the render with one
// RenderDone "ZDCORE" from the timer; the next poll releases the writer; a new start is taken.
TEST_F(RenderCoreTest, FileRenderEndsOnWriterEvents) {
  AdviseWaiting();
  PutDES(kFinalSave);
  int fired = 0;
  // Code 0: the writer finishes without an event the poll sees, only its position tells.
  for (LONG code : {0L, 1L, 2L, 3L}) {
    SCOPED_TRACE(code);
    outside_reset();
    if (!code) outside_script("ZDWriter", 4, 0, E_ABORT);
    ASSERT_EQ(Start(), S_OK);
    IStandinWriter* writer = Writer();
    ASSERT_NE(writer, nullptr);
    if (code)
      writer->QueueEvent(code, 0, 0);
    else
      writer->Advance(20 * kSecond);  // finished: the position reads past the length
    ASSERT_TRUE(events_.WaitFor(++fired));
    EXPECT_EQ(events_.Texts(), std::vector<std::string>{"RenderDone ZDCORE"});
    double p = 0;
    EXPECT_EQ(Progress(&p), S_OK);
    EXPECT_EQ(p, 1.0);
    EXPECT_TRUE(writer->State().stopped);
    writer->Release();
    EXPECT_EQ(writers_->Live(), 0);
    EXPECT_EQ(Progress(&p), S_OK);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(core_->StopRenderTL2FileProc(), S_FALSE);
  }
  EXPECT_TRUE(events_.Texts().empty());
}

TEST_F(RenderCoreTest, FileStartWhileRunningIsRefusedAndStopFiresTL2File) {
  AdviseWaiting();
  PutDES(kFinalSave);
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(Start(), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "105 Already in process");
  EXPECT_EQ(writers_->Live(), 1);
  double p = -5;
  EXPECT_EQ(Progress(&p), S_OK);
  EXPECT_GE(p, 0.0);
  EXPECT_LT(p, 1.0);
  EXPECT_EQ(core_->StopRenderTL2FileProc(), S_OK);
  EXPECT_EQ(events_.Texts(), std::vector<std::string>{"RenderDone TL2File"});
  EXPECT_EQ(writers_->Live(), 0);
}

// A failing position query, or a length of 0, fails every later poll with its HRESULT until a
// new start; the stop releases the writer.
TEST_F(RenderCoreTest, FileWriterFailureStaysUntilANewStart) {
  PutDES(kFinalSave);
  struct Row {
    const char* name;
    HRESULT scripted;
    LONGLONG length;
    HRESULT expected;
  } rows[] = {{"position query fails", static_cast<HRESULT>(0x80040777u), 10 * kSecond, static_cast<HRESULT>(0x80040777u)},
              {"state query fails", static_cast<HRESULT>(0x80040778u), 10 * kSecond, static_cast<HRESULT>(0x80040778u)},
              {"length 0", S_OK, 0, E_UNEXPECTED}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    outside_reset();
    writers_->SetDefaults(r.length, true, true);
    const int slot = r.scripted == static_cast<HRESULT>(0x80040778u) ? 5 : 6;
    if (FAILED(r.scripted)) outside_script("ZDWriter", slot, 0, r.scripted);
    // The host's poll waits for the tick that holds the core lock while the writer answers.
    static std::mutex m;
    static std::condition_variable cv;
    static bool asked;
    asked = false;
    outside_on_call("ZDWriter", slot, 1, [](void*) {
      std::lock_guard lock(m);
      asked = true;
      cv.notify_all();
    }, nullptr);
    ASSERT_EQ(Start(), S_OK);
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [] { return asked; }));
    }
    double p = 0.25;
    EXPECT_EQ(Progress(&p), r.expected);
    EXPECT_EQ(p, 0.25);
    EXPECT_EQ(Progress(&p), r.expected);
    EXPECT_EQ(core_->StopRenderTL2FileProc(), S_OK);
    EXPECT_EQ(writers_->Live(), 0);
    outside_reset();
    writers_->SetDefaults(10 * kSecond, true, true);
    ASSERT_EQ(Start(), S_OK);  // the new start clears the failure
    EXPECT_EQ(Progress(&p), S_OK);
    EXPECT_EQ(core_->StopRenderTL2FileProc(), S_OK);
  }
}

// A start that fails after the writer was made gives back the existing output file byte for
// byte, keeps nothing (no writer, no engine objects) and the next start is accepted.
TEST_F(RenderCoreTest, FileFailingStartRestoresTheOutputFile) {
  const std::string old = std::string("old output\0\x01\x02", 13);
  struct Row {
    const char* name;
    bool show;
    const char* object;
    int slot;
  } rows[] = {{"DES run", false, "ZDWriter", 3},        {"DES output file", false, "ZDWriter", 9},
              {"DES range", false, "ZDWriter", 8},      {"show run", true, "ZDWriter", 3},
              {"show config", true, "ZDWriterConfig", 3}, {"show attach", true, "ORBWriter", 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.show)
      PutShow(kFinalSave, 3.0);
    else
      PutDES(kFinalSave);
    std::ofstream(out_, std::ios::binary) << old;
    outside_reset();
    outside_script(r.object, r.slot, 1, E_FAIL);
    EXPECT_EQ(Start(), E_FAIL);
    EXPECT_EQ(Read(out_), old);
    EXPECT_EQ(writers_->Live(), 0);
    for (const auto& e : std::filesystem::directory_iterator(root_.path()))
      EXPECT_EQ(e.path().string().find(".zdrt-previous"), std::string::npos) << e.path();
    ASSERT_EQ(Start(), S_OK);
    // The writer runs: the old file is gone.
    EXPECT_FALSE(std::filesystem::exists(out_));
    IStandinWriter* writer = Writer();
    writer->Advance(20 * kSecond);
    writer->Release();
    EXPECT_EQ(Read(out_).rfind("zandu writer stand-in", 0), 0u);
    ASSERT_EQ(core_->StopRenderTL2FileProc(), S_OK);
  }
}

TEST_F(RenderCoreTest, FileWriterWithoutItsInterfacesGives102) {
  for (bool show : {false, true}) {
    for (int missing : {0, 1}) {
      if (!show && missing == 1) continue;  // a DES writer needs no engine-output face
      SCOPED_TRACE(std::to_string(show) + " " + std::to_string(missing));
      if (show)
        PutShow(kFinalSave, 3.0);
      else
        PutDES(kFinalSave);
      writers_->SetDefaults(10 * kSecond, missing != 0, missing != 1);
      EXPECT_EQ(Start(), E_NOINTERFACE);
      EXPECT_EQ(LastError(), "102 No interface. Please check your installed version of ZDWriter*.dll");
      EXPECT_EQ(writers_->Live(), 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Render to a window

enum class Form { Show, DES, None };

// Every method for a timeline type that has no entry, whose timeline is missing, and on an
// entry whose player was shut down, for each form of the timeline.
TEST_F(RenderCoreTest, WindowMethodTable) {
  struct Call {
    const char* name;
    std::function<HRESULT(IZDCore*)> call;
  };
  double d = 0;
  ULONG status = 0;
  const std::vector<Call> calls = {
      {"Refresh", [](IZDCore* c) { return c->RefreshTL2Wnd(1, 0x10, 0, 0, 8, 8, 0); }},
      {"SetVolume", [](IZDCore* c) { return c->SetRenderTL2WndVolume(1, 0.5); }},
      {"GetVolume", [&](IZDCore* c) { return c->GetRenderTL2WndVolume(1, &d); }},
      {"Status", [&](IZDCore* c) { return c->GetRenderTL2WndStatus(1, &status); }},
      {"Start", [](IZDCore* c) { return c->StartRenderTL2WndProc(1); }},
      {"Stop", [](IZDCore* c) { return c->StopRenderTL2WndProc(1); }},
      {"Pause", [&](IZDCore* c) { return c->PauseRenderTL2WndProc(1, &d); }},
      {"Progress", [&](IZDCore* c) { return c->GetRenderTL2WndProgress(1, &d); }},
      {"Seek", [](IZDCore* c) { return c->SeekToTL2WndProgress(1, 0.5); }},
      {"FullScreen", [](IZDCore* c) { return c->SwitchRenderTL2FullScreen(1, VARIANT_TRUE); }},
  };
  const HRESULT A = E_ACCESSDENIED, U = E_UNEXPECTED;
  const char* noRenderer = "104 No renderer";
  const char* noTimelines = "104 No timelines available";
  struct Row {
    const char* state;
    // Per method: result and the last error ("" when none is recorded by the call).
    std::vector<std::pair<HRESULT, std::string>> expect;
  };
  // No engine at all (Refresh, SetVolume, GetVolume, Status and Seek check the entry first).
  const Row noEngine = {"no engine",
                        {{A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noTimelines},
                         {A, noTimelines}, {A, noTimelines}, {A, noTimelines}, {A, noRenderer}, {A, noTimelines}}};
  const Row noEntry = {"no entry",
                       {{A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noRenderer},
                        {A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noRenderer}, {A, noRenderer}}};
  for (const Row* row : {&noEngine, &noEntry}) {
    SCOPED_TRACE(row->state);
    if (row == &noEntry) PutDES(1);
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i].name);
      EXPECT_EQ(calls[i].call(core_), row->expect[i].first);
      EXPECT_EQ(LastError(), row->expect[i].second);
    }
    EXPECT_EQ(core_->ShutdownRenderTL2Wnd(1), S_FALSE);
  }

  // Entries that were set up and then emptied, and entries whose timeline holds nothing.
  struct FormRow {
    Form form;
    std::vector<HRESULT> empty;   // after ShutdownRenderTL2Wnd
    std::vector<HRESULT> ready;   // right after a setup
  } forms[] = {
      {Form::Show, {A, S_FALSE, S_OK, S_FALSE, A, S_OK, S_OK, S_OK, A, A},
       {S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK}},
      {Form::DES, {A, S_FALSE, S_OK, S_FALSE, A, A, A, A, A, S_OK},
       {S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK}},
      {Form::None, {S_OK, S_FALSE, S_OK, U, U, U, U, U, U, U}, {S_OK, S_FALSE, S_OK, U, U, U, U, U, U, U}},
  };
  for (const FormRow& f : forms) {
    SCOPED_TRACE(static_cast<int>(f.form));
    Impl()->m_spTLEngine.reset();
    if (f.form == Form::Show) PutShow(1, 10.0);
    if (f.form == Form::DES) PutDES(1);
    if (f.form == Form::None) Engine();
    ASSERT_EQ(core_->SetupRenderTL2Wnd(1, 0x10, 0, 0, 8, 8, 0), S_OK);
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i].name);
      EXPECT_EQ(calls[i].call(core_), f.ready[i]);
    }
    ASSERT_EQ(core_->ShutdownRenderTL2Wnd(1), S_OK);
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(calls[i].name);
      const HRESULT hr = calls[i].call(core_);
      EXPECT_EQ(hr, f.empty[i]);
      if (hr == A) {
        EXPECT_EQ(LastError(), noRenderer);
      }
    }
  }
}

TEST_F(RenderCoreTest, WindowDESPlaybackStatusSeekAndEnd) {
  AdviseWaiting();
  PutDES(4);
  ASSERT_EQ(core_->SetupRenderTL2Wnd(4, 0x20, 1, 2, 30, 40, 0), S_OK);
  IStandinPlayer* player = players_->LastPlayer();
  ASSERT_NE(player, nullptr);
  StandinPlayerState s = player->State();
  EXPECT_EQ(s.owner, 0x20u);
  EXPECT_EQ(s.visible, -1);
  EXPECT_EQ(s.volume, 0);
  ULONG status = 9;
  EXPECT_EQ(core_->GetRenderTL2WndStatus(4, &status), S_OK);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(core_->StartRenderTL2WndProc(4), S_OK);
  EXPECT_EQ(core_->GetRenderTL2WndStatus(4, &status), S_OK);
  EXPECT_EQ(status, 2u);
  player->Advance(25 * kSecond / 10);
  double p = -1;
  EXPECT_EQ(core_->PauseRenderTL2WndProc(4, &p), S_OK);
  EXPECT_DOUBLE_EQ(p, 0.25);
  EXPECT_EQ(core_->GetRenderTL2WndStatus(4, &status), S_OK);
  EXPECT_EQ(status, 3u);
  // Seek bounds: outside 0 to 1 refused with 103.
  for (double bad : {-0.1, 1.1}) {
    EXPECT_EQ(core_->SeekToTL2WndProgress(4, bad), E_INVALIDARG);
    EXPECT_EQ(LastError(), "103 lfProg out-of-range");
  }
  EXPECT_EQ(core_->SeekToTL2WndProgress(4, 0.0), S_OK);
  EXPECT_EQ(player->State().position, 0);
  EXPECT_EQ(core_->SeekToTL2WndProgress(4, 0.5), S_OK);
  EXPECT_EQ(player->State().position, 5 * kSecond);
  EXPECT_EQ(core_->SeekToTL2WndProgress(4, 1.0), S_OK);
  EXPECT_EQ(core_->SeekToTL2WndProgress(4, 0.5), S_OK);
  // Playing to the end: the poll sees event 1 and fires RenderDone on this thread.
  EXPECT_EQ(core_->StartRenderTL2WndProc(4), S_OK);
  player->Advance(10 * kSecond);
  EXPECT_EQ(core_->GetRenderTL2WndProgress(4, &p), S_OK);
  EXPECT_EQ(p, 1.0);
  const std::vector<CoreEventSink::Event> fired = events_.Take();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].text, "RenderDone ZDCORE");
  EXPECT_EQ(fired[0].thread, GetCurrentThreadId());
  // User and error aborts end it the same way.
  for (LONG code : {2L, 3L}) {
    player->QueueEvent(code, 0, 0);
    EXPECT_EQ(core_->GetRenderTL2WndProgress(4, &p), S_OK);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(events_.Texts(), std::vector<std::string>{"RenderDone ZDCORE"});
  }
  // A renderer that reports no end: progress 0 rather than a division by 0.
  player->SetGrid(400000, 0);
  EXPECT_EQ(core_->SeekToTL2WndProgress(4, 0.0), S_OK);
  EXPECT_EQ(core_->GetRenderTL2WndProgress(4, &p), S_OK);
  EXPECT_EQ(p, 0.0);
  player->SetGrid(400000, 250);
  // Full screen does nothing for a DES timeline; refresh without owner hides.
  EXPECT_EQ(core_->SwitchRenderTL2FullScreen(4, VARIANT_TRUE), S_OK);
  EXPECT_EQ(core_->RefreshTL2Wnd(4, 0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(player->State().visible, 0);
  EXPECT_EQ(core_->RefreshTL2Wnd(4, 0x30, 5, 6, 7, 8, 0), S_OK);
  s = player->State();
  EXPECT_EQ(s.visible, -1);
  EXPECT_EQ(s.owner, 0x30u);
  EXPECT_EQ(s.width, 7);
  player->Release();
}

TEST_F(RenderCoreTest, WindowVolumeAndOwnWindow) {
  PutDES(2);
  // Own window: the entry makes one of width by height and plays into it.
  ASSERT_EQ(core_->SetupRenderTL2Wnd(2, 0, 0, 0, 64, 48, 0), S_OK);
  IStandinPlayer* player = players_->LastPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_NE(player->State().owner, 0u);
  EXPECT_EQ(player->State().owner, reinterpret_cast<DWORD_PTR>(Impl()->m_PlayerMap.at(2).m_hWnd));
  player->Release();
  EXPECT_EQ(core_->SetRenderTL2WndVolume(2, 0.5), S_OK);
  double v = 0;
  EXPECT_EQ(core_->GetRenderTL2WndVolume(2, &v), S_OK);
  const CoreHelper helper;
  EXPECT_EQ(v, helper.VolumeToLevel(helper.LevelToVolume(0.5)));
  EXPECT_EQ(core_->GetRenderTL2WndVolume(2, nullptr), E_POINTER);
  // Shut down: the window goes, the volume stays stored on the empty entry.
  ASSERT_EQ(core_->ShutdownRenderTL2Wnd(2), S_OK);
  EXPECT_EQ(Impl()->m_PlayerMap.at(2).m_hWnd, nullptr);
  EXPECT_EQ(core_->SetRenderTL2WndVolume(2, 0.25), S_FALSE);
  EXPECT_EQ(core_->GetRenderTL2WndVolume(2, &v), S_OK);
  EXPECT_EQ(v, helper.VolumeToLevel(helper.LevelToVolume(0.25)));
  // The next setup brings the volume back to full.
  ASSERT_EQ(core_->SetupRenderTL2Wnd(2, 0x10, 0, 0, 64, 48, 0), S_OK);
  EXPECT_EQ(core_->GetRenderTL2WndVolume(2, &v), S_OK);
  EXPECT_EQ(v, 1.0);
}

TEST_F(RenderCoreTest, WindowType6AndTheEngineShow) {
  Engine();
  EXPECT_EQ(core_->SetupRenderTL2Wnd(6, 0x10, 0, 0, 8, 8, 0), E_INVALIDARG);
  EXPECT_EQ(Impl()->m_PlayerMap.count(6), 1u);
  EXPECT_EQ(core_->StartRenderTL2WndProc(6), E_INVALIDARG);
  double d = 0;
  EXPECT_EQ(core_->GetRenderTL2WndVolume(6, &d), S_OK);
  EXPECT_EQ(core_->ShutdownRenderTL2Wnd(6), S_OK);

  PutShow(1, 8.0);
  ASSERT_EQ(core_->SetupRenderTL2Wnd(1, 0x10, 0, 0, 8, 8, 0), S_OK);
  ASSERT_NE(Impl()->RenderWndPreview(1), nullptr);
  outside_take_calls();
  EXPECT_EQ(core_->StartRenderTL2WndProc(1), S_OK);
  ULONG status = 0;
  EXPECT_EQ(core_->GetRenderTL2WndStatus(1, &status), S_OK);
  EXPECT_EQ(status, 3u);
  EXPECT_EQ(core_->SwitchRenderTL2FullScreen(1, VARIANT_TRUE), S_OK);
  EXPECT_EQ(core_->SwitchRenderTL2FullScreen(1, 1), S_OK);  // not -1: off
  EXPECT_EQ(core_->RefreshTL2Wnd(1, 0, 0, 0, 0, 0, 0), S_OK);  // an engine preview cannot be hidden
  const std::vector<std::string> renderer = Calls("ORBRenderer");
  EXPECT_NE(std::find(renderer.begin(), renderer.end(), "16: 1"), renderer.end());
  EXPECT_NE(std::find(renderer.begin(), renderer.end(), "16: 0"), renderer.end());
  EXPECT_EQ(core_->SetRenderTL2WndVolume(1, 0.5), S_OK);
  // After a reset the entries stay, but the timelines are gone.
  ASSERT_EQ(core_->Reset(), S_OK);
  EXPECT_EQ(core_->StartRenderTL2WndProc(1), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "104 No timelines available");
}

// Seeded sequences on cores of their own: the writer moves on another thread while the host polls,
// stops or releases the core and the 200 ms poll ticks. Each end is announced once: "ZDCORE" by
// the tick that saw it (on the timer thread), "TL2File" by a stop; nothing after the release.
class RenderFileThreads : public RenderCoreTest {};

TEST_F(RenderFileThreads, RandomStopsAndReleasesWhileThePollTicks) {
  std::mt19937 rng(20261229);
  CoreBstr out(out_);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    IZDCore* core = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core)), S_OK);
    ASSERT_EQ(core->Init(0), S_OK);
    IZDGlobalEnvironment* env = nullptr;
    ASSERT_EQ(core->QueryInterface(IID_IZDGlobalEnvironment, reinterpret_cast<void**>(&env)), S_OK);
    env->SetRenderGUID(3, CLSID_StandinWriter);
    env->Release();
    WaitingSink sink;
    ASSERT_NE(AdviseOn(core, &sink), 0u);
    auto* impl = static_cast<CZDCore*>(core);
    impl->m_spTLEngine = std::make_shared<TLEngine>(nullptr, nullptr, nullptr);
    {
      std::shared_ptr<HTLObj> holder;
      ASSERT_EQ(impl->m_spTLEngine->GetTimeline(&kFinalSave, &holder), S_OK);
      IAMTimeline* timeline = StandinCreateTimeline(StandinTimelineModel{});
      holder->SetDESTimeline(timeline);
      timeline->Release();
    }
    writers_->SetDefaults(2 * kSecond, true, true);
    ASSERT_EQ(core->StartRenderTL2FileProc(out, 0, 0, 0, 0, 0, 0), S_OK);
    IStandinWriter* writer = writers_->LastWriter();
    ASSERT_NE(writer, nullptr);

    std::vector<LONGLONG> steps(rng() % 6);
    for (LONGLONG& step : steps) step = static_cast<LONGLONG>(rng() % kSecond);
    const bool byEvent = rng() % 2;
    const LONG code = static_cast<LONG>(1 + rng() % 3);
    const int mode = static_cast<int>(rng() % 3);  // 0 wait for the end, 1 stop, 2 release while running
    const int polls = static_cast<int>(rng() % 5);
    std::thread driver([&] {
      for (LONGLONG step : steps) writer->Advance(step);
      if (byEvent)
        writer->QueueEvent(code, 0, 0);
      else
        writer->Advance(10 * kSecond);
    });
    for (int i = 0; i < polls; ++i) {
      double p = -1;
      EXPECT_EQ(core->GetRenderTL2FileProgress(&p), S_OK);
      EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
    }
    if (mode == 1) {
      EXPECT_EQ(core->StopRenderTL2FileProc(), S_OK);
    }
    driver.join();
    if (mode == 0) {
      ASSERT_TRUE(sink.WaitFor(1));
      double p = 0;
      EXPECT_EQ(core->GetRenderTL2FileProgress(&p), S_OK);
      EXPECT_EQ(p, 1.0);
    }
    writer->Release();
    EXPECT_EQ(core->Release(), 0u);
    EXPECT_EQ(writers_->Live(), 0);

    int ends = 0, stops = 0;
    for (const CoreEventSink::Event& e : sink.Take()) {
      if (e.text == "RenderDone ZDCORE") {
        ++ends;
        EXPECT_NE(e.thread, GetCurrentThreadId());
      } else {
        EXPECT_EQ(e.text, "RenderDone TL2File");
        ++stops;
      }
    }
    if (mode == 0) {
      EXPECT_EQ(std::make_pair(ends, stops), std::make_pair(1, 0));
    }
    if (mode == 1) {
      EXPECT_LE(ends, 1);
      EXPECT_EQ(stops, 1);
    }
    if (mode == 2) {
      EXPECT_EQ(ends + stops, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The saving path after a real make for saving: a DES timeline of the component style, an engine
// show of an engine style module.

class RenderAfterMakeTest : public MakeCoreTest {
 protected:
  void SetUp() override {
    MakeCoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdwriter_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinWriterControl, nullptr, CLSCTX_ALL, IID_IStandinWriterControl,
                               reinterpret_cast<void**>(&writers_)),
              S_OK);
    writers_->SetDefaults(10 * kSecond, true, true);
  }
  void TearDown() override {
    if (core_) core_->StopRenderTL2FileProc();
    if (writers_) writers_->Release();
    writers_ = nullptr;
    MakeCoreTest::TearDown();
  }
  // Makes for saving with the component style (a DES timeline) or an engine style module (an
  // engine show), renders the saving timeline and checks the file the writer wrote.
  void RenderAfterMake(bool engineStyle);
  IStandinWriterControl* writers_ = nullptr;
};

void RenderAfterMakeTest::RenderAfterMake(bool engineStyle) {
  {
    if (engineStyle)
      UseEngineStyle();
    else
      UseComponentStyle();
    AddPictures(2);
    SaveFormatConfig config;
    ASSERT_TRUE(config.NewConfig());
    config.frameRate = 25.0f;
    config.width = 720;
    config.height = 576;
    config.writerClsid = u"{A0BE00D5-29C7-4C8B-BEC9-0583E2926553}";
    const std::string cfg = root_.path() + "/save.cfg";
    ASSERT_TRUE(config.SaveConfig(platform_utf8_to_utf16(cfg)));
    CoreBstr cfgB(cfg);
    ASSERT_EQ(core_->ConfigRenderTL2File(cfgB), S_OK);
    ASSERT_EQ(Make(kMakeZandu | kMakeForSaving), S_OK);
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env->SetRenderGUID(3, CLSID_StandinWriter), S_OK);  // Init put the defaults back
    env->Release();
    WaitingSink events;
    sinkCookie_ = AdviseOn(core_, &events);
    ASSERT_NE(sinkCookie_, 0u);
    outside_take_calls();
    const std::string out = root_.path() + "/made.mpg";
    CoreBstr outB(out);
    ASSERT_EQ(core_->StartRenderTL2FileProc(outB, 0, 0, 0, 0, 0, 0), S_OK) << LastError();
    bool timeline = false, output = false;
    for (const OutsideCall& c : outside_take_calls()) {
      if (c.object == "ZDWriter" && c.slot == 8) timeline = c.args == "timeline, -1, -1";
      if (c.object == "ORBEngine" && c.slot == 47) output = true;
    }
    EXPECT_EQ(timeline, !engineStyle);
    EXPECT_EQ(output, engineStyle);
    IStandinWriter* writer = writers_->LastWriter();
    ASSERT_NE(writer, nullptr);
    writer->Advance(20 * kSecond);
    writer->Release();
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.Texts(), std::vector<std::string>{"RenderDone ZDCORE"});
    double p = 0;
    EXPECT_EQ(core_->GetRenderTL2FileProgress(&p), S_OK);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(writers_->Live(), 0);
    EXPECT_EQ(Read(out).rfind("zandu writer stand-in\nconfig " + cfg, 0), 0u);
    Unadvise();
  }
}

TEST_F(RenderAfterMakeTest, MadeDESTimelineIsWrittenWhole) { RenderAfterMake(false); }
TEST_F(RenderAfterMakeTest, MadeEngineShowIsWrittenWhole) { RenderAfterMake(true); }

// A made engine show in the window preview: while the preview has it loaded the engine's
// renderer takes no picture of it (104); once the preview is shut down (its entry stays) the
// picture is taken again. The show pair is the engine stand-in's own, timeline and visual, as
// an engine style hands it out.
TEST_F(RenderAfterMakeTest, NoSnapshotOfTheShowTheWindowPreviewHolds) {
  UseEngineStyle();
  AddPictures(1);
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  void* orb = dlopen((RuntimeFolder() + "/ORBCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(orb, nullptr);
  auto makeShow = reinterpret_cast<ORBStandinMakeShowProc>(dlsym(orb, "ORBStandinMakeShow"));
  ASSERT_NE(makeShow, nullptr);
  {
    std::shared_ptr<HTLObj> holder;
    const DWORD type = kTLFinalPrev;
    ASSERT_EQ(static_cast<CZDCore*>(core_)->m_spTLEngine->GetTimeline(&type, &holder), S_OK);
    ZDShowTL show;
    makeShow(0.0, 8.0, &show.timeline, &show.visual);
    holder->SetShowTL(show);
    FRelease(show.timeline);
    FRelease(show.visual);
  }
  dlclose(orb);
  IZDTLQuery* query = As<IZDTLQuery>(IID_IZDTLQuery);
  ASSERT_NE(query, nullptr);
  CoreBstr shot(root_.path() + "/shot.bmp");
  ASSERT_EQ(core_->SetupRenderTL2Wnd(kTLFinalPrev, 0x10, 0, 0, 8, 8, 0), S_OK);
  outside_take_calls();
  EXPECT_EQ(query->TLSnapshotAt(kTLFinalPrev, 1.5, 64, 48, shot), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "104 ORB renderer already loaded, unable to reuse renderer for snapshot");
  EXPECT_TRUE(Calls("ZDShowInfo").empty()) << "no picture was asked for";
  EXPECT_EQ(core_->ShutdownRenderTL2Wnd(kTLFinalPrev), S_OK);
  EXPECT_EQ(query->TLSnapshotAt(kTLFinalPrev, 1.5, 64, 48, shot), S_OK);
  const std::vector<std::string> pictured = Calls("ZDShowInfo");
  EXPECT_NE(std::find_if(pictured.begin(), pictured.end(), [](const std::string& c) { return c.rfind("11: ", 0) == 0; }),
            pictured.end());
  query->Release();
}

// ---------------------------------------------------------------------------------------------
// The outside components' slots as the saving path and the previews call them

TEST(RenderOutsideSlots, DeclaredWhereTheComponentsAnswer) {
  struct Row {
    int slot, expected;
  } rows[] = {
      // The window renderer.
      {SlotOf(&IZDPreviewPlayer::Run), 7},
      {SlotOf(&IZDPreviewPlayer::Pause), 8},
      {SlotOf(&IZDPreviewPlayer::Stop), 9},
      {SlotOf(&IZDPreviewPlayer::StateQuery11), 11},
      {SlotOf(&IZDPreviewPlayer::StateQuery12), 12},
      {SlotOf(&IZDPreviewPlayer::StateQuery13), 13},
      {SlotOf(&IZDPreviewPlayer::GetEvent), 14},
      {SlotOf(&IZDPreviewPlayer::GetState), 15},
      {SlotOf(&IZDPreviewPlayer::GetPositions), 17},
      {SlotOf(&IZDPreviewPlayer::SetWindowPosition), 18},
      {SlotOf(&IZDPreviewPlayer::SetTimeline), 26},
      {SlotOf(&IZDPreviewPlayer::SetVolume), 34},
      {SlotOf(&IZDPreviewPlayer::SetVisible), 35},
      {SlotOf(&IZDPreviewPlayer::SetPosition), 37},
      {SlotOf(&IZDPreviewPlayer::SetWindowPositionEx), 54},
      // The writer and its faces.
      {SlotOf(&IZDWriter::Run), 3},
      {SlotOf(&IZDWriter::GetNextEvent), 4},
      {SlotOf(&IZDWriter::QueryState), 5},
      {SlotOf(&IZDWriter::CheckGraphProgress), 6},
      {SlotOf(&IZDWriter::SetWindow), 7},
      {SlotOf(&IZDWriter::SetTimelineRange), 8},
      {SlotOf(&IZDWriter::SetOutputFile), 9},
      {SlotOf(&IZDWriter::Stop), 10},
      {SlotOf(&IZDWriter::SetNoWindow), 11},
      {SlotOf(&IZDWriter::ShowWindow), 12},
      {SlotOf(&IZDXmlConfig::SetConfigFile), 3},
      {SlotOf(&IORBWriter::AttachOutput), 3},
      {SlotOf(&IORBWriter::Prepare), 4},
      {SlotOf(&IORBWriter::SetDuration), 5},
      // The engine's saving path.
      {SlotOf(&ORBEngine::CreateOutputFormat), 46},
      {SlotOf(&ORBEngine::CreateOutputRenderer), 47},
      {SlotOf(&ORBOutput::GetOutputInfo), 5},
      {SlotOf(&ORBRenderer::SetContent), 5},
      {SlotOf(&ORBRenderer::Play), 8},
      {SlotOf(&ORBRenderer::Stop), 9},
      {SlotOf(&ORBRenderer::Close), 10},
      {SlotOf(&ORBShowObject::SetTrackParam), 9},
      // The XML timeline converter.
      {SlotOf(&IXml2Dex::WriteXMLFile), 9},
      {SlotOf(&IXml2Dex::ReadXMLFile), 10},
  };
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].slot, rows[i].expected) << "row " << i;
  EXPECT_EQ(sizeof(ORBVideoFormat), 32u);
  EXPECT_EQ(sizeof(ORBAudioFormat), 12u);
}

// The XML timeline converter stand-in: a stand-in timeline's segments and clips written and read
// back unchanged; a file it cannot read leaves the timeline as it was.
TEST_F(RenderCoreTest, XmlConverterStandinRoundTrip) {
  IXml2Dex* converter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_ALL, IID_IXml2Dex, reinterpret_cast<void**>(&converter)),
            S_OK);
  StandinTimelineModel model;
  model.visual = {{7, 1, u"/m/a clip.mpg", 0.1f, 2.3f, 0.0f, 2.2f, 90.0, false, 3, u"info \"quoted\" <&>"},
                  {8, 2, u"/m/pic.jpg", 0.0f, 4.0f, 2.2f, 6.2f, 0.0, false, 0, u""}};
  model.audio = {{7, 1, u"/m/a clip.mpg", 0.1f, 2.3f, 0.0f, 2.2f, 0.0, true, 0, u""}};
  model.clips = {{u"/m/voice.mp3", 10000000, 30000000, 0, 20000000, 4, 0.75}};
  IAMTimeline* written = StandinCreateTimeline(model);
  const std::string file = root_.path() + "/timeline.xtl";
  CoreBstr fileB(file);
  ASSERT_EQ(converter->WriteXMLFile(written, fileB), S_OK);
  IAMTimeline* read = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_AMTimeline, nullptr, CLSCTX_ALL, IID_IAMTimeline, reinterpret_cast<void**>(&read)),
            S_OK);
  ASSERT_EQ(converter->ReadXMLFile(read, fileB), S_OK);
  EXPECT_EQ(StandinModelOf(read)->visual, model.visual);
  EXPECT_EQ(StandinModelOf(read)->audio, model.audio);
  EXPECT_EQ(StandinModelOf(read)->clips, model.clips);
  // Damaged files: nothing changes.
  for (const char* text : {"<timeline><group track=\"visual\"><clip uid=\"x\"/></group></timeline>", "<other/>", "<tim"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(converter->ReadXMLFile(read, fileB), static_cast<HRESULT>(0x80040400u)) << text;
    EXPECT_EQ(StandinModelOf(read)->visual, model.visual);
  }
  CoreBstr missing(root_.path() + "/none.xtl");
  EXPECT_EQ(converter->ReadXMLFile(read, missing), static_cast<HRESULT>(0x80040400u));
  read->Release();
  written->Release();
  converter->Release();
}

}  // namespace
