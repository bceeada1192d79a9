/*
 * Checks the runtime environment, its helper class and the holder objects around them against
 * small hand-written fakes. Each test builds its fakes on the stack or registers a factory, drives
 * the real object, then compares results, reference counts and logged calls with literal
 * expectations. AssertCapture collects the assertion texts that the tested code reports, and Take
 * returns and empties that list, so each check covers just the stretch since the one before.
 * Several hooks are process-wide: environment variables, the folder lookup, display modes, class
 * registrations and static call logs. Tests that change them put them back or clear them first,
 * because another test in the same process may depend on the plain state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "CoreHelper.h"
#include "Environment.h"
#include "WinPaths.h"
#include "ZDCObjEnvProxy.h"
#include "../../base/tests/assert_capture.h"
#include "stub_source.h"
#include "com/api.h"
#include "ui/resources.h"
#include "win32/files.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

// Narrows UTF-16 results to UTF-8 so they can be compared with, and joined to, the std::string
// paths and logs used here.
std::string N(const std::u16string& s) { return platform_utf16_to_utf8(s); }

// Sets an environment variable for one scope and restores it on exit. Only the pointer to the name
// is kept, so the name must outlive the guard; the tests pass string literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The old value is copied before setenv runs, since that call may invalidate the pointer
    // getenv returned.
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again rather than set to an empty string, a difference
    // getenv callers can see.
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A text format that records the properties put into it.
class RecordingTextFormat final : public IZDTextFormat {
 public:
  // Static because the tested code creates the format through a factory and the test has no
  // instance to ask. It outlives each object, so a test clears it before recording.
  static inline std::vector<std::string> calls;
  // Counts existing instances, which lets a test observe a deletion without touching the deleted
  // object.
  static inline int live = 0;
  RecordingTextFormat() { ++live; }
  ~RecordingTextFormat() { --live; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The three ids share one pointer; any other id gets a null result and E_NOINTERFACE.
    if (riid == IID_IUnknown || riid == IID_IZDTextFormat || riid == IID_IDispatch) {
      *ppv = static_cast<IZDTextFormat*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    // The count was copied to n first because refs_ no longer exists after the delete.
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT Clone(IZDTextFormat**) override { return E_NOTIMPL; }
  HRESULT get_LogFontStr(BSTR*) override { return E_NOTIMPL; }
  // The length comes from the BSTR itself, not from a search for a terminator.
  HRESULT put_LogFontStr(BSTR t) override { return Put("LogFontStr=" + N(std::u16string(t, SysStringLen(t)))); }
  HRESULT get_Color(ULONG*) override { return E_NOTIMPL; }
  HRESULT put_Color(ULONG v) override { return Put("Color=" + std::to_string(v)); }
  HRESULT get_VerticalPos(double*) override { return E_NOTIMPL; }
  // std::to_string writes a double with six decimals, so 0.1 is logged as "0.100000"; the expected
  // strings depend on that.
  HRESULT put_VerticalPos(double v) override { return Put("VerticalPos=" + std::to_string(v)); }
  HRESULT get_TextRectXCoord(double*) override { return E_NOTIMPL; }
  HRESULT put_TextRectXCoord(double v) override { return Put("X=" + std::to_string(v)); }
  HRESULT get_TextRectYCoord(double*) override { return E_NOTIMPL; }
  HRESULT put_TextRectYCoord(double v) override { return Put("Y=" + std::to_string(v)); }
  HRESULT get_TextRectWidth(double*) override { return E_NOTIMPL; }
  HRESULT put_TextRectWidth(double v) override { return Put("W=" + std::to_string(v)); }
  HRESULT get_TextRectHeight(double*) override { return E_NOTIMPL; }
  HRESULT put_TextRectHeight(double v) override { return Put("H=" + std::to_string(v)); }
  HRESULT get_VertAlign(ULONG*) override { return E_NOTIMPL; }
  HRESULT put_VertAlign(ULONG v) override { return Put("VertAlign=" + std::to_string(v)); }
  HRESULT get_HorAlign(ULONG*) override { return E_NOTIMPL; }
  HRESULT put_HorAlign(ULONG v) override { return Put("HorAlign=" + std::to_string(v)); }
  ULONG refs() const { return refs_; }

 private:
  HRESULT Put(const std::string& c) {
    calls.push_back(c);
    return S_OK;
  }
  // Starts at one: whoever calls new owns the first reference and has to release it.
  ULONG refs_ = 1;
};

// Class factory for ComRegisterBuiltinClass. The new object starts at 1, a successful
// QueryInterface makes it 2 and the Release leaves the caller's 1. If the interface is refused,
// the same Release reaches 0 and deletes the object, so neither path leaks.
HRESULT CreateRecordingFormat(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* f = new RecordingTextFormat();
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

// A runtime object with the environment mix-in.
class Obj : public ZDCObjEnvProxy {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts, as the object lives on the test's stack and must not be deleted through Release.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Fails without writing the output string, which forces the path taken when a base folder cannot
// be found.
HRESULT FailingLookup(int, std::u16string*) { return E_FAIL; }

}  // namespace

TEST(CoreHelper, VolumeRows) {
  AssertCapture asserts;
  CoreHelper h;
  struct Row {
    double level;
    LONG volume;
  };
  // Levels of 1 and above give 0, while zero, negative levels and NaN give -10000. A tiny positive
  // level such as 1e-9 still gives -4999, so silence is a separate step and not the end of a
  // smooth curve.
  for (Row r : {Row{0.0, -10000}, Row{1.0, 0}, Row{1.5, 0}, Row{0.5, -1154}, Row{0.1, -3935}, Row{1e-9, -4999},
                Row{-0.5, -10000}, Row{NAN, -10000}}) {
    EXPECT_EQ(h.LevelToVolume(r.level), r.volume) << r.level;
  }
  // Out-of-range levels and NaN are handled quietly, without an assertion.
  EXPECT_TRUE(asserts.Take().empty());
  struct Back {
    LONG volume;
    double level;
  };
  // These are exact comparisons: -5000 already yields 0.0, and volumes outside -10000 to 0 yield
  // the value of the nearer end.
  for (Back b : {Back{-10000, 0.0}, Back{0, 1.0}, Back{-5000, 0.0}, Back{-20000, 0.0}, Back{7, 1.0}}) {
    EXPECT_EQ(h.VolumeToLevel(b.volume), b.level) << b.volume;
  }
  EXPECT_NEAR(h.VolumeToLevel(-1), 0.99997, 1e-5);
  EXPECT_NEAR(h.VolumeToLevel(-1154), 0.5, 1e-3);
  const double past = h.VolumeToLevel(-7000);
  EXPECT_EQ(past, 0.0) << "past the curve's end: silence, not a negative level";
  // The list spans every volume conversion since the last Take, so exactly one of them reported.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"1.0>=lfTmp"});
  // Steps of 37 visit 271 volumes, from -10000 to -10, including the stretch between -10000 and
  // -5000 where the result must not turn negative.
  for (LONG v = -10000; v <= 0; v += 37) {
    double l = h.VolumeToLevel(v);
    EXPECT_TRUE(l >= 0.0 && l <= 1.0) << v;
  }
  // Discards whatever the sweep reported; only its range is under test.
  asserts.Take();
}

TEST(CoreHelper, FileInstanceOwnsAttachedFiles) {
  zandu_test::TempDir dir;
  std::string path = dir.file("make.tmp");
  ASSERT_TRUE(zandu_test::write_file(path, "x", 1));
  {
    // Attaching a path that does not exist fails. Both instances are destroyed at the closing
    // brace.
    FileInstance missing;
    EXPECT_FALSE(missing.Attach(platform_utf8_to_utf16(dir.file("none"))));
    FileInstance owner;
    EXPECT_TRUE(owner.Attach(platform_utf8_to_utf16(path)));
    // The file survives Attach and is gone after the block, which pins the deletion to the owner's
    // destruction.
    EXPECT_TRUE(platform_file_access(path, 0));
  }
  EXPECT_FALSE(platform_file_access(path, 0));
}

TEST(Environment, FreshValuesIdsAndRenderers) {
  Environment env;
  EXPECT_EQ(env.Locale(), 1033u);
  EXPECT_TRUE(env.DescriptorFolder().empty());
  EXPECT_EQ(env.AnalysisThumbnailWidth(), 0u);
  EXPECT_FALSE(env.ModuleLocation().empty());
  // The module location carries no trailing slash, unlike the scratch folder checked further down.
  EXPECT_NE(env.ModuleLocation().back(), u'/');
  EXPECT_EQ(env.NextUniqueID(), 100);
  EXPECT_EQ(env.NextUniqueID(), 200);
  // The reset value is a base, not the next id: ids grow by 100 before being handed out, so 1000
  // is followed by 1100.
  env.ResetUniqueIDGen(1000);
  EXPECT_EQ(env.NextUniqueID(), 1100);
  GUID g{};
  // The table of render ids is empty until SetupRenderGUIDs runs, and even then index 4 has no
  // entry.
  EXPECT_FALSE(env.GetRenderGUID(5, &g));
  EXPECT_TRUE(env.SetupRenderGUIDs());
  EXPECT_FALSE(env.GetRenderGUID(4, &g));
  ASSERT_TRUE(env.GetRenderGUID(5, &g));
  EXPECT_EQ(g, (GUID{0x6C3A4FD0, 0x0BFE, 0x4A2A, {0x8D, 0x16, 0x39, 0x4E, 0x8C, 0x73, 0x75, 0xF0}}));
  // A slash is appended only when the path lacks one, so both spellings end in exactly one.
  env.SetScratchFolder(u"/x/y");
  EXPECT_EQ(env.ScratchFolder(), u"/x/y/");
  env.SetScratchFolder(u"/x/z/");
  EXPECT_EQ(env.ScratchFolder(), u"/x/z/");
  EXPECT_EQ(env.InitQuickTime(), 0);
}

TEST(Environment, DefaultFolders) {
  // Declared before the two guards so that it is destroyed after them: the variables stop pointing
  // into the folder before it goes away.
  zandu_test::TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
  ScopedEnv root("ZANDU_ROOT", dir.file("root"));
  Environment env;
  EXPECT_EQ(N(env.SetupDefaultDescriptorFolder()), dir.file("root") + "/ProgramData/zandu Technologies/071203/dscrp/");
  EXPECT_EQ(N(env.SetupDefaultScratchFolder()), dir.file("root") + "/ProgramData/zandu Technologies/071203/scratch/");
  EXPECT_EQ(N(env.SetupDefaultUserFolder()), dir.file("data") + "/zandu Technologies/UserProfiles/");
  EXPECT_TRUE(platform_file_access(dir.file("root/ProgramData"), 0));
  EXPECT_FALSE(platform_file_access(dir.file("root/ProgramData/zandu Technologies"), 0)) << "only the base is made";
  AssertCapture asserts;
  // With the lookup failing, the base part is left out and the result is a relative path.
  WinPaths::SetFolderLookupForTest(&FailingLookup);
  EXPECT_EQ(N(env.SetupDefaultDescriptorFolder()), "zandu Technologies/071203/dscrp/");
  // The hook is static, so it has to be cleared here or later tests would inherit the failure.
  WinPaths::SetFolderLookupForTest(nullptr);
  auto taken = asserts.Take();
  // Searches the list instead of comparing it whole, as only the presence of this report matters.
  EXPECT_NE(std::find(taken.begin(), taken.end(), "bRet"), taken.end());
}

TEST(Environment, FullScreenChoices) {
  zandu_test::TempDir dir;
  ScopedEnv root("ZANDU_ROOT", dir.path());
  Environment env;
  // Both values carry over from row to row. Before the 0 by 0 row they hold 800 by 600, so that
  // row shows zeros really being written.
  DWORD w = 1, h = 1;
  struct Row {
    std::vector<DEVMODEA> modes;
    int current;
    bool debug_file;
    DWORD w, h;
  };
  // With the debug file present, the first row yields 1600x1024, passing over 1920x1200 and the
  // portrait 1024x1600. The third row has no acceptable mode and yields 0x0, still with a true
  // result. Without the file the current mode is returned as it is, 1920x1200 in the fourth row.
  // The last row makes index 1 current and yields 1280x1024.
  const Row rows[] = {
      {{{1920, 1200, 32, 60}, {1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1600, 1024, 32, 60}, {1024, 1600, 32, 60}}, 0, true, 1600, 1024},
      {{{1920, 1200, 32, 60}, {800, 600, 32, 60}, {600, 800, 32, 60}}, 0, true, 800, 600},
      {{{1920, 1200, 32, 60}, {1920, 1080, 32, 60}}, 0, true, 0, 0},
      {{{1920, 1200, 32, 60}, {1024, 768, 32, 60}}, 0, false, 1920, 1200},
      {{{1024, 768, 32, 60}, {1280, 1024, 32, 60}}, 1, true, 1280, 1024},
  };
  for (const Row& r : rows) {
    // mkdir makes one level at a time, so the parent comes first. From the second row on both
    // folders exist and the failing calls change nothing.
    mkdir((dir.path() + "/C").c_str(), 0700);
    mkdir((dir.path() + "/C/zanduDebug").c_str(), 0700);
    std::string sw = dir.path() + "/C/zanduDebug/FS_CheckRes.txt";
    // The file is left empty, as its existence alone is the switch. The unlink is needed because
    // earlier rows leave it behind.
    if (r.debug_file) std::ofstream(sw).flush(); else unlink(sw.c_str());
    ui_set_display_modes(r.modes, r.current);
    ASSERT_TRUE(env.GetSupportedFullScreenRes(&w, &h));
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
  }
  AssertCapture asserts;
  // With no modes the call fails, reports once and leaves the caller's values at 7.
  ui_set_display_modes({}, -1);
  w = h = 7;
  EXPECT_FALSE(env.GetSupportedFullScreenRes(&w, &h));
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"n/a"});
  // The mode list outlives this test, so a usable mode is put back for later ones that ask for a
  // resolution.
  ui_set_display_modes({{1920, 1080, 32, 60}}, 0);
}

TEST(Environment, TextFormatAndExifReaderByClassId) {
  AssertCapture asserts;
  Environment env;
  EXPECT_FALSE(env.SetupGlobalTextFormat()) << "the class is not there";
  IUnknown* exif = env.GetExifReader();
  EXPECT_EQ(exif, nullptr);
  // The single entry comes from the Exif reader, so the failed text format setup before it
  // reported nothing.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spExifReader.p"});
  ComRegisterBuiltinClass(CLSID_ZDTextFormatClass, &CreateRecordingFormat);
  RecordingTextFormat::calls.clear();
  ASSERT_TRUE(env.SetupGlobalTextFormat());
  // Comparing the whole list fixes the order of the property calls as well as their values.
  EXPECT_EQ(RecordingTextFormat::calls,
            (std::vector<std::string>{"LogFontStr=-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial", "Color=16777215", "X=0.100000",
                                      "Y=0.800000", "W=0.800000", "H=0.100000", "VertAlign=16", "HorAlign=16"}));
  // Registration is process-wide, and the CoreData test expects this class to be absent at its
  // start. The format already created stays available.
  ComUnregisterBuiltinClass(CLSID_ZDTextFormatClass);
  EXPECT_NE(env.GlobalTextFormat(), nullptr);
}

TEST(ZDCObjEnvProxy, GlobalEnvironmentRows) {
  AssertCapture asserts;
  // No environment is set on this object. GetEnv still returns one, with the default locale, but
  // reports an assertion.
  Obj lone;
  EXPECT_TRUE(lone.GetEnv());
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"!\"Environment is expected to be set from ZDCore\""});
  ULONG locale = 0;
  EXPECT_EQ(lone.get_Locale(&locale), S_OK);
  EXPECT_EQ(locale, 1033u);

  auto env = std::make_shared<Environment>();
  Obj a, b;
  a.SetEnv(env);
  b.SetEnv(env);
  // Changes made through one object are read back through the other: 1000 set by a makes b's next
  // id 1100.
  EXPECT_EQ(a.ResetUniqueIDGen(1000), S_OK);
  EXPECT_EQ(b.GetEnv()->NextUniqueID(), 1100) << "one Environment shared";
  GUID g{};
  // An index without an entry gives E_FAIL, while a null output pointer gives E_POINTER.
  EXPECT_EQ(a.GetRenderGUID(1, &g), E_FAIL);
  EXPECT_EQ(a.GetRenderGUID(1, nullptr), E_POINTER);
  const GUID r = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(a.SetRenderGUID(1, r), S_OK);
  EXPECT_EQ(b.GetRenderGUID(1, &g), S_OK);
  EXPECT_EQ(g, r);
  EXPECT_EQ(a.put_Locale(1031), S_OK);
  EXPECT_EQ(b.get_Locale(&locale), S_OK);
  EXPECT_EQ(locale, 1031u);
  EXPECT_EQ(a.get_Locale(nullptr), E_POINTER);

  BSTR in = SysAllocString(u"/scratch/here");
  EXPECT_EQ(a.put_ScratchFolder(in), S_OK);
  // The caller keeps ownership of the input string. It is freed before the value is read back, so
  // the setter must have made its own copy.
  SysFreeString(in);
  BSTR out = nullptr;
  EXPECT_EQ(b.get_ScratchFolder(&out), S_OK);
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"/scratch/here/");
  // Strings returned by the getters belong to the caller, which is why each one is freed before
  // the variable is reused.
  SysFreeString(out);
  EXPECT_EQ(a.get_DescriptorFolder(nullptr), E_POINTER);
  EXPECT_EQ(a.get_ModuleLocation(&out), S_OK);
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), env->ModuleLocation());
  SysFreeString(out);
  // The largest ULONG passes through unchanged, so the width is neither clamped nor treated as
  // signed.
  EXPECT_EQ(a.put_AnalysisThumbnailWidth(0xFFFFFFFF), S_OK);
  ULONG width = 0, height = 0;
  EXPECT_EQ(b.get_AnalysisThumbnailWidth(&width), S_OK);
  EXPECT_EQ(width, 0xFFFFFFFFu);
  EXPECT_EQ(a.get_SupportedFullScreenRes(nullptr, &height), E_POINTER);
  EXPECT_EQ(a.get_SupportedFullScreenRes(&width, nullptr), E_POINTER);
  EXPECT_EQ(a.get_SupportedFullScreenRes(&width, &height), S_OK);

  // The text format: references balance.
  auto* format = new RecordingTextFormat();
  // The count runs 1 for the test, 2 once the environment holds the format, 3 while got is held,
  // and back to 2 after its release.
  EXPECT_EQ(a.put_GlobalTextFormat(format), S_OK);
  EXPECT_EQ(format->refs(), 2u);
  IZDTextFormat* got = nullptr;
  EXPECT_EQ(b.get_GlobalTextFormat(&got), S_OK);
  EXPECT_EQ(got, format);
  EXPECT_EQ(format->refs(), 3u);
  got->Release();
  EXPECT_EQ(a.get_GlobalTextFormat(nullptr), E_POINTER);
  EXPECT_EQ(a.put_GlobalTextFormat(nullptr), E_UNEXPECTED);
  // Taken before the test gives up its own reference. The difference is compared because the
  // counter is shared by all instances.
  const int before = RecordingTextFormat::live;
  format->Release();
  env.reset();
  // The old environment had three holders: env, a and b. The reset drops one and the two SetEnv
  // calls drop the others, after which the format's last reference goes.
  a.SetEnv(std::make_shared<Environment>());
  b.SetEnv(a.GetEnv());
  EXPECT_EQ(RecordingTextFormat::live, before - 1) << "the Environment released it with its last holder";
  asserts.Take();
}

#include "CoreData.h"

// The setters report a value outside their range but do not reject it. The bias setters are
// checked at the top only: -0.5 passes quietly, as the default of -1.0 suggests, while 2 is
// reported.
TEST(CoreData, DefaultsAndRangeReports) {
  AssertCapture asserts;
  CoreData d;
  EXPECT_EQ(d.shuffle, -1.0);
  EXPECT_EQ(d.musicLevel, 1.0);
  EXPECT_EQ(d.faceBias, -1.0);
  EXPECT_EQ(d.minImgSegDuration, 0.0);
  d.SetMusicLevel(1.5);
  EXPECT_EQ(d.musicLevel, 1.5) << "stored even when reported";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0<=lfMusicLvl && 1.0>=lfMusicLvl"});
  d.SetFaceBias(-0.5);
  d.SetShuffle(0.3);
  d.SetMinImgSegDuration(2.0);
  EXPECT_TRUE(asserts.Take().empty());
  d.SetMinImgSegDuration(-1);
  d.SetBrightnessBias(2);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"0<=lfDur", "1.0>=lfBiasLvl"}));
  // No class is registered yet, so creation fails. The failure is not remembered, since the call
  // after registration succeeds.
  EXPECT_EQ(d.GetDefaultTextFormat(), nullptr);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_spCaptionTxtFmt.p"});
  ComRegisterBuiltinClass(CLSID_ZDTextFormatClass, &CreateRecordingFormat);
  IZDTextFormat* f = d.GetDefaultTextFormat();
  // Unregistering before the second request means that request can succeed only by returning the
  // format already made.
  ComUnregisterBuiltinClass(CLSID_ZDTextFormatClass);
  ASSERT_NE(f, nullptr);
  IZDTextFormat* again = d.GetDefaultTextFormat();
  EXPECT_EQ(again, f) << "made once";
  // Each successful request hands out a reference, hence two releases for one object.
  again->Release();
  f->Release();
}

#include "TimelineQuery.h"

namespace {

// A timeline query over a table of segments.
class TableQuery final : public IZDTimelineQuery {
 public:
  struct Seg {
    float start, end;
    const char16_t* name;
  };
  std::vector<Seg> segs;
  // Returned after the count has been written, so a test can combine a plausible count with a
  // failure code.
  HRESULT count_result = S_OK;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
// Pastes the number into a method name: ZD_UNUSED(3) defines Reserved3 returning E_NOTIMPL.
#define ZD_UNUSED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  ZD_UNUSED(3) ZD_UNUSED(4) ZD_UNUSED(5) ZD_UNUSED(6) ZD_UNUSED(8) ZD_UNUSED(9) ZD_UNUSED(11)
  ZD_UNUSED(12) ZD_UNUSED(13) ZD_UNUSED(15) ZD_UNUSED(16) ZD_UNUSED(18) ZD_UNUSED(19)
  ZD_UNUSED(20) ZD_UNUSED(21)
#undef ZD_UNUSED
  HRESULT SetTimeline(IAMTimeline*) override { return E_NOTIMPL; }
  HRESULT GetSourceUseCount(LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetSourceUse(LONG, LONG, LONG, ZDSegTimes*) override { return E_NOTIMPL; }
  HRESULT GetKindCount(LONG, LONG*) override { return E_NOTIMPL; }
  // Only track 1 has segments; any other track succeeds with a count of zero.
  HRESULT GetSegmentCount(LONG track, LONG* count) override {
    *count = track == 1 ? static_cast<LONG>(segs.size()) : 0;
    return count_result;
  }
  // The first output is the index plus 10, which lets a test tell which row was read. The name is
  // newly allocated on each call and passes to the receiver. A bad index is refused before
  // anything is written.
  HRESULT GetSegment(LONG, LONG index, DWORD* a, DWORD* b, DWORD* c, ZDSegTimes* d, ZDSegTimes* t, BSTR* name) override {
    if (index < 0 || index >= static_cast<LONG>(segs.size())) return E_INVALIDARG;
    *a = static_cast<DWORD>(index) + 10;
    *b = 0;
    *c = 0;
    *d = ZDSegTimes{};
    t->start = segs[index].start;
    t->end = segs[index].end;
    *name = SysAllocString(segs[index].name);
    return S_OK;
  }
};

}  // namespace

TEST(CoreHelper, SegmentAtATime) {
  AssertCapture asserts;
  TableQuery q;
  // A cut at 10 s, then a 4 s transition from 16 s to 20 s.
  q.segs = {{0, 10, u"a"}, {10, 20, u"b"}, {16, 30, u"c"}};
  CoreHelper h;
  struct Row {
    double seconds;
    const char16_t* name;
    LONG index;
  };
  // At 10 s the cut already belongs to b. Inside the overlap of 16 to 20 s, 17 s still gives b and
  // 19 s gives c, so the change falls within the transition and not at either end.
  for (Row r : {Row{5, u"a", 0}, Row{10, u"b", 1}, Row{12, u"b", 1}, Row{17, u"b", 1}, Row{19, u"c", 2}, Row{25, u"c", 2}}) {
    ZDSegmentRecord out;
    // Times are in units of 100 ns, so 5 s is passed as 50000000.
    ASSERT_EQ(h.GetTLSegVec(1, &q, static_cast<LONGLONG>(r.seconds * 10000000), &out), S_OK) << r.seconds;
    EXPECT_EQ(std::u16string(out.name, SysStringLen(out.name)), r.name) << r.seconds;
    EXPECT_EQ(out.index, r.index);
    EXPECT_EQ(out.value1, static_cast<DWORD>(r.index) + 10);
  }
  EXPECT_TRUE(asserts.Take().empty());
  ZDSegmentRecord none;
  EXPECT_EQ(h.GetTLSegVec(1, &q, 31LL * 10000000, &none), E_FAIL) << "past every segment";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0<segVec.size()"});
  EXPECT_EQ(h.GetTLSegVec(2, &q, 0, &none), E_FAIL) << "an empty track";
  q.count_result = E_ABORT;
  // A failing count comes back with its own code, not turned into the E_FAIL used for no match.
  EXPECT_EQ(h.GetTLSegVec(1, &q, 0, &none), E_ABORT);
  ZDSegmentRecord info;
  // A marker value: GetTLSegInfo fills the times and the name but leaves the index to its caller.
  info.index = 77;
  q.count_result = S_OK;
  EXPECT_EQ(h.GetTLSegInfo(1, &q, 2, &info), S_OK);
  EXPECT_EQ(info.index, 77) << "not written";
  EXPECT_EQ(info.times.start, 16.0f);
  ZDSegmentRecord copy = info;
  EXPECT_NE(copy.name, info.name) << "the name is copied";
  EXPECT_EQ(std::u16string(copy.name, SysStringLen(copy.name)), u"c");
}

#include "HTLObj.h"

namespace {
// Counts references without deleting itself, so it can live on the stack and be read after the
// holder is gone. A final count of 1 means balance.
class CountedUnknown final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};
}  // namespace

TEST(HTLObj, RetainsAndReleasesBalance) {
  // Empties the shared call log so that the later comparison sees only this test's calls.
  FTakeCalls();
  auto* timeline = new FObject("tl");
  auto* visual = new FObject("visual");
  CountedUnknown des;
  {
    HTLObj h;
    h.SetShowTL({timeline, visual});
    EXPECT_EQ(FRetainCount(timeline), 2);
    EXPECT_EQ(FRetainCount(visual), 2);
    h.SetDESTimeline(&des);  // drops the pair
    EXPECT_EQ(FRetainCount(timeline), 1);
    EXPECT_EQ(des.refs, 2u);
    // The getter adds a reference, which the test releases before the next count is checked.
    IUnknown* got = h.GetDESTimeline();
    EXPECT_EQ(got, &des);
    got->Release();
    h.SetShowTL({timeline, visual});  // drops the DES timeline
    EXPECT_EQ(des.refs, 1u);
  }
  EXPECT_EQ(FRetainCount(timeline), 1);
  EXPECT_EQ(FRetainCount(visual), 1);
  // The log shows two full rounds, timeline before visual each time. The second round of releases
  // comes from the holder's destructor.
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"retain tl depth=1", "retain visual depth=1", "release tl depth=1",
                                                    "release visual depth=1", "retain tl depth=1", "retain visual depth=1",
                                                    "release tl depth=1", "release visual depth=1"}));
  FRelease(timeline);
  FRelease(visual);
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"release tl depth=0", "free tl", "release visual depth=0", "free visual"}));
}

TEST(HTLObj, SetShowTLWithThePairItHolds) {
  FTakeCalls();
  auto* timeline = new FObject("tl");
  auto* visual = new FObject("visual");
  {
    HTLObj h;
    h.SetShowTL({timeline, visual});
    // Leaves each object with a count of 1, owned by the holder, so one release too early would
    // free it.
    FRelease(timeline);  // the holder keeps the only references
    FRelease(visual);
    FTakeCalls();
    h.SetShowTL(h.GetShowTL());
    EXPECT_EQ(h.GetShowTL().timeline, timeline);
    EXPECT_EQ(h.GetShowTL().visual, visual);
    EXPECT_EQ(FRetainCount(timeline), 1);
    EXPECT_EQ(FRetainCount(visual), 1);
    // Retaining before releasing takes the count from 1 to 2 and back. The opposite order would
    // free both objects while they are being stored again. GetShowTL adds no entry, so it returns
    // the pair without retaining it.
    EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"retain tl depth=1", "retain visual depth=1", "release tl depth=1",
                                                      "release visual depth=1"}));
  }
  EXPECT_EQ(FTakeCalls(), (std::vector<std::string>{"release tl depth=1", "free tl", "release visual depth=1", "free visual"}));
}

#include "stub_player.h"

namespace {

// A preview player whose state answers come from a table; it records the calls.
class TablePlayer final : public StubPlayer {
 public:
  HRESULT r11 = S_OK, r12 = S_OK, r13 = S_OK, rState = S_OK;
  LONGLONG current = 0, end = 0;
  std::string calls;
  // The comma operator logs the call first and then yields the configured result; the log
  // therefore shows the order of the queries.
  HRESULT StateQuery11() override { return calls += "11 ", r11; }
  HRESULT StateQuery12() override { return calls += "12 ", r12; }
  HRESULT StateQuery13() override { return calls += "13 ", r13; }
  HRESULT GetState(LONG* s) override {
    calls += "state ";
    *s = 0;
    return rState;
  }
  HRESULT GetPositions(LONGLONG* c, LONGLONG* e) override {
    // No trailing space here, unlike the other entries, so the expected strings end in "pos".
    calls += "pos";
    *c = current;
    if (e) *e = end;
    return S_OK;
  }
};

// A source that only knows its unique id and counts its references.
class IdSource final : public StubSource {
 public:
  explicit IdSource(LONG id) : id_(id) {}
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT get_UniqueID(LONG* id) override {
    *id = id_;
    return S_OK;
  }
 private:
  // Fixed at construction; it is the value the searches match against.
  LONG id_;
};

// A collection over a list of sources.
class ListCollection final : public IZDSourceCollection {
 public:
  // Borrowed pointers: the sources must outlive the collection.
  std::vector<IZDSource*> sources;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Clear() override { return E_NOTIMPL; }
  HRESULT AddSourceFile(ULONG, BSTR, ULONG) override { return E_NOTIMPL; }
  HRESULT AddSource(ULONG, IZDSource*, ULONG) override { return E_NOTIMPL; }
  HRESULT MoveSource(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT RemoveSource(ULONG, IZDSource**) override { return E_NOTIMPL; }
  HRESULT StartAnalysisProc(ULONG) override { return E_NOTIMPL; }
  HRESULT GetAnalysisProgress(double*) override { return E_NOTIMPL; }
  HRESULT StopAnalysisProc() override { return E_NOTIMPL; }
  // Each non-null source is returned with a reference for the caller. A null entry still succeeds,
  // which the last part of the lookup test uses.
  HRESULT get_Source(ULONG i, IZDSource** s) override {
    if (i >= sources.size()) return E_INVALIDARG;
    *s = sources[i];
    if (*s) (*s)->AddRef();
    return S_OK;
  }
  HRESULT get_Size(ULONG* n) override {
    *n = static_cast<ULONG>(sources.size());
    return S_OK;
  }
};

}  // namespace

TEST(CoreHelper, RenderStatusRows) {
  struct Row {
    HRESULT r11, r12, r13, rState;
    LONGLONG current, end;
    DWORD status;
    const char* calls;
  };
  // Success from 12 and 13 gives status 2 at once. Otherwise 11, 13 and the state must all succeed
  // before positions are read, and a failure there gives 0. That is why 13 is asked twice in the
  // fourth row. With an end of 9, positions 0 and 10 give 1, and exactly 9 gives 3.
  const Row rows[] = {
      {S_OK, S_OK, S_OK, S_OK, 5, 9, 2, "12 13 "},
      {E_FAIL, E_FAIL, S_OK, S_OK, 5, 9, 0, "12 11 "},
      {S_OK, E_FAIL, E_FAIL, S_OK, 5, 9, 0, "12 11 13 "},
      {S_OK, S_OK, E_FAIL, S_OK, 5, 9, 0, "12 13 11 13 "},
      {S_OK, E_FAIL, S_OK, E_FAIL, 5, 9, 0, "12 11 13 state "},
      {S_OK, E_FAIL, S_OK, S_OK, 0, 9, 1, "12 11 13 state pos"},
      {S_OK, E_FAIL, S_OK, S_OK, 10, 9, 1, "12 11 13 state pos"},
      {S_OK, E_FAIL, S_OK, S_OK, 9, 9, 3, "12 11 13 state pos"},
  };
  CoreHelper h;
  for (const Row& r : rows) {
    // A new player for each row starts with an empty call log.
    TablePlayer p;
    p.r11 = r.r11, p.r12 = r.r12, p.r13 = r.r13, p.rState = r.rState, p.current = r.current, p.end = r.end;
    EXPECT_EQ(h.GetRenderStatus(&p), r.status) << r.calls;
    EXPECT_EQ(p.calls, r.calls);
  }
}

TEST(CoreHelper, SourcesByUniqueId) {
  AssertCapture asserts;
  CoreHelper h;
  IdSource a(100), b(200), c(300);
  ListCollection coll;
  IZDSource* out = nullptr;
  // A search without a match gives E_FAIL, whereas a null collection is an E_INVALIDARG.
  EXPECT_EQ(h.FindSourceByUID(100, &coll, &out), E_FAIL) << "empty collection";
  EXPECT_EQ(h.FindSourceByUID(100, nullptr, &out), E_INVALIDARG);
  coll.sources = {&a, &b};
  EXPECT_EQ(h.FindSourceByUID(200, &coll, &out), S_OK);
  EXPECT_EQ(out, &b);
  // One reference is the test's own and one was added for the caller.
  EXPECT_EQ(b.refs, 2u);
  EXPECT_EQ(a.refs, 1u) << "the others are released";
  out->Release();
  // Cleared between searches so that an old pointer cannot pass for a new result.
  out = nullptr;
  ZDClipRecordList clips = {{&c}, {nullptr}};
  EXPECT_EQ(h.FindSourceByUIDInVector(300, clips, &out), S_OK);
  EXPECT_EQ(out, &c);
  EXPECT_EQ(c.refs, 2u);
  out->Release();
  out = nullptr;
  EXPECT_EQ(h.FindSourceByUIDInVector(300, {}, &out), E_FAIL);
  // Id 300 is in the clip list only, so this succeeds after the collection has been searched in
  // vain.
  EXPECT_EQ(h.GetSourceByUID(300, &coll, clips, &out), S_OK) << "the clip list after the collection";
  EXPECT_EQ(out, &c);
  out->Release();
  out = nullptr;
  EXPECT_EQ(h.GetSourceByUID(100, &coll, clips, &out), S_OK);
  EXPECT_EQ(out, &a);
  out->Release();
  out = nullptr;
  EXPECT_EQ(h.GetSourceByUID(100, nullptr, clips, &out), E_INVALIDARG);
  // Neither failed searches nor null collections count as assertion failures.
  EXPECT_TRUE(asserts.Take().empty());
  // The null entry is reported, but the search goes on and finds the source behind it.
  coll.sources = {nullptr, &a};
  EXPECT_EQ(h.FindSourceByUID(100, &coll, &out), S_OK);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"spSrc.p"});
  out->Release();
  EXPECT_EQ(a.refs, 1u);
}
