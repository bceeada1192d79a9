// The single-source renderer's editing over real edit data: a video of 10 s at 25 frames a
// second used from 2 s to 8 s, its preview player the stand-in on the test's clock.
#include <functional>

#include "../../env/tests/stub_source.h"
#include "renderer_hx_fixture.h"

namespace {

constexpr char kSetupFirst[] = "Setup first";
constexpr char kInvalid[] = "Invalid dwHXAction";

class RendererHXEdit : public RendererHXTest {
 protected:
  void TearDown() override {
    if (r_) r_->Release();
    if (v_) v_->Release();
    RendererHXTest::TearDown();
  }
  // A renderer set up on a fresh video whose highlights, exclusions and captions were set
  // first; the video stays with the test as v_.
  void SetUpEditing(const std::function<void(IZDSource*)>& mark = nullptr) {
    v_ = Video();
    if (mark) mark(v_);
    r_ = NewRenderer();
    ASSERT_EQ(r_->Setup(v_, 7, 0, 0, 320, 240, 0), S_OK);
  }
  IStandinPlayer* Player() { return players_->LastPlayer(); }  // a reference added
  // A count or flag property read through `get` (S_OK expected).
  template <class T>
  T Read(HRESULT (IZDRenderHX::*get)(T*)) {
    T value = T(99);
    EXPECT_EQ((r_->*get)(&value), S_OK);
    return value;
  }
  ULONG Highlights() { return Read(&IZDRenderHX::get_HighlightCount); }
  ULONG Exclusions() { return Read(&IZDRenderHX::get_ExclusionCount); }
  ULONG Captions() { return Read(&IZDRenderHX::get_CaptionHighlightCount); }
  VARIANT_BOOL CanUndo() { return Read(&IZDRenderHX::CanUndoHX); }
  VARIANT_BOOL CanRedo() { return Read(&IZDRenderHX::CanRedoHX); }
  std::pair<double, double> Highlight(ULONG i) {
    std::pair<double, double> h{-1, -1};
    EXPECT_EQ(r_->GetHighlight(i, &h.first, &h.second), S_OK);
    return h;
  }
  double Location() {
    double loc = -1;
    EXPECT_EQ(r_->GetPlayLocation(&loc), S_OK);
    return loc;
  }
  static IZDTextFormat* NewFormat(ULONG color) {
    IZDTextFormat* f = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ZDTextFormat, nullptr, CLSCTX_ALL, IID_IZDTextFormat, reinterpret_cast<void**>(&f)),
              S_OK);
    if (f) {
      f->put_Color(color);
      f->put_TextRectWidth(0.5);
      f->put_HorAlign(2);
    }
    return f;
  }
  static ULONG ColorOf(IZDTextFormat* f) {
    ULONG c = 0;
    EXPECT_EQ(f->get_Color(&c), S_OK);
    return c;
  }

  IZDRenderHX* r_ = nullptr;
  IZDSource* v_ = nullptr;
};

// A source of type video with none of the video's other interfaces.
class BareVideoSource : public StubSource {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZDSource) return E_NOINTERFACE;
    *ppv = static_cast<IZDSource*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  HRESULT get_Type(ULONG* t) override {
    *t = 1;
    return S_OK;
  }
  ULONG refs_ = 1;
};

HRESULT FailingTextFormat(IUnknown*, REFIID, void** ppv) {
  *ppv = nullptr;
  return E_OUTOFMEMORY;
}

}  // namespace

// A brief highlight at 4 s is one undo step: undo gives back the list of before, redo the
// same highlight; nothing is left to undo or redo at either end.
TEST_F(RendererHXEdit, BriefHighlightUndoneAndRedone) {
  SetUpEditing();
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  EXPECT_DOUBLE_EQ(Location(), 4.0);
  EXPECT_EQ(CanUndo(), 0);
  double loc = -1;
  ASSERT_EQ(r_->HXActionBrief(HX_HIGHLIGHT, &loc), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  const std::pair<double, double> h = Highlight(0);
  EXPECT_DOUBLE_EQ(h.first, 4.0);
  EXPECT_NEAR(h.second, 5.0, 0.001);  // one second long
  EXPECT_DOUBLE_EQ(loc, Location());
  double dur = 0;
  EXPECT_EQ(r_->get_HighlightedDuration(&dur), S_OK);
  EXPECT_NEAR(dur, 1.0, 0.001);
  EXPECT_EQ(CanUndo(), 1);
  EXPECT_EQ(CanRedo(), 0);

  // The list's index guard and the optional outputs.
  double start = -1, end = -1;
  EXPECT_EQ(r_->GetHighlight(1, &start, &end), E_INVALIDARG);
  EXPECT_EQ(Described(r_), "ulIdx out-of-range");
  EXPECT_EQ(r_->GetHighlight(0, nullptr, &end), S_OK);
  EXPECT_EQ(end, h.second);
  EXPECT_EQ(r_->GetExclusion(0, &start, &end), E_INVALIDARG);

  ASSERT_EQ(r_->UndoHX(&loc), S_OK);
  EXPECT_EQ(Highlights(), 0u);
  EXPECT_DOUBLE_EQ(loc, 4.0);  // back where the highlight was made
  EXPECT_EQ(CanUndo(), 0);
  EXPECT_EQ(CanRedo(), 1);
  EXPECT_EQ(r_->UndoHX(nullptr), E_FAIL);
  ASSERT_EQ(r_->RedoHX(nullptr), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  EXPECT_EQ(Highlight(0), h);
  EXPECT_EQ(r_->RedoHX(&loc), E_FAIL);
}

// A key held while paused (start, repeats, release) paints one highlight that one undo takes
// back whole.
TEST_F(RendererHXEdit, HeldHighlightWhilePausedIsOneUndoStep) {
  SetUpEditing();
  ASSERT_EQ(r_->SeekToPlayLocation(3.0), S_OK);
  ASSERT_EQ(r_->HXActionHeldStart(HX_HIGHLIGHT, 0.25), S_OK);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(r_->ForwardFrame(nullptr), S_OK);
    ASSERT_EQ(r_->HXActionHeldDown(HX_HIGHLIGHT), S_OK);
  }
  ASSERT_EQ(r_->HXActionHeldEnd(HX_HIGHLIGHT), S_OK);
  ASSERT_GE(Highlights(), 1u);
  EXPECT_EQ(CanUndo(), 1);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_EQ(Highlights(), 0u);
  EXPECT_EQ(CanUndo(), 0);  // the whole press was one group
  EXPECT_EQ(CanRedo(), 1);
}

// While playing a held repeat does nothing, whatever the code; paused the code is checked.
TEST_F(RendererHXEdit, HeldDownChecksTheCodeOnlyWhilePaused) {
  SetUpEditing();
  ASSERT_EQ(r_->StartRenderProc(), S_OK);
  ULONG status = 0;
  ASSERT_EQ(r_->get_RenderStatus(&status), S_OK);
  ASSERT_EQ(status, 2u);
  EXPECT_EQ(r_->HXActionHeldDown(7), S_OK);
  double progress = 0;
  ASSERT_EQ(r_->PauseRenderProc(&progress), S_OK);
  EXPECT_EQ(r_->HXActionHeldDown(7), E_INVALIDARG);
  EXPECT_EQ(Described(r_), kInvalid);
}

// A held highlight while playing starts the reaction time before the key and counts while it
// is painted.
TEST_F(RendererHXEdit, HeldHighlightWhilePlayingCountsWhilePainted) {
  SetUpEditing();
  ASSERT_EQ(r_->StartRenderProc(), S_OK);
  IStandinPlayer* p = Player();
  p->Advance(20000000);  // 4 s
  ASSERT_EQ(r_->HXActionHeldStart(HX_HIGHLIGHT, 0.5), S_OK);
  p->Advance(10000000);  // 5 s
  VARIANT_BOOL on = 0;
  EXPECT_EQ(r_->get_IsHighlighted(&on), S_OK);
  EXPECT_EQ(on, 1);
  double dur = 0;
  EXPECT_EQ(r_->get_HighlightedDuration(&dur), S_OK);
  ULONG painting = 0;
  EXPECT_EQ(r_->get_HighlightCount(&painting), S_OK);
  EXPECT_EQ(painting, 1u);  // the painting in progress
  ASSERT_EQ(r_->HXActionHeldEnd(HX_HIGHLIGHT), S_OK);
  p->Release();
  double progress = 0;
  ASSERT_EQ(r_->PauseRenderProc(&progress), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  const std::pair<double, double> h = Highlight(0);
  EXPECT_LE(h.first, 3.5);  // at least the reaction time before the key
  EXPECT_NEAR(dur, 5.0 - h.first, 0.01);  // counted up to the play location while painted
  EXPECT_GT(h.second, 4.0);
  EXPECT_LE(h.second, 5.0);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_EQ(Highlights(), 0u);
}

// ClearHX takes the bits 2 and 4 of its mask, outside any undo group.
TEST_F(RendererHXEdit, ClearHXMasks) {
  SetUpEditing([](IZDSource* v) {
    IZDHighlight* h = As<IZDHighlight>(v, IID_IZDHighlight);
    IZDExclude* e = As<IZDExclude>(v, IID_IZDExclude);
    EXPECT_EQ(h->SetHighlight(1.0, 2.0), S_OK);
    EXPECT_EQ(h->SetHighlight(4.0, 5.0), S_OK);
    EXPECT_EQ(e->SetExclusion(6.0, 7.0), S_OK);
    h->Release();
    e->Release();
  });
  struct Row {
    ULONG mask;
    ULONG highlights, exclusions;
  };
  for (const Row& row : {Row{0, 2, 1}, Row{2, 0, 1}, Row{4, 2, 0}, Row{6, 0, 0}, Row{1, 2, 1}, Row{0xFF, 0, 0}}) {
    SCOPED_TRACE(row.mask);
    ASSERT_EQ(r_->ResetHXInfo(), S_OK);  // the marks of the source again
    ASSERT_EQ(Highlights(), 2u);
    EXPECT_EQ(r_->ClearHX(row.mask), S_OK);
    EXPECT_EQ(Highlights(), row.highlights);
    EXPECT_EQ(Exclusions(), row.exclusions);
    EXPECT_EQ(CanUndo(), 0);
  }
}

// Written back and read again, a range carries single precision.
TEST_F(RendererHXEdit, RangesRoundTripInSinglePrecision) {
  SetUpEditing([](IZDSource* v) {
    IZDHighlight* h = As<IZDHighlight>(v, IID_IZDHighlight);
    EXPECT_EQ(h->SetHighlight(1.1, 2.5), S_OK);
    h->Release();
    IZDExclude* e = As<IZDExclude>(v, IID_IZDExclude);
    EXPECT_EQ(e->SetExclusion(6.3, 7.7), S_OK);
    e->Release();
  });
  ASSERT_EQ(r_->SetHXInfo2ZDSource(), S_OK);
  IZDHighlight* h = As<IZDHighlight>(v_, IID_IZDHighlight);
  ULONG n = 0;
  ASSERT_EQ(h->get_HighlightCount(&n), S_OK);
  ASSERT_EQ(n, 1u);
  double start = 0, end = 0;
  ASSERT_EQ(h->GetHighlight(0, &start, &end), S_OK);
  EXPECT_EQ(start, 1.100000023841858);
  EXPECT_EQ(end, 2.5);
  h->Release();

  ASSERT_EQ(r_->ResetHXInfo(), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  EXPECT_EQ(Highlight(0).first, 1.100000023841858);
  ASSERT_EQ(r_->GetExclusion(0, &start, &end), S_OK);
  EXPECT_EQ(start, static_cast<double>(6.3f));
  EXPECT_EQ(end, static_cast<double>(7.7f));
}

// The frame and snap-point moves stay inside the clip (2 s to 8 s).
TEST_F(RendererHXEdit, MovesStayInsideTheClip) {
  SetUpEditing();
  double loc = -1;
  ASSERT_EQ(r_->SeekToPlayLocation(8.0), S_OK);
  ASSERT_EQ(r_->ForwardFrame(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 8.0);
  EXPECT_DOUBLE_EQ(Location(), 8.0);
  ASSERT_EQ(r_->ForwardSnappoint(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 8.0);

  ASSERT_EQ(r_->SeekToPlayLocation(2.0), S_OK);
  ASSERT_EQ(r_->BackFrame(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 2.0);
  ASSERT_EQ(r_->BackSnappoint(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 2.0);

  // Inside the clip a frame is 40 ms.
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  ASSERT_EQ(r_->ForwardFrame(&loc), S_OK);
  EXPECT_NEAR(loc, 4.04, 1e-9);
  ASSERT_EQ(r_->BackFrame(nullptr), S_OK);
  EXPECT_NEAR(Location(), 4.0, 1e-9);
}

// A caption set at the play location, its format, undo and redo, and its removal by an empty
// caption; without a format a caption is refused.
TEST_F(RendererHXEdit, CaptionSetAndRemoved) {
  SetUpEditing();
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  IZDTextFormat* none = reinterpret_cast<IZDTextFormat*>(1);
  EXPECT_EQ(r_->get_CurrentCaptionFormat(&none), S_OK);
  EXPECT_EQ(none, nullptr);

  IZDTextFormat* f = NewFormat(0x00FF00);
  ASSERT_EQ(r_->HXCaptionHighlightBrief(B("Hello"), f), S_OK);
  f->Release();
  ASSERT_EQ(Captions(), 1u);
  BSTR text = nullptr;
  double start = -1, end = -1;
  IZDTextFormat* got = nullptr;
  ASSERT_EQ(r_->GetCaptionHighlight(0, &text, &start, &end, &got), S_OK);
  EXPECT_EQ(Narrow(text), "Hello");
  SysFreeString(text);
  EXPECT_LE(start, 4.0);
  EXPECT_GT(end, 4.0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ColorOf(got), 0x00FF00u);
  ULONG align = 0;
  EXPECT_EQ(got->get_HorAlign(&align), S_OK);
  EXPECT_EQ(align, 2u);
  got->Release();
  EXPECT_EQ(r_->GetCaptionHighlight(1, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  ASSERT_EQ(r_->SeekToPlayLocation((start + end) / 2), S_OK);
  text = nullptr;
  ASSERT_EQ(r_->get_CurrentCaption(&text), S_OK);
  EXPECT_EQ(Narrow(text), "Hello");
  SysFreeString(text);
  EXPECT_EQ(r_->get_CurrentCaption(nullptr), E_POINTER);
  got = nullptr;
  ASSERT_EQ(r_->get_CurrentCaptionFormat(&got), S_OK);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ColorOf(got), 0x00FF00u);
  got->Release();

  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_EQ(Captions(), 0u);
  ASSERT_EQ(r_->RedoHX(nullptr), S_OK);
  EXPECT_EQ(Captions(), 1u);

  EXPECT_EQ(r_->HXCaptionHighlightBrief(B("No format"), nullptr), E_POINTER);
  EXPECT_EQ(Captions(), 1u);
  ASSERT_EQ(r_->SeekToPlayLocation((start + end) / 2), S_OK);
  ASSERT_EQ(r_->HXCaptionHighlightBrief(B(""), nullptr), S_OK);
  EXPECT_EQ(Captions(), 0u);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);  // the removal is one step too
  EXPECT_EQ(Captions(), 1u);
  EXPECT_EQ(r_->ClearCaptionHighlights(), S_OK);
  EXPECT_EQ(Captions(), 0u);
}

// Captions travel between the source and the edit data with their formats; a text format that
// cannot be made is the failure of the calls that hand one out.
TEST_F(RendererHXEdit, CaptionsLoadedWrittenBackAndFormatFailures) {
  SetUpEditing([](IZDSource* v) {
    IZDCaptionHighlight* c = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
    IZDTextFormat* f = NewFormat(0x123456);
    BSTR t = SysAllocString(u"Loaded");
    EXPECT_EQ(c->SetCaptionHighlight(t, 3.0, 5.0, f), S_OK);
    SysFreeString(t);
    f->Release();
    c->Release();
  });
  ASSERT_EQ(Captions(), 1u);
  IZDTextFormat* got = nullptr;
  ASSERT_EQ(r_->GetCaptionHighlight(0, nullptr, nullptr, nullptr, &got), S_OK);
  EXPECT_EQ(ColorOf(got), 0x123456u);
  got->Release();

  ASSERT_EQ(r_->SetHXInfo2ZDSource(), S_OK);
  IZDCaptionHighlight* c = As<IZDCaptionHighlight>(v_, IID_IZDCaptionHighlight);
  ULONG n = 0;
  ASSERT_EQ(c->get_CaptionHighlightCount(&n), S_OK);
  ASSERT_EQ(n, 1u);
  BSTR text = nullptr;
  double start = 0, end = 0;
  got = nullptr;
  ASSERT_EQ(c->GetCaptionHighlight(0, &text, &start, &end, &got), S_OK);
  EXPECT_EQ(Narrow(text), "Loaded");
  EXPECT_EQ(start, 3.0);
  EXPECT_EQ(end, 5.0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ColorOf(got), 0x123456u);
  SysFreeString(text);
  got->Release();
  c->Release();

  ComRegisterBuiltinClass(CLSID_ZDTextFormat, &FailingTextFormat);
  EXPECT_EQ(r_->SetHXInfo2ZDSource(), E_OUTOFMEMORY);
  got = reinterpret_cast<IZDTextFormat*>(1);
  EXPECT_EQ(r_->GetCaptionHighlight(0, nullptr, nullptr, nullptr, &got), E_OUTOFMEMORY);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  got = reinterpret_cast<IZDTextFormat*>(1);
  EXPECT_EQ(r_->get_CurrentCaptionFormat(&got), E_OUTOFMEMORY);
  EXPECT_EQ(got, nullptr);
  ComRegisterBuiltinClass(CLSID_ZDTextFormat, &ZDCreateTextFormat);
}

// The status word of the last highlight, and the codes it refuses.
TEST_F(RendererHXEdit, CheckLastHXStatusRows) {
  LONG stat = -1;
  IZDRenderHX* fresh = NewRenderer();
  EXPECT_EQ(fresh->CheckLastHXStatus(HX_HIGHLIGHT, nullptr), E_POINTER);  // before anything else
  EXPECT_EQ(fresh->CheckLastHXStatus(HX_HIGHLIGHT, &stat), E_ACCESSDENIED);
  EXPECT_EQ(Described(fresh), kSetupFirst);
  fresh->Release();

  SetUpEditing();
  ASSERT_EQ(r_->CheckLastHXStatus(HX_HIGHLIGHT, &stat), S_OK);
  EXPECT_EQ(stat, 0);  // no highlight yet
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  ASSERT_EQ(r_->HXActionBrief(HX_HIGHLIGHT, nullptr), S_OK);
  ASSERT_EQ(r_->CheckLastHXStatus(HX_HIGHLIGHT, &stat), S_OK);
  EXPECT_EQ(stat & 0x1, 0x1);
  EXPECT_EQ(stat & 0x4, 0);  // one second, not longer than ten

  AssertCapture asserts;
  struct Row {
    ULONG code;
    HRESULT hr;
    const char* message;
  };
  for (const Row& row : {Row{HX_NEUTRALIZE, E_FAIL, "CheckLastHXStatus(HX_NEUTRALIZE) not supported"},
                         Row{HX_EXCLUDE, E_FAIL, "CheckLastHXStatus(HX_EXCLUDE) not supported"},
                         Row{3, E_INVALIDARG, kInvalid}, Row{0, E_INVALIDARG, kInvalid}}) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(r_->CheckLastHXStatus(row.code, &stat), row.hr);
    EXPECT_EQ(Described(r_), row.message);
  }
  EXPECT_EQ(asserts.Take().size(), 2u);  // the two unsupported kinds are asserted
}

// Every action method refuses codes outside its table, before it touches the edit data or an
// undo group; the neutralize code is refused where it is not implemented.
TEST_F(RendererHXEdit, ActionCodesOutsideEachTable) {
  SetUpEditing();
  ASSERT_EQ(r_->SeekToPlayLocation(4.0), S_OK);
  using Call = std::function<HRESULT(IZDRenderHX*, ULONG)>;
  const std::vector<std::pair<const char*, Call>> methods = {
      {"HXActionBrief", [](IZDRenderHX* r, ULONG c) { return r->HXActionBrief(c, nullptr); }},
      {"HXActionToShot", [](IZDRenderHX* r, ULONG c) { return r->HXActionToShot(c, nullptr); }},
      {"HXActionStart", [](IZDRenderHX* r, ULONG c) { return r->HXActionStart(c); }},
      {"HXActionEnd", [](IZDRenderHX* r, ULONG c) { return r->HXActionEnd(c); }},
      {"HXActionHeldStart", [](IZDRenderHX* r, ULONG c) { return r->HXActionHeldStart(c, 0.2); }},
      {"HXActionHeldDown", [](IZDRenderHX* r, ULONG c) { return r->HXActionHeldDown(c); }},
      {"HXActionHeldEnd", [](IZDRenderHX* r, ULONG c) { return r->HXActionHeldEnd(c); }},
      {"HXActionAdjustStart", [](IZDRenderHX* r, ULONG c) { return r->HXActionAdjustStart(c, 3.0, 5.0); }},
      {"HXActionAdjustEnd", [](IZDRenderHX* r, ULONG c) { return r->HXActionAdjustEnd(c, 3.0, 5.0); }},
      {"NeutralizeCurrentHX", [](IZDRenderHX* r, ULONG c) { return r->NeutralizeCurrentHX(c); }},
  };
  for (const auto& [name, call] : methods)
    for (ULONG code : {0u, 3u, 6u, 7u, 8u}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(code));
      EXPECT_EQ(call(r_, code), E_INVALIDARG);
      EXPECT_EQ(Described(r_), kInvalid);
    }
  EXPECT_EQ(Highlights(), 0u);
  EXPECT_EQ(CanUndo(), 0);

  AssertCapture asserts;
  const std::vector<std::pair<Call, const char*>> neutral = {
      {methods[2].second, "HXActionStart(HX_NEUTRALIZE) not implemented"},
      {methods[3].second, "HXActionEnd(HX_NEUTRALIZE) not implemented"},
      {methods[7].second, "HXActionExtendStart(HX_NEUTRALIZE) not implemented"},
      {methods[8].second, "HXActionExtendStart(HX_NEUTRALIZE) not implemented"},
      {methods[9].second, "NeutralizeCurrentHX(HX_NEUTRALIZE) not implemented"},
  };
  for (const auto& [call, message] : neutral) {
    SCOPED_TRACE(message);
    EXPECT_EQ(call(r_, HX_NEUTRALIZE), E_ACCESSDENIED);
    EXPECT_EQ(Described(r_), message);
  }
  EXPECT_EQ(asserts.Take().size(), neutral.size());
  EXPECT_EQ(CanUndo(), 0);
}

// The start and end presses, the adjusting presses and the neutralisation of the range at the
// play location, each one undo step.
TEST_F(RendererHXEdit, PressesAdjustAndNeutralize) {
  SetUpEditing();
  ASSERT_EQ(r_->SeekToPlayLocation(3.0), S_OK);
  ASSERT_EQ(r_->HXActionBrief(HX_EXCLUDE, nullptr), S_OK);
  ASSERT_EQ(Exclusions(), 1u);
  ASSERT_EQ(r_->SeekToPlayLocation(3.5), S_OK);
  VARIANT_BOOL on = 0;
  EXPECT_EQ(r_->get_IsExcluded(&on), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(r_->get_IsHighlighted(&on), S_OK);
  EXPECT_EQ(on, 0);
  double dur = 0;
  EXPECT_EQ(r_->get_ExcludedDuration(&dur), S_OK);
  EXPECT_NEAR(dur, 1.0, 0.001);
  ASSERT_EQ(r_->NeutralizeCurrentHX(HX_EXCLUDE), S_OK);
  EXPECT_EQ(Exclusions(), 0u);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_EQ(Exclusions(), 1u);

  // A start press at 6 s marks from there; moving the start edge of a highlight.
  ASSERT_EQ(r_->SeekToPlayLocation(6.0), S_OK);
  ASSERT_EQ(r_->HXActionStart(HX_HIGHLIGHT), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  const std::pair<double, double> h = Highlight(0);
  EXPECT_NEAR(h.first, 6.0, 0.001);
  ASSERT_EQ(r_->SeekToPlayLocation(5.8), S_OK);
  ASSERT_EQ(r_->HXActionAdjustStart(HX_HIGHLIGHT, h.first, h.second), S_OK);
  ASSERT_EQ(Highlights(), 1u);
  EXPECT_NEAR(Highlight(0).first, 5.8, 0.01);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_NEAR(Highlight(0).first, h.first, 0.001);
}

// Without edit data: the durations need the source and then the edit data; loading the edit
// data needs the source's interfaces and its preview player.
TEST_F(RendererHXEdit, WithoutEditData) {
  r_ = NewRenderer();
  double dur = -1;
  EXPECT_EQ(r_->get_HighlightedDuration(&dur), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), "No file loaded");
  EXPECT_EQ(r_->get_ExcludedDuration(nullptr), E_POINTER);
  EXPECT_EQ(r_->ResetHXInfo(), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), "No source");
  EXPECT_EQ(r_->SetHXInfo2ZDSource(), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), "No source");

  v_ = Video();
  ASSERT_EQ(r_->SetInputSource(v_, 0), S_OK);
  EXPECT_EQ(r_->get_HighlightedDuration(&dur), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), kSetupFirst);
  EXPECT_EQ(r_->get_ExcludedDuration(&dur), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), kSetupFirst);
  EXPECT_EQ(r_->SetHXInfo2ZDSource(), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), kSetupFirst);
  {
    AssertCapture asserts;  // the source without a player is asserted too
    EXPECT_EQ(r_->ResetHXInfo(), E_ACCESSDENIED);
    EXPECT_EQ(Described(r_), "No renderer");
  }
  ULONG n = 0;
  EXPECT_EQ(r_->get_HighlightCount(&n), E_ACCESSDENIED);  // still no edit data
  EXPECT_EQ(r_->Shutdown(), S_OK);

  BareVideoSource bare;
  ASSERT_EQ(r_->SetInputSource(&bare, 0), S_OK);
  EXPECT_EQ(r_->ResetHXInfo(), E_NOINTERFACE);
  EXPECT_EQ(r_->HXActionHeldStart(HX_HIGHLIGHT, 0.0), E_ACCESSDENIED);
  EXPECT_EQ(Described(r_), kSetupFirst);
  EXPECT_EQ(r_->Shutdown(), S_OK);
  EXPECT_EQ(bare.refs_, 1u);
}

// The host ends the preview render it had set up while the renderer still edits on it: the
// edit data keeps that player alive until it is replaced or shut down.
TEST_F(RendererHXEdit, HostEndingItsRenderLeavesTheEditDataAPlayer) {
  v_ = Video();
  ASSERT_EQ(v_->SetupRender(5, 0, 0, 320, 240, 0), S_OK);
  r_ = NewRenderer();
  ASSERT_EQ(r_->Setup(v_, 7, 0, 0, 320, 240, 0), S_OK);
  ASSERT_EQ(v_->ShutdownRender(), S_OK);
  EXPECT_EQ(players_->Live(), 2);  // the source's former player and the second renderer
  ASSERT_EQ(r_->HXActionBrief(HX_HIGHLIGHT, nullptr), S_OK);
  EXPECT_EQ(Highlights(), 1u);
  ASSERT_EQ(r_->UndoHX(nullptr), S_OK);
  EXPECT_EQ(Highlights(), 0u);
  EXPECT_EQ(r_->Shutdown(), S_OK);
  EXPECT_EQ(players_->Live(), 0);
}
