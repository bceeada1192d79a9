// The make through the core: the pre-make checks in order with their codes and texts, the
// settings handed to the intelligence object, the style and the text objects, the make on the
// caller's thread and on the engine's worker with the 50 ms poll and TLDone, the cancel.
#include <thread>

#include "SaveFormatConfig.h"
#include "make_fixture.h"

namespace {

const std::string kDurationText = "Invalid duration : [5<=lfDur<=10800]";

}  // namespace

// The flag rule, before anything else is looked at: a fresh core without style or sources.
TEST_F(MakeCoreTest, FlagChecksComeFirst) {
  struct Row {
    ULONG flags;
    std::string error;
  };
  const Row rows[] = {
      {kMakeZandu | kMakeFit2Music | kMakeFit2Video,
       "405 Ambiguous flag. MAKE_FIT2MUSIC and MAKE_FIT2VIDEO cannot be used in conjunction with each other"},
      {kMakeFit2Video, "405 Ambiguous flag. MAKE_FIT2MUSIC or MAKE_FIT2VIDEO used without MAKE_ZANDU"},
      {kMakeStitch, "405 MAKE_STITCH requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
      {kMakeParseCaptions | kMakeAudioMix,
       "405 MAKE_PARSECAPTIONS requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
      {kMakeAudioMix, "405 MAKE_AUDIOMIX requires zandu to already be made or MAKE_ZANDU to be used in conjunction"},
      {kMakeForSaving,
       "405 MAKE_FORSAVING has to be used in conjunction with at least MAKE_ZANDU, MAKE_TITLE or MAKE_CREDITS"},
      {kMakeForSaving | kMakeTitle, "404 ConfigRenderTL2File first"},
      {kMakeZandu, "104 No active ZDStyle selected to make zandu"},
      {kMakeTitle, "104 No active ZDStyle selected"},
      {kMakeCredits, "104 No active ZDStyle selected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(Make(row.flags), E_FAIL);
    EXPECT_EQ(LastError(), row.error);
    EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: " + row.error.substr(4));
  }
  // A failing make leaves the engine it made: the progress reads its -1.0.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Progress(&hr), -1.0);
  EXPECT_EQ(hr, S_OK);
}

// With the style: the sources, then the duration; a fit flag takes any length.
TEST_F(MakeCoreTest, SourceAndDurationChecks) {
  UseComponentStyle();
  EXPECT_EQ(Make(kMakeZandu), E_FAIL);
  EXPECT_EQ(LastError(), "406 No visual sources to make zandu");

  AddPictures(1);
  EXPECT_EQ(Make(kMakeZandu | kMakeFit2Music), E_FAIL);
  EXPECT_EQ(LastError(), "405 Ambiguous flag. MAKE_FIT2MUSIC flag used when there is no music source");
  struct Row {
    double seconds;
    HRESULT result;
  };
  for (Row row : {Row{4.9, E_FAIL}, Row{10800.5, E_FAIL}, Row{5.0, S_OK}, Row{10800.0, S_OK}}) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(Make(kMakeZandu, row.seconds), row.result);
    EXPECT_EQ(LastError(), "103 " + kDurationText);  // a success keeps the last failure
  }
  EXPECT_EQ(Make(kMakeZandu | kMakeFit2Video, 0.0), S_OK);
  EXPECT_EQ(Make(kMakeZandu | kMakeFit2Video, -3.0), S_OK);

  // A source whose final update for the make fails (its window proxy is named but missing).
  {
    IZDSourceCollection* visual = nullptr;
    ASSERT_EQ(core_->GetVisualSourceCollection(&visual), S_OK);
    IZDSource* first = nullptr;
    ASSERT_EQ(visual->get_Source(0, &first), S_OK);
    CoreBstr proxy(root_.path() + "/no-proxy.avi"), none(u"");
    ASSERT_EQ(first->put_Rend2WndProxy(proxy), S_OK);
    EXPECT_EQ(Make(kMakeZandu), E_FAIL);
    EXPECT_EQ(LastError(), "302 Unexpected error");
    ASSERT_EQ(first->put_Rend2WndProxy(none), S_OK);
    first->Release();
    visual->Release();
  }
  EXPECT_EQ(Make(kMakeZandu), S_OK);

  // A picture that is gone: the first failing source of the collection names itself.
  const std::string missing = Picture("gone");
  {
    IZDSourceCollection* visual = nullptr;
    ASSERT_EQ(core_->GetVisualSourceCollection(&visual), S_OK);
    CoreBstr path(missing);
    ASSERT_EQ(visual->AddSourceFile(2, path, 0), S_OK);
    visual->Release();
  }
  std::filesystem::remove(missing);
  EXPECT_EQ(Make(kMakeZandu), E_FAIL);
  EXPECT_EQ(LastError(), "401 " + missing + " inaccessible");
}

TEST_F(MakeCoreTest, UnanalysedAndUnsupportedSources) {
  UseComponentStyle();
  StandinMediaModel fresh;
  fresh.analysisState = 1;
  engineControl_->SetDefaultModel(fresh);
  const std::vector<LONG> ids = AddPictures(1);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Make(kMakeZandu), E_FAIL);
  EXPECT_EQ(LastError(), "402 " + root_.path() + "/p0.bmp unanalysed");

  // A second core whose picture file holds no picture.
  IZDCore* other = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&other)), S_OK);
  ASSERT_EQ(other->Init(0x1000001), S_OK);
  IZDStyleCollection* styles = nullptr;
  ASSERT_EQ(other->GetStyleCollection(&styles), S_OK);
  CoreBstr name(u"standin");
  ASSERT_EQ(styles->SetActiveZDStyle(name), S_OK);
  styles->Release();
  const std::string junk = root_.path() + "/junk.bmp";
  std::ofstream(junk) << "no picture";
  IZDSourceCollection* visual = nullptr;
  ASSERT_EQ(other->GetVisualSourceCollection(&visual), S_OK);
  CoreBstr path(junk);
  ASSERT_EQ(visual->AddSourceFile(2, path, 0), S_OK);
  visual->Release();
  EXPECT_EQ(other->MakeZanduTimeline(kMakeZandu, 60.0), E_FAIL);
  ULONG code = 0;
  CoreBstr text;
  other->GetLastErrorCode(&code);
  other->GetLastErrorDescription(&text);
  EXPECT_EQ(std::to_string(code) + " " + text.utf8(), "302 " + junk + " unsupported");
  EXPECT_EQ(other->Release(), 0u);
}

// Saving: a configuration that is there but cannot be read is 404 after the checks.
TEST_F(MakeCoreTest, SavingNeedsAReadableConfiguration) {
  Ready();
  const std::string config = root_.path() + "/broken.cfg";
  std::ofstream(config) << "not a configuration";
  CoreBstr file(config);
  ASSERT_EQ(core_->ConfigRenderTL2File(file), S_OK);
  EXPECT_EQ(Make(kMakeZandu | kMakeForSaving), E_FAIL);
  EXPECT_EQ(LastError(), "404 Cannot load save format configuration file");
}

// Saving: the configuration's formats reach the engine as its two records, its aspect ratio the
// intelligence object.
TEST_F(MakeCoreTest, SavingHandsTheConfigurationsFormatsOver) {
  Ready();
  SaveFormatConfig config;
  ASSERT_TRUE(config.NewConfig());
  config.videoBitRate = 5000000;
  config.frameRate = 25.0f;
  config.width = 720;
  config.height = 576;
  config.aspectRatio = 1;
  config.channels = 2;
  config.sampleSize = 16;
  config.sampleRate = 48000;
  config.audioBitRate = 192000;
  const std::string path = root_.path() + "/save.cfg";
  ASSERT_TRUE(config.SaveConfig(platform_utf8_to_utf16(path)));
  CoreBstr file(path);
  ASSERT_EQ(core_->ConfigRenderTL2File(file), S_OK);
  outside_take_calls();
  ASSERT_EQ(Make(kMakeZandu | kMakeForSaving), S_OK);
  bool aspect = false, format = false;
  for (const OutsideCall& c : outside_take_calls()) {
    if (c.object == "ZDAnalysisInfo" && c.args.rfind("SetOption 32768", 0) == 0) {
      EXPECT_FALSE(aspect);
      EXPECT_EQ(c.args, "SetOption 32768, 1");
      aspect = true;
    }
    if (c.object == "ZDTimeline" && c.slot == 16) {
      EXPECT_EQ(c.args, "5000000 1103626240 24 720 576 0 0 0 0 0 0 0 0 0 / 48000 2 16 192000 0 0");
      format = true;
    }
  }
  EXPECT_TRUE(aspect);
  EXPECT_TRUE(format);
}

// What a make of given length, a fitted one and one after new settings hand to the
// intelligence object and the style, in order.
TEST_F(MakeCoreTest, ProductionSettingsReachTheIntelligenceObject) {
  Ready();
  IZDStyleEx* ex = nullptr;
  ASSERT_EQ(styles_->QueryInterface(IID_IZDStyleEx, reinterpret_cast<void**>(&ex)), S_OK);
  CoreBstr style(u"standin"), pace(u"{PACE}"), tone(u"{TONE}");
  ASSERT_EQ(ex->SetParam(style, pace, 0.5f), S_OK);
  ASSERT_EQ(ex->SetParam(style, tone, 2.0f), S_OK);
  ex->Release();
  IZDProductionSetting* settings = As<IZDProductionSetting>(IID_IZDProductionSetting);
  ASSERT_EQ(settings->put_RandomSeed(7), S_OK);
  ASSERT_EQ(settings->put_AspectRatio(1), S_OK);
  outside_take_calls();

  ASSERT_EQ(Make(kMakeZandu, 90.0), S_OK);
  std::vector<OutsideCall> calls = outside_take_calls();
  std::vector<std::string> core;
  for (const OutsideCall& c : calls) {
    if (c.object == "ZDStyleParameters" || (c.object == "ZDAnalysisInfo" && c.args.rfind("Set", 0) == 0) ||
        (c.object == "ZDAnalysisInfo" && (c.args == "ApplyOptions" || c.args.rfind("EnableBiases", 0) == 0)))
      core.push_back(c.object + " " + std::to_string(c.slot) + ": " + c.args);
  }
  const std::vector<std::string> given = {
      "ZDAnalysisInfo 16: SetOption 32768, 1", "ZDAnalysisInfo 16: SetOption 1, 0",
      "ZDAnalysisInfo 11: SetRandomSeed 7",    "ZDAnalysisInfo 16: SetOption 2, 1",
      "ZDAnalysisInfo 16: SetOption 16384, 0", "ZDAnalysisInfo 16: SetOption 256, 1",
      "ZDAnalysisInfo 16: SetOption 512, 1",   "ZDAnalysisInfo 5: SetTargetDuration 90",
      "ZDAnalysisInfo 4: ApplyOptions",        "ZDAnalysisInfo 3: EnableBiases 1",
      "ZDStyleParameters 5: ",                 "ZDStyleParameters 3: {PACE}, 0.5",
      "ZDStyleParameters 3: {TONE}, 2",
  };
  ASSERT_GE(core.size(), given.size());
  EXPECT_EQ(std::vector<std::string>(core.begin(), core.begin() + given.size()), given);

  // Fitted to the visuals, biases off, aspect 0.
  ASSERT_EQ(settings->put_DisableBiases(VARIANT_TRUE), S_OK);
  ASSERT_EQ(settings->put_AspectRatio(0), S_OK);
  outside_take_calls();
  ASSERT_EQ(Make(kMakeZandu | kMakeFit2Video, 0.0), S_OK);
  std::vector<std::string> info;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDAnalysisInfo" && c.slot != 12) info.push_back(std::to_string(c.slot) + ": " + c.args);
  const std::vector<std::string> fitted = {
      "16: SetOption 32768, 0", "16: SetOption 1, 0",     "11: SetRandomSeed 7", "16: SetOption 2, 0",
      "16: SetOption 256, 1",   "16: SetOption 512, 0",   "16: SetOption 16384, 0", "4: ApplyOptions",
      "3: EnableBiases 0",
  };
  ASSERT_GE(info.size(), fitted.size());
  EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + fitted.size()), fitted);
  settings->Release();
}

// The four levels of the production settings reach the engine, which sets them on the editor.
TEST_F(MakeCoreTest, AudioLevelsReachTheEngine) {
  Ready();
  IZDProductionSetting* settings = As<IZDProductionSetting>(IID_IZDProductionSetting);
  ASSERT_EQ(settings->put_SyncSoundLevel(0.5), S_OK);
  ASSERT_EQ(settings->put_MusicLevel(0.25), S_OK);
  ASSERT_EQ(settings->put_SoundEffectLevel(0.75), S_OK);
  ASSERT_EQ(settings->put_AudioExtLevel(0.125), S_OK);
  settings->Release();
  outside_take_calls();
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  std::vector<std::string> levels;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDTimeline" && c.slot == 38) levels.push_back(c.args);
  EXPECT_EQ(levels, (std::vector<std::string>{"4, 0.5", "5, 0.25", "6, 0.75", "7, 0.125"}));
}

// A failing step of the hand-over ends the make with that step's result, the last error as it was.
TEST_F(MakeCoreTest, FailingHandOverEndsTheMake) {
  Ready();
  outside_script("ZDAnalysisInfo", 4, 0, E_UNEXPECTED);  // ApplyOptions
  EXPECT_EQ(Make(kMakeZandu), E_UNEXPECTED);
  EXPECT_EQ(LastError(), "0 ");
  outside_reset();
  // The next make sets everything again and runs.
  EXPECT_EQ(Make(kMakeZandu), S_OK);
}

// A component style has no title or credits objects: the make goes on without them.
TEST_F(MakeCoreTest, StyleWithoutTextObjectsDropsTitleAndCredits) {
  Ready();
  EXPECT_EQ(Make(kMakeZandu | kMakeTitle | kMakeCredits | kMakeStitch), S_OK);
  for (const OutsideCall& c : outside_take_calls()) EXPECT_NE(c.object, "ZDTextModule") << c.slot;
  IZDTLQuery* query = As<IZDTLQuery>(IID_IZDTLQuery);
  CoreBstr none(u"");
  EXPECT_EQ(query->Timeline2File(kTLZandu, none), S_OK);
  EXPECT_EQ(query->Timeline2File(kTLTitle, none), E_ACCESSDENIED);  // nothing was made there
  query->Release();
}

// An engine style's title and credits: each text object gets the style's parameters, the texts,
// font, colour, effect and background from the collection, and the flags assembled from them.
TEST_F(MakeCoreTest, TitleAndCreditsTextObjects) {
  UseEngineStyle();
  AddPictures(1);
  IZDTitleCredits* tc = nullptr;
  ASSERT_EQ(styles_->QueryInterface(IID_IZDTitleCredits, reinterpret_cast<void**>(&tc)), S_OK);
  CoreBstr title(u"The Title"), image(u"/pics/back.png");
  ASSERT_EQ(tc->put_TitleString(title), S_OK);
  ASSERT_EQ(tc->put_TitleBackgroundColor(0x102030), S_OK);
  ASSERT_EQ(tc->put_TitleFX(3), S_OK);
  ASSERT_EQ(tc->put_CreditsBackgroundImage(image), S_OK);
  IZDTextFormat* format = nullptr;
  ASSERT_EQ(tc->get_TitleTextFormat(&format), S_OK);
  ASSERT_NE(format, nullptr);
  CoreBstr font(u"-16,0,0,0,400,0,0,0,0,0,0,0,0,Sans");
  ASSERT_EQ(format->put_LogFontStr(font), S_OK);
  ASSERT_EQ(format->put_Color(0xFF), S_OK);
  format->Release();
  tc->Release();
  outside_take_calls();

  ASSERT_EQ(Make(kMakeTitle | kMakeCredits), S_OK);
  std::vector<std::string> texts;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDTextModule" && c.slot >= 5 && c.slot <= 16)
      texts.push_back(std::to_string(c.slot) + ": " + c.args);
    else if (c.object == "ZDTextParameters")
      texts.push_back("P" + std::to_string(c.slot) + ": " + c.args);
  // Title: string, font, colour, effect 3, background colour. Credits: the default text format's
  // colour (white, no font), no effect chosen, the background image.
  const std::vector<std::string> expected = {
      "P5: ",
      "16: ",
      "5: The Title",
      "7: -16,0,0,0,400,0,0,0,0,0,0,0,0,Sans",
      "9: 255",
      "15: 8388608",
      "P3: {TEXT_ANIMATION}, 3",
      "11: 1056816",
      "15: " + std::to_string(0x10000 | 0x1 | 0x10 | 0x100 | 0x800000 | 0x1000),
      "P5: ",
      "16: ",
      "9: 16777215",
      "15: 8388608",
      "13: /pics/back.png",
      "15: " + std::to_string(0x20000 | 0x100 | 0x2000),
  };
  EXPECT_EQ(texts, expected);
}

// On the caller's thread the call returns at the make's end; every progress read then fires
// TLDone on that thread.
TEST_F(MakeCoreTest, SynchronousMakeFiresTLDoneOnEachRead) {
  Ready();
  Advise();
  EXPECT_EQ(Make(kMakeZandu), S_OK);
  EXPECT_TRUE(sink_.Texts().empty());
  for (int i = 0; i < 3; ++i) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Progress(&hr), 1.0);
    EXPECT_EQ(hr, S_OK);
  }
  const std::vector<CoreEventSink::Event> events = sink_.Take();
  ASSERT_EQ(events.size(), 3u);
  for (const CoreEventSink::Event& e : events) {
    EXPECT_EQ(e.text, "TLDone");
    EXPECT_EQ(e.thread, GetCurrentThreadId());
  }
  // The style's post-make status and its data, read from the style the engine holds.
  ULONG status = 9, data = 9;
  outside_take_calls();
  EXPECT_EQ(core_->GetPostMakeStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(core_->GetPostMakeStatusData(0x40, &data), S_OK);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(Calls("ZDStyle"), (std::vector<std::string>{"9: ", "27: 64, 0"}));
  // A cancel with no make running fires TLDone and leaves the progress.
  EXPECT_EQ(core_->CancelMake(), S_OK);
  EXPECT_EQ(sink_.Texts(), std::vector<std::string>{"TLDone"});
  double duration = 0;
  EXPECT_EQ(core_->GetTimelineDuration(kTLFinalPrev, &duration), S_OK);
  EXPECT_EQ(core_->GetTimelineDuration(kTLFinalPrev, nullptr), E_POINTER);
}

// On the worker the call returns at once; while the make runs a second one is refused; the
// poll sees the end and fires TLDone once, on the timer's thread.
TEST_F(MakeCoreTest, AsynchronousMakeEndsThroughThePoll) {
  Ready();
  Advise();
  MakeGate gate;
  StartHeldMake(gate);
  HRESULT hr = E_FAIL;
  const double progress = Progress(&hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_GE(progress, 0.0);
  EXPECT_LT(progress, 1.0);
  EXPECT_EQ(Make(kMakeZandu | kMakeAsync), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "403 MakeZanduTimeline still in progress");
  EXPECT_TRUE(sink_.Texts().empty());

  MakeGate::Release(&gate);
  std::vector<CoreEventSink::Event> events;
  while (events.empty()) {
    events = sink_.Take();
    if (events.empty()) std::this_thread::yield();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "TLDone");
  EXPECT_NE(events[0].thread, GetCurrentThreadId());
  // The poll stopped itself: only the host's own reads fire from here.
  EXPECT_EQ(Progress(&hr), 1.0);
  const std::vector<CoreEventSink::Event> after = sink_.Take();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].thread, GetCurrentThreadId());
}

// A cancel of a running make stops it, fires TLDone and leaves -1.0; the queries' gate then
// refuses until a make finishes.
TEST_F(MakeCoreTest, CancelOfARunningMake) {
  Ready();
  Advise();
  MakeGate gate;
  StartHeldMake(gate);
  EXPECT_EQ(core_->CancelMake(), S_OK);
  const std::vector<CoreEventSink::Event> events = sink_.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].thread, GetCurrentThreadId());
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Progress(&hr), -1.0);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(sink_.Texts().empty());
  // The next make is accepted and runs to its end.
  EXPECT_EQ(Make(kMakeZandu), S_OK);
  EXPECT_EQ(Progress(&hr), 1.0);
}

// Without an engine: the make's getters answer their neutral values; the cancel has nothing to
// stop and answers as for an idle engine.
TEST_F(MakeCoreTest, NoEngineYet) {
  Advise();
  double value = 0;
  ULONG status = 9, data = 9;
  EXPECT_EQ(core_->GetMakeProgress(&value), S_FALSE);
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(core_->GetTimelineDuration(kTLFinalPrev, &value), S_FALSE);
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(core_->GetPostMakeStatus(&status), S_FALSE);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(core_->GetPostMakeStatusData(1, &data), S_FALSE);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(core_->GetMakeProgress(nullptr), E_POINTER);
  EXPECT_EQ(core_->GetPostMakeStatus(nullptr), E_POINTER);
  EXPECT_EQ(core_->GetPostMakeStatusData(1, nullptr), E_POINTER);
  EXPECT_EQ(core_->CancelMake(), S_OK);
  EXPECT_EQ(sink_.Texts(), std::vector<std::string>{"TLDone"});
}

// The dispatch form: S_FALSE and VARIANT_FALSE for a failing make, S_OK and VARIANT_TRUE else.
TEST_F(MakeCoreTest, DispatchMakeNeverFails) {
  IDualZDCore* dual = As<IDualZDCore>(IID_IDualZDCore);
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(dual->MakeZanduTimeline(kMakeZandu, 60.0, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  Ready();
  EXPECT_EQ(dual->MakeZanduTimeline(kMakeZandu, 60.0, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  dual->Release();
}

// The host starts asynchronous makes, cancels, polls and releases the core at seeded moments
// while the make poll ticks: every end gives at most one TLDone from the poll, and the release
// waits for a tick in flight (a tick after it would reach a freed core).
class CoreMakeThreads : public MakeCoreTest {};

TEST_F(CoreMakeThreads, SeededMakesCancelsAndReleases) {
  UseComponentStyle();
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    if (!core_) {
      ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core_)),
                S_OK);
      ASSERT_EQ(core_->Init(0x1000001), S_OK);
      if (styles_) styles_->Release();
      styles_ = nullptr;
      Activate(u"standin");
    }
    AddPictures(2);
    Advise();
    unsigned state = seed * 2654435761u;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return state >> 16;
    };
    int started = 0;
    for (int step = 0; step < 24; ++step) {
      switch (next() % 4) {
        case 0:
          if (Make(kMakeZandu | kMakeAsync) == S_OK) ++started;
          break;
        case 1: EXPECT_EQ(core_->CancelMake(), S_OK); break;
        case 2: {
          double p = 0;
          core_->GetMakeProgress(&p);
          break;
        }
        default:
          for (unsigned i = next() % 64; i > 0; --i) std::this_thread::yield();
      }
    }
    // Released with a make and its poll possibly still running.
    Unadvise();
    EXPECT_EQ(core_->Release(), 0u);
    core_ = nullptr;
    int fromPoll = 0;
    for (const CoreEventSink::Event& e : sink_.Take()) {
      EXPECT_EQ(e.text, "TLDone");
      if (e.thread != GetCurrentThreadId()) ++fromPoll;
    }
    EXPECT_LE(fromPoll, started);
  }
}

// A make that parses captions hands the caption text format of the production settings over:
// its font text and colour reach the timeline editor's commit of the captions it placed.
TEST_F(MakeCoreTest, CaptionFormatReachesTheCommittedCaptions) {
  UseComponentStyle();
  const std::vector<LONG> ids = AddPictures(2);
  ASSERT_EQ(ids.size(), 2u);
  StandinTimelineModel made;
  made.visual = {Segment(ids[0], 0, 4, 0, 4), Segment(ids[1], 4, 10, 0, 6)};
  TimelineModelForNewStyles(made);
  IZDProductionSetting* settings = As<IZDProductionSetting>(IID_IZDProductionSetting);
  ASSERT_NE(settings, nullptr);
  IZDTextFormat* format = nullptr;
  ASSERT_EQ(settings->get_DefaultTextFormat(&format), S_OK);
  ASSERT_NE(format, nullptr);
  const char16_t* font = u"-16,0,0,0,700,0,0,0,0,3,2,1,34,Verdana";
  ASSERT_EQ(format->put_LogFontStr(CoreBstr(font)), S_OK);
  ASSERT_EQ(format->put_Color(0x00336699), S_OK);
  format->Release();
  settings->Release();
  outside_take_calls();
  ASSERT_EQ(Make(kMakeZandu | kMakeParseCaptions), S_OK);
  std::vector<std::string> commits;
  for (const std::string& call : Calls("ZDTimeline"))
    if (call.rfind("33: ", 0) == 0) commits.push_back(call);
  EXPECT_EQ(commits, std::vector<std::string>{"33: " + CoreBstr(font).utf8() + ", " + std::to_string(0x00336699) +
                                               ", 0, 1"});
}

// Analyses left running while a make fails its checks (a source not analysed yet, or one that
// holds no picture), the core then released with or without a stop. The release stops every
// stage and waits for its workers: no analyser outlives the core. The EXIF reader that the
// checks made for the analysed picture belongs to the environment, which every object of the
// core shares: it lives as long as the host holds one of them (here the style collection).
TEST_F(MakeCoreTest, ReleaseDuringAnAnalysisAfterAFailedMake) {
  RegisterParameterStyle();
  EXPECT_EQ(core_->Release(), 0u);  // each row makes its own core
  core_ = nullptr;
  struct Row {
    bool unsupported;  // the failing source holds no picture (302), else it is unanalysed (402)
    ULONG async;
    bool endless;  // the analysers never end (the analysis surely runs at the release)
    bool stopFirst;
  } rows[] = {
      {false, 0, false, false}, {false, kMakeAsync, false, false}, {true, 0, false, false},
      {false, 0, true, false},  {true, kMakeAsync, true, false},   {false, 0, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.unsupported << r.async << r.endless << r.stopFirst);
    ASSERT_EQ(CoCreateInstance(CLSID_ZDCore, nullptr, CLSCTX_ALL, IID_IZDCore, reinterpret_cast<void**>(&core_)), S_OK);
    ASSERT_EQ(core_->Init(0x1000001), S_OK);
    Activate(u"standin");
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    ASSERT_EQ(env->SetRenderGUID(1, CLSID_StandinAnalysisRenderer), S_OK);
    env->Release();
    StandinAnalyserScript script;
    if (r.endless) script.endCode = 0, script.pictureStep = 0.0;
    analysers_->SetScript(script);
    StandinMediaModel model;
    model.analysisState = 0;
    engineControl_->SetDefaultModel(model);
    AddPictures(1);
    model.analysisState = 1;
    engineControl_->SetDefaultModel(model);
    std::string failing = root_.path() + "/p1.bmp";
    if (r.unsupported) {
      failing = root_.path() + "/junk.bmp";
      std::ofstream(failing) << "no picture";
      ASSERT_EQ(core_->AddSourceFile(2, CoreBstr(failing), 0), S_OK);
    }
    AddPictures(1);
    for (const char* name : {"v.avi", "m.mp3"}) {
      const std::string path = root_.path() + "/" + name;
      std::ofstream(path) << name;
      ASSERT_EQ(core_->AddSourceFile(name[0] == 'm' ? 4 : 1, CoreBstr(path), 0), S_OK);
    }
    ASSERT_EQ(core_->StartAnalysisProc(0), S_OK);
    EXPECT_EQ(Make(kMakeZandu | r.async), E_FAIL);
    EXPECT_EQ(LastError(), (r.unsupported ? "302 " + failing + " unsupported" : "402 " + failing + " unanalysed"));
    if (r.stopFirst) {
      EXPECT_EQ(core_->StopAnalysisProc(), S_OK);
    }
    EXPECT_EQ(core_->Release(), 0u);
    core_ = nullptr;
    EXPECT_EQ(analysers_->Live(), 1) << "the environment's EXIF reader, shared by the style collection";
    styles_->Release();
    styles_ = nullptr;
    EXPECT_EQ(analysers_->Live(), 0) << "an analyser outlived the core";
    EXPECT_EQ(analysers_->CallsAfterRelease(), 0);
    analysers_->Reset();
  }
}
