// The engine stand-in ORBCore.so through its entry points, and the foundation stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "../../base/tests/slot_of.h"
#include "orb/engine.h"
#include "outside/recording.h"

namespace {

// Loads the engine library at run time, finds its entry points by name and drives the engine
// objects they hand back, then compares results with the log those objects keep. An Orb owns the
// library handle, so it has to outlive every object and entry pointer taken from it. The
// foundation tests need no library and read a separate log through FTakeCalls.
struct Orb {
  void* module = nullptr;
  explicit Orb(const std::string& folder) {
    // RTLD_NOW makes unresolved functions fail here rather than at a first call. RTLD_LOCAL keeps
    // the exports out of global lookup, so one variant cannot supply a name another one hides.
    module = dlopen((std::string(ZDRT_DOUBLES_DIR) + folder + "/ORBCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Orb() {
    if (module) dlclose(module);
  }
  template <typename F>
  F Entry(const char* name) const {
    // F is not checked against the real signature, and a name that is not found gives null.
    return reinterpret_cast<F>(dlsym(module, name));
  }
};

std::vector<std::string> Calls(const std::string& object) {
  std::vector<std::string> out;
  // Entries of other objects in the taken log are dropped, so query an object right after the
  // calls to be checked.
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
  return out;
}

}  // namespace

TEST(OrbStandin, EngineViewsRenderersAndTheClock) {
  outside_reset();
  Orb orb("");
  ASSERT_NE(orb.module, nullptr) << dlerror();
  auto init = orb.Entry<ORBInitProc>("ORBInit");
  auto engineOf = orb.Entry<ORBInterfaceProc>("ORBInterface");
  auto shutdown = orb.Entry<ORBShutdownProc>("ORBShutdown");
  auto makeShow = orb.Entry<ORBStandinMakeShowProc>("ORBStandinMakeShow");
  auto advance = orb.Entry<ORBStandinAdvanceProc>("ORBStandinAdvance");
  ASSERT_TRUE(init && engineOf && shutdown && makeShow && advance);
  EXPECT_EQ(engineOf(), nullptr) << "no engine before ORBInit";
  ASSERT_EQ(init(), 0);
  ORBEngine* engine = engineOf();
  ASSERT_NE(engine, nullptr);

  // Declared after orb and so destroyed before it: pooled strings are released while the library
  // is still loaded.
  FAutoReleasePool pool;
  ORBView* view = engine->CreateView(ORBViewFormat{720, 480, 4.0 / 3, 30.0, 1, 0}, 0, 1);
  EXPECT_EQ(engine->RegisterEffects(FString::FromUnicode(u"effects.dll")), 3);
  FObject *timeline = nullptr, *visual = nullptr;
  makeShow(2.0, 12.0, &timeline, &visual);
  ORBRenderer* r = engine->CreateRenderer(nullptr, view, timeline, visual, 0.0, 10.0, 0);
  ASSERT_NE(r, nullptr);
  // Each entry is the slot number, then the arguments as text: 4.0 / 3 reads 1.33333 and the null
  // first argument of CreateRenderer reads 0.
  EXPECT_EQ(Calls("ORBEngine"), (std::vector<std::string>{"44: 720, 480, 1.33333, 30, 1, 0, 0, 1", "54: effects.dll",
                                                           "45: 0, view, show timeline, show visual, 0, 10, 0"}));
  // The cast is unchecked and relies on makeShow returning a show object as its timeline.
  auto* show = static_cast<ORBShowObject*>(timeline);
  const ORBInterval interval = show->GetInterval();
  EXPECT_EQ(interval.start, 2.0);
  EXPECT_EQ(interval.stop, 12.0);
  show->SetTrackParam(ORB_TRACK_MUSIC, ORB_PARAM_VOLUME, 0, 0.5f);
  EXPECT_EQ(Calls("ORBShow"), (std::vector<std::string>{"7: show timeline", "9: 1936553331, 1635151724, 0, 0.5"}));

  // The position moves only while playing, with the test's clock, and stops at the end.
  FBox* box = FBox::EmptyBox();
  r->SetContent(box, 0);
  r->SetWindowName(FString::Symbol("render window"));
  EXPECT_EQ(r->GetPlayState(), ORB_STOPPED);
  r->Play();
  advance(1.5);
  EXPECT_EQ(r->GetPosition(), 1.5);
  EXPECT_EQ(r->GetPlayState(), ORB_PLAYING);
  r->Pause();
  advance(3);
  EXPECT_EQ(r->GetPosition(), 1.5);
  EXPECT_EQ(r->GetPlayState(), ORB_PAUSED);
  r->Seek(8);
  r->Play();
  // 8 + 5 would be 13, but the position is held at 10, the stop time given to CreateRenderer.
  advance(5);
  EXPECT_EQ(r->GetPosition(), 10.0);
  EXPECT_EQ(r->GetPlayState(), ORB_STOPPED) << "played to the end";
  r->SetVolume(0.25f);
  r->SetFullScreen(1);
  r->Stop();
  // Stop rewinds to 0, whereas playing to the end left the position at 10.
  EXPECT_EQ(r->GetPosition(), 0.0);
  r->Close();
  box->Finish();
  EXPECT_TRUE(box->Finished());
  const std::vector<std::string> calls = Calls("ORBRenderer");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "5: box, 0");
  EXPECT_EQ(calls[1], "7: render window");
  FRelease(box);
  FRelease(r);
  FRelease(view);
  FRelease(timeline);
  FRelease(visual);
  shutdown();
  EXPECT_EQ(engineOf(), nullptr);
}

TEST(OrbStandin, VariantsHideOneEntryEach) {
  struct Row {
    const char* folder;
    const char* hidden;
  };
  for (Row r : {Row{"/orb_no_init", "ORBInit"}, Row{"/orb_no_interface", "ORBInterface"},
                Row{"/orb_no_shutdown", "ORBShutdown"}}) {
    Orb orb(r.folder);
    ASSERT_NE(orb.module, nullptr) << r.folder << ": " << dlerror();
    // An entry must be null exactly when it is the hidden one, so each variant also proves that
    // its other two entries are present.
    for (const char* entry : {"ORBInit", "ORBInterface", "ORBShutdown"})
      EXPECT_EQ(orb.Entry<void*>(entry) == nullptr, std::string(entry) == r.hidden) << r.folder << " " << entry;
  }
}

TEST(OrbFoundation, MarksStringsSymbolsAndScopes) {
  FTakeCalls();
  // The counters may already hold counts from earlier tests, so only differences from this
  // snapshot are compared.
  const FMarkCounts before = FMarkCountsNow();
  FPushMark(7);
  FPushMark(8);
  FPopMark();
  FPopMark();
  EXPECT_EQ(FMarkCountsNow().Balance(), before.Balance());
  // A pop with no mark open is counted and logged as unbalanced instead of failing.
  FPopMark();
  EXPECT_EQ(FMarkCountsNow().unbalanced, before.unbalanced + 1);
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"push mark 7", "push mark 8", "pop mark 8", "pop mark 7",
                                                     "pop mark unbalanced"}));

  // This compares pointers, not text: equal names must yield the same object.
  EXPECT_EQ(FString::Symbol("name"), FString::Symbol("name")) << "one symbol per text";
  EXPECT_TRUE(FString::Symbol("name")->IsSymbol());
  {
    FAutoReleasePool pool;
    FString* s = FString::FromUnicode(u"text");
    EXPECT_EQ(s->Text(), u"text");
    EXPECT_EQ(FRetainCount(s), 1);
    // Empties the log so that the next check sees only what closing the pool does.
    FTakeCalls();
  }
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"release string depth=1", "free string"}))
      << "released as its scope closes";
  // The counting slots of the engine's objects.
  FBox* box = FBox::EmptyBox();
  box->Retain();
  EXPECT_EQ(box->RetainCount(), 2);
  box->Release();
  // The count goes 1, 2, 1, 0, and this last release frees the box, so it must not be used
  // afterwards.
  box->Release();
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"retain box depth=0", "release box depth=0", "release box depth=0",
                                                     "free box"}));
}

TEST(OrbStandin, SlotsInTheEnginesNumbering) {
  struct Row {
    int slot, expected;
  };
  // Inserting or reordering a virtual method shifts the slots after it, in derived types too, and
  // fails here.
  for (Row r : {Row{SlotOf(&FObject::Retain), 1}, Row{SlotOf(&FObject::Release), 2}, Row{SlotOf(&FBox::Finish), 7},
                Row{SlotOf(&ORBEngine::CreateView), 44}, Row{SlotOf(&ORBEngine::CreateRenderer), 45},
                Row{SlotOf(&ORBEngine::RegisterEffects), 54}, Row{SlotOf(&ORBRenderer::SetContent), 5},
                Row{SlotOf(&ORBRenderer::SetWindowName), 7}, Row{SlotOf(&ORBRenderer::GetPosition), 11},
                Row{SlotOf(&ORBRenderer::GetPlayState), 14}, Row{SlotOf(&ORBRenderer::SetVolume), 17},
                Row{SlotOf(&ORBShowObject::GetInterval), 7}, Row{SlotOf(&ORBShowObject::SetTrackParam), 9}})
    EXPECT_EQ(r.slot, r.expected);
}
