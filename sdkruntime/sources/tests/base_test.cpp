// The source base over the engine and analyser stand-ins: descriptor names, unique IDs, the
// analysis protocol on the source's own timer, render proxies, the generic properties and the
// caption record.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "CaptionRecord.h"
#include "analysers_standin/control.h"
#include "base_event_sink.h"
#include "base_test_source.h"
#include "media_fixture.h"

namespace {

using VideoSource = TestSource<SRC_TYPE_VIDEO>;
constexpr long kModified = 1234567890;  // 0x499602d2

// Loads sources without class registration and gives the tests short ways to make media files and
// read progress.
class BaseTest : public MediaSourceTest {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);  // no daylight-saving hour in the modification times
    ::tzset();
    // The base fixture is set up before env_ is used, as env_ comes from it. The renderer set next
    // is what lets an analysis run; one test swaps it for GUID_NULL to make the worker fail.
    MediaSourceTest::SetUp();
    env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
  }
  // Nothing is registered, because the tests create sources directly from the TestSource template
  // and not by class ID.
  void RegisterClasses() override {}

  std::string MediaFile(const std::string& name) {
    const std::string path = media_.file(name);
    // The stream is a temporary that closes at the end of this statement. The time has to be set
    // after that, or the write could replace it with the present time.
    std::ofstream(path) << "media";
    SetModified(path, kModified);
    return path;
  }
  // Gives the source its environment before loading, and returns one reference that the caller
  // must release. The source comes back even when the load result differs from `expect`, as the
  // mismatch is only recorded.
  template <DWORD Type = SRC_TYPE_VIDEO>
  IZDSource* Loaded(const std::string& path, HRESULT expect = S_OK) {
    IZDSource* s = nullptr;
    EXPECT_EQ(ComCreateInstance<TestSource<Type>>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&s)), S_OK);
    ZDSourceGenericFrom(s)->SetEnv(env_);
    EXPECT_EQ(s->LoadFile(B(path), 0), expect) << path;
    return s;
  }
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
  static std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  double Progress(IZDSource* s, HRESULT* hr = nullptr) {
    // No test expects -2, so an output that was never written shows up as a mismatch.
    double p = -2;
    const HRESULT r = s->GetAnalysisProgress(&p);
    if (hr) *hr = r;
    return p;
  }
};

// Each row gives a file name and the expected base; the descriptor then adds ".zvd" and the user
// file ".2.zvd", each in its own folder.
TEST_F(BaseTest, DescriptorNamesComeFromNameAndModificationTime) {
  // The two names sit on either side of the length limit. 51 characters stay whole; 52 are
  // shortened to the first 25, a "~" and the last 25 (substr(27) of 52), which makes 51 again. The
  // extension is not counted.
  const std::string n51(51, 'a'), n52 = std::string(25, 'b') + "MIDDLE" + std::string(21, 'c');
  ASSERT_EQ(n52.size(), 52u);
  struct Row {
    std::string file, base;
  } rows[] = {
      {"Beach day.avi", "Beach day.avi.499602d2"},
      {n51 + ".avi", n51 + ".avi.499602d2"},
      {n52 + ".avi", std::string(25, 'b') + "~" + n52.substr(27) + ".avi.499602d2"},
      {"noextension", "noextension.499602d2"},
      {"holiday\\Beach day.avi", "Beach day.avi.499602d2"},  // a name after a "\"
  };
  for (const Row& r : rows) {
    IZDSource* s = Loaded(MediaFile(r.file));
    EXPECT_EQ(FileName(Str(s, &IZDSource::get_DescriptorFile)), r.base + ".zvd") << r.file;
    EXPECT_EQ(FileName(Str(s, &IZDSource::get_UserFile)), r.base + ".2.zvd") << r.file;
    EXPECT_EQ(Str(s, &IZDSource::get_DescriptorFile), descriptors_.path() + "/" + r.base + ".zvd");
    EXPECT_EQ(Str(s, &IZDSource::get_UserFile), users_.path() + "/" + r.base + ".2.zvd");
    EXPECT_EQ(Narrow(Model(s).descriptorFile), Str(s, &IZDSource::get_DescriptorFile)) << "the engine is told";
    s->Release();
  }
  // A picture's descriptor has an extra ".0" before its extension, which video and music do not
  // have.
  IZDSource* picture = Loaded<SRC_TYPE_IMAGE>(MediaFile("p.jpg"));
  EXPECT_EQ(FileName(Str(picture, &IZDSource::get_DescriptorFile)), "p.jpg.499602d2.0.zpd");
  picture->Release();
}

TEST_F(BaseTest, ThePictureAndMusicExtensionsAndTheEngineCalls) {
  const std::string file = MediaFile("song.mp3");
  IZDSource* music = Loaded<SRC_TYPE_MUSIC>(file);
  EXPECT_EQ(FileName(Str(music, &IZDSource::get_DescriptorFile)), "song.mp3.499602d2.zmd");
  EXPECT_EQ(FileName(Str(music, &IZDSource::get_UserFile)), "song.mp3.499602d2.2.zmd");
  IZDSource* picture = Loaded<SRC_TYPE_IMAGE>(MediaFile("p.png"));
  EXPECT_EQ(FileName(Str(picture, &IZDSource::get_UserFile)), "p.png.499602d2.2.zpd");
  // The load's calls in order: ID, type, folder, option 0, the media, the descriptor name.
  std::vector<std::string> calls;
  // The log also holds the picture's calls. The music was loaded first, so the first six entries
  // are its own.
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDMediaSource") calls.push_back(std::to_string(c.slot) + ": " + c.args);
  // An ASSERT and not an EXPECT, because begin() + 6 below is only valid with at least six
  // entries.
  ASSERT_GE(calls.size(), 6u);
  const std::string folder = descriptors_.path() + "/";
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
            (std::vector<std::string>{"6: 100", "3: 4", "4: " + folder, "15: 0", "5: " + file,
                                      "25: " + folder + "song.mp3.499602d2.zmd"}));
  music->Release();
  picture->Release();
}

// Each load takes the next hundred: 100, 200, 300. Resetting the third source to 5000 lifts the
// shared counter, so the next load gets 5100. Resetting the first to 50 does not lower it, and the
// last load gets 5200.
TEST_F(BaseTest, UniqueIdsRunInHundredsAndResetRaisesTheCounter) {
  const std::string file = MediaFile("clip.avi");
  IZDSource* s[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = Loaded(file);
    LONG id = 0;
    EXPECT_EQ(s[i]->get_UniqueID(&id), S_OK);
    EXPECT_EQ(id, 100 * (i + 1));
  }
  EXPECT_EQ(s[2]->ResetUniqueID(5000), S_OK);
  LONG id = 0;
  EXPECT_EQ(s[2]->get_UniqueID(&id), S_OK);
  EXPECT_EQ(id, 5000);
  IZDSource* next = Loaded(file);
  EXPECT_EQ(next->get_UniqueID(&id), S_OK);
  EXPECT_EQ(id, 5100);
  // A lower reset leaves the counter.
  EXPECT_EQ(s[0]->ResetUniqueID(50), S_OK);
  IZDSource* after = Loaded(file);
  EXPECT_EQ(after->get_UniqueID(&id), S_OK);
  EXPECT_EQ(id, 5200);
  for (IZDSource* x : {s[0], s[1], s[2], next, after}) x->Release();
}

TEST_F(BaseTest, PropertiesBeforeAndAfterLoading) {
  IZDSource* s = nullptr;
  // Created by hand and not with Loaded, because the first half needs a source that has not loaded
  // anything.
  ASSERT_EQ(ComCreateInstance<VideoSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&s)), S_OK);
  LONG id = 0;
  VARIANT_BOOL b = VARIANT_TRUE;
  ULONG type = 0;
  EXPECT_EQ(s->get_UniqueID(&id), E_ACCESSDENIED);
  EXPECT_EQ(s->get_IsAnalysed(&b), E_ACCESSDENIED);
  EXPECT_EQ(s->put_DescriptorFile(B("x.zvd")), E_ACCESSDENIED);
  EXPECT_EQ(Str(s, &IZDSource::get_DescriptorFile), "") << "nothing stored";
  EXPECT_EQ(s->ResetUniqueID(7), E_ACCESSDENIED);
  EXPECT_EQ(s->get_UniqueID(nullptr), E_POINTER);
  EXPECT_EQ(s->get_DescriptorFile(nullptr), E_POINTER);
  EXPECT_EQ(s->get_Type(&type), S_OK);
  EXPECT_EQ(type, SRC_TYPE_VIDEO);
  // A bogus non-null pointer that is never followed; it shows that the getter really writes null.
  // The other variables here also start with values the test does not expect.
  BSTR proxy = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(s->get_Rend2WndProxy(&proxy), S_OK);
  EXPECT_EQ(proxy, nullptr) << "proxies are null until set";
  EXPECT_EQ(Progress(s), -1.0);
  EXPECT_EQ(s->get_IsUsedInTimeline(&b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  CZDSource_Generic* g = ZDSourceGenericFrom(s);
  double used = -1;
  ULONG count = 9;
  EXPECT_EQ(g->DurationUsed(&used), S_OK);
  EXPECT_EQ(used, 0.0);
  EXPECT_EQ(g->UsedClipCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  {
    // Captured in its own scope, so that only this one bad index is counted: it must fail and
    // raise exactly one assertion.
    AssertCapture asserts;
    EXPECT_EQ(g->GetUsedClipInfo(0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(asserts.Take().size(), 1u);
  }
  // The two used stretches last 1.5 and 1.0, which gives the 2.5 expected below; index 1 is the
  // second, 4.0 to 5.0.
  g->UsageKeeper().AddFreeSeg(1.0f, 2.5f);
  g->UsageKeeper().AddFreeSeg(4.0f, 5.0f);
  g->UsageKeeper().SetFlag(true);
  EXPECT_EQ(g->DurationUsed(&used), S_OK);
  EXPECT_DOUBLE_EQ(used, 2.5);
  double st = 0, en = 0;
  EXPECT_EQ(g->GetUsedClipInfo(1, &st, &en), S_OK);
  EXPECT_EQ(st, 4.0);
  EXPECT_EQ(en, 5.0);
  EXPECT_EQ(s->get_IsUsedInTimeline(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);

  // Loaded: the engine answers; a named descriptor reaches it.
  ASSERT_EQ(s->LoadFile(B(MediaFile("clip.avi")), 0), S_OK);
  EXPECT_EQ(s->put_DescriptorFile(B("/elsewhere/d.zvd")), S_OK);
  EXPECT_EQ(Narrow(Model(s).descriptorFile), "/elsewhere/d.zvd");
  // Slot 25 is the engine call that receives the descriptor name. Its failure must come back from
  // put_DescriptorFile, while put_UserFile still succeeds because it does not depend on that call.
  outside_script("ZDMediaSource", 25, 0, E_FAIL);  // every call from now on
  EXPECT_EQ(s->put_DescriptorFile(B("/again.zvd")), E_FAIL);
  EXPECT_EQ(s->put_UserFile(nullptr), S_OK);
  EXPECT_EQ(s->get_UserFile(&proxy), S_OK);
  EXPECT_EQ(proxy, nullptr) << "a null string stores null";
  s->Release();
}

TEST_F(BaseTest, AnAnalysedSourceAnswersAtOnce) {
  StandinMediaModel analysed;
  // State 0 makes the engine report the media as analysed already. The model has to be set before
  // the load to apply to this source.
  analysed.analysisState = 0;
  engine_->SetDefaultModel(analysed);
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  ASSERT_TRUE(sink.Advised());
  EXPECT_EQ(Progress(s), -1.0) << "before any analysis";
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_FALSE);
  HRESULT hr = S_OK;
  EXPECT_EQ(Progress(s, &hr), 1.0);
  EXPECT_EQ(hr, S_FALSE);
  // Counted without waiting, so the event must already have been sent from inside
  // StartAnalysisProc.
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1);
  EXPECT_EQ(analysers_->Live(), 0);
  for (const OutsideCall& c : outside_take_calls()) EXPECT_NE(c.object, "ZDAnalysisRenderer") << "no analyser ran";
  // The dual start polls once: a success, VARIANT_TRUE.
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(static_cast<VideoSource*>(ZDSourceGenericFrom(s))->DualStart(B(""), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 2);
  s->Release();
}

TEST_F(BaseTest, TheTimerRunsAnAnalysisToOneEvent) {
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  VARIANT_BOOL analysed = VARIANT_TRUE;
  EXPECT_EQ(s->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_FALSE);
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  // The test has not asked for progress since the start, so only the source's own polling can have
  // brought the analysis to its end.
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1)) << "the source's own timer polls to the end";
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Progress(s, &hr), 1.0);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(s->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_TRUE);
  // Leaves time for further timer ticks, which must not send the event again.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1) << "one event per analysis";
  EXPECT_EQ(analysers_->Live(), 0);
  // Analysed now: a new start answers at once.
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_FALSE);
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 2);
  s->Release();
}

TEST_F(BaseTest, ASecondStartWhileRunningChangesNothing) {
  StandinAnalyserScript endless;
  // With an end code of 0 the analyser keeps running, so the second start is sure to meet a
  // running analysis.
  endless.endCode = 0;
  analysers_->SetScript(endless);
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  // The refused start must not move the descriptor to the new name either, which the next line
  // checks.
  EXPECT_EQ(s->StartAnalysisProc(B(media_.file("other.zvd"))), S_FALSE);
  EXPECT_NE(Str(s, &IZDSource::get_DescriptorFile), media_.file("other.zvd"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone), 0);
  HRESULT hr = E_FAIL;
  const double p = Progress(s, &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_GE(p, 0.0);
  EXPECT_LT(p, 1.0);
  EXPECT_EQ(s->StopAnalysisProc(), S_OK);
  // The event is there as soon as StopAnalysisProc returns. A second stop finds no worker and must
  // not add another.
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1);
  EXPECT_EQ(s->StopAnalysisProc(), S_OK);
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1) << "no worker, no event";
  EXPECT_EQ(analysers_->Live(), 0);
  s->Release();
}

TEST_F(BaseTest, AFailedAnalysisIs302) {
  StandinMediaModel failing;
  failing.analysisState = 1;  // the descriptor never becomes valid
  engine_->SetDefaultModel(failing);
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  // Collects the assertions that the failure raises, so the test can look for the message among
  // them.
  AssertCapture asserts;
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1));
  HRESULT hr = S_OK;
  // Called for its result code only; the progress value of a failed analysis is not checked.
  Progress(s, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(LastError(s), "Analysis failed");
  EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 302u);
  const std::vector<std::string> taken = asserts.Take();
  EXPECT_NE(std::find(taken.begin(), taken.end(), "Analysis failed"), taken.end());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1);
  s->Release();
}

// A worker whose analyser never starts ends the analysis: one event, error 302, no timer left.
TEST_F(BaseTest, AWorkerThatFailsEndsTheAnalysis) {
  env_->SetRenderGUID(1, GUID_NULL);  // no analysis renderer can be made
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  // The start itself still succeeds, because the failure happens later on the worker and is seen
  // only through the event and the error code.
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 1);
  HRESULT hr = S_OK;
  Progress(s, &hr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 302u);
  // The dual start's poll may meet the end at once (no deadlock with the timer's kill).
  for (int i = 0; i < 20; ++i) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    static_cast<VideoSource*>(ZDSourceGenericFrom(s))->DualStart(B(""), &ok);
    // One event came before the loop, so round i waits for number i + 2, and twenty rounds bring
    // the total to 21. The start's own result is not checked, since its single poll may or may not
    // meet the end.
    ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, i + 2)) << i;
  }
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 21);
  // A new start is possible.
  env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 22));
  EXPECT_EQ(Progress(s, &hr), 1.0);
  EXPECT_EQ(hr, S_OK);
  s->Release();
}

TEST_F(BaseTest, ANamedStartMovesTheDescriptorFirst) {
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  EventSink sink(s);
  // Neither "new" nor "deeper" exists yet, so the start has to create both levels.
  const std::string named = media_.path() + "/new/deeper/clip.zvd";
  EXPECT_EQ(s->StartAnalysisProc(B(named)), S_OK);
  EXPECT_EQ(Str(s, &IZDSource::get_DescriptorFile), named);
  EXPECT_EQ(Narrow(Model(s).descriptorFile), named);
  struct stat st {};
  EXPECT_EQ(::stat((media_.path() + "/new/deeper").c_str(), &st), 0) << "its folder is made";
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1));
  // A folder that cannot be made: 302 and the event at once.
  const std::string blocker = media_.file("plainfile");
  std::ofstream(blocker) << "x";
  AssertCapture asserts;
  EXPECT_EQ(s->StartAnalysisProc(B(blocker + "/sub/clip.zvd")), E_FAIL);
  EXPECT_EQ(LastError(s), "Cannot create analysis file directory");
  // One event from the first analysis and one from the failed start, sent before that call
  // returned.
  EXPECT_EQ(sink.Count(DISPID_AnalysisDone, file), 2);
  s->Release();
}

TEST_F(BaseTest, RenderProxyRows) {
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = Loaded(file);
  CZDSource_Generic* g = ZDSourceGenericFrom(s);
  // Flag 0 selects the window proxy and MAKE_FORSAVING the file proxy. With neither set, the
  // engine is still told, so that proxySet becomes true.
  EXPECT_EQ(g->_FinalUpdateForMakeZdTL(0), S_OK);
  StandinMediaModel m = Model(s);
  EXPECT_TRUE(m.proxySet);
  EXPECT_EQ(Narrow(m.proxyFile), "") << "no proxy: the empty string";
  const std::string wnd = MediaFile("wnd.wmv"), out = MediaFile("file.wmv");
  s->put_Rend2WndProxy(B(wnd));
  s->put_Rend2FileProxy(B(out));
  EXPECT_EQ(g->_FinalUpdateForMakeZdTL(0), S_OK);
  // The model is fetched again after each update, as `m` is a copy taken earlier.
  EXPECT_EQ(Narrow(Model(s).proxyFile), wnd);
  EXPECT_EQ(g->_FinalUpdateForMakeZdTL(MAKE_FORSAVING), S_OK);
  EXPECT_EQ(Narrow(Model(s).proxyFile), out);
  // The file disappears after the property was set and used once, which shows that its existence
  // is checked at each update.
  std::remove(out.c_str());
  AssertCapture asserts;
  EXPECT_EQ(g->_FinalUpdateForMakeZdTL(MAKE_FORSAVING), E_FAIL);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"Proxy file does not exist"});
  s->Release();
}

TEST_F(BaseTest, CheckSupportRefusesWith302AndTheDualLoadReports) {
  const std::string file = MediaFile("clip.avi");
  IZDSource* s = nullptr;
  ASSERT_EQ(ComCreateInstance<VideoSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&s)), S_OK);
  ZDSourceGenericFrom(s)->SetEnv(env_);
  // A static flag shared by every VideoSource, so it has to be set back to true before the test
  // ends or later tests would see unsupported files.
  VideoSource::supported = false;
  EXPECT_EQ(s->LoadFile(B(file), LOAD_CHECKSUPPORT), E_FAIL);
  EXPECT_EQ(LastError(s), file + " unsupported");
  EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 302u);
  VARIANT_BOOL ok = VARIANT_TRUE;
  auto* v = static_cast<VideoSource*>(ZDSourceGenericFrom(s));
  // The same refusal looks different through the dual call: S_FALSE with VARIANT_FALSE, where
  // LoadFile gives E_FAIL.
  EXPECT_EQ(v->DualLoad(B(file), LOAD_CHECKSUPPORT, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  VideoSource::supported = true;
  EXPECT_EQ(v->DualLoad(B(file), LOAD_CHECKSUPPORT, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  s->Release();
}

// A missing file or an empty path is reported (assertions) and loads all the same, as the
// engine decides what it can open: nothing crashes and the names stay well formed.
TEST_F(BaseTest, AMissingFileOrAnEmptyPathDoesNotCrash) {
  AssertCapture asserts;
  // Loaded expects S_OK even though the file does not exist.
  IZDSource* missing = Loaded(media_.file("gone.avi"));
  // rfind with position 0 tests for a prefix. The time part that follows is left open, as a
  // missing file has no known modification time.
  EXPECT_EQ(FileName(Str(missing, &IZDSource::get_DescriptorFile)).rfind("gone.avi.", 0), 0u);
  missing->Release();
  IZDSource* empty = nullptr;
  ASSERT_EQ(ComCreateInstance<VideoSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&empty)), S_OK);
  ZDSourceGenericFrom(empty)->SetEnv(env_);
  // The result is not checked; the test only asks that a null path does no harm to the load and
  // the release after it.
  empty->LoadFile(nullptr, 0);
  empty->Release();
  EXPECT_FALSE(asserts.Take().empty());
}

TEST(CaptionRecordTest, NativeLayoutTextFormatAndDeepCopy) {
  // Five 4-byte numbers, eight single bytes and a face name of 32 two-byte characters: 20 + 8 + 64
  // = 92.
  static_assert(sizeof(LOGFONTW) == 92);
  // The offsets hold for 8-byte pointers only. The text pointer puts the colour at 8, padding
  // moves the first double to 16, and six doubles (two times, four rectangle values) reach 64. Two
  // 4-byte alignments then put the font at 72.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(offsetof(CaptionRecord, color), 8u);
    EXPECT_EQ(offsetof(CaptionRecord, start), 16u);
    EXPECT_EQ(offsetof(CaptionRecord, vertAlign), 64u);
    EXPECT_EQ(offsetof(CaptionRecord, font), 72u);
  }
  IZDTextFormat* format = nullptr;
  ASSERT_EQ(ZDCreateTextFormat(nullptr, IID_IZDTextFormat, reinterpret_cast<void**>(&format)), S_OK);
  // The fourteen fields follow LOGFONT order: the first is the height (-29), the fifth the weight
  // (700) and the last the face name.
  BSTR font = SysAllocString(u"-29,0,0,0,700,1,0,0,0,3,2,1,34,Arial");
  format->put_LogFontStr(font);
  format->put_Color(0x00FF8040);
  // 0.25 and 0.5 are exact in binary, so the record can be compared with plain equality.
  format->put_TextRectXCoord(0.25);
  format->put_TextRectHeight(0.5);
  format->put_VertAlign(2);
  format->put_HorAlign(1);
  format->put_VerticalPos(0.9);
  BSTR text = SysAllocString(u"Hello");
  CaptionRecord r;
  TextFormatToRecord(r, format, text, 1.5, 3.0);
  EXPECT_NE(r.text, text) << "a copy the record owns";
  EXPECT_EQ(std::u16string(r.text), u"Hello");
  EXPECT_EQ(r.color, 0x00FF8040u);
  EXPECT_EQ(r.start, 1.5);
  EXPECT_EQ(r.end, 3.0);
  EXPECT_EQ(r.rectX, 0.25);
  EXPECT_EQ(r.rectHeight, 0.5);
  EXPECT_EQ(r.vertAlign, 2u);
  EXPECT_EQ(r.horAlign, 1u);
  EXPECT_EQ(r.font.lfHeight, -29);
  EXPECT_EQ(r.font.lfWeight, 700);
  EXPECT_EQ(std::u16string(r.font.lfFaceName), u"Arial");
  CaptionRecord copy;
  CopyCaptionRecord(copy, r);
  // The copy must have a text of its own, because both records are freed below and a shared
  // pointer would be freed twice.
  EXPECT_NE(copy.text, r.text);
  EXPECT_EQ(std::u16string(copy.text), u"Hello");
  // Compares every byte of the font, so fields not checked one by one above are covered as well.
  EXPECT_EQ(std::memcmp(&copy.font, &r.font, sizeof r.font), 0);
  // And back into a format: the font text as the fourteen fields.
  IZDTextFormat* back = nullptr;
  ASSERT_EQ(ZDCreateTextFormat(nullptr, IID_IZDTextFormat, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(RecordToTextFormat(copy, back), S_OK);
  BSTR backFont = nullptr;
  back->get_LogFontStr(&backFont);
  // The text must come back exactly as it was set, which shows that no font field is lost on the
  // way through two records.
  EXPECT_EQ(std::u16string(backFont), u"-29,0,0,0,700,1,0,0,0,3,2,1,34,Arial");
  SysFreeString(backFont);
  FreeCaptionRecord(r);
  FreeCaptionRecord(copy);
  // Freeing also clears the pointer, so a freed record holds no stale text.
  EXPECT_EQ(r.text, nullptr);
  // The test's own strings are still its to free, as the record held only a copy of the text.
  SysFreeString(font);
  SysFreeString(text);
  back->Release();
  format->Release();
}

}  // namespace
