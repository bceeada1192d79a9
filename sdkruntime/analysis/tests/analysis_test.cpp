#include <atomic>
#include <fstream>
#include <random>

#include "../../base/tests/assert_capture.h"
#include "../../base/tests/slot_of.h"
#include "SaveFormatConfig.h"
#include "analysis_fixture.h"

namespace {

// Differs from the E_FAIL and CO_E_NOTINITIALIZED used elsewhere here, so a result equal to it
// shows that the scripted call's own code came through unchanged.
constexpr HRESULT kScripted = static_cast<HRESULT>(0x80040213u);
const auto kDone = [](double p) { return p >= 1.0; };

// A file that cannot be opened reads as empty text, so a search in the result also fails when the
// file is missing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The analysers' interfaces as declared: each operation in its slot (the stand-ins log these).
TEST(AnalyserInterfaces, DeclarationsSitInTheirSlots) {
  struct Row {
    int slot, expected;
  };
  // IUnknown holds slots 0 to 2, so each interface's own operations count from 3. Moving a
  // declaration would shift its neighbours, and a call would then reach a different operation of
  // the outside analyser.
  for (Row r : {Row{SlotOf(&IZDAnalysisRenderer::Run), 3}, Row{SlotOf(&IZDAnalysisRenderer::Cancel), 4},
                Row{SlotOf(&IZDAnalysisRenderer::GetEvent), 5}, Row{SlotOf(&IZDAnalysisRenderer::GetState), 6},
                Row{SlotOf(&IZDAnalysisRenderer::GetPositions), 7}, Row{SlotOf(&IZDAnalysisRenderer::SetVideoInput), 8},
                Row{SlotOf(&IZDAnalysisRenderer::SetAudioInput), 9}, Row{SlotOf(&IZDAnalysisRenderer::EnableProxy), 10},
                Row{SlotOf(&IZDAnalysisRenderer::SetProxyFile), 11},
                Row{SlotOf(&IZDAnalysisRenderer::EnableThumbnails), 12},
                Row{SlotOf(&IZDAnalysisRenderer::SetThumbnailSize), 13},
                Row{SlotOf(&IZDAnalysisRenderer::SetThumbnailFolder), 14}, Row{SlotOf(&IZDRenderMode::SetMode), 3},
                Row{SlotOf(&IZDXmlConfig::SetConfigFile), 3}, Row{SlotOf(&IZDPictureAnalyser::SetMode), 3},
                Row{SlotOf(&IZDPictureAnalyser::Analyse), 4}, Row{SlotOf(&IZDPictureAnalyser::GetProgress), 5},
                Row{SlotOf(&IZDExifReader::GetOrientation), 3}})
    EXPECT_EQ(r.slot, r.expected);
}

TEST_F(AnalysisTest, MusicRunsToTheEndEvent) {
  const std::string descriptor = scratch_.file("song.dsc");
  auto t = std::make_unique<AudAnalyseThread>(env_, B("/media/song.mp3"), B(descriptor));
  double p = 0;
  EXPECT_EQ(t->GetProgress(&p), S_OK);
  EXPECT_EQ(p, -1.0);
  ASSERT_EQ(t->StartAnalysis(), S_OK);
  EXPECT_EQ(WaitProgress(*t, kDone), 1.0);
  EXPECT_EQ(t->StopAnalysis(), S_OK);
  EXPECT_EQ(t->GetProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(control_->Live(), 0);
  // Only the first three calls are compared: mode, then input, then Run. The polls come after
  // them, and their number is of no interest here.
  const std::vector<OutsideCall> calls = outside_take_calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], (OutsideCall{"ZDRenderMode", 3, "1"}));
  EXPECT_EQ(calls[1], (OutsideCall{"ZDAnalysisRenderer", 9, "/media/song.mp3, " + descriptor}));
  EXPECT_EQ(calls[2], (OutsideCall{"ZDAnalysisRenderer", 3, "Run"}));
  EXPECT_NE(Slurp(descriptor).find("descriptor"), std::string::npos);
}

// Complete, user abort and error abort all end the analysis at 1.0.
TEST_F(AnalysisTest, EveryEndEventFinishes) {
  for (LONG code : {1, 2, 3}) {
    StandinAnalyserScript script;
    script.endCode = code;
    control_->SetScript(script);
    VidAnalyseThread t(env_, B("/media/clip.mpg"), B(""), B(scratch_.file("clip.dsc")), 1);
    ASSERT_EQ(t.StartAnalysis(), S_OK);
    EXPECT_EQ(WaitProgress(t, kDone), 1.0) << code;
    t.StopAnalysis();
    EXPECT_EQ(control_->Live(), 0) << code;
  }
}

// A renderer at its length reports 0.99999 until its end event comes.
TEST_F(AnalysisTest, PositionAtLengthIsNotTheEnd) {
  StandinAnalyserScript script;
  script.step = 100;
  // Forty polls at 10 ms each last about 400 ms, ample for WaitProgress, which samples every 2 ms,
  // to catch the held value before the end event.
  script.holdPolls = 40;
  control_->SetScript(script);
  AudAnalyseThread t(env_, B("a.mp3"), B(scratch_.file("a.dsc")));
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  // Waiting for anything above 0.5, and not for the held value itself, lets a wrong 1.0 end the
  // wait and fail the comparison.
  const double held = WaitProgress(t, [](double p) { return p > 0.5; });
  EXPECT_DOUBLE_EQ(held, 1.0 - 0.00001);
  EXPECT_EQ(WaitProgress(t, kDone), 1.0);
}

TEST_F(AnalysisTest, SecondStartIsRefused) {
  StandinAnalyserScript script;
  script.endCode = 0;  // runs until stopped
  control_->SetScript(script);
  AudAnalyseThread t(env_, B("a.mp3"), B(scratch_.file("a.dsc")));
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  // Refused because the object still holds the first worker's handle; the refusal leaves that
  // worker running, as the progress read below shows.
  EXPECT_EQ(t.StartAnalysis(), E_ACCESSDENIED);
  WaitProgress(t, [](double p) { return p >= 0.99; });
  double p = 0;
  EXPECT_EQ(t.GetProgress(&p), S_OK);
  EXPECT_DOUBLE_EQ(p, 0.99999);
  // Drops the calls logged so far, so the Cancel found below belongs to the stop.
  outside_take_calls();
  EXPECT_EQ(t.StopAnalysis(), S_OK);
  EXPECT_TRUE(Has(Calls("ZDAnalysisRenderer"), "4: Cancel"));
  EXPECT_EQ(t.GetProgress(&p), S_OK);
  EXPECT_DOUBLE_EQ(p, 0.99999);  // a stop keeps the last progress
  EXPECT_EQ(control_->Live(), 0);
}

// A renderer that never answers GetState: no progress, polled until the stop.
TEST_F(AnalysisTest, RendererThatIsNeverReady) {
  // The third argument picks the call that fails: 0 means every one, while the 2 in the picture
  // test below means the second.
  outside_script("ZDAnalysisRenderer", 6, 0, E_FAIL);
  AudAnalyseThread t(env_, B("a.mp3"), B(scratch_.file("a.dsc")));
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  // Leaves room for several polls. The progress read next is still the 0.0 set by the start, since
  // a poll without a state changes nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  double p = -1;
  EXPECT_EQ(t.GetProgress(&p), S_OK);
  EXPECT_EQ(p, 0.0);
  t.StopAnalysis();
  const std::vector<std::string> calls = Calls("ZDAnalysisRenderer");
  EXPECT_TRUE(Has(calls, "4: Cancel"));
  EXPECT_FALSE(Has(calls, "7: "));  // positions never asked
  EXPECT_EQ(control_->Live(), 0);
}

// Each begin call that fails is the result every later GetProgress gives.
TEST_F(AnalysisTest, BeginFailuresAreTheResult) {
  // The input call is slot 9 for music and slot 8 for video, so `video` picks the thread that
  // makes the scripted call; mode and Run are tried with both.
  struct Row {
    const char* object;
    int slot;
    bool video;
  } rows[] = {{"ZDRenderMode", 3, false}, {"ZDAnalysisRenderer", 9, false}, {"ZDAnalysisRenderer", 3, false},
              {"ZDRenderMode", 3, true},  {"ZDAnalysisRenderer", 8, true},  {"ZDAnalysisRenderer", 3, true}};
  for (const Row& row : rows) {
    outside_reset();
    outside_script(row.object, row.slot, 0, kScripted);
    std::unique_ptr<AnalyseThreadBase> t;
    if (row.video)
      t = std::make_unique<VidAnalyseThread>(env_, B("v.mpg"), B(""), B(scratch_.file("v.dsc")), 0);
    else
      t = std::make_unique<AudAnalyseThread>(env_, B("a.mp3"), B(scratch_.file("a.dsc")));
    // The start succeeds in each row because the begin step runs later, on the worker; its failure
    // shows in GetProgress.
    ASSERT_EQ(t->StartAnalysis(), S_OK);
    t->StopAnalysis();  // the worker has ended either way
    EXPECT_EQ(t->GetProgress(nullptr), kScripted) << row.object << " " << row.slot;
    // The renderer already exists when any of these calls fails, so the failure path has to
    // release it too.
    EXPECT_EQ(control_->Live(), 0);
  }
}

TEST_F(AnalysisTest, MissingOrIncompleteRenderer) {
  {
    auto env = std::make_shared<Environment>();  // no class for render type 1
    AudAnalyseThread t(env, B("a.mp3"), B("a.dsc"));
    ASSERT_EQ(t.StartAnalysis(), S_OK);
    t.StopAnalysis();
    EXPECT_EQ(t.GetProgress(nullptr), E_FAIL);
  }
  AssertCapture asserts;
  // This renderer can be created but its mode cannot be set: the assert fires with the text
  // checked below, the begin step fails, and the renderer must still be released.
  env_->SetRenderGUID(1, CLSID_StandinAnalysisRendererNoMode);
  AudAnalyseThread t(env_, B("a.mp3"), B("a.dsc"));
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  t.StopAnalysis();
  EXPECT_TRUE(FAILED(t.GetProgress(nullptr)));
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"cfg.p"});
  EXPECT_EQ(control_->Live(), 0);
}

// A worker whose COM initialisation fails reports that as the result (not S_OK at 0.0).
TEST_F(AnalysisTest, FailedComInitialisationIsTheResult) {
  AssertCapture asserts;
  ComTestSetInitializeResult(CO_E_NOTINITIALIZED);
  AudAnalyseThread t(env_, B("a.mp3"), B("a.dsc"));
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  t.StopAnalysis();
  // Put back only after the stop: the worker initialises COM on its own thread some time after the
  // start, and an earlier reset could let it succeed.
  ComTestSetInitializeResult(S_OK);
  double p = -1;
  EXPECT_EQ(t.GetProgress(&p), CO_E_NOTINITIALIZED);
  // The start had already set 0.0, so the progress alone would look like a running analysis; the
  // result tells the two apart.
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"Failed to coinitialize"});
  // The begin step was never reached, so no analyser was called.
  EXPECT_TRUE(outside_take_calls().empty());
}

TEST_F(AnalysisTest, ThumbnailRows) {
  const std::string folder = platform_utf16_to_utf8(env_->ScratchFolder());
  // 0xFFFFFFFF makes no thumbnail calls, and 0 makes them without a size. For 640, aspect 1 gives
  // 5760 >> 4 = 360, while 0 and 7 both give 1920 >> 2 = 480.
  struct Row {
    DWORD width;
    LONG aspect;
    std::vector<std::string> calls;
  } rows[] = {
      {0xFFFFFFFF, 1, {}},
      {0, 1, {"12: 1", "14: " + folder}},
      {640, 1, {"12: 1", "14: " + folder, "13: 640, 360"}},
      {640, 0, {"12: 1", "14: " + folder, "13: 640, 480"}},
      {640, 7, {"12: 1", "14: " + folder, "13: 640, 480"}},
  };
  for (const Row& row : rows) {
    env_->SetAnalysisThumbnailWidth(row.width);
    VidAnalyseThread t(env_, B("v.mpg"), B(""), B(scratch_.file("v.dsc")), row.aspect);
    ASSERT_EQ(t.StartAnalysis(), S_OK);
    WaitProgress(t, kDone);
    t.StopAnalysis();
    std::vector<std::string> thumbs;
    // Taking the log here also clears it for the next row.
    for (const std::string& c : Calls("ZDAnalysisRenderer"))
      if (c.rfind("12:", 0) == 0 || c.rfind("13:", 0) == 0 || c.rfind("14:", 0) == 0) thumbs.push_back(c);
    EXPECT_EQ(thumbs, row.calls) << row.width << " " << row.aspect;
  }
  EXPECT_EQ(VidAnalyseThread::ThumbnailHeight(1920, 1), 1080u);
  // 0x80000000 x 3 is 0x180000000, of which 32 bits keep 0x80000000; shifted right by 2 that is
  // 0x20000000, not 0x60000000.
  EXPECT_EQ(VidAnalyseThread::ThumbnailHeight(0x80000000u, 0), 0x20000000u);  // the 32-bit product, as before
}

// A proxy: the proxy calls, then "trans.bin" in the scratch folder holding the save-format keys
// with the module's low-resolution profile, handed to the renderer's configuration interface.
TEST_F(AnalysisTest, ProxyWritesTheTranscodeSettings) {
  const std::string proxy = scratch_.file("clip.prx.mpg");
  const std::string trans = scratch_.file("trans.bin");
  VidAnalyseThread t(env_, B("/m/clip.mpg"), B(proxy), B(scratch_.file("clip.dsc")), 1);
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  EXPECT_EQ(WaitProgress(t, kDone), 1.0);
  t.StopAnalysis();
  const std::vector<OutsideCall> calls = outside_take_calls();
  // The settings file must reach the renderer before the input and Run, so its place in this list
  // matters as much as its argument.
  std::vector<OutsideCall> expected = {{"ZDRenderMode", 3, "1"},
                                       {"ZDAnalysisRenderer", 10, "1"},
                                       {"ZDAnalysisRenderer", 11, proxy},
                                       {"ZDXmlConfig", 3, trans},
                                       {"ZDAnalysisRenderer", 8, "/m/clip.mpg, " + scratch_.file("clip.dsc") + ", 0"},
                                       {"ZDAnalysisRenderer", 3, "Run"}};
  // Guards the range built below, which would run past the end of a shorter log.
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<OutsideCall>(calls.begin(), calls.begin() + expected.size()), expected);
  EXPECT_NE(Slurp(proxy).find("proxy"), std::string::npos);

  SaveFormatConfig config;
  ASSERT_TRUE(config.LoadConfig(Wide(trans)));
  std::u16string profile = env_->ModuleLocation() + u"/HD_LowRez.prx";
  std::u16string path;
  ASSERT_TRUE(config.Tree()->GetStringValue(u"Root\\SettingFile", u"Path", path));
  EXPECT_EQ(path, profile);
  // The scratch folder held no trans.bin before this run, so the worker started from NewConfig,
  // and these are the values it saved.
  EXPECT_EQ(config.GetWidth(), 320u);
  EXPECT_EQ(config.GetHeight(), 240u);
  EXPECT_EQ(config.GetChannels(), 2u);
  EXPECT_EQ(config.GetSampleSize(), 16u);
  EXPECT_EQ(config.GetSampleRate(), 44100u);
  DWORD value = 0;
  EXPECT_TRUE(config.Tree()->GetDwordValue(u"Root\\VideoFormat", u"PixelDepth", value));
  EXPECT_EQ(value, 32u);
  // Only the presence of this entry is checked, not its number.
  EXPECT_TRUE(config.Tree()->GetDwordValue(u"Root\\Format", u"Type", value));
}

TEST_F(AnalysisTest, NoProxyNoSettings) {
  // With an empty proxy name the configuration interface is not asked for, so a renderer without
  // it finishes like any other.
  env_->SetRenderGUID(1, CLSID_StandinAnalysisRendererNoXml);
  VidAnalyseThread t(env_, B("v.mpg"), B(""), B(scratch_.file("v.dsc")), 1);
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  EXPECT_EQ(WaitProgress(t, kDone), 1.0);
  t.StopAnalysis();
  const std::vector<std::string> calls = Calls("ZDAnalysisRenderer");
  EXPECT_FALSE(Has(calls, "10:"));
  EXPECT_FALSE(Has(calls, "11:"));
  std::ifstream trans(scratch_.file("trans.bin"));
  EXPECT_FALSE(trans.good());
}

TEST_F(AnalysisTest, PictureRunsToOne) {
  const std::string descriptor = scratch_.file("p.dsc");
  PicAnalyseThread t(env_, B("/p/photo.jpg"), B(descriptor), 90.0);
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  EXPECT_EQ(WaitProgress(t, kDone), 1.0);
  t.StopAnalysis();
  // The last poll returned S_FALSE, yet the result is S_OK: GetProgress gives the begin step's
  // result, not the poll's.
  EXPECT_EQ(t.GetProgress(nullptr), S_OK);
  const std::vector<std::string> calls = Calls("ZDPictureAnalyser");
  // The count can be exact because polling ends as soon as the progress reaches 1.0, and 4 x 0.25
  // gets there.
  ASSERT_EQ(calls.size(), 6u);  // mode, analyse, four polls of 0.25
  EXPECT_EQ(calls[0], "3: 1");
  EXPECT_EQ(calls[1], "4: /p/photo.jpg, " + descriptor + ", 90");
  EXPECT_EQ(control_->Live(), 0);
}

// The picture poll honours a stop: a picture analyser that never finishes is abandoned.
TEST_F(AnalysisTest, PictureStopIsHonoured) {
  StandinAnalyserScript script;
  // The progress never moves, so nothing but the stop can end this worker.
  script.pictureStep = 0.0;
  control_->SetScript(script);
  PicAnalyseThread t(env_, B("p.jpg"), B(scratch_.file("p.dsc")), 0.0);
  ASSERT_EQ(t.StartAnalysis(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const auto before = std::chrono::steady_clock::now();
  t.StopAnalysis();
  // Far below the 10 s after which a stop reports a worker that is still running.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(control_->Live(), 0);
  // A failing poll ends the analysis with its result.
  outside_reset();
  // The first poll stores 0.25 and the second fails before it stores anything, so 0.25 remains the
  // last progress.
  outside_script("ZDPictureAnalyser", 5, 2, kScripted);
  control_->SetScript(StandinAnalyserScript{});
  PicAnalyseThread failing(env_, B("p.jpg"), B(scratch_.file("p.dsc")), 0.0);
  ASSERT_EQ(failing.StartAnalysis(), S_OK);
  WaitProgress(failing, [](double p) { return p >= 0.25; });
  // Gives the worker time to make the failing second poll before the stop; otherwise the stop
  // itself might end the analysis.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  failing.StopAnalysis();
  double last = -1;
  EXPECT_EQ(failing.GetProgress(&last), S_OK);  // a poll failure is not a begin failure
  EXPECT_EQ(last, 0.25);
}

}  // namespace
