// The engine's queries, captions, titles, proxies, usage and set-up over the outside stand-ins
// (timeline editor, timeline information, show information, styles and text modules) and
// scripted sources on the runtime's source base.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "../../env/tests/stub_collection.h"
#include "../../outside/tests/standin_fixture.h"
#include "../../sources/tests/base_test_source.h"
#include "TLEngine.h"
#include "ZDSourceInterfaces.h"
#include "styles_standin/control.h"
#include "timeline_standin/model.h"
#include "win32/text.h"

// The fields the tests set and read that the engine's interface does not reach.
class TLEngineTestAccess {
 public:
  static void SetEditor(TLEngine& e, IZDTimeline* editor) { Replace(e.m_spZDTL, editor); }
  static void SetShowInfo(TLEngine& e, IZDShowInfo* info) { Replace(e.m_spShowTLInfo, info); }
  static void SetMakeFlags(TLEngine& e, DWORD flags) { e.m_dwMakeFlags = flags; }
  // This and the usage map are handed out by reference, so a test can fill in the engine's own
  // data before a query as well as read it afterwards.
  static std::vector<float>& Bounds(TLEngine& e) { return e.m_FinalTLSegBounds; }
  static std::map<LONG, ZDKeeper>& Usage(TLEngine& e) { return e.m_mapUsage; }
  static std::shared_ptr<TweakList> Tweaks(TLEngine& e) { return e.m_spTweakList; }
  static std::shared_ptr<TLAudioClipList> Clips(TLEngine& e) { return e.m_spAudClips; }
  static void SetFormat(TLEngine& e, bool set) { e.m_bFmt = set; }
  // A critical section cannot be copied, so the engine's own one is returned and a test that
  // enters it really holds the engine's lock.
  static CRITICAL_SECTION& ListsLock(TLEngine& e) { return e.m_csLists; }
  static bool MakeRunning(TLEngine& e) {
    // The flag is copied while the make lock is held and returned after the lock is left, so the
    // answer may be out of date by the time the caller uses it.
    EnterCriticalSection(&e.m_csMake);
    const bool running = e.m_bMakeRunning;
    LeaveCriticalSection(&e.m_csMake);
    return running;
  }

 private:
  template <typename T>
  static void Replace(T*& field, T* value) {
    // The new object is counted before the old one is released. If both are the same object, the
    // other order could drop its last reference and leave the field dangling. The field gets its
    // own reference and the caller keeps its own; null just empties the field.
    if (value) value->AddRef();
    if (field) field->Release();
    field = value;
  }
};

// A video, picture or music source on the source base with the caption interfaces: its uid,
// path, proxies and captions are the test's.
class ScriptedSource : public TestSource<SRC_TYPE_VIDEO>,
                       public IZDCaptionHighlight,
                       public IZDSourceCaption,
                       public IZDVideoInfo {
 public:
  // A query for the caption or video interfaces succeeds only through this map; inheriting from
  // them is not enough.
  BEGIN_INTERFACE_MAP(ScriptedSource)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  INTERFACE_ENTRY(IID_IZDVideoInfo, IZDVideoInfo)
  INTERFACE_ENTRY(IID_IZDCaptionHighlight, IZDCaptionHighlight)
  INTERFACE_ENTRY(IID_IZDSourceCaption, IZDSourceCaption)
  END_INTERFACE_MAP()

  struct Highlight {
    std::u16string text;
    double start, end;
  };
  LONG uid = 0;
  std::vector<Highlight> highlights;
  std::u16string caption;

  // A new source (one reference for the caller).
  static ScriptedSource* Make(DWORD type, LONG uid, const std::u16string& path) {
    IZDSource* s = nullptr;
    EXPECT_EQ(ComCreateInstance<ScriptedSource>(nullptr, IID_IZDSource, reinterpret_cast<void**>(&s)), S_OK);
    auto* src = static_cast<ScriptedSource*>(ZDSourceGenericFrom(s));
    // The base is instantiated for video, so the type is overwritten here. One class can then play
    // a picture or a music source too, though it still offers the video interface.
    src->m_dwType = type;
    src->uid = uid;
    src->m_cbsUrn.Assign(path);
    return src;
  }
  // Two different paths let a test see which proxy was chosen: a preview make takes the window one
  // and a saving make the file one.
  void SetProxies(const std::u16string& toFile, const std::u16string& toWindow) {
    m_cbsRend2FileProxy.Assign(toFile);
    m_cbsRend2WndProxy.Assign(toWindow);
  }
  // The class has several interface bases, so a bare Release on it would be ambiguous. The cast
  // settles on IZDSource for reference counting and for the collections.
  IZDSource* Itf() { return static_cast<IZDSource*>(this); }

  HRESULT get_UniqueID(LONG* id) override { return *id = uid, S_OK; }
  // IZDCaptionHighlight: read only.
  HRESULT get_CaptionHighlightCount(ULONG* n) override { return *n = static_cast<ULONG>(highlights.size()), S_OK; }
  HRESULT GetCaptionHighlight(ULONG i, BSTR* text, double* start, double* end, IZDTextFormat** fmt) override {
    // An index at or past the count is refused before any out parameter is written. With one
    // highlight, index 0 is answered and index 1 is not.
    if (i >= highlights.size()) return E_INVALIDARG;
    // The format is the only optional out parameter, and it comes back null. The text is a new
    // string for the caller to free.
    if (fmt) *fmt = nullptr;
    *text = SysAllocString(highlights[i].text.c_str());
    *start = highlights[i].start, *end = highlights[i].end;
    return S_OK;
  }
  HRESULT SetCaptionHighlight(BSTR, double, double, IZDTextFormat*) override { return E_NOTIMPL; }
  HRESULT ClearAllCaptionHighlights() override { return E_NOTIMPL; }
  HRESULT LoadCaptionsFromFile(BSTR, ULONG) override { return E_NOTIMPL; }
  HRESULT SaveCaptionsToFile(BSTR, ULONG) override { return E_NOTIMPL; }
  // IZDSourceCaption: the caption only.
  HRESULT get_Caption(BSTR* text) override { return *text = SysAllocString(caption.c_str()), S_OK; }
  HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
  HRESULT LoadSrcCaptionFromFile(BSTR) override { return E_NOTIMPL; }
  HRESULT SaveSrcCaptionToFile(BSTR) override { return E_NOTIMPL; }
  HRESULT get_TextDisplayFormat(IZDTextFormat**) override { return E_NOTIMPL; }
  HRESULT put_TextDisplayFormat(IZDTextFormat*) override { return E_NOTIMPL; }
  // IZDVideoInfo: a video without sync sound, as the tweaks read it.
  HRESULT get_HasSyncSound(VARIANT_BOOL* sync) override { return *sync = VARIANT_FALSE, S_OK; }
  HRESULT get_Duration(double*) override { return E_NOTIMPL; }
  HRESULT get_EffDuration(double*) override { return E_NOTIMPL; }
  HRESULT get_Framerate(double*) override { return E_NOTIMPL; }
  HRESULT get_AspectRatio(ULONG*) override { return E_NOTIMPL; }
  HRESULT get_ShotCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT get_ShotBound(ULONG, double*) override { return E_NOTIMPL; }
  HRESULT get_DRMProtected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_height(LONG*) override { return E_NOTIMPL; }
  HRESULT get_width(LONG*) override { return E_NOTIMPL; }
};

// The timeline range comes before the source range. Seg(2, 2, 4, 9, 0, 0) places source 2 at 4 to
// 9 s of the timeline and gives it an empty source range. The function is inline so that several
// test files can include this header.
inline StandinSegment Seg(LONG uid, DWORD type, float tlStart, float tlEnd, float srcStart, float srcEnd,
                          std::u16string path = u"") {
  StandinSegment s;
  s.uid = uid, s.type = type, s.path = std::move(path);
  s.tlStart = tlStart, s.tlEnd = tlEnd, s.srcStart = srcStart, s.srcEnd = srcEnd;
  return s;
}

class EngineQueryTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    ai_ = Create<IUnknown>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
    editor_ = Create<IZDTimeline>(CLSID_ZDTimeline, IID_IZDTimeline);
    // The engine gets the addresses of the fixture's collections, so these must outlive it.
    // Sources added later are therefore visible to it without another call.
    engine_ = std::make_unique<TLEngine>(ai_, &vsrcs_, &msrcs_);
    // The engine takes a reference of its own to the editor, so the fixture still has to release
    // editor_ in TearDown.
    TLEngineTestAccess::SetEditor(*engine_, editor_);
  }
  void TearDown() override {
    // The engine goes first, while the collections, sources and timelines it may still refer to
    // are alive. A derived fixture may already have reset it; a second reset does nothing.
    engine_.reset();
    for (ScriptedSource* s : owned_) s->Itf()->Release();
    for (IAMTimeline* t : timelines_) t->Release();
    if (editor_) editor_->Release();
    if (ai_) ai_->Release();
    StandinTest::TearDown();
  }

  // A source in the visual (or music) collection.
  ScriptedSource* Add(DWORD type, LONG uid, const std::u16string& path = u"") {
    // Without a path the name is built from the uid: uid 4 becomes src4.mpg, whatever the type.
    ScriptedSource* s = ScriptedSource::Make(type, uid, path.empty() ? u"src" + Num(uid) + u".mpg" : path);
    // The reference from Make stays here until TearDown. Music goes to the music collection and
    // every other type to the visual one.
    owned_.push_back(s);
    (type == SRC_TYPE_MUSIC ? msrcs_ : vsrcs_).sources.push_back(s->Itf());
    return s;
  }
  // A stand-in DES timeline over the model, kept until the test ends.
  IAMTimeline* Timeline(const StandinTimelineModel& model) {
    IAMTimeline* t = StandinCreateTimeline(model);
    timelines_.push_back(t);
    return t;
  }
  IAMTimeline* Timeline(std::vector<StandinSegment> visual, std::vector<StandinSegment> audio = {}) {
    StandinTimelineModel m;
    m.visual = std::move(visual);
    m.audio = std::move(audio);
    return Timeline(m);
  }
  // The result is the engine's own holder, not a copy, so what a test stores through it is what
  // the engine's queries read.
  std::shared_ptr<HTLObj> Holder(DWORD type) {
    std::shared_ptr<HTLObj> h;
    EXPECT_EQ(engine_->GetTimeline(&type, &h), S_OK);
    return h;
  }
  // The holder of the type holds the DES timeline.
  IAMTimeline* StoreDES(DWORD type, IAMTimeline* t) {
    Holder(type)->SetDESTimeline(t);
    return t;
  }
  // The holder of the type holds an engine show, and the engine the show information over
  // the model.
  void StoreShow(DWORD type, const StandinTimelineModel& model) {
    ZDShowTL pair{new FObject("show timeline"), new FObject("show visual")};
    Holder(type)->SetShowTL(pair);
    // The creation references are given up once the pair is stored. From here on the holder has to
    // keep both objects alive.
    FRelease(pair.timeline);
    FRelease(pair.visual);
    IZDShowInfo* info = StandinCreateShowInfo(model);
    TLEngineTestAccess::SetShowInfo(*engine_, info);
    // SetShowInfo counted its own reference, so the one from the creation can go and the engine's
    // is the one left.
    info->Release();
  }
  static std::u16string Num(LONG v) { return platform_utf8_to_utf16(std::to_string(v)); }
  // The reference points into the timeline's own model, so it is valid only while that timeline
  // lives. Read it before giving up the last reference.
  static StandinTimelineModel& ModelOf(IAMTimeline* t) { return *StandinModelOf(t); }

  IUnknown* ai_ = nullptr;
  IZDTimeline* editor_ = nullptr;
  StubCollection vsrcs_, msrcs_;
  std::unique_ptr<TLEngine> engine_;
  std::vector<ScriptedSource*> owned_;
  std::vector<IAMTimeline*> timelines_;
};
