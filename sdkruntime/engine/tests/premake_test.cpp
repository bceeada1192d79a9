// The pre-make checks: one row per rule with its code and exact text, over scripted sources on
// the runtime's source base and a style collection that answers its active style only.
#include <filesystem>
#include <fstream>

#include "../../sources/tests/base_test_source.h"
#include "PreMakeChk.h"
#include "make_fixture.h"
#include "win32/text.h"

namespace {

// The length comes from the BSTR itself, not from a terminator. A null string reads as empty, and
// the string is only read here, not freed.
std::string Text(BSTR b) { return b ? platform_utf16_to_utf8(std::u16string(b, SysStringLen(b))) : std::string(); }

// A source whose path, support, analysis and make update the test sets; it counts its updates.
class CheckedSource : public TestSource<SRC_TYPE_VIDEO> {
 public:
  static CheckedSource* Make(const std::string& path) {
    IZDSource* s = nullptr;
    EXPECT_EQ(ComCreateInstance<CheckedSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&s)), S_OK);
    // The downcast is valid because the object was created as a CheckedSource just above. The
    // reference from the creation passes to the caller, and the fixture gives it back in TearDown.
    auto* src = static_cast<CheckedSource*>(ZDSourceGenericFrom(s));
    src->path = platform_utf8_to_utf16(path);
    return src;
  }
  // The comma expression stores a new string and then yields S_OK as the return value. The caller
  // owns the string.
  HRESULT get_FullPathname(BSTR* out) override { return *out = SysAllocString(path.c_str()), S_OK; }
  HRESULT get_IsSupported(VARIANT_BOOL* b) override { return *b = isSupported ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
  HRESULT get_IsAnalysed(VARIANT_BOOL* b) override { return *b = isAnalysed ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
  HRESULT _FinalUpdateForMakeZdTL(DWORD flags) override {
    // The flags are recorded before the scripted result is returned, so an update that fails is
    // counted as well.
    updates.push_back(flags);
    return updateResult;
  }
  IZDSource* Itf() { return static_cast<IZDSource*>(this); }

  std::u16string path;
  bool isSupported = true, isAnalysed = true;
  HRESULT updateResult = S_OK;
  std::vector<DWORD> updates;
};

// An object that is an IZDSource but not one of the runtime's sources.
class ForeignSource : public ComObjectRoot, public IZDSource {
 public:
  // The map offers the same interface as a runtime source, so a query for IZDSource cannot tell
  // the two apart. The check has to find the difference by other means.
  BEGIN_INTERFACE_MAP(ForeignSource)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  END_INTERFACE_MAP()
  std::u16string path;
  // Path, support and analysis all answer as a good source would. The check thus gets past the
  // ordinary rules and stops only where it needs one of the runtime's own sources.
  HRESULT get_FullPathname(BSTR* out) override { return *out = SysAllocString(path.c_str()), S_OK; }
  HRESULT get_IsSupported(VARIANT_BOOL* b) override { return *b = VARIANT_TRUE, S_OK; }
  HRESULT get_IsAnalysed(VARIANT_BOOL* b) override { return *b = VARIANT_TRUE, S_OK; }
// Every pure virtual needs an override before the class can be instantiated. The commas in a
// signature lie inside its own parentheses, so the macro still sees a single argument.
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(LoadFile(BSTR, ULONG)) ZD_NOT(Clone(IZDSource**)) ZD_NOT(ResetUniqueID(LONG))
  ZD_NOT(StartAnalysisProc(BSTR)) ZD_NOT(GetAnalysisProgress(double*)) ZD_NOT(StopAnalysisProc())
  ZD_NOT(SetupRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR))
  ZD_NOT(RefreshRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR)) ZD_NOT(GetRenderStatus(ULONG*))
  ZD_NOT(StartRenderProc()) ZD_NOT(StopRenderProc()) ZD_NOT(PauseRenderProc(double*))
  ZD_NOT(GetRenderProgress(double*)) ZD_NOT(SeekToProgress(double)) ZD_NOT(ShutdownRender())
  ZD_NOT(get_RenderVolume(double*)) ZD_NOT(put_RenderVolume(double)) ZD_NOT(get_DescriptorFile(BSTR*))
  ZD_NOT(put_DescriptorFile(BSTR)) ZD_NOT(get_UserFile(BSTR*)) ZD_NOT(put_UserFile(BSTR))
  ZD_NOT(get_Rend2FileProxy(BSTR*)) ZD_NOT(put_Rend2FileProxy(BSTR)) ZD_NOT(get_Rend2WndProxy(BSTR*))
  ZD_NOT(put_Rend2WndProxy(BSTR)) ZD_NOT(get_Type(ULONG*)) ZD_NOT(get_UniqueID(LONG*))
  ZD_NOT(get_IsUsedInTimeline(VARIANT_BOOL*)) ZD_NOT(get_Start(double*)) ZD_NOT(put_Start(double))
  ZD_NOT(get_Stop(double*)) ZD_NOT(put_Stop(double))
#undef ZD_NOT
};

// Answers GetActiveZDStyle only.
class ActiveStyleOnly final : public IZDStyleCollection {
 public:
  // The two fields script three cases: a failing result, success without a name, and success with
  // one. A failing result wins over any name.
  HRESULT result = S_OK;
  std::u16string name;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constants because the tests keep this object on the stack; a Release must not
  // delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetActiveZDStyle(BSTR* out) override {
    // On failure the out parameter is left unwritten, so a caller must look at the result before
    // it uses the string.
    if (FAILED(result)) return result;
    *out = name.empty() ? nullptr : SysAllocString(name.c_str());
    return result;
  }
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(EnumAllZDStyles(ULONG*)) ZD_NOT(EnumNextZDStyle(BSTR*)) ZD_NOT(EnumZDStyleByGUID(GUID, BSTR*))
  ZD_NOT(EnumZDStyleByMod(BSTR, BSTR*)) ZD_NOT(GetZDStyleInternalName(ULONG, BSTR*)) ZD_NOT(SetActiveZDStyle(BSTR))
  ZD_NOT(GetStyleDetails(BSTR, ULONG*, BSTR*, BSTR*, BSTR*, BSTR*)) ZD_NOT(GetStyleID(BSTR, ULONG*))
  ZD_NOT(GetStyleDisplayName(BSTR, BSTR*)) ZD_NOT(GetStyleDescription(BSTR, BSTR*))
  ZD_NOT(GetStyleIconLocation(BSTR, BSTR*)) ZD_NOT(GetStyleSamplePath(BSTR, BSTR*))
  ZD_NOT(GetDefaultTitleName(BSTR, BSTR*)) ZD_NOT(GetDefaultCreditsName(BSTR, BSTR*))
  ZD_NOT(MakeStyleGroup(BSTR, IZDStyleGroup**)) ZD_NOT(AddStyleToGroup(BSTR, BSTR))
  ZD_NOT(GetStyleGroupByName(BSTR, IZDStyleGroup**)) ZD_NOT(RemoveStyleGroupByName(BSTR, IZDStyleGroup**))
  ZD_NOT(ClearAllStyleGroups()) ZD_NOT(get_Size(ULONG*)) ZD_NOT(get_Bitfield(BSTR*)) ZD_NOT(get_GroupCount(ULONG*))
  ZD_NOT(get_StyleGroup(ULONG, IZDStyleGroup**))
#undef ZD_NOT
};

class PreMakeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // owned_ is kept apart from the collections, because a test may pop a source from its
    // collection. The source is still released here, once.
    for (CheckedSource* s : owned_) s->Itf()->Release();
  }
  // A source over a new file in the test's folder.
  CheckedSource* Source(StubCollection& into, const std::string& name) {
    const std::string path = dir_.path() + "/" + name;
    // The checks look at the disk, so the file has to exist. The unnamed stream is closed at the
    // end of this statement, before any check runs.
    std::ofstream(path) << "media";
    CheckedSource* s = CheckedSource::Make(path);
    owned_.push_back(s);
    into.sources.push_back(s->Itf());
    return s;
  }
  // The check call is an argument, so it has finished before the body reads the code and the text;
  // both belong to that check. Code 0 and a true answer must go together: 405 with true fails, and
  // so does 0 with false.
  void Expect(bool ok, DWORD code, const std::string& text) {
    EXPECT_EQ(ok, code == 0);
    EXPECT_EQ(check_.ErrorCode(), code);
    EXPECT_EQ(Text(check_.ErrorText()), text);
  }

  zandu_test::TempDir dir_;
  PreMakeChk check_;
  StubCollection visual_, music_;
  std::vector<CheckedSource*> owned_;
};

}  // namespace

TEST_F(PreMakeTest, ANewCheckerHasNoErrors) { Expect(true, 0, "No errors"); }

TEST_F(PreMakeTest, FlagRulesInTheirOrder) {
  const std::string config = dir_.path() + "/save.cfg";
  std::ofstream(config) << "x";
  const std::u16string have = platform_utf8_to_utf16(config), missing = platform_utf8_to_utf16(config + ".gone");
  // Two engines stand for the two answers to whether a production exists. This one gets a timeline
  // in its production holder without any make; the other keeps its empty holder.
  auto made = std::make_shared<TLEngine>(nullptr, nullptr, nullptr);
  IAMTimeline* t = StandinCreateTimeline(StandinTimelineModel{});
  ASSERT_EQ(made->File2Timeline(&TL_TYPE_ZANDU, t), S_OK);
  t->Release();
  auto fresh = std::make_shared<TLEngine>(nullptr, nullptr, nullptr);
  const std::string needs = " requires zandu to already be made or MAKE_ZANDU to be used in conjunction";
  // The rows also fix the order of the rules. MAKE_FORSAVING with MAKE_STITCH and no configuration
  // file gives 405, while MAKE_FORSAVING with MAKE_TITLE and no file gives 404: the combination of
  // flags is judged before the file. With MAKE_PARSECAPTIONS and MAKE_AUDIOMIX both lacking a
  // production, the text names the captions flag.
  struct Row {
    DWORD flags;
    bool produced;
    bool configExists;
    DWORD code;
    std::string text;
  } rows[] = {
      {0, false, false, 0, "No errors"},
      {MAKE_FIT2MUSIC | MAKE_FIT2VIDEO, true, true, 405,
       "Ambiguous flag. MAKE_FIT2MUSIC and MAKE_FIT2VIDEO cannot be used in conjunction with each other"},
      // The first rule wins over the second (neither has MAKE_ZANDU).
      {MAKE_FIT2MUSIC | MAKE_FIT2VIDEO | MAKE_STITCH, false, false, 405,
       "Ambiguous flag. MAKE_FIT2MUSIC and MAKE_FIT2VIDEO cannot be used in conjunction with each other"},
      {MAKE_FIT2MUSIC, true, true, 405, "Ambiguous flag. MAKE_FIT2MUSIC or MAKE_FIT2VIDEO used without MAKE_ZANDU"},
      {MAKE_FIT2VIDEO | MAKE_STITCH, false, true, 405,
       "Ambiguous flag. MAKE_FIT2MUSIC or MAKE_FIT2VIDEO used without MAKE_ZANDU"},
      {MAKE_FIT2VIDEO | MAKE_ZANDU, false, true, 0, "No errors"},
      {MAKE_STITCH, false, true, 405, "MAKE_STITCH" + needs},
      {MAKE_STITCH, true, true, 0, "No errors"},
      {MAKE_STITCH | MAKE_ZANDU, false, true, 0, "No errors"},
      {MAKE_PARSECAPTIONS | MAKE_AUDIOMIX, false, true, 405, "MAKE_PARSECAPTIONS" + needs},
      {MAKE_AUDIOMIX, false, true, 405, "MAKE_AUDIOMIX" + needs},
      {MAKE_AUDIOMIX | MAKE_PARSECAPTIONS | MAKE_STITCH, true, true, 0, "No errors"},
      {MAKE_FORSAVING, true, true, 405,
       "MAKE_FORSAVING has to be used in conjunction with at least MAKE_ZANDU, MAKE_TITLE or MAKE_CREDITS"},
      {MAKE_FORSAVING | MAKE_STITCH, true, false, 405,
       "MAKE_FORSAVING has to be used in conjunction with at least MAKE_ZANDU, MAKE_TITLE or MAKE_CREDITS"},
      {MAKE_FORSAVING | MAKE_TITLE, false, false, 404, "ConfigRenderTL2File first"},
      {MAKE_FORSAVING | MAKE_CREDITS, false, true, 0, "No errors"},
      {MAKE_FORSAVING | MAKE_ZANDU, false, false, 404, "ConfigRenderTL2File first"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    // One checker serves all the rows, so a row that passes after a refused one also shows that
    // the old code and text are gone.
    Expect(check_.CheckFlags(r.flags, r.produced ? made : fresh, r.configExists ? have : missing), r.code, r.text);
  }
  // Without an engine no production exists.
  Expect(check_.CheckFlags(MAKE_STITCH, nullptr, have), 405, "MAKE_STITCH" + needs);
}

TEST_F(PreMakeTest, IsFlagSetReportsAWordOfMoreThanOneBit) {
  AssertCapture asserts;
  EXPECT_TRUE(check_.IsFlagSet(MAKE_STITCH, MAKE_STITCH | MAKE_ZANDU));
  EXPECT_FALSE(check_.IsFlagSet(MAKE_TITLE, MAKE_STITCH));
  EXPECT_TRUE(asserts.Take().empty());
  // The test is a plain overlap: title and credits together share the credits bit with the second
  // word, so the answer is true although the question is reported.
  EXPECT_TRUE(check_.IsFlagSet(MAKE_TITLE | MAKE_CREDITS, MAKE_CREDITS));  // still tested
  // Zero has no bit to test, so the answer is false against any word. It is reported as well,
  // which makes the second of the two reports.
  EXPECT_FALSE(check_.IsFlagSet(0, 0xFFFFFFFF));
  EXPECT_EQ(asserts.Take().size(), 2u);
}

TEST_F(PreMakeTest, StyleChecks) {
  ActiveStyleOnly styles;
  // Without its own flag a style check does not need the collection, so null passes here. With the
  // flag set, the next line shows null treated as no active style.
  Expect(check_.CheckZanduStyle(MAKE_TITLE, nullptr), 0, "No errors");
  Expect(check_.CheckZanduStyle(MAKE_ZANDU, nullptr), 104, "No active ZDStyle selected to make zandu");
  // With an empty name the collection succeeds but hands back a null string. Success alone is
  // therefore not enough; the name must have content.
  Expect(check_.CheckZanduStyle(MAKE_ZANDU, &styles), 104, "No active ZDStyle selected to make zandu");  // empty name
  Expect(check_.CheckTitleStyle(MAKE_TITLE, &styles), 104, "No active ZDStyle selected");
  Expect(check_.CheckCreditsStyle(MAKE_CREDITS, &styles), 104, "No active ZDStyle selected");
  styles.name = u"Sflash";
  Expect(check_.CheckZanduStyle(MAKE_ZANDU, &styles), 0, "No errors");
  Expect(check_.CheckTitleStyle(MAKE_TITLE, &styles), 0, "No errors");
  Expect(check_.CheckCreditsStyle(MAKE_CREDITS | MAKE_TITLE, &styles), 0, "No errors");
  // The name is still set at this point, so the refusal can come only from the failing call.
  styles.result = E_FAIL;  // cannot be read
  Expect(check_.CheckCreditsStyle(MAKE_CREDITS, &styles), 104, "No active ZDStyle selected");
  Expect(check_.CheckCreditsStyle(MAKE_TITLE, &styles), 0, "No errors");
}

TEST_F(PreMakeTest, VisualSourceRules) {
  Expect(check_.CheckVisualSources(MAKE_TITLE, nullptr), 0, "No errors");
  Expect(check_.CheckVisualSources(MAKE_ZANDU, nullptr), 406, "No visual sources to make zandu");
  // A collection of size zero is refused with the same code and text as no collection, so a caller
  // cannot tell the two apart.
  Expect(check_.CheckVisualSources(MAKE_ZANDU, &visual_), 406, "No visual sources to make zandu");

  CheckedSource* first = Source(visual_, "a.mpg");
  CheckedSource* second = Source(visual_, "b.mpg");
  const std::string secondPath = platform_utf16_to_utf8(second->path);
  // A second flag goes along to show that sources receive the whole flag word, not just
  // MAKE_ZANDU.
  const DWORD flags = MAKE_ZANDU | MAKE_STITCH;
  Expect(check_.CheckVisualSources(flags, &visual_), 0, "No errors");
  EXPECT_EQ(first->updates, (std::vector<DWORD>{flags}));
  EXPECT_EQ(second->updates, (std::vector<DWORD>{flags}));

  struct Row {
    const char* name;
    // The lambdas capture nothing, so they convert to a plain function pointer. Each one breaks a
    // single rule and leaves the others satisfied, so the code in its row points to that rule.
    void (*spoil)(CheckedSource*);
    DWORD code;
    std::string suffix;  // after the path; the whole text when the path is not part of it
    bool withPath;
  } rows[] = {
      {"deleted", [](CheckedSource* s) { std::filesystem::remove(platform_utf16_to_utf8(s->path)); }, 401,
       " inaccessible", true},
      {"unsupported", [](CheckedSource* s) { s->isSupported = false; }, 302, " unsupported", true},
      {"unanalysed", [](CheckedSource* s) { s->isAnalysed = false; }, 402, " unanalysed", true},
      {"update fails", [](CheckedSource* s) { s->updateResult = E_FAIL; }, 302, "Unexpected error", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CheckedSource* bad = Source(visual_, std::string(r.name) + ".mpg");
    const std::string path = platform_utf16_to_utf8(bad->path);
    r.spoil(bad);
    // The good sources are updated again in every pass. Clearing the list leaves exactly one entry
    // to expect, the one made by the check below.
    first->updates.clear();
    AssertCapture asserts;
    Expect(check_.CheckVisualSources(flags, &visual_), r.code, r.withPath ? path + r.suffix : r.suffix);
    // The sources before the failing one are already prepared for the make.
    EXPECT_EQ(first->updates, (std::vector<DWORD>{flags}));
    // The spoiled source comes out again, or the next row would stop at it before reaching its
    // own. It stays in owned_ and is released in TearDown.
    visual_.sources.pop_back();
  }
  (void)secondPath;
}

TEST_F(PreMakeTest, ASourceThatIsNotTheRuntimesIsUnexpected) {
  Source(visual_, "a.mpg");
  const std::string path = dir_.path() + "/foreign.mpg";
  std::ofstream(path) << "x";
  IZDSource* foreign = nullptr;
  // This source is made directly, not through the fixture's helper, so it is not in owned_ and the
  // test must release it itself.
  ASSERT_EQ(ComCreateInstance<ForeignSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&foreign)), S_OK);
  static_cast<ForeignSource*>(foreign)->path = platform_utf8_to_utf16(path);
  visual_.sources.push_back(foreign);
  AssertCapture asserts;
  Expect(check_.CheckVisualSources(MAKE_ZANDU, &visual_), 302, "Unexpected error");
  EXPECT_EQ(asserts.Take().size(), 1u);
  // The pointer leaves the collection before the object is released, so the collection does not
  // keep a pointer to a deleted source.
  visual_.sources.pop_back();
  foreign->Release();
}

TEST_F(PreMakeTest, ACollectionWithoutASourceBelowItsSizeIsUnexpected) {
  CheckedSource* only = Source(visual_, "a.mpg");
  visual_.sources.push_back(nullptr);  // counted in the size, answered as no source
  AssertCapture asserts;
  Expect(check_.CheckVisualSources(MAKE_ZANDU, &visual_), 302, "Unexpected error");
  // The source before the gap was updated once. This is read now because the music check below
  // walks the same collection.
  EXPECT_EQ(only->updates.size(), 1u);
  Expect(check_.CheckMusicSources(MAKE_ZANDU, &visual_), 302, "Unexpected error");
  // Each of the two checks reports the gap once.
  EXPECT_EQ(asserts.Take().size(), 2u);
}

TEST_F(PreMakeTest, MusicSourceRules) {
  // MAKE_FIT2MUSIC without MAKE_ZANDU passes here, as the music is looked at only for a
  // production. That combination is refused by CheckFlags.
  Expect(check_.CheckMusicSources(MAKE_TITLE | MAKE_FIT2MUSIC, nullptr), 0, "No errors");
  Expect(check_.CheckMusicSources(MAKE_ZANDU, nullptr), 0, "No errors");
  // Unlike the visual sources, music is optional: none at all is an error only when the production
  // is to be fitted to it.
  Expect(check_.CheckMusicSources(MAKE_ZANDU, &music_), 0, "No errors");
  const std::string fitText = "Ambiguous flag. MAKE_FIT2MUSIC flag used when there is no music source";
  Expect(check_.CheckMusicSources(MAKE_ZANDU | MAKE_FIT2MUSIC, nullptr), 405, fitText);
  Expect(check_.CheckMusicSources(MAKE_ZANDU | MAKE_FIT2MUSIC, &music_), 405, fitText);
  CheckedSource* song = Source(music_, "song.mp3");
  Expect(check_.CheckMusicSources(MAKE_ZANDU | MAKE_FIT2MUSIC, &music_), 0, "No errors");
  // The two refused calls above had no source to touch, so the song has just the one update from
  // the passing check.
  EXPECT_EQ(song->updates, (std::vector<DWORD>{MAKE_ZANDU | MAKE_FIT2MUSIC}));
  song->isAnalysed = false;
  Expect(check_.CheckMusicSources(MAKE_ZANDU, &music_), 402, platform_utf16_to_utf8(song->path) + " unanalysed");
}

// The core's order: with MAKE_FIT2MUSIC and no music the visual sources pass (and are
// prepared), then the music check refuses.
TEST_F(PreMakeTest, FitToMusicWithoutMusicFailsAfterTheVisualsAreUpdated) {
  CheckedSource* picture = Source(visual_, "p.jpg");
  const DWORD flags = MAKE_ZANDU | MAKE_FIT2MUSIC;
  ActiveStyleOnly styles;
  styles.name = u"Sflash";
  auto engine = std::make_shared<TLEngine>(nullptr, nullptr, nullptr);
  // The empty configuration path does no harm because MAKE_FORSAVING is not set, and the engine
  // without a production passes because MAKE_ZANDU is.
  EXPECT_TRUE(check_.CheckFlags(flags, engine, u""));
  EXPECT_TRUE(check_.CheckZanduStyle(flags, &styles));
  EXPECT_TRUE(check_.CheckTitleStyle(flags, &styles));
  EXPECT_TRUE(check_.CheckCreditsStyle(flags, &styles));
  EXPECT_TRUE(check_.CheckVisualSources(flags, &visual_));
  EXPECT_EQ(picture->updates, (std::vector<DWORD>{flags}));
  Expect(check_.CheckMusicSources(flags, &music_), 405,
         "Ambiguous flag. MAKE_FIT2MUSIC flag used when there is no music source");
}

TEST_F(PreMakeTest, DurationBounds) {
  const std::string text = "Invalid duration : [5<=lfDur<=10800]";
  // Both bounds belong to the valid range: 5.0 and 10800.0 pass, 4.999 and 10800.001 do not. The
  // bounds apply only to a production whose length is not fitted to something else, so 1.0 passes
  // with MAKE_FIT2MUSIC and 99999.0 with MAKE_FIT2VIDEO.
  struct Row {
    DWORD flags;
    double seconds;
    bool ok;
  } rows[] = {
      {MAKE_ZANDU, 5.0, true},     {MAKE_ZANDU, 10800.0, true},  {MAKE_ZANDU, 60.0, true},
      {MAKE_ZANDU, 4.999, false},  {MAKE_ZANDU, 10800.001, false}, {MAKE_ZANDU, -1.0, false},
      {MAKE_ZANDU, 0.0, false},    {MAKE_TITLE, 1.0, true},      {MAKE_ZANDU | MAKE_FIT2MUSIC, 1.0, true},
      {MAKE_ZANDU | MAKE_FIT2VIDEO, 99999.0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seconds);
    Expect(check_.CheckDuration(r.flags, r.seconds), r.ok ? 0 : 103, r.ok ? "No errors" : text);
  }
}

TEST_F(PreMakeTest, EveryCheckStartsFromNoErrors) {
  Expect(check_.CheckDuration(MAKE_ZANDU, 1.0), 103, "Invalid duration : [5<=lfDur<=10800]");
  // No duration rule applies to a title, so this call finds nothing wrong. It must still clear the
  // 103 of the line before, or the check would answer true with an error code left standing.
  Expect(check_.CheckDuration(MAKE_TITLE, 1.0), 0, "No errors");
}
