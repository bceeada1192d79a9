// The engine preview over the engine stand-in, loaded from the stand-ins' folder by ORBUtils.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "ORBPreview.h"
#include "ORBUtils.h"
#include "outside/recording.h"
#include "win32/module.h"

namespace {

std::string Doubles(const std::string& file) { return std::string(ZDRT_DOUBLES_DIR) + "/" + file; }

// Writes an engine constant as the call log shows it, so expected strings follow the constants and
// not copied numbers.
std::string Code(int32_t c) { return std::to_string(c); }

// Gives each test a freshly loaded engine and emptied call logs. Tests make shows here, run a
// preview over them and compare the recorded calls. The preview is a local of the test body, so it
// is destroyed before TearDown unloads the engine it points to.
class OrbPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    anchor_ = dlopen(Doubles("zdrt_orb_anchor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(anchor_, nullptr) << dlerror();
    // The anchor module only marks the folder: LoadEngine looks for the engine beside it.
    utils_.LoadEngine(anchor_);
    ASSERT_NE(utils_.Engine(), nullptr);
    makeShow_ = reinterpret_cast<ORBStandinMakeShowProc>(GetProcAddress(utils_.CoreModule(), "ORBStandinMakeShow"));
    advance_ = reinterpret_cast<ORBStandinAdvanceProc>(GetProcAddress(utils_.CoreModule(), "ORBStandinAdvance"));
    ASSERT_TRUE(makeShow_ && advance_);
    // The counts after loading are the baseline for ExpectBalanced. Both logs are emptied next, so
    // the calls made by loading do not show up in a test.
    marks_ = FMarkCountsNow();
    outside_reset();
    FTakeCalls();
  }
  void TearDown() override {
    // The shows came from the engine library, so they are released before it is unloaded. The
    // later destructor of utils_ then finds no library and does nothing.
    for (ZDShowTL& show : shows_) {
      FRelease(show.timeline);
      FRelease(show.visual);
    }
    utils_.UnloadEngine();
    if (anchor_) dlclose(anchor_);
  }
  // A show pair over [start, stop], held by the test until its end.
  ZDShowTL Show(double start, double stop) {
    ZDShowTL show;
    makeShow_(start, stop, &show.timeline, &show.visual);
    // The returned copy has no references of its own: TearDown releases each object once through
    // shows_, so a test may null a member of its copy without losing the object.
    shows_.push_back(show);
    return show;
  }
  // A made-up handle; it only has to be non-null to pass the owner assertion in Setup.
  HWND Window() const { return reinterpret_cast<HWND>(0x1000); }
  // The stand-ins' calls of one object as "slot: arguments".
  static std::vector<std::string> Calls(const std::vector<OutsideCall>& calls, const std::string& object) {
    std::vector<std::string> out;
    for (const OutsideCall& c : calls)
      if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
    return out;
  }
  // No scope left open and the marks balanced after an operation.
  void ExpectBalanced(const char* after) const {
    EXPECT_EQ(FAutoReleaseDepth(), 0) << after;
    const FMarkCounts now = FMarkCountsNow();
    // Compared with the baseline and not with zero, so marks from before the test do not count.
    EXPECT_EQ(now.Balance(), marks_.Balance()) << after;
    EXPECT_EQ(now.unbalanced, marks_.unbalanced) << after;
  }

  void* anchor_ = nullptr;
  ORBUtils utils_;
  ORBStandinMakeShowProc makeShow_ = nullptr;
  ORBStandinAdvanceProc advance_ = nullptr;
  FMarkCounts marks_;
  std::vector<ZDShowTL> shows_;
};

}  // namespace

TEST_F(OrbPreviewTest, ViewAspectFollowsTheWindow) {
  struct Row {
    LONG width, height;
    const char* aspect;  // as the stand-in logs it (%g)
  };
  // The first two sizes fall inside the 16:9 and 4:3 ranges, 1 and 2 lie outside both, and 1.7
  // sits on an excluded bound.
  for (Row r : {Row{1280, 720, "1.77778"}, Row{1024, 768, "1.33333"}, Row{500, 500, "1"}, Row{1000, 500, "2"},
                Row{1700, 1000, "1.7"}}) {
    ORBPreview preview(utils_.Engine());
    preview.Setup(Show(0, 10), Window(), 0, 0, r.width, r.height);
    // The previous row's preview logs its shutdown at the end of the loop body; taking only the
    // engine's calls keeps those renderer calls out of this row.
    const std::vector<std::string> engine = Calls(outside_take_calls(), "ORBEngine");
    ASSERT_EQ(engine.size(), 2u);
    EXPECT_EQ(engine[0], std::string("44: 720, 480, ") + r.aspect + ", 30, 1, 0, 0, 1") << r.width << "x" << r.height;
    EXPECT_EQ(engine[1], "45: 1, view, show timeline, show visual, 0, 10, 0");
    ExpectBalanced("Setup");
  }
}

TEST_F(OrbPreviewTest, AudioLevelsOnTheShowsTracks) {
  ORBPreview preview(utils_.Engine());
  preview.SetAudioParams(0.25, 0.5, 0.75, 0.125);  // no show yet: kept only
  EXPECT_TRUE(Calls(outside_take_calls(), "ORBShow").empty());
  preview.Setup(Show(0, 10), Window(), 0, 0, 640, 480);
  outside_take_calls();
  // With voice over at 0.5 and the others at 1, all four tracks should receive 1; a level passed
  // on unsquared would show as 0.5.
  preview.SetAudioParams(1, 1, 0.5, 1);
  const std::string vol = Code(ORB_PARAM_VOLUME);
  const std::vector<std::string> expected = {"9: " + Code(ORB_TRACK_SYNC) + ", " + vol + ", 0, 1",
                                             "9: " + Code(ORB_TRACK_MUSIC) + ", " + vol + ", 0, 1",
                                             "9: " + Code(ORB_TRACK_VOICEOVER) + ", " + vol + ", 0, 1",
                                             "9: " + Code(ORB_TRACK_EFFECTS) + ", " + vol + ", 0, 1"};
  EXPECT_EQ(Calls(outside_take_calls(), "ORBShow"), expected) << "voice over at 4 x 0.5 x 0.5";
  ExpectBalanced("SetAudioParams");
  // Play applies the stored levels again before it starts.
  preview.Play();
  const std::vector<OutsideCall> calls = outside_take_calls();
  EXPECT_EQ(Calls(calls, "ORBShow"), expected);
  EXPECT_EQ(Calls(calls, "ORBRenderer"), std::vector<std::string>{"8: "});
  ExpectBalanced("Play");
}

TEST_F(OrbPreviewTest, LocationsAreFractionsOfTheShow) {
  ORBPreview preview(utils_.Engine());
  // No real location is -1, so the value shows whether GetPlayLocation wrote anything.
  double location = -1;
  preview.GetPlayLocation(&location);
  EXPECT_EQ(location, -1) << "no renderer: unchanged";
  EXPECT_EQ(preview.GetRenderStatus(), 0);
  preview.Setup(Show(0, 20), Window(), 0, 0, 1280, 720);
  EXPECT_EQ(preview.Duration(), 20.0);
  outside_take_calls();
  preview.SeekToPlayLocation(0.25);
  EXPECT_EQ(Calls(outside_take_calls(), "ORBRenderer"), std::vector<std::string>{"13: 5"});
  ExpectBalanced("SeekToPlayLocation");
  // Back to the start, so that the 10 second advance below lands at 10 / 20 = 0.5 and not at 15 /
  // 20.
  preview.SeekToPlayLocation(0);
  EXPECT_EQ(preview.GetRenderStatus(), 0) << "stopped";
  preview.Play();
  EXPECT_EQ(preview.GetRenderStatus(), 3) << "playing";
  advance_(10);
  preview.GetPlayLocation(&location);
  EXPECT_EQ(location, 0.5);
  preview.Pause();
  EXPECT_EQ(preview.GetRenderStatus(), 2) << "paused";
  ExpectBalanced("GetRenderStatus");
  preview.Stop();
  preview.GetPlayLocation(&location);
  EXPECT_EQ(location, 0.0);
  ExpectBalanced("Stop");
}

TEST_F(OrbPreviewTest, ShowWithoutLengthReadsLocationZero) {
  AssertCapture asserts;
  ORBPreview preview(utils_.Engine());
  preview.Setup(Show(3, 3), Window(), 0, 0, 640, 480);
  // Both intervals are empty, yet there is one report, because only the visual's interval is
  // checked.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"interval.stop > interval.start"});
  preview.Play();
  advance_(1);
  double location = -1;
  preview.GetPlayLocation(&location);
  // Dividing by the zero length would have given infinity or NaN here, never 0.
  EXPECT_EQ(location, 0.0);
  ExpectBalanced("GetPlayLocation");
}

TEST_F(OrbPreviewTest, SecondSetupClosesTheOldRendererFirst) {
  ORBPreview preview(utils_.Engine());
  preview.Setup(Show(0, 10), Window(), 0, 0, 640, 480);
  outside_take_calls();
  FTakeCalls();
  preview.Setup(Show(0, 30), Window(), 0, 0, 640, 480);
  // The order across two objects matters here, so the list is built directly instead of through
  // Calls: close, create view, create renderer, name the window.
  std::vector<std::string> order;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ORBRenderer" || c.object == "ORBEngine") order.push_back(c.object + " " + std::to_string(c.slot));
  EXPECT_EQ(order, (std::vector<std::string>{"ORBRenderer 10", "ORBEngine 44", "ORBEngine 45", "ORBRenderer 7"}));
  const std::vector<std::string> foundation = FTakeCalls();
  // Gives the entry's index, or the log's size when it is absent, so "less than size" means found.
  auto at = [&](const std::string& s) { return std::find(foundation.begin(), foundation.end(), s) - foundation.begin(); };
  EXPECT_LT(at("free view"), static_cast<long>(foundation.size()));
  EXPECT_LT(at("free renderer"), static_cast<long>(foundation.size())) << "the old renderer is released";
  EXPECT_EQ(preview.Duration(), 30.0);
  ExpectBalanced("second Setup");
}

TEST_F(OrbPreviewTest, ShutdownEmptiesTheRendererAndPlayThenDoesNothing) {
  ORBPreview preview(utils_.Engine());
  // There is no renderer yet, so 0.5 is only stored and the first volume call in the log is 0.75.
  preview.SetVolume(0.5);
  preview.Setup(Show(0, 10), Window(), 0, 0, 640, 480);
  preview.SetVolume(0.75);
  preview.SetFullScreen(TRUE);
  preview.Refresh(nullptr, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(Calls(outside_take_calls(), "ORBRenderer"),
            (std::vector<std::string>{"7: Whatever Window!", "17: 0.75", "16: 1", "7: Whatever Window!"}));
  FTakeCalls();
  preview.Shutdown();
  EXPECT_EQ(Calls(outside_take_calls(), "ORBRenderer"), (std::vector<std::string>{"5: box, 0", "10: "}));
  const std::vector<std::string> foundation = FTakeCalls();
  // Each "free" entry shows that Shutdown gave up the last reference to that object.
  for (const char* freed : {"free view", "free renderer", "finish box", "free box"})
    EXPECT_NE(std::find(foundation.begin(), foundation.end(), freed), foundation.end()) << freed;
  ExpectBalanced("Shutdown");

  preview.Play();
  preview.Pause();
  preview.Stop();
  preview.SeekToPlayLocation(0.5);
  preview.SetFullScreen(FALSE);
  double location = -1;
  preview.GetPlayLocation(&location);
  EXPECT_EQ(location, -1);
  EXPECT_EQ(preview.GetRenderStatus(), 0);
  EXPECT_TRUE(outside_take_calls().empty()) << "nothing reaches the engine after Shutdown";
  ExpectBalanced("Play after Shutdown");
  // Shutdown drops the objects but leaves the stored settings as they were.
  EXPECT_EQ(preview.Volume(), 0.75);
}

TEST_F(OrbPreviewTest, HoldsShowComparesTheVisual) {
  ORBPreview preview(utils_.Engine());
  const ZDShowTL shown = Show(0, 10);
  EXPECT_FALSE(preview.HoldsShow(shown));
  preview.Setup(shown, Window(), 0, 0, 640, 480);
  // An equal interval is not enough: this second show has a visual object of its own.
  EXPECT_FALSE(preview.HoldsShow(Show(0, 10)));
  ZDShowTL same = shown;
  EXPECT_TRUE(preview.HoldsShow(same));
  same.timeline = nullptr;
  // The visual matches, so the null timeline replaces the held one and the answer turns false.
  EXPECT_FALSE(preview.HoldsShow(same)) << "the visual without its timeline";
  ExpectBalanced("HoldsShow");
}

TEST_F(OrbPreviewTest, SetupWithoutVisualOrEngineCreatesNothing) {
  AssertCapture asserts;
  {
    ORBPreview preview(utils_.Engine());
    ZDShowTL timelineOnly = Show(0, 8);
    timelineOnly.visual = nullptr;
    preview.Setup(timelineOnly, Window(), 0, 0, 640, 480);
    // There is no third report about the interval, since a missing visual is not measured and
    // counts as 0 against the timeline's 8.
    EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"pair.visual", "n/a"})) << "the visual, then \"Error opening XTL\"";
    EXPECT_EQ(preview.Duration(), 8.0) << "measured by its timeline";
    preview.Play();  // the engine made no renderer without a visual
    EXPECT_EQ(preview.GetRenderStatus(), 0);
    ExpectBalanced("Setup without a visual");
  }
  {
    ORBPreview preview(nullptr);  // an engine that never loaded
    preview.Setup(Show(0, 8), Window(), 0, 0, 640, 480);
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_orbEngine"});
    preview.Play();
    // Without a renderer Shutdown returns at once; the destructor at the end of this block
    // releases the show that Setup kept.
    preview.Shutdown();
    ExpectBalanced("Setup without an engine");
  }
  const std::vector<OutsideCall> calls = outside_take_calls();
  // Only renderer calls are ruled out: the first block still asks the engine for a view. Both
  // previews are gone by now, so their destruction is covered too.
  EXPECT_TRUE(Calls(calls, "ORBRenderer").empty());
}
