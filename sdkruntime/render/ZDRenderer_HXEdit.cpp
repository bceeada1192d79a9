// The renderer's editing methods: highlights, exclusions and captions on the edit data,
// their loading from and writing back into the source, navigation, undo and the queries.
//
// Doubles from the host are narrowed to the edit data's single-precision seconds on the way
// in and widened on the way out. Every changing action runs inside one undo group, so one
// method call is one undo step; the held key keeps its group open from the press to the
// release.
#include <limits>
#include <new>
#include <vector>

#include "CaptionRecord.h"
#include "CoreHelper.h"
#include "ZDDebugLog.h"
#include "ZDRenderer_HX.h"
#include "ZDSourceInterfaces.h"
#include "com/api.h"

namespace {

constexpr char k_noSource[] = "No source";
constexpr char k_noRenderer[] = "No renderer";
constexpr char k_invalidAction[] = "Invalid dwHXAction";
constexpr char k_outOfRange[] = "ulIdx out-of-range";

// The edit data keeps plain pointers to the two players; this holds a reference on each for
// as long as the edit data lives, so a player the source drops meanwhile is not freed under
// it.
class PlayerHoldingEditData : public EditMediaData {
 public:
  PlayerHoldingEditData(float duration, IZDPreviewPlayer* player, IZDPreviewPlayer* dummy)
      : EditMediaData(duration, player, dummy), m_player(player), m_dummy(dummy) {
    if (m_player) m_player->AddRef();
    if (m_dummy) m_dummy->AddRef();
  }
  ~PlayerHoldingEditData() override {
    if (m_dummy) m_dummy->Release();
    if (m_player) m_player->Release();
  }

 private:
  IZDPreviewPlayer* m_player;
  IZDPreviewPlayer* m_dummy;
};

// Caption records whose texts are freed with the list.
struct CaptionRecords {
  std::vector<CaptionRecord> records;
  CaptionRecords() = default;
  CaptionRecords(const CaptionRecords&) = delete;
  CaptionRecords& operator=(const CaptionRecords&) = delete;
  ~CaptionRecords() {
    for (CaptionRecord& r : records) FreeCaptionRecord(r);
  }
};

// One counted interface reference, released at the end of the scope.
template <class Itf>
struct Ref {
  Itf* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

bool ValidAction(ULONG dwHXAction) {
  return dwHXAction == HX_NEUTRALIZE || dwHXAction == HX_HIGHLIGHT || dwHXAction == HX_EXCLUDE;
}

TimeRange Narrow(double start, double end) { return TimeRange{static_cast<float>(start), static_cast<float>(end)}; }

// The highlights or exclusions with a painting in progress, and their total seconds.
float PaintedRanges(EditMediaData& edit, bool bHighlight, EditMediaData::RangeList& list) {
  float total = 0;
  if (bHighlight)
    edit.GetHighlights(list, total);
  else
    edit.GetExclusions(list, total);
  return total;
}

ULONG CountOf(size_t size) {
  ZDASSERT(size <= std::numeric_limits<ULONG>::max());
  return static_cast<ULONG>(size);
}

}  // namespace

// --- Loading and writing back --------------------------------------------------------------

HRESULT CZDRenderer_HX::ResetHXInfo() {
  if (!(m_dwState & k_stSource) || !m_spSrc) return ReportError(k_noSource, E_ACCESSDENIED);

  Ref<IZDVideoInfo> info;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDVideoInfo, info.out())) || !info.p)
    return ReportError("No IZDVideoInfo interface", E_NOINTERFACE);
  ULONG shots = 0;
  HRESULT hr = info.p->get_ShotCount(&shots);
  if (FAILED(hr)) return hr;
  std::vector<float> bounds;
  bounds.reserve(shots);
  for (ULONG i = 0; i < shots; ++i) {
    double bound = 0.0;
    hr = info.p->get_ShotBound(i, &bound);
    if (FAILED(hr)) return hr;
    bounds.push_back(static_cast<float>(bound));
  }

  Ref<IZDHighlight> highlight;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDHighlight, highlight.out())) || !highlight.p)
    return ReportError("No IZDHighlight interface", E_NOINTERFACE);
  EditMediaData::RangeList highlights, exclusions;
  ULONG count = 0;
  hr = highlight.p->get_HighlightCount(&count);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count; ++i) {
    double start = 0.0, end = 0.0;
    hr = highlight.p->GetHighlight(i, &start, &end);
    if (FAILED(hr)) return hr;
    highlights.push_back(Narrow(start, end));
  }

  Ref<IZDExclude> exclude;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDExclude, exclude.out())) || !exclude.p)
    return ReportError("No IZDExclude interface", E_NOINTERFACE);
  count = 0;
  hr = exclude.p->get_ExclusionCount(&count);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count; ++i) {
    double start = 0.0, end = 0.0;
    hr = exclude.p->GetExclusion(i, &start, &end);
    if (FAILED(hr)) return hr;
    exclusions.push_back(Narrow(start, end));
  }

  // The edit data works on the source's preview player and cannot do without it.
  Ref<IZDPreviewPlayer> player;
  player.p = SourcePlayer();
  if (!player.p) return ReportError(k_noRenderer, E_ACCESSDENIED);
  double duration = -1.0;
  info.p->get_Duration(&duration);
  ZDASSERT(duration > 0.0);

  m_spEdit.reset();
  m_spEdit = std::make_unique<PlayerHoldingEditData>(static_cast<float>(duration), player.p, m_spDumPlayer);
  m_spEdit->LoadEditData(bounds, highlights, exclusions);

  Ref<IZDCaptionHighlight> captions;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDCaptionHighlight, captions.out())) || !captions.p) {
    ZDASSERT_AS(false, "No IZDMediaSource6 interface for captions!");
    return S_OK;
  }
  count = 0;
  hr = captions.p->get_CaptionHighlightCount(&count);
  if (FAILED(hr)) return hr;
  CaptionRecords list;
  list.records.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    BSTR text = nullptr;
    double start = 0.0, end = 0.0;
    Ref<IZDTextFormat> format;
    hr = captions.p->GetCaptionHighlight(i, &text, &start, &end, &format.p);
    if (FAILED(hr)) {
      SysFreeString(text);
      return hr;
    }
    ZDASSERT(format.p);
    list.records.emplace_back();
    try {
      TextFormatToRecord(list.records.back(), format.p, text, start, end);
    } catch (...) {
      SysFreeString(text);
      throw;
    }
    SysFreeString(text);
  }
  m_spEdit->SetCaptions(list.records);
  return S_OK;
}

HRESULT CZDRenderer_HX::SetHXInfo2ZDSource() {
  if (!m_spSrc) return ReportError(k_noSource, E_ACCESSDENIED);
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;

  EditMediaData::RangeList highlights, exclusions;
  m_spEdit->SaveEditData(highlights, exclusions);

  Ref<IZDHighlight> highlight;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDHighlight, highlight.out())) || !highlight.p) {
    ZDASSERT_AS(false, "No IZDHighlight interface");
    return E_UNEXPECTED;
  }
  HRESULT hr = highlight.p->ClearAllHighlights();
  if (FAILED(hr)) return hr;
  for (const TimeRange& r : highlights) {
    hr = highlight.p->SetHighlight(r.ctStart, r.ctEnd);
    if (FAILED(hr)) return hr;
  }

  Ref<IZDExclude> exclude;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDExclude, exclude.out())) || !exclude.p) {
    ZDASSERT_AS(false, "No IZDExclude interface");
    return E_UNEXPECTED;
  }
  hr = exclude.p->ClearAllExclusions();
  if (FAILED(hr)) return hr;
  for (const TimeRange& r : exclusions) {
    hr = exclude.p->SetExclusion(r.ctStart, r.ctEnd);
    if (FAILED(hr)) return hr;
  }

  CaptionRecords list;
  m_spEdit->GetCaptions(list.records);
  Ref<IZDCaptionHighlight> captions;
  if (FAILED(m_spSrc->QueryInterface(IID_IZDCaptionHighlight, captions.out())) || !captions.p) {
    ZDASSERT_AS(false, "No IZDCaptionHighlight interface");
    return E_UNEXPECTED;
  }
  hr = captions.p->ClearAllCaptionHighlights();
  if (FAILED(hr)) return hr;
  for (const CaptionRecord& record : list.records) {
    Ref<IZDTextFormat> format;
    hr = MakeTextFormat(record, &format.p);
    if (FAILED(hr)) return hr;
    hr = captions.p->SetCaptionHighlight(record.text, record.start, record.end, format.p);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDRenderer_HX::MakeTextFormat(const CaptionRecord& record, IZDTextFormat** ppTxtFmt) {
  *ppTxtFmt = nullptr;
  IZDTextFormat* format = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_ZDTextFormat, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                                      reinterpret_cast<void**>(&format));
  if (FAILED(hr)) return hr;
  if (!format) return E_UNEXPECTED;
  // A record's format was read from a text format, so every put is one the object takes;
  // the results are not part of the outcome.
  RecordToTextFormat(record, format);
  *ppTxtFmt = format;
  return S_OK;
}

// --- Navigation ----------------------------------------------------------------------------

HRESULT CZDRenderer_HX::SeekToPlayLocation(double lfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->SeekToPlayLocation(static_cast<float>(lfLoc));
  return S_OK;
}

// After a move forward (back), brings a play location past the clip's stop (before its start)
// back onto it; the location reached goes to plfLoc when given.
HRESULT CZDRenderer_HX::KeepInClip(bool bForward, double* plfLoc) {
  double loc = -1.0;
  HRESULT hr = GetPlayLocation(&loc);
  if (FAILED(hr)) return hr;
  double edge = -1.0;
  if (bForward)
    m_spSrc->get_Stop(&edge);
  else
    m_spSrc->get_Start(&edge);
  ZDASSERT(edge >= 0.0);
  if (bForward ? loc > edge : loc < edge) {
    SeekToPlayLocation(edge);
    hr = GetPlayLocation(&loc);
    if (FAILED(hr)) return hr;
  }
  if (plfLoc) *plfLoc = loc;
  return S_OK;
}

HRESULT CZDRenderer_HX::ForwardFrame(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->ForwardFrame();
  return KeepInClip(true, plfLoc);
}

HRESULT CZDRenderer_HX::BackFrame(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->BackFrame();
  return KeepInClip(false, plfLoc);
}

HRESULT CZDRenderer_HX::ForwardSnappoint(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->ForwardSnappoint(true);
  return KeepInClip(true, plfLoc);
}

HRESULT CZDRenderer_HX::BackSnappoint(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->BackSnappoint(true);
  return KeepInClip(false, plfLoc);
}

// --- HX actions ----------------------------------------------------------------------------

HRESULT CZDRenderer_HX::HXActionBrief(ULONG dwHXAction, double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  {
    UndoGroup group(*m_spEdit);
    if (dwHXAction == HX_NEUTRALIZE)
      m_spEdit->NeutralizeAction(EditMediaData::kBrief);
    else if (dwHXAction == HX_HIGHLIGHT)
      m_spEdit->HighlightAction(EditMediaData::kBrief);
    else
      m_spEdit->ExcludeAction(EditMediaData::kBrief);
  }
  return ReadPlayLocation(plfLoc);
}

HRESULT CZDRenderer_HX::HXActionToShot(ULONG dwHXAction, double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE) {
    ZDASSERT_AS(false, "HXActionToShot(HX_NEUTRALIZE) not implemented");
  } else {
    UndoGroup group(*m_spEdit);
    if (dwHXAction == HX_HIGHLIGHT)
      m_spEdit->HighlightToShot(EditMediaData::kBrief);
    else
      m_spEdit->ExcludeToShot(EditMediaData::kBrief);
  }
  return ReadPlayLocation(plfLoc);
}

HRESULT CZDRenderer_HX::NotImplemented(const char* text, HRESULT hr) {
  ZDASSERT_MSG("n/a", "%s", text);
  return ReportError(text, hr);
}

// A start (end) press: the range the mark gives is added as a highlight or exclusion.
HRESULT CZDRenderer_HX::StartOrEndPress(ULONG dwHXAction, bool bStart) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE)
    return NotImplemented(bStart ? "HXActionStart(HX_NEUTRALIZE) not implemented"
                                 : "HXActionEnd(HX_NEUTRALIZE) not implemented",
                          E_ACCESSDENIED);
  UndoGroup group(*m_spEdit);
  TimeRange range;
  if (dwHXAction == HX_HIGHLIGHT) {
    if ((bStart ? m_spEdit->HighlightStart(range) : m_spEdit->HighlightEnd(range)) != 0)
      m_spEdit->AddHighlight(range);
  } else {
    if ((bStart ? m_spEdit->ExcludeStart(range) : m_spEdit->ExcludeEnd(range)) != 0)
      m_spEdit->AddExclusion(range);
  }
  return S_OK;
}

HRESULT CZDRenderer_HX::HXActionStart(ULONG dwHXAction) { return StartOrEndPress(dwHXAction, true); }
HRESULT CZDRenderer_HX::HXActionEnd(ULONG dwHXAction) { return StartOrEndPress(dwHXAction, false); }

// The held key needs the source's player to tell whether the video plays: S_OK with
// *pbPlaying set, else the failure (reported).
HRESULT CZDRenderer_HX::HeldKeyState(bool* pbPlaying) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!m_spSrc) return ReportError("Setup first", E_ACCESSDENIED);
  IZDPreviewPlayer* player = SourcePlayer();
  if (!player) return ReportError(k_noRenderer, E_ACCESSDENIED);
  *pbPlaying = CoreHelper().GetRenderStatus(player) == 2;
  player->Release();
  return S_OK;
}

HRESULT CZDRenderer_HX::HXActionHeldStart(ULONG dwHXAction, double lfReactTime) {
  bool playing = false;
  if (HRESULT hr = HeldKeyState(&playing); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  // The group stays open until HXActionHeldEnd: one press is one undo step.
  m_spEdit->BeginUndoGroup();
  const float react = static_cast<float>(lfReactTime);
  switch (dwHXAction) {
    case HX_NEUTRALIZE:
      playing ? m_spEdit->NeutralizeHeldStart(react) : m_spEdit->NeutralizeAction(EditMediaData::kHeldStart);
      break;
    case HX_HIGHLIGHT:
      playing ? m_spEdit->HighlightHeldStart(react) : m_spEdit->HighlightAction(EditMediaData::kHeldStart);
      break;
    default:
      playing ? m_spEdit->ExcludeHeldStart(react) : m_spEdit->ExcludeAction(EditMediaData::kHeldStart);
      break;
  }
  return S_OK;
}

HRESULT CZDRenderer_HX::HXActionHeldDown(ULONG dwHXAction) {
  bool playing = false;
  if (HRESULT hr = HeldKeyState(&playing); FAILED(hr)) return hr;
  // While playing the painting follows the player by itself; nothing to do, whatever the code.
  if (playing) return S_OK;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE)
    m_spEdit->NeutralizeAction(EditMediaData::kHeldRepeat);
  else if (dwHXAction == HX_HIGHLIGHT)
    m_spEdit->HighlightAction(EditMediaData::kHeldRepeat);
  else
    m_spEdit->ExcludeAction(EditMediaData::kHeldRepeat);
  return S_OK;
}

HRESULT CZDRenderer_HX::HXActionHeldEnd(ULONG dwHXAction) {
  bool playing = false;
  if (HRESULT hr = HeldKeyState(&playing); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  switch (dwHXAction) {
    case HX_NEUTRALIZE:
      playing ? m_spEdit->NeutralizeHeldEnd() : m_spEdit->NeutralizeAction(EditMediaData::kHeldEnd);
      break;
    case HX_HIGHLIGHT:
      playing ? m_spEdit->HighlightHeldEnd() : m_spEdit->HighlightAction(EditMediaData::kHeldEnd);
      break;
    default:
      playing ? m_spEdit->ExcludeHeldEnd() : m_spEdit->ExcludeAction(EditMediaData::kHeldEnd);
      break;
  }
  m_spEdit->EndUndoGroup();
  return S_OK;
}

HRESULT CZDRenderer_HX::AdjustPress(ULONG dwHXAction, double lfStartLoc, double lfEndLoc, bool bAdjustStart) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE)
    return NotImplemented("HXActionExtendStart(HX_NEUTRALIZE) not implemented", E_ACCESSDENIED);
  UndoGroup group(*m_spEdit);
  if (dwHXAction == HX_HIGHLIGHT)
    m_spEdit->AdjustHighlight(Narrow(lfStartLoc, lfEndLoc), bAdjustStart);
  else
    m_spEdit->AdjustExclusion(Narrow(lfStartLoc, lfEndLoc), bAdjustStart);
  return S_OK;
}

HRESULT CZDRenderer_HX::HXActionAdjustStart(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) {
  return AdjustPress(dwHXAction, lfStartLoc, lfEndLoc, true);
}

HRESULT CZDRenderer_HX::HXActionAdjustEnd(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) {
  return AdjustPress(dwHXAction, lfStartLoc, lfEndLoc, false);
}

HRESULT CZDRenderer_HX::ClearHX(ULONG dwHXAction) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->ClearHX((dwHXAction & HX_HIGHLIGHT) != 0, (dwHXAction & HX_EXCLUDE) != 0);
  return S_OK;
}

HRESULT CZDRenderer_HX::NeutralizeCurrentHX(ULONG dwHXAction) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE)
    return NotImplemented("NeutralizeCurrentHX(HX_NEUTRALIZE) not implemented", E_ACCESSDENIED);
  UndoGroup group(*m_spEdit);
  if (dwHXAction == HX_HIGHLIGHT)
    m_spEdit->NeutralizeCurrentHighlight();
  else
    m_spEdit->NeutralizeCurrentExclusion();
  return S_OK;
}

HRESULT CZDRenderer_HX::CheckLastHXStatus(ULONG dwHXAction, LONG* plStat) {
  if (!plStat) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (!ValidAction(dwHXAction)) return ReportError(k_invalidAction, E_INVALIDARG);
  if (dwHXAction == HX_NEUTRALIZE) return NotImplemented("CheckLastHXStatus(HX_NEUTRALIZE) not supported", E_FAIL);
  if (dwHXAction == HX_EXCLUDE) return NotImplemented("CheckLastHXStatus(HX_EXCLUDE) not supported", E_FAIL);
  *plStat = static_cast<LONG>(m_spEdit->CheckLastHighlightStatus());
  return S_OK;
}

// --- Captions ------------------------------------------------------------------------------

HRESULT CZDRenderer_HX::HXCaptionHighlightBrief(BSTR bsCaption, IZDTextFormat* pTxtFmt) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  if (SysStringLen(bsCaption) == 0) {
    UndoGroup group(*m_spEdit);
    m_spEdit->RemoveCaptionBrief();
    return S_OK;
  }
  ZDASSERT(pTxtFmt);
  if (!pTxtFmt) return E_POINTER;
  CaptionRecords caption;
  caption.records.emplace_back();
  TextFormatToRecord(caption.records.back(), pTxtFmt, bsCaption, 0.0, 0.0);
  UndoGroup group(*m_spEdit);
  m_spEdit->CaptionBrief(caption.records.back());
  return S_OK;
}

HRESULT CZDRenderer_HX::ClearCaptionHighlights() {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  m_spEdit->ClearCaptions();
  return S_OK;
}

HRESULT CZDRenderer_HX::CaptionAdjustStart(double lfStartLoc, double lfEndLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  UndoGroup group(*m_spEdit);
  m_spEdit->AdjustCaption(Narrow(lfStartLoc, lfEndLoc), true);
  return S_OK;
}

HRESULT CZDRenderer_HX::CaptionAdjustEnd(double lfStartLoc, double lfEndLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  UndoGroup group(*m_spEdit);
  m_spEdit->AdjustCaption(Narrow(lfStartLoc, lfEndLoc), false);
  return S_OK;
}

HRESULT CZDRenderer_HX::NeutralizeCurrentCaption() {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  UndoGroup group(*m_spEdit);
  m_spEdit->NeutralizeCurrentCaption();
  return S_OK;
}

// --- Lists ---------------------------------------------------------------------------------

HRESULT CZDRenderer_HX::GetRange(bool bHighlight, ULONG ulIdx, double* plfStart, double* plfEnd) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  EditMediaData::RangeList list;
  PaintedRanges(*m_spEdit, bHighlight, list);
  if (ulIdx >= list.size()) return ReportError(k_outOfRange, E_INVALIDARG);
  if (plfStart) *plfStart = list[ulIdx].ctStart;
  if (plfEnd) *plfEnd = list[ulIdx].ctEnd;
  return S_OK;
}

HRESULT CZDRenderer_HX::GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) {
  return GetRange(true, ulIdx, plfStart, plfEnd);
}

HRESULT CZDRenderer_HX::GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) {
  return GetRange(false, ulIdx, plfStart, plfEnd);
}

HRESULT CZDRenderer_HX::GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                                            IZDTextFormat** ppTxtFmt) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  CaptionRecords list;
  m_spEdit->GetCaptions(list.records);
  if (ulIdx >= list.records.size()) return ReportError(k_outOfRange, E_INVALIDARG);
  const CaptionRecord& record = list.records[ulIdx];
  IZDTextFormat* format = nullptr;
  if (ppTxtFmt) {
    *ppTxtFmt = nullptr;
    if (HRESULT hr = MakeTextFormat(record, &format); FAILED(hr)) return hr;
  }
  if (pbsCaption) {
    *pbsCaption = SysAllocStringLen(record.text, SysStringLen(record.text));
    if (!*pbsCaption && SysStringLen(record.text) != 0) {
      if (format) format->Release();
      return E_OUTOFMEMORY;
    }
  }
  if (plfStart) *plfStart = record.start;
  if (plfEnd) *plfEnd = record.end;
  if (ppTxtFmt) *ppTxtFmt = format;
  return S_OK;
}

// --- Undo and redo -------------------------------------------------------------------------

HRESULT CZDRenderer_HX::CanUndoHX(VARIANT_BOOL* pbVal) {
  if (!pbVal) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  *pbVal = m_spEdit->CanUndoHX() ? 1 : 0;
  return S_OK;
}

HRESULT CZDRenderer_HX::CanRedoHX(VARIANT_BOOL* pbVal) {
  if (!pbVal) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  *pbVal = m_spEdit->CanRedoHX() ? 1 : 0;
  return S_OK;
}

HRESULT CZDRenderer_HX::UndoHX(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  const HRESULT result = m_spEdit->UndoHX() ? S_OK : E_FAIL;
  const HRESULT hr = ReadPlayLocation(plfLoc);
  return FAILED(hr) ? hr : result;
}

HRESULT CZDRenderer_HX::RedoHX(double* plfLoc) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  const HRESULT result = m_spEdit->RedoHX() ? S_OK : E_FAIL;
  const HRESULT hr = ReadPlayLocation(plfLoc);
  return FAILED(hr) ? hr : result;
}

// --- Queries -------------------------------------------------------------------------------

HRESULT CZDRenderer_HX::get_IsHighlighted(VARIANT_BOOL* pbStat) {
  if (!pbStat) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  TimeRange highlight, exclusion;
  *pbStat = m_spEdit->GetHXStateAt(highlight, exclusion).first ? 1 : 0;
  return S_OK;
}

HRESULT CZDRenderer_HX::get_IsExcluded(VARIANT_BOOL* pbStat) {
  if (!pbStat) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  TimeRange highlight, exclusion;
  *pbStat = m_spEdit->GetHXStateAt(highlight, exclusion).second ? 1 : 0;
  return S_OK;
}

HRESULT CZDRenderer_HX::get_CurrentCaption(BSTR* pbsCaption) {
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  BSTR text = nullptr;
  m_spEdit->GetCurrentCaption(&text);
  if (!pbsCaption) {
    SysFreeString(text);
    return E_POINTER;
  }
  *pbsCaption = text;  // the edit data's copy belongs to the caller
  return S_OK;
}

HRESULT CZDRenderer_HX::get_CurrentCaptionFormat(IZDTextFormat** ppCurrTxtFmt) {
  if (!ppCurrTxtFmt) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  *ppCurrTxtFmt = nullptr;
  CaptionRecords caption;
  caption.records.emplace_back();
  if (!m_spEdit->GetCurrentCaptionFormat(caption.records.back())) return S_OK;
  return MakeTextFormat(caption.records.back(), ppCurrTxtFmt);
}

HRESULT CZDRenderer_HX::get_HighlightCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  EditMediaData::RangeList list;
  PaintedRanges(*m_spEdit, true, list);
  *pulCount = CountOf(list.size());
  return S_OK;
}

HRESULT CZDRenderer_HX::get_ExclusionCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  EditMediaData::RangeList list;
  PaintedRanges(*m_spEdit, false, list);
  *pulCount = CountOf(list.size());
  return S_OK;
}

HRESULT CZDRenderer_HX::get_CaptionHighlightCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  CaptionRecords list;
  m_spEdit->GetCaptions(list.records);
  *pulCount = CountOf(list.records.size());
  return S_OK;
}

// Without a source: "No file loaded"; with a source but no edit data: "Setup first".
HRESULT CZDRenderer_HX::PaintedDuration(bool bHighlight, double* plfDur) {
  if (!plfDur) return E_POINTER;
  if (!m_spSrc) return ReportError("No file loaded", E_ACCESSDENIED);
  if (HRESULT hr = CheckSetup(); FAILED(hr)) return hr;
  EditMediaData::RangeList list;
  *plfDur = PaintedRanges(*m_spEdit, bHighlight, list);
  return S_OK;
}

HRESULT CZDRenderer_HX::get_HighlightedDuration(double* plfDur) { return PaintedDuration(true, plfDur); }
HRESULT CZDRenderer_HX::get_ExcludedDuration(double* plfDur) { return PaintedDuration(false, plfDur); }
