// The engine's state: construction, the request setters, the progress, the timeline holders
// and their durations, the show interval, the media range clipping and the style's status.
#include "TLEngine.h"

#include <cmath>
#include <cstring>

#include "CritSecLock.h"
#include "ORBPreview.h"
#include "ZDDebugLog.h"
#include "orb/engine.h"
#include "zdfunctors.h"

namespace {

template <class T>
void Assign(T*& field, T* value) {
  // Takes the new reference before giving up the old one, so an object kept alive only through the
  // old value is not lost midway. Null is accepted and clears the field.
  if (field == value) return;
  if (value) value->AddRef();
  if (field) field->Release();
  field = value;
}

template <class T>
void Drop(T*& field) {
  if (field) field->Release();
  field = nullptr;
}

}  // namespace

// The caller owns the returned reference. Null stands for no holder, nothing held, or a held
// object that does not offer IAMTimeline.
IAMTimeline* AsDES(const std::shared_ptr<HTLObj>& holder) {
  if (!holder) return nullptr;
  IUnknown* held = holder->GetDESTimeline();
  if (!held) return nullptr;
  IAMTimeline* timeline = nullptr;
  if (FAILED(held->QueryInterface(IID_IAMTimeline, reinterpret_cast<void**>(&timeline)))) timeline = nullptr;
  held->Release();
  return timeline;
}

TLEngine::TLEngine(IUnknown* analysisInfo, IZDSourceCollection* visualSources, IZDSourceCollection* musicSources) {
  InitializeCriticalSection(&m_csProg);
  InitializeCriticalSection(&m_csMake);
  InitializeCriticalSection(&m_csLists);
  Assign(m_spAI, analysisInfo);
  Assign(m_spVSrcs, visualSources);
  Assign(m_spMSrcs, musicSources);
  m_bsCaptionLogFont = SysAllocString(u"");
  // Every holder starts with an object of its own, which is why HasTimeline and File2Timeline can
  // dereference one without a null test.
  for (std::shared_ptr<HTLObj>* h : {&m_hZanduTL, &m_hTitleTL, &m_hCreditsTL, &m_hPremixPrevTL, &m_hPremixSaveTL,
                                     &m_hFinalPrevTL, &m_hFinalSaveTL})
    *h = std::make_shared<HTLObj>();
}

TLEngine::~TLEngine() {
  {
    // The inner block ends the lock before m_csMake is deleted further down.
    CritSecLock lock(m_csMake);
    ZDASSERT_AS(!m_bMakeRunning, "no make runs while the engine goes");
    if (m_hMakeThread) CloseHandle(m_hMakeThread);
    m_hMakeThread = nullptr;
  }
  // The sink has to be unadvised while the style is still referenced, so this comes before both
  // are dropped.
  if (m_dwSinkCookie && m_spSty) m_spSty->Unadvise(m_dwSinkCookie);
  m_dwSinkCookie = 0;
  Drop(m_spSink);
  m_spTweakList.reset();
  m_spAudClips.reset();
  for (std::shared_ptr<HTLObj>* h : {&m_hZanduTL, &m_hTitleTL, &m_hCreditsTL, &m_hPremixPrevTL, &m_hPremixSaveTL,
                                     &m_hFinalPrevTL, &m_hFinalSaveTL})
    h->reset();
  Drop(m_spZDTL);
  Drop(m_spShowTLInfo);
  Drop(m_spCredits);
  Drop(m_spTitle);
  Drop(m_spSty);
  Drop(m_spMSrcs);
  Drop(m_spVSrcs);
  Drop(m_spAI);
  SysFreeString(m_bsCaptionLogFont);
  if (m_hMakeDone) CloseHandle(m_hMakeDone);
  DeleteCriticalSection(&m_csLists);
  DeleteCriticalSection(&m_csMake);
  DeleteCriticalSection(&m_csProg);
}

// --- The request ---------------------------------------------------------------------------------

bool TLEngine::SetStyle(IZDStyle* style, bool engineStyle) {
  ZDASSERT_AS(style != nullptr, "spSty.p");
  // The cookie belongs to the old style, so it must be handed back before Assign replaces m_spSty.
  if (m_dwSinkCookie && m_spSty) {
    m_spSty->Unadvise(m_dwSinkCookie);
    m_dwSinkCookie = 0;
  }
  Assign(m_spSty, style);
  m_bEngineStyle = engineStyle;
  StyleSink* sink = new StyleSink();
  // This is the engine's own reference; the next SetStyle or the destructor gives it up through
  // Drop.
  sink->AddRef();
  Drop(m_spSink);
  m_spSink = sink;
  if (m_spSty) m_spSty->Advise(m_spSink, &m_dwSinkCookie);
  return true;
}

bool TLEngine::SetTitle(IZDTextModule* title, bool engineText) {
  Assign(m_spTitle, title);
  m_bEngineTitle = engineText;
  return true;
}

bool TLEngine::SetCredits(IZDTextModule* credits, bool engineText) {
  Assign(m_spCredits, credits);
  m_bEngineCredits = engineText;
  return true;
}

bool TLEngine::SetAudioLevels(double sync, double music, double sfx, double audioExt) {
  m_lfSyncLvl = sync;
  m_lfMusLvl = music;
  m_lfSFXLvl = sfx;
  m_lfAudExtLvl = audioExt;
  return true;
}

bool TLEngine::SetSaveFormat(const ZDVideoFormatRecord& video, const ZDAudioFormatRecord& audio) {
  // Both records are copied, so the caller's may go away afterwards; m_bFmt then marks that a
  // format has been set.
  std::memcpy(&m_VideoFmt, &video, sizeof m_VideoFmt);
  std::memcpy(&m_AudioFmt, &audio, sizeof m_AudioFmt);
  m_bFmt = true;
  return true;
}

bool TLEngine::SetCaptionFormat(BSTR logFont, DWORD colour) {
  // Passing the stored string itself skips the copy. Otherwise the copy is made before the old
  // font is freed, so a failed allocation keeps the old one, while the colour changes either way.
  // A null font is stored as an empty string.
  if (logFont != m_bsCaptionLogFont) {
    BSTR copy = logFont ? SysAllocStringLen(logFont, SysStringLen(logFont)) : SysAllocString(u"");
    if (copy) {
      SysFreeString(m_bsCaptionLogFont);
      m_bsCaptionLogFont = copy;
    }
  }
  m_dwCaptionColor = colour;
  return true;
}

// --- Progress ------------------------------------------------------------------------------------

HRESULT TLEngine::GetMakeProgress(double* progress) {
  // The pointer is optional: with null only the result is returned. The lock covers the double,
  // while m_hrMake is atomic and read outside it.
  if (progress) {
    CritSecLock lock(m_csProg);
    *progress = m_lfMakeProg;
  }
  return m_hrMake.load(std::memory_order_relaxed);
}

void TLEngine::SetProgress(double progress) {
  CritSecLock lock(m_csProg);
  m_lfMakeProg = progress;
}

// --- Timelines -----------------------------------------------------------------------------------

std::shared_ptr<HTLObj>* TLEngine::HolderOf(DWORD type) {
  // The premix holders have no case here, so they cannot be reached by type. Null tells the
  // callers that the type is unknown.
  switch (type) {
    case TL_TYPE_ZANDU: return &m_hZanduTL;
    case TL_TYPE_TITLE: return &m_hTitleTL;
    case TL_TYPE_CREDITS: return &m_hCreditsTL;
    case TL_TYPE_FINALPREV: return &m_hFinalPrevTL;
    case TL_TYPE_FINALSAVE: return &m_hFinalSaveTL;
    default: return nullptr;
  }
}

double* TLEngine::DurationOf(DWORD type) {
  switch (type) {
    case TL_TYPE_ZANDU: return &m_lfZanduDur;
    case TL_TYPE_TITLE: return &m_lfTitleDur;
    case TL_TYPE_CREDITS: return &m_lfCreditsDur;
    case TL_TYPE_FINALPREV: return &m_lfFinalPrevDur;
    case TL_TYPE_FINALSAVE: return &m_lfFinalSaveDur;
    default: return nullptr;
  }
}

HRESULT TLEngine::GetTimeline(const DWORD* type, std::shared_ptr<HTLObj>* out) {
  if (!type) return E_POINTER;
  // The type is judged before the out pointer, so an unknown type gives E_INVALIDARG even when out
  // is null. On success the caller shares the holder's object and does not get a copy of it.
  std::shared_ptr<HTLObj>* holder = HolderOf(*type);
  if (!holder) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = *holder;
  return S_OK;
}

bool TLEngine::HasTimeline(const DWORD* type) {
  if (!type) return false;
  std::shared_ptr<HTLObj>* holder = HolderOf(*type);
  if (!holder) return false;
  // GetDESTimeline hands out a reference; only its presence matters here, so it is released at
  // once.
  if (IUnknown* des = (*holder)->GetDESTimeline()) {
    des->Release();
    return true;
  }
  // Without a DES timeline, a show that has a visual part counts as made too.
  // PreMakeChk::CheckFlags relies on this answer for zandu.
  return (*holder)->GetShowTL().visual != nullptr;
}

HRESULT TLEngine::File2Timeline(const DWORD* type, IAMTimeline* timeline) {
  if (!type) return E_POINTER;
  std::shared_ptr<HTLObj>* holder = HolderOf(*type);
  if (!holder) return E_INVALIDARG;
  ZDASSERT_AS(timeline != nullptr, "spTL.p");
  // The timeline goes into the existing holder object, so those who got that object from
  // GetTimeline see the change as well.
  CritSecLock lock(m_csLists);
  (*holder)->SetDESTimeline(timeline);
  return S_OK;
}

double TLEngine::GetTLDur(const DWORD* type) {
  if (!type) return -1.0;
  const double* dur = DurationOf(*type);
  // A negative answer marks a null or unknown type.
  if (!dur) return -1.0;
  ZDASSERT_AS(*type != TL_TYPE_ZANDU && *type != TL_TYPE_TITLE && *type != TL_TYPE_CREDITS,
              "Not supported: the duration of the ZANDU, TITLE and CREDITS timelines");
  return *dur;
}

double TLEngine::GetShowInterval(const ZDShowTL& show) {
  if (!show.visual) ZDASSERT_AS(false, "av.visual");
  return ORBShowInterval(show);
}

bool TLEngine::IntersectMediaRange(float a, float b, const TLRange& media, TLRange* out) {
  const float s = media.start, e = media.end;
  // An empty media range overlaps nothing. For media 10 to 20 the cases below give: 12 to 15 stays
  // whole, 15 to 25 becomes 15 to 20, 5 to 15 becomes 10 to 15, and 5 to 25 becomes 10 to 20.
  // Ranges that only touch, such as 20 to 25 or 5 to 10, give false and leave out unwritten.
  if (s == e) return false;
  if (s <= a && b <= e) {
    *out = {a, b};
    return true;
  }
  if (s <= a && a < e && e < b) {
    *out = {a, e};
    return true;
  }
  if (a < s && s < b && b < e) {
    *out = {s, b};
    return true;
  }
  if (a <= s && e <= b) {
    // Here the request covers the whole media range, so the result is that range itself, provided
    // its start compares below its end.
    const bool longer = zdfunctors::float_less()(s, e);
    ZDASSERT_AS(0 < s && longer,
                "0 < mediaRange.ctStart && zdfunctors::float_less()( mediaRange.ctStart, mediaRange.ctEnd )");
    if (!longer) return false;
    *out = {s, e};
    return true;
  }
  return false;
}

// --- The style's status ----------------------------------------------------------------------------

DWORD TLEngine::GetPostMakeStatus() {
  if (!m_spSty) return 0;
  // Primed with the last known status, so that one is kept if the style does not write a new
  // value.
  LONG status = static_cast<LONG>(m_dwPostMakeStatus);
  m_spSty->GetPostMakeStatus(&status);
  m_dwPostMakeStatus = static_cast<DWORD>(status);
  return m_dwPostMakeStatus;
}

LONG TLEngine::GetPostMakeStatusData(DWORD statusBit) {
  if (!m_spSty) return 0;
  IZDStyle2* style2 = nullptr;
  // IZDStyle2 is optional: a style without it answers 0, the same as having no style.
  if (FAILED(m_spSty->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&style2))) || !style2) return 0;
  LONG data = 0;
  style2->GetPostMakeStatusData(statusBit, 0, &data);
  style2->Release();
  return data;
}
