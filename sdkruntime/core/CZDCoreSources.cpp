// The core's sources, styles, analysis control and object factory. Sources go to the
// collection of their type; the analysis runs the visual collection and then the music
// collection under the core's own 10 ms poll, which is the only poller of both (the
// collections are told so before each start).
#include "CZDCore.h"
#include "ZDDebugLog.h"
#include "ZDSourceCollection.h"
#include "ZDSource_Generic.h"
#include "com/api.h"

namespace {

// The source class of a source type; null for a type that has none.
const CLSID* SourceClassOf(ULONG dwType) {
  switch (dwType) {
    case SRC_TYPE_VIDEO: return &CLSID_ZDSource_Video;
    case SRC_TYPE_IMAGE: return &CLSID_ZDSource_Image;
    case SRC_TYPE_MUSIC: return &CLSID_ZDSource_Music;
    default: return nullptr;
  }
}

// The next StartAnalysisProc of the collection starts no poll timer of its own.
void PollFromOutside(IZDSourceCollection* coll) {
  if (CZDSourceCollection_Base* impl = ZDSourceCollectionFrom(coll)) impl->SetExtPoll(true);
}

}  // namespace

// --- Helpers --------------------------------------------------------------------------------

IZDSourceCollection* CZDCore::CollectionOfType(ULONG dwType) {
  if (dwType == SRC_TYPE_VIDEO || dwType == SRC_TYPE_IMAGE) return VisualColl();
  if (dwType == SRC_TYPE_MUSIC) return MusicColl();
  return nullptr;
}

HRESULT CZDCore::NoCollection() { return RecordError(102, u"No interface", E_NOINTERFACE); }

void CZDCore::BindEnvironment(IUnknown* object) {
  if (auto* proxy = dynamic_cast<ZDCObjEnvProxy*>(object)) proxy->SetEnv(GetEnv());
}

// --- Sources and styles -----------------------------------------------------------------------

HRESULT CZDCore::CreateZDSource(ULONG dwType, IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  *ppZDSrc = nullptr;
  const CLSID* clsid = SourceClassOf(dwType);
  if (!clsid) return RecordError(103, u"Unknown source type", E_INVALIDARG);
  IZDSource* source = nullptr;
  const HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IZDSource, reinterpret_cast<void**>(&source));
  if (FAILED(hr)) return hr;
  if (!source) return E_UNEXPECTED;
  CZDSource_Generic* generic = ZDSourceGenericFrom(source);
  ZDASSERT_AS(generic != nullptr, "pCSrcGen");
  if (generic) generic->SetEnv(GetEnv());
  *ppZDSrc = source;
  return S_OK;
}

HRESULT CZDCore::AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) {
  if (!SourceClassOf(dwType)) return RecordError(103, u"Unknown source type", E_INVALIDARG);
  IZDSourceCollection* coll = CollectionOfType(dwType);
  if (!coll) return NoCollection();
  const HRESULT hr = coll->AddSourceFile(dwType, bsUrlPath, dwLoadFlags);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) {
  if (!SourceClassOf(dwType)) return RecordError(103, u"Unknown source type", E_INVALIDARG);
  IZDSourceCollection* coll = CollectionOfType(dwType);
  if (!coll) return NoCollection();
  const HRESULT hr = coll->AddSource(dwType, pZDSrc, dwLoadFlags);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::SetActiveZDStyle(BSTR bsStyName) {
  IZDStyleCollection* styles = StyColl();
  if (!styles) return NoCollection();
  return styles->SetActiveZDStyle(bsStyName);
}

HRESULT CZDCore::GetActiveZDStyle(BSTR* pbsStyName) {
  if (!pbsStyName) return E_POINTER;
  IZDStyleCollection* styles = StyColl();
  if (!styles) return NoCollection();
  return styles->GetActiveZDStyle(pbsStyName);
}

// --- Analysis ---------------------------------------------------------------------------------

HRESULT CZDCore::StartAnalysisProc(ULONG) {
  IZDSourceCollection* visual = VisualColl();
  IZDSourceCollection* music = MusicColl();
  CoreLock lock(this);
  if (m_mmTmrAnalysis) return RecordError(105, u"Analysis already in progress", E_ACCESSDENIED);
  if (!visual || !music) return NoCollection();
  ULONG nVisual = 0, nMusic = 0;
  HRESULT hr = visual->get_Size(&nVisual);
  if (FAILED(hr)) return hr;
  hr = music->get_Size(&nMusic);
  if (FAILED(hr)) return hr;
  if (nVisual == 0 && nMusic == 0) {
    m_lfAnalProg = 1.0;
    return S_FALSE;
  }
  m_dwAnalStage = SRC_TYPE_VIDEO;
  PollFromOutside(visual);
  m_hrAnal = visual->StartAnalysisProc(0);
  if (FAILED(m_hrAnal)) return m_hrAnal;
  if (!StartPollTimer(m_mmTmrAnalysis, ZDCORE_ANALYSIS_PERIOD, &CZDCore::AnalysisTimerProc)) {
    // Nobody would poll the analysis: take it back rather than report a start.
    visual->StopAnalysisProc();
    m_dwAnalStage = 0;
    m_lfAnalProg = -1.0;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CZDCore::AnalysisTimerProc(UINT uID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* core = reinterpret_cast<CZDCore*>(dwUser);
  if (!core || !core->PollTickBegin(uID, core->m_mmTmrAnalysis)) return;
  double progress = 0.0;
  core->GetAnalysisProgress(&progress);
  core->PollTickEnd();
}

HRESULT CZDCore::GetAnalysisProgress(double* plfProg) {
  if (!plfProg) return E_POINTER;
  UINT ended = 0;  // the timer taken off when this poll ends the analysis
  HRESULT hr;
  {
    CoreLock lock(this);
    hr = PollAnalysis(plfProg, ended);
  }
  if (ended) KillPollTimer(ended);
  return hr;
}

// Under the core lock. A poll that ends the analysis takes the timer's id out of
// m_mmTmrAnalysis into `ended` (from then on its ticks do nothing); the caller kills it once
// the lock is released.
HRESULT CZDCore::PollAnalysis(double* plfProg, UINT& ended) {
  auto stopTimer = [&] {
    if (m_mmTmrAnalysis) ended = m_mmTmrAnalysis;
    m_mmTmrAnalysis = 0;
  };
  if (FAILED(m_hrAnal)) {
    stopTimer();
    return m_hrAnal;
  }
  if (!m_mmTmrAnalysis) {
    *plfProg = m_lfAnalProg;
    return S_OK;
  }
  IZDSourceCollection* visual = m_spVisualColl;
  IZDSourceCollection* music = m_spMusicColl;
  if (!visual || !music) {
    ZDASSERT_AS(false, "Unexpected error");
    stopTimer();
    return E_UNEXPECTED;
  }
  ULONG nVisual = 0, nMusic = 0;
  m_hrAnal = visual->get_Size(&nVisual);
  if (SUCCEEDED(m_hrAnal)) m_hrAnal = music->get_Size(&nMusic);
  if (FAILED(m_hrAnal)) {
    stopTimer();
    return m_hrAnal;
  }
  ZDASSERT_AS(nVisual + nMusic != 0, "0 < (ulVSize + ulMSize)");
  if (nVisual + nMusic == 0) {
    // Both collections were emptied while the analysis ran: nothing is left to analyse.
    return EndAnalysis(plfProg, ended);
  }
  const double share = static_cast<double>(nVisual) / (static_cast<double>(nVisual) + static_cast<double>(nMusic));
  m_lfAnalProg = share;
  double p = 0.0;
  if (m_dwAnalStage == SRC_TYPE_VIDEO) {
    m_hrAnal = visual->GetAnalysisProgress(&p);
    if (FAILED(m_hrAnal)) {
      stopTimer();
      return m_hrAnal;
    }
    ZDASSERT_AS(p >= 0.0, "0.0 <= lfProg");
    if (p < 1.0) {
      m_lfAnalProg = p * share;
    } else {
      m_dwAnalStage = SRC_TYPE_MUSIC;
      PollFromOutside(music);
      m_hrAnal = music->StartAnalysisProc(0);
      if (FAILED(m_hrAnal)) {
        stopTimer();
        return m_hrAnal;
      }
    }
    *plfProg = m_lfAnalProg;
    return S_OK;
  }
  if (m_dwAnalStage == SRC_TYPE_MUSIC) {
    m_hrAnal = music->GetAnalysisProgress(&p);
    if (FAILED(m_hrAnal)) {
      stopTimer();
      return m_hrAnal;
    }
    ZDASSERT_AS(p >= 0.0, "0.0 <= lfProg");
    if (p < 1.0) {
      m_lfAnalProg = share + p * (1.0 - share);
      *plfProg = m_lfAnalProg;
      return S_OK;
    }
    return EndAnalysis(plfProg, ended);
  }
  ZDASSERT_AS(false, "Unexpected error");
  return E_UNEXPECTED;
}

// The analysis is complete: timer off, progress 1.0, one AnalysisDone (under the lock).
HRESULT CZDCore::EndAnalysis(double* plfProg, UINT& ended) {
  ended = m_mmTmrAnalysis;
  m_mmTmrAnalysis = 0;
  m_lfAnalProg = 1.0;
  m_dwAnalStage = 0;
  *plfProg = 1.0;
  FireAnalysisDone(u"ZDCORE");
  return S_OK;
}

HRESULT CZDCore::StopAnalysisProc() {
  UINT timer = 0;
  {
    CoreLock lock(this);
    timer = m_mmTmrAnalysis;
    m_mmTmrAnalysis = 0;  // a tick from now on does nothing
    IZDSourceCollection* running = nullptr;
    if (m_dwAnalStage == SRC_TYPE_VIDEO) {
      running = m_spVisualColl;
    } else if (m_dwAnalStage == SRC_TYPE_MUSIC) {
      running = m_spMusicColl;
    } else {
      ZDASSERT_AS(false, "Unexpected error");
    }
    if (running) running->StopAnalysisProc();
    m_lfAnalProg = -1.0;
    m_dwAnalStage = 0;
  }
  if (timer) KillPollTimer(timer);
  return S_OK;
}

// --- Factory ----------------------------------------------------------------------------------

HRESULT CZDCore::CreateZDRenderer(ULONG dwType, IUnknown** ppIZDRender) {
  if (!ppIZDRender) return E_POINTER;
  *ppIZDRender = nullptr;
  IUnknown* renderer = nullptr;
  HRESULT hr;
  switch (dwType) {
    case ZD_RENDER_ANALYSIS:
    case ZD_RENDER_WINDOW:
    case ZD_RENDER_FILE: {
      ZDASSERT_AS(false, "TODO");
      const Environment& env = *GetEnv();
      hr = dwType == ZD_RENDER_ANALYSIS ? RenderFactory::CreateAnalysisRenderer(env, &renderer)
           : dwType == ZD_RENDER_WINDOW ? RenderFactory::CreateWndRenderer(env, &renderer)
                                        : RenderFactory::CreateFileRenderer(env, &renderer);
      break;
    }
    case 4:
      hr = RenderFactory::CreateHXRenderer(&renderer);
      if (SUCCEEDED(hr) && renderer) BindEnvironment(renderer);
      break;
    default:
      return RecordError(103, u"Unknown renderer type", E_INVALIDARG);
  }
  if (FAILED(hr)) {
    if (renderer) renderer->Release();
    return hr;
  }
  if (!renderer) return E_UNEXPECTED;
  *ppIZDRender = renderer;
  return S_OK;
}

HRESULT CZDCore::CreateZDTextFormatObj(IZDTextFormat** ppIZDTextFmt) {
  if (!ppIZDTextFmt) return E_POINTER;
  *ppIZDTextFmt = nullptr;
  return CoCreateInstance(CLSID_ZDTextFormat, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                          reinterpret_cast<void**>(ppIZDTextFmt));
}
