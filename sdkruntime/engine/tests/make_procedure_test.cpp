// The make procedure over the stand-ins: for each case the recorded call sequence (object,
// slot, arguments), the result, the status, the progress and the holders.
#include <filesystem>

#include "../../sources/tests/base_test_source.h"
#include "make_fixture.h"
#include "win32/files.h"

namespace {

using Seq = std::vector<std::string>;

// The component path of a preview production with its usage read, its audio mixed through
// IZDTimeline7 and stitched alone (no title, no credits).
const Seq kPreviewProduction = {
    "ZDStyle 3: ",       "ZDStyle 6: 1, 0",      "ZDStyle 8: 1, 1",     "ZDTimeline 8: ",      "ZDTimeline 14: 2",
    "ZDTLInfo 7: ",      "ZDTimeline 38: 4, 0.5", "ZDTimeline 38: 5, 0.25", "ZDTimeline 38: 6, 0.75",
    "ZDTimeline 38: 7, 1", "ZDTimeline 8: ",      "ZDTimeline 45: ",     "ZDTimeline 7: 0, 0, 1, 0",
    "ZDTimeline 20: "};

// The silent audio file's path in a call text replaced by a mark, after checking where it lies.
Seq MarkSilent(Seq calls, std::string* path) {
  // Each make may name its silent file differently, so the path is cut out of the text before the
  // list is compared. With no slot 9 call, path keeps the value the caller gave it; with several,
  // the last one stands.
  for (std::string& c : calls) {
    const std::string head = "ZDTimeline 9: ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the text.
    if (c.rfind(head, 0) == 0) {
      *path = c.substr(head.size());
      c = head + "<silent>";
    }
  }
  return calls;
}

}  // namespace

// With MAKE_TITLE alone the style's own make calls are absent; the style appears in the log just
// for slot 20, the detach of the event sink.
TEST_F(MakeTest, TitleOnlyBuildsTheTitleAndNothingMore) {
  EXPECT_EQ(Make(MAKE_TITLE), S_OK);
  // SetUp empties the log as its last step, so the list holds this make's calls alone. The
  // trailing 1 of slot 20 marks a preview; a make with MAKE_FORSAVING passes 0 there.
  EXPECT_EQ(Taken(), (Seq{"ZDTextModule 18: standin text", "ZDTextModule 20: standin text, 1", "ZDStyle 20: 1"}));
  EXPECT_EQ(Progress(), 1.0);
  EXPECT_EQ(Status(), S_OK);
  EXPECT_NE(ModelOf(TL_TYPE_TITLE), nullptr);
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_ZANDU));
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_FINALPREV));
  EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);  // a synchronous make keeps no thread
  EXPECT_EQ(TLEngineTestAccess::Cookie(*engine_), 0u);       // the sink is detached at the end
}

// The title and credits are made first on purpose: their holders are filled, yet a production
// without MAKE_STITCH must still pass 0, 0 for them to the stitch in slot 7.
TEST_F(MakeTest, ProductionWithoutStitchIsStitchedAlone) {
  ASSERT_EQ(Make(MAKE_TITLE | MAKE_CREDITS), S_OK);
  // Drops the first make's calls, including its sink detach. The sink is not attached again
  // without a new SetStyle, which is why the list compared below does not end with ZDStyle 20.
  outside_take_calls();
  StandinTimelineModel model;
  model.visual = {{1, 1, u"a.mpg", 0, 4, 0, 4}};
  // The model must be set before the production is made, because the style hands out its timeline
  // during that make; the one clip and the 4.0 duration checked below come from it.
  control_->SetTimelineModel(model);
  EXPECT_EQ(Make(MAKE_ZANDU), S_OK);
  EXPECT_EQ(Taken(), kPreviewProduction);  // Stitch(.., no title, no credits, preview 1, 0)
  EXPECT_EQ(Progress(), 1.0);
  ASSERT_NE(ModelOf(TL_TYPE_FINALPREV), nullptr);
  EXPECT_EQ(ModelOf(TL_TYPE_FINALPREV)->visual.size(), 1u);
  EXPECT_EQ(TLEngineTestAccess::Duration(*engine_, TL_TYPE_FINALPREV), 4.0);
  // The production, its premix copy and the final timeline are three timelines.
  ASSERT_NE(ModelOf(TL_TYPE_ZANDU), nullptr);
  // The keys are the first argument of the slot 38 calls and the values are the levels from
  // Prepare in order, so sync 0.5 lands under 4 and the last level, 1.0, under 7.
  EXPECT_EQ(ModelOf(TL_TYPE_ZANDU)->levels, (std::map<LONG, double>{{4, 0.5}, {5, 0.25}, {6, 0.75}, {7, 1.0}}));
  // AsDES returns a counted reference, so it is released once the checks are done. The premix must
  // be a separate copy: later mixes start from it again, and levels or mixes applied to a shared
  // timeline would pile up.
  IAMTimeline* premix = AsDES(TLEngineTestAccess::PremixPrev(*engine_));
  ASSERT_NE(premix, nullptr);
  EXPECT_EQ(StandinModelOf(premix)->backupMode, 2);
  EXPECT_NE(StandinModelOf(premix), ModelOf(TL_TYPE_ZANDU));
  premix->Release();
  // A preview make fills the preview premix alone; the saving one stays empty until a make with
  // MAKE_FORSAVING.
  EXPECT_EQ(AsDES(TLEngineTestAccess::PremixSave(*engine_)), nullptr);
}

TEST_F(MakeTest, PreviewStitchTakesTheTitleAndCreditsHolders) {
  ASSERT_EQ(Make(MAKE_TITLE | MAKE_CREDITS), S_OK);
  outside_take_calls();
  EXPECT_EQ(Make(MAKE_ZANDU | MAKE_STITCH), S_OK);
  Seq expected = kPreviewProduction;
  // Index 12 is the slot 7 stitch. Its first two arguments tell whether a title and credits are
  // passed, so 0, 0 becomes 1, 1 and the rest of the sequence must not change.
  expected[12] = "ZDTimeline 7: 1, 1, 1, 0";
  EXPECT_EQ(Taken(), expected);
}

TEST_F(MakeTest, SavingStitchUsesItsOwnTitleAndCreditsAndAShortLivedSilentFile) {
  // An earlier preview make leaves a title, credits and a final preview timeline.
  ASSERT_EQ(Make(MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU | MAKE_STITCH), S_OK);
  // Keeping these shared pointers holds the old objects alive, so a later equal address proves the
  // same holder and not a new one placed in freed memory.
  const std::shared_ptr<HTLObj> title = Holder(TL_TYPE_TITLE), credits = Holder(TL_TYPE_CREDITS),
                                prev = Holder(TL_TYPE_FINALPREV);
  StandinTimelineModel* titleModel = ModelOf(TL_TYPE_TITLE);
  StandinTimelineModel* prevModel = ModelOf(TL_TYPE_FINALPREV);
  outside_take_calls();

  const DWORD saving = MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU | MAKE_STITCH | MAKE_FORSAVING;
  EXPECT_EQ(Make(saving), S_OK);
  std::string silent;
  const Seq calls = MarkSilent(Taken(), &silent);
  // Compared with a preview, saving adds an output format call before each text or style timeline
  // (slot 19, slot 7) and, before the stitch, the silent file and the editor's format (slots 9 and
  // 16). The preview arguments turn from 1 to 0. The numbers 1 to 14 and 100 to 105 are the format
  // words filled in by Prepare.
  EXPECT_EQ(calls, (Seq{"ZDTextModule 18: standin text", "ZDTextModule 19: ", "ZDTextModule 20: standin text, 0",
                          "ZDTextModule 18: standin text", "ZDTextModule 19: ", "ZDTextModule 20: standin text, 0",
                          "ZDStyle 3: ", "ZDStyle 6: 1, 0", "ZDStyle 7: ", "ZDStyle 8: 1, 0", "ZDTimeline 8: ",
                          "ZDTimeline 14: 2", "ZDTLInfo 7: ", "ZDTimeline 38: 4, 0.5", "ZDTimeline 38: 5, 0.25",
                          "ZDTimeline 38: 6, 0.75", "ZDTimeline 38: 7, 1", "ZDTimeline 8: ", "ZDTimeline 45: ",
                          "ZDTimeline 9: <silent>",
                          "ZDTimeline 16: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 / 100 101 102 103 104 105",
                          "ZDTimeline 7: 1, 1, 0, 0", "ZDTimeline 20: "}));
  EXPECT_EQ(Progress(), 1.0);
  // The silent file: private to the process, never "dumb.wav" here; 446 bytes while the
  // editor stitched; gone afterwards.
  const std::string folder = platform_private_temp_dir();
  EXPECT_EQ(silent.rfind(folder, 0), 0u) << silent;
  EXPECT_EQ(silent.find("dumb.wav"), std::string::npos);
  ASSERT_NE(ModelOf(TL_TYPE_FINALSAVE), nullptr);
  EXPECT_EQ(platform_utf16_to_utf8(ModelOf(TL_TYPE_FINALSAVE)->silentAudio), silent);
  EXPECT_EQ(ModelOf(TL_TYPE_FINALSAVE)->silentBytes, 446);
  EXPECT_FALSE(std::filesystem::exists(silent));
  EXPECT_FALSE(std::filesystem::exists("dumb.wav"));
  // The holders of the title, the credits and the preview are as the preview make left them.
  EXPECT_EQ(Holder(TL_TYPE_TITLE), title);
  // The holder check alone would miss a holder that was kept but refilled, so the model inside is
  // compared as well.
  EXPECT_EQ(ModelOf(TL_TYPE_TITLE), titleModel);
  EXPECT_EQ(Holder(TL_TYPE_CREDITS), credits);
  EXPECT_EQ(Holder(TL_TYPE_FINALPREV), prev);
  EXPECT_EQ(ModelOf(TL_TYPE_FINALPREV), prevModel);
  IAMTimeline* premix = AsDES(TLEngineTestAccess::PremixSave(*engine_));
  EXPECT_NE(premix, nullptr);
  if (premix) premix->Release();
  // A saving make holds its title and credits locally: the stitched saving timeline has three parts.
  EXPECT_NE(ModelOf(TL_TYPE_FINALSAVE), ModelOf(TL_TYPE_ZANDU));
}

// Two saving makes on one engine must not share a file name, or one make could overwrite or delete
// the file another is still using.
TEST_F(MakeTest, TwoSavingMakesUseTwoSilentFiles) {
  const DWORD saving = MAKE_ZANDU | MAKE_FORSAVING;
  std::string first, second;
  ASSERT_EQ(Make(saving), S_OK);
  MarkSilent(Taken(), &first);
  ASSERT_EQ(Make(saving), S_OK);
  MarkSilent(Taken(), &second);
  // Without this check, a first make that logged no silent file would leave an empty string, which
  // also differs from the second path.
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
}

// The name is relative, so the test moves into a temporary folder and puts its own file there; a
// make that wrote or removed dumb.wav in the working folder would change it.
TEST_F(MakeTest, AUserFileCalledDumbWavIsLeftAlone) {
  zandu_test::TempDir here;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  {
    FILE* f = std::fopen("dumb.wav", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("the user's own", f);
    // Closing flushes the 14 characters to disk, which is the size compared after the make.
    std::fclose(f);
  }
  EXPECT_EQ(Make(MAKE_ZANDU | MAKE_FORSAVING), S_OK);
  EXPECT_EQ(std::filesystem::file_size("dumb.wav"), 14u);
  // Goes back before the temporary folder's object is destroyed at the end of the test, so the
  // process is not left in a removed folder.
  std::filesystem::current_path(old);
}

// An engine style renders its show itself, so the mix, stitch, tweak and caption flags lead to no
// editor or timeline information call, although all of them are set. The preview's final holder is
// then the production's holder itself, not a copy.
TEST_F(MakeTest, EngineStyleSharesTheProductionHolderAndSkipsTheDESPasses) {
  Prepare(*engine_, true);
  outside_take_calls();
  AudioExtClip clip(u"voice.wav", 0, 2, 1, 3);
  // Gives the audio extension step a clip to work on, since it is the one extra pass expected to
  // run for an engine style.
  ASSERT_TRUE(engine_->PushAudioExt(&clip));
  outside_take_calls();
  const DWORD flags = MAKE_ZANDU | MAKE_STITCH | MAKE_AUDIOMIX | MAKE_PARSECAPTIONS | MAKE_APPLYTWEAKS |
                      MAKE_APPLYAUDIOEXT;
  EXPECT_EQ(Make(flags), S_OK);
  const Seq calls = Taken();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ZDStyle 3: ");
  // Slot 22 receives the make flags unchanged, so the expected text is built from the same value.
  EXPECT_EQ(calls[1], "ZDStyle 22: 1, " + std::to_string(flags) + ", 1");
  for (const std::string& c : calls) {
    EXPECT_NE(c.rfind("ZDTimeline ", 0), 0u) << "no mix, stitch, tweak, proxy or caption: " << c;
    EXPECT_NE(c.rfind("ZDTLInfo ", 0), 0u) << c;
  }
  // The audio extension still ran: the clip list holds the production's show.
  EXPECT_NE(std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("ZDAnalysisInfo", 0) == 0; }),
            calls.end())
      << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.back(), "ZDStyle 20: 1");
  EXPECT_EQ(Progress(), 1.0);
  EXPECT_EQ(Holder(TL_TYPE_FINALPREV), Holder(TL_TYPE_ZANDU));
  EXPECT_NE(Holder(TL_TYPE_FINALPREV)->GetShowTL().visual, nullptr);
  EXPECT_EQ(Holder(TL_TYPE_FINALSAVE)->GetShowTL().visual, nullptr);
  EXPECT_NE(Holder(TL_TYPE_FINALPREV), Holder(TL_TYPE_FINALSAVE));
}

// After an engine make two holder types share one object. A following component make must put its
// production in a new holder; writing into the shared one would replace the show that the preview
// still displays.
TEST_F(MakeTest, AComponentMakeAfterAnEngineMakeLeavesTheSharedFinalHolder) {
  Prepare(*engine_, true);
  ASSERT_EQ(Make(MAKE_ZANDU), S_OK);
  const std::shared_ptr<HTLObj> shown = Holder(TL_TYPE_FINALPREV);
  ASSERT_EQ(shown, Holder(TL_TYPE_ZANDU));
  // The pair is copied now, so the check after the second make compares against the old pointers
  // and not against the holder's current content.
  const ZDShowTL pair = shown->GetShowTL();
  Prepare(*engine_, false);
  ASSERT_EQ(Make(MAKE_ZANDU | MAKE_FORSAVING), S_OK);
  // The saving production has a holder of its own; the preview still shows the show.
  EXPECT_NE(Holder(TL_TYPE_ZANDU), shown);
  EXPECT_EQ(Holder(TL_TYPE_FINALPREV), shown);
  EXPECT_EQ(shown->GetShowTL().visual, pair.visual);
  EXPECT_NE(ModelOf(TL_TYPE_ZANDU), nullptr);
  EXPECT_NE(ModelOf(TL_TYPE_FINALSAVE), nullptr);
}

// With engine texts the title and credits belong to the style's show, so asking for them together
// with the production makes no separate ones: neither the text modules nor slots 25 and 26 are
// called.
TEST_F(MakeTest, EngineTitleWithProductionBuildsNoTitle) {
  Prepare(*engine_, true, true);
  outside_take_calls();
  EXPECT_EQ(Make(MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU), S_OK);
  const Seq calls = Taken();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ZDStyle 3: ");  // BeginMake of the production comes first
  for (const std::string& c : calls) {
    EXPECT_NE(c, "ZDStyle 25: 1") << "no title show";
    EXPECT_NE(c, "ZDStyle 26: 1") << "no credits show";
    EXPECT_NE(c.rfind("ZDTextModule", 0), 0u) << c;
  }
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_TITLE));
  // A type that has no timeline reports -1.0 as its duration.
  EXPECT_EQ(engine_->GetTLDur(&TL_TYPE_TITLE), -1.0);
}

// Without the production flag there is no show that could contain the title, so the style is asked
// for a title show of its own through slot 25.
TEST_F(MakeTest, EngineTitleAloneIsTheStylesShow) {
  Prepare(*engine_, true, true);
  outside_take_calls();
  EXPECT_EQ(Make(MAKE_TITLE), S_OK);
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 25: 1", "ORBShow 7: show visual", "ZDStyle 20: 1"}));
  EXPECT_EQ(engine_->GetTLDur(&TL_TYPE_TITLE), 4.0);  // the show's interval
  EXPECT_TRUE(engine_->HasTimeline(&TL_TYPE_TITLE));
  EXPECT_EQ(Progress(), 1.0);
}

TEST_F(MakeTest, WithoutTimeline7OnlySyncAndMusicLevelsReachTheMix) {
  ::setenv("ZANDU_STANDIN_EDITOR_WITHOUT", "7", 1);
  // The missing interface is reported through an assert while the make goes on, so the report is
  // captured here and looked up at the end.
  AssertCapture asserts;
  const HRESULT hr = Make(MAKE_ZANDU);
  ::unsetenv("ZANDU_STANDIN_EDITOR_WITHOUT");
  EXPECT_EQ(hr, S_OK);
  // The four slot 38 calls and slot 45 are gone. Slot 11 does the mix and takes two levels, 0.5
  // and 0.25, so the 0.75 and 1.0 from Prepare do not reach the editor.
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 3: ", "ZDStyle 6: 1, 0", "ZDStyle 8: 1, 1", "ZDTimeline 8: ", "ZDTimeline 14: 2",
                            "ZDTLInfo 7: ", "ZDTimeline 8: ", "ZDTimeline 11: 0.5, 0.25", "ZDTimeline 7: 0, 0, 1, 0",
                            "ZDTimeline 20: ", "ZDStyle 20: 1"}));
  ASSERT_NE(ModelOf(TL_TYPE_ZANDU), nullptr);
  EXPECT_EQ(ModelOf(TL_TYPE_ZANDU)->syncLevel, 0.5);
  EXPECT_EQ(ModelOf(TL_TYPE_ZANDU)->musicLevel, 0.25);
  const std::vector<std::string> reported = asserts.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "spZDTL7"), reported.end());
}

TEST_F(MakeTest, WithoutTimeline5TheDurationIsLeft) {
  ::setenv("ZANDU_STANDIN_EDITOR_WITHOUT", "5", 1);
  const HRESULT hr = Make(MAKE_ZANDU);
  ::unsetenv("ZANDU_STANDIN_EDITOR_WITHOUT");
  EXPECT_EQ(hr, S_OK);
  // The missing interface costs only the duration, which keeps its -1.0; the make succeeds and the
  // stitched timeline is there.
  EXPECT_EQ(TLEngineTestAccess::Duration(*engine_, TL_TYPE_FINALPREV), -1.0);
  EXPECT_NE(ModelOf(TL_TYPE_FINALPREV), nullptr);
}

// A saving make whose editor lacks IZDTimeline3, or an engine-flagged style without
// IZDStyle2, ends cleanly with E_NOINTERFACE.
TEST_F(MakeTest, MissingInterfacesEndWithNoInterface) {
  ::setenv("ZANDU_STANDIN_EDITOR_WITHOUT", "3", 1);
  const HRESULT hr = Make(MAKE_ZANDU | MAKE_FORSAVING);
  ::unsetenv("ZANDU_STANDIN_EDITOR_WITHOUT");
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_EQ(Status(), E_NOINTERFACE);
  // 0.8 is the value reached once the mix is done, so the missing interface is noticed in the
  // stitch stage and not earlier.
  EXPECT_EQ(Progress(), 0.8);

  // A style object that answers IZDStyle only.
  struct OnlyStyle : IZDStyle {
    IZDStyle* inner;
    explicit OnlyStyle(IZDStyle* s) : inner(s) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      // Storing the pointer and returning S_OK are joined by the comma operator. No reference is
      // counted, because this object lives on the stack and its AddRef and Release return fixed
      // numbers.
      if (iid == IID_IZDStyle || iid == IID_IUnknown) return *out = this, S_OK;
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT BeginMake() override { return inner->BeginMake(); }
    HRESULT PrepareEstimate(IUnknown*) override { return E_NOTIMPL; }
    HRESULT EstimateDurations(float*, float*, float*) override { return E_NOTIMPL; }
    HRESULT SetAnalysisInfo(IUnknown* a, LONG r) override { return inner->SetAnalysisInfo(a, r); }
    HRESULT SetOutputFormat(ZDVideoFormatRecord v, ZDAudioFormatRecord a) override { return inner->SetOutputFormat(v, a); }
    HRESULT MakeTimeline(IUnknown* a, IAMTimeline** t, LONG* p) override { return inner->MakeTimeline(a, t, p); }
    HRESULT GetPostMakeStatus(LONG* s) override { return inner->GetPostMakeStatus(s); }
    HRESULT SetLocale(ULONG l) override { return inner->SetLocale(l); }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT GetStyleInfo(LONG*, BSTR*, BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDefaultTexts(BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Advise(IZDStyleEvent* s, DWORD* c) override { return inner->Advise(s, c); }
    HRESULT Unadvise(DWORD c) override { return inner->Unadvise(c); }
    HRESULT Abort() override { return inner->Abort(); }
  } only(style_);
  // The engine flag is what makes the make ask for IZDStyle2; the refusal comes after BeginMake,
  // so slot 3 is logged and the progress stays at 0.05.
  engine_->SetStyle(&only, true);
  outside_take_calls();
  EXPECT_EQ(Make(MAKE_ZANDU), E_NOINTERFACE);
  EXPECT_EQ(Status(), E_NOINTERFACE);
  EXPECT_EQ(Progress(), 0.05);
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 3: ", "ZDStyle 20: 1"}));
  // The engine must go now: TearDown runs after this body has ended, when the local style it
  // points to no longer exists.
  engine_.reset();  // detaches nothing more from the local style
}

// Each checked step failing in turn: its HRESULT is the result and the status, the progress
// stays at the stage's value, and nothing after it is called.
struct FailRow {
  // The name becomes the test's name, and a name containing WithoutTimeline7 also switches that
  // interface off for the row.
  const char* name;
  DWORD flags;
  const char* object;
  // nth counts calls of the same slot from 1. Title and credits both use ZDTextModule 18, so 1
  // fails the title and 2 fails the credits.
  int slot, nth;
  double progress;
  const char* lastCall;  // the failing call, the last one before the sink is detached
};

class MakeStepFails : public MakeTest, public ::testing::WithParamInterface<FailRow> {};

TEST_P(MakeStepFails, EndsTheMakeWithItsHResult) {
  const FailRow& row = GetParam();
  if (std::string(row.name).find("WithoutTimeline7") != std::string::npos)
    ::setenv("ZANDU_STANDIN_EDITOR_WITHOUT", "7", 1);
  // Adding the slot gives each slot a failure code of its own, 0x80040226 for slot 38 for example,
  // so a result taken from another call would be noticed.
  const HRESULT failure = static_cast<HRESULT>(0x80040200 + row.slot);
  outside_script(row.object, row.slot, row.nth, failure);
  const HRESULT hr = Make(row.flags);
  ::unsetenv("ZANDU_STANDIN_EDITOR_WITHOUT");
  EXPECT_EQ(hr, failure);
  EXPECT_EQ(Status(), failure);
  EXPECT_EQ(Progress(), row.progress);
  const Seq calls = Taken();
  // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
  // around.
  ASSERT_GE(calls.size(), 2u);
  // The last entry is the sink's detach, so the failing call is the one before it. Comparing just
  // the prefix lets a row leave out arguments or, as with "ZDTimeline 38: 4", name one of the four
  // level calls.
  EXPECT_EQ(calls[calls.size() - 2].substr(0, std::string(row.lastCall).size()), row.lastCall)
      << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.back(), "ZDStyle 20: 1");
}

constexpr DWORD kAll = MAKE_TITLE | MAKE_CREDITS | MAKE_ZANDU | MAKE_STITCH;
constexpr DWORD kSave = kAll | MAKE_FORSAVING;

// The progress column follows the stages: 0.0 until the title is done, 0.05 through the credits
// and the production, 0.6 during the mix and 0.8 during the stitch. Slot 8 appears twice, first
// for the premix copy and then for the mix, which nth tells apart. Rows for output formats and the
// silent file need kSave, because a preview does not make those calls.
INSTANTIATE_TEST_SUITE_P(
    Steps, MakeStepFails,
    ::testing::Values(FailRow{"TitleBeginMake", kAll, "ZDTextModule", 18, 1, 0.0, "ZDTextModule 18"},
                      FailRow{"TitleMakeTimeline", kAll, "ZDTextModule", 20, 1, 0.0, "ZDTextModule 20"},
                      FailRow{"TitleSetOutputFormat", kSave, "ZDTextModule", 19, 1, 0.0, "ZDTextModule 19"},
                      FailRow{"CreditsBeginMake", kAll, "ZDTextModule", 18, 2, 0.05, "ZDTextModule 18"},
                      FailRow{"CreditsMakeTimeline", kAll, "ZDTextModule", 20, 2, 0.05, "ZDTextModule 20"},
                      FailRow{"StyleBeginMake", kAll, "ZDStyle", 3, 1, 0.05, "ZDStyle 3"},
                      FailRow{"StyleSetAnalysisInfo", kAll, "ZDStyle", 6, 1, 0.05, "ZDStyle 6"},
                      FailRow{"StyleSetOutputFormat", kSave, "ZDStyle", 7, 1, 0.05, "ZDStyle 7"},
                      FailRow{"StyleMakeTimeline", kAll, "ZDStyle", 8, 1, 0.05, "ZDStyle 8"},
                      FailRow{"PremixCopy", kAll, "ZDTimeline", 8, 1, 0.05, "ZDTimeline 8"},
                      FailRow{"PrepareBackup", kAll, "ZDTimeline", 14, 1, 0.05, "ZDTimeline 14"},
                      FailRow{"UsageSetTimeline", kAll, "ZDTLInfo", 7, 1, 0.05, "ZDTLInfo 7"},
                      FailRow{"SetLevelSync", kAll, "ZDTimeline", 38, 1, 0.6, "ZDTimeline 38: 4"},
                      FailRow{"SetLevelAudioExt", kAll, "ZDTimeline", 38, 4, 0.6, "ZDTimeline 38: 7"},
                      FailRow{"MixCopy", kAll, "ZDTimeline", 8, 2, 0.6, "ZDTimeline 8"},
                      FailRow{"MixAudioWithoutTimeline7", kAll, "ZDTimeline", 11, 1, 0.6, "ZDTimeline 11"},
                      FailRow{"Stitch", kAll, "ZDTimeline", 7, 1, 0.8, "ZDTimeline 7"},
                      FailRow{"GetDuration", kAll, "ZDTimeline", 20, 1, 0.8, "ZDTimeline 20"},
                      FailRow{"SetSilentAudio", kSave, "ZDTimeline", 9, 1, 0.8, "ZDTimeline 9"},
                      FailRow{"EditorSetOutputFormat", kSave, "ZDTimeline", 16, 1, 0.8, "ZDTimeline 16"}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

TEST_F(MakeTest, EngineStyleMakeShowFailing) {
  Prepare(*engine_, true);
  outside_take_calls();
  outside_script("ZDStyle", 22, 1, static_cast<HRESULT>(0x80040222));
  EXPECT_EQ(Make(MAKE_ZANDU), static_cast<HRESULT>(0x80040222));
  EXPECT_EQ(Status(), static_cast<HRESULT>(0x80040222));
  EXPECT_EQ(Progress(), 0.05);
  // The call failed before a show could be stored, so the production has no timeline, unlike a
  // cancel after the same call, which keeps the show.
  EXPECT_FALSE(engine_->HasTimeline(&TL_TYPE_ZANDU));
}

TEST_F(MakeTest, EngineTitleShowFailing) {
  Prepare(*engine_, true, true);
  outside_take_calls();
  outside_script("ZDStyle", 25, 1, static_cast<HRESULT>(0x80040225));
  EXPECT_EQ(Make(MAKE_TITLE), static_cast<HRESULT>(0x80040225));
  EXPECT_EQ(Progress(), 0.0);
}

// A cancel seen at each cancel point: S_FALSE, the progress and status at their last values,
// the holders written so far kept, nothing after the point called.
struct CancelRow {
  const char* name;
  DWORD flags;
  const char* object;  // the call after which the cancel arrives
  int slot, nth;
  double progress;
  size_t callsBefore;  // the calls made up to the cancel point (the sink's detach follows)
  bool tweakList = false;    // the engine has a (still empty) tweak list
  bool proxySource = false;  // a visual source with a window proxy
};

class MakeCancelPoints : public MakeTest, public ::testing::WithParamInterface<CancelRow> {
 protected:
  void TearDown() override {
    // Gives back the reference that ComCreateInstance returned in the test body; it is null for
    // rows without a proxy source.
    if (proxied_) proxied_->Release();
    MakeTest::TearDown();
  }
  IZDSource* proxied_ = nullptr;
};

TEST_P(MakeCancelPoints, StopWithSFalse) {
  const CancelRow& row = GetParam();
  if (row.tweakList) {
    const DWORD type = TL_TYPE_FINALPREV;
    engine_->SetupTweakTL(&type);  // creates the list; nothing to bind yet
  }
  if (row.proxySource) {
    ASSERT_EQ(ComCreateInstance<TestSource<SRC_TYPE_VIDEO>>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&proxied_)),
              S_OK);
    BSTR proxy = SysAllocString(u"proxy.mpg");
    proxied_->put_Rend2WndProxy(proxy);
    // The caller keeps ownership of a BSTR passed to a put method, so it is freed here.
    SysFreeString(proxy);
    vsrcs_.sources.push_back(proxied_);
  }
  outside_take_calls();
  // The flag is raised from inside the named call, on the make's own thread, so the make finds it
  // at its next cancel check. A lambda without captures converts to a plain function pointer, and
  // the engine travels as the void pointer.
  outside_on_call(
      row.object, row.slot, row.nth, [](void* e) { TLEngineTestAccess::SetCancelFlag(*static_cast<TLEngine*>(e), true); },
      engine_.get());
  EXPECT_EQ(Make(row.flags), S_FALSE);
  EXPECT_EQ(Progress(), row.progress);
  EXPECT_EQ(Status(), S_FALSE);  // a synchronous start stores the make's result
  const Seq calls = Taken();
  // One more than callsBefore, for the sink's detach, which is made after a cancel too.
  EXPECT_EQ(calls.size(), row.callsBefore + 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.back(), "ZDStyle 20: 1");
}

// callsBefore adds up the sequence so far. Title and credits make 2 calls each, the production 5
// up to slot 14, giving 9; reading the usage makes 10, four levels, a copy and the mix make 16,
// and the stitch with its duration makes 18.
INSTANTIATE_TEST_SUITE_P(
    Points, MakeCancelPoints,
    ::testing::Values(CancelRow{"AfterTitle", kAll, "ZDTextModule", 20, 1, 0.05, 2},
                      CancelRow{"AfterCredits", kAll, "ZDTextModule", 20, 2, 0.05, 4},
                      CancelRow{"AfterProduction", kAll, "ZDTimeline", 14, 1, 0.05, 9},
                      CancelRow{"AfterUsage", kAll, "ZDTLInfo", 7, 1, 0.6, 10},
                      CancelRow{"AfterMix", kAll, "ZDTimeline", 45, 1, 0.8, 16},
                      CancelRow{"AfterStitch", kAll, "ZDTimeline", 20, 1, 0.8, 18},
                      CancelRow{"AfterTweaks", kAll | MAKE_APPLYTWEAKS, "ZDTLInfo", 7, 2, 0.8, 19, true},
                      CancelRow{"AfterProxies", kAll | MAKE_PARSECAPTIONS, "ZDTimeline", 15, 1, 0.8, 20, false, true},
                      CancelRow{"BeforeAudioExtension", kAll | MAKE_PARSECAPTIONS | MAKE_APPLYAUDIOEXT, "ZDTLInfo", 22,
                                1, 0.8, 21}),
    [](const ::testing::TestParamInfo<CancelRow>& info) { return std::string(info.param.name); });

TEST_F(MakeTest, CancelAfterTheEngineShow) {
  Prepare(*engine_, true);
  outside_take_calls();
  outside_on_call(
      "ZDStyle", 22, 1, [](void* e) { TLEngineTestAccess::SetCancelFlag(*static_cast<TLEngine*>(e), true); },
      engine_.get());
  EXPECT_EQ(Make(MAKE_ZANDU | MAKE_APPLYAUDIOEXT), S_FALSE);
  EXPECT_EQ(Progress(), 0.05);
  // The show stored before the cancel point is kept; the usage was not read.
  EXPECT_TRUE(engine_->HasTimeline(&TL_TYPE_ZANDU));
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 3: ", "ZDStyle 22: 1, " + std::to_string(MAKE_ZANDU | MAKE_APPLYAUDIOEXT) + ", 1",
                          "ORBShow 7: show visual", "ZDStyle 20: 1"}));
}

TEST_F(MakeTest, CancelBeforeTheMakeStartsAnswersAtOnce) {
  TLEngineTestAccess::SetCancelFlag(*engine_, true);
  // RunMake is called directly because a start would reset the flag set above, and the make would
  // then run in full.
  EXPECT_EQ(TLEngineTestAccess::RunMakeNow(*engine_, kAll), S_FALSE);
  EXPECT_EQ(Progress(), 0.0);
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 20: 1"}));
}

TEST_F(MakeTest, CoInitializeFailingOnTheWorker) {
  // Has to be in place before the worker starts and stay until it is done; setting it back earlier
  // could let the worker initialize normally.
  ComTestSetInitializeResult(E_OUTOFMEMORY);
  AssertCapture asserts;
  const DWORD flags = kAll | MAKE_ASYNC;
  // The start itself succeeds: the worker's failure is visible only through the status once the
  // done event is set.
  EXPECT_EQ(engine_->StartMakeThread(&flags), S_OK);
  ASSERT_EQ(WaitForSingleObject(TLEngineTestAccess::DoneEvent(*engine_), 10000), WAIT_OBJECT_0);
  ComTestSetInitializeResult(S_OK);
  // Nothing was made; the status says why, so that a polling core stops.
  EXPECT_EQ(Status(), E_OUTOFMEMORY);
  EXPECT_EQ(Progress(), 0.0);
  // Not even the sink's detach is logged, unlike a cancel or a failing step, since the worker
  // gives up before the make procedure.
  EXPECT_EQ(Taken(), Seq{});
  EXPECT_EQ(TLEngineTestAccess::Thread(*engine_), nullptr);
  const std::vector<std::string> reported = asserts.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "Failed to coinitialize"), reported.end());
  EXPECT_EQ(engine_->CancelMake(), S_FALSE);
}

// Makes that work on the production an earlier make left: its editor and its premix copy.
TEST_F(MakeTest, StitchAndMixMakesReuseTheEarlierProduction) {
  ASSERT_EQ(Make(MAKE_ZANDU), S_OK);
  // Kept for comparing addresses only; no reference is taken.
  IZDTimeline* editor = TLEngineTestAccess::Editor(*engine_);
  const std::shared_ptr<HTLObj> premix = TLEngineTestAccess::PremixPrev(*engine_);
  outside_take_calls();
  engine_->SetAudioLevels(0.1, 0.2, 0.3, 0.4);
  EXPECT_EQ(Make(MAKE_TITLE | MAKE_STITCH), S_OK);
  // No style call appears, because the production is reused. The new levels are set on it, and the
  // mix starts again from the kept premix copy. The stitch gets 1, 0 since a title was made but no
  // credits.
  EXPECT_EQ(Taken(), (Seq{"ZDTextModule 18: standin text", "ZDTextModule 20: standin text, 1", "ZDTimeline 38: 4, 0.1",
                          "ZDTimeline 38: 5, 0.2", "ZDTimeline 38: 6, 0.3", "ZDTimeline 38: 7, 0.4", "ZDTimeline 8: ",
                          "ZDTimeline 45: ", "ZDTimeline 7: 1, 0, 1, 0", "ZDTimeline 20: "}));
  EXPECT_EQ(TLEngineTestAccess::Editor(*engine_), editor);
  EXPECT_EQ(TLEngineTestAccess::PremixPrev(*engine_), premix);
  EXPECT_EQ(ModelOf(TL_TYPE_ZANDU)->levels.at(4), 0.1);

  // MAKE_AUDIOMIX alone stops after slot 45, so the final timeline is not rebuilt by this make.
  EXPECT_EQ(Make(MAKE_AUDIOMIX), S_OK);  // mixed again, not stitched
  EXPECT_EQ(Taken(), (Seq{"ZDTimeline 38: 4, 0.1", "ZDTimeline 38: 5, 0.2", "ZDTimeline 38: 6, 0.3",
                          "ZDTimeline 38: 7, 0.4", "ZDTimeline 8: ", "ZDTimeline 45: "}));
  EXPECT_EQ(Progress(), 1.0);
}

// A production loaded from a file has no timeline editor: a stitch make fails cleanly.
TEST_F(MakeTest, AProductionFromAFileCannotBeMixedWithoutAnEditor) {
  IAMTimeline* loaded = StandinCreateTimeline(StandinTimelineModel{});
  ASSERT_EQ(engine_->File2Timeline(&TL_TYPE_ZANDU, loaded), S_OK);
  loaded->Release();
  AssertCapture asserts;
  // The make gets as far as the mix stage, hence 0.6, and fails there before any editor call; the
  // detach is the one entry in the log.
  EXPECT_EQ(Make(MAKE_STITCH), E_POINTER);
  EXPECT_EQ(Status(), E_POINTER);
  EXPECT_EQ(Progress(), 0.6);
  EXPECT_EQ(Taken(), (Seq{"ZDStyle 20: 1"}));
}
