// The core object: construction and final release, Init and Reset, the collections, the two
// duration estimates, the last-error record, the events and the poll-timer frame.
#include "CZDCore.h"

#include <dlfcn.h>
#include <link.h>

#include "CritSecLock.h"
#include "ZDDebugLog.h"
#include "ZDSourceCollection.h"
#include "ZDSource_Generic.h"
#include "ZDStyleCollection.h"
#include "com/api.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// A BSTR made from a text and freed at the end of the scope.
class ScopedBstr {
 public:
  explicit ScopedBstr(const char16_t* text) : m_bs(SysAllocString(text)) {}
  ~ScopedBstr() { SysFreeString(m_bs); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  operator BSTR() const { return m_bs; }

 private:
  BSTR m_bs;
};

}  // namespace

// --- Construction and release ----------------------------------------------------------------

// The module this code lies in, as the process loaded it: one more reference on that very
// module (never a second copy loaded from another path to the same file, which would bring a
// second runtime with statics of its own); null for code linked into the program itself.
HMODULE CZDCore::RuntimeModule() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<const void*>(&platform_module_anchor), &info, reinterpret_cast<void**>(&map),
               RTLD_DL_LINKMAP) ||
      !map || !map->l_name || !*map->l_name)
    return nullptr;
  // By its absolute file: a relative name the host loaded it by may lead nowhere from the
  // folder the host is in now (the loader finds the loaded module by its file).
  const std::string file = platform_module_path(reinterpret_cast<const void*>(&platform_module_anchor));
  return file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

CZDCore::ModuleHold::~ModuleHold() {
  if (h) FreeLibrary(h);
}

CZDCore::CZDCore() {
  // The engine loader binds the outside engine beside this module; a missing engine throws,
  // and the class factory turns that into E_OUTOFMEMORY (the members built so far go).
  m_hRuntime.h = RuntimeModule();
  m_orbUtils.LoadEngine(m_hRuntime.h);
}

HRESULT CZDCore::FinalConstruct() {
  m_spData = std::make_shared<CoreData>();
  SetEnv(std::make_shared<Environment>());
  m_spTLEngine.reset();
  m_dwAnalStage = 0;
  m_lfAnalProg = -1.0;
  m_hrAnal = S_OK;
  m_lfRender2FileProg = -1.0;
  m_hrRender2File = S_OK;
  m_bsCfgFile.clear();
  m_dwSegsTLType = 0;
  m_mmTmrAnalysis = m_mmTmrMakeZandu = m_mmTmrRender2File = 0;
  InitializeCriticalSection(&m_csCore);
  m_bLockReady = true;
  return S_OK;
}

void CZDCore::FinalRelease() {
  if (!m_bLockReady) return;
  bool analysis, make, render;
  {
    CoreLock lock(this);
    analysis = m_mmTmrAnalysis != 0;
    make = m_mmTmrMakeZandu != 0;
    render = m_mmTmrRender2File != 0;
  }
  if (analysis) {
    ZDASSERT_AS(false, "Analysis still in progress");
    StopAnalysisProc();
    KillPollTimer(m_mmTmrAnalysis);
  }
  if (make) {
    ZDASSERT_AS(false, "MakeZanduTimeline process still in progress");
    KillPollTimer(m_mmTmrMakeZandu);
  }
  if (render) {
    ZDASSERT_AS(false, "RenderTL2File process still in progress");
    StopRenderTL2FileProc();
    KillPollTimer(m_mmTmrRender2File);
  }
  // Timers whose kill was left to their next tick, then the tail of a tick that ended its own
  // timer (it holds the lock to its end).
  std::vector<UINT> retired;
  {
    CoreLock lock(this);
    retired.swap(m_retiredTimers);
  }
  for (UINT id : retired) timeKillEvent(id);
  m_ticks.WaitIdle(m_csCore);
  m_PlayerMap.clear();
  m_PreviewMap.clear();
  DeleteCriticalSection(&m_csCore);
  m_bLockReady = false;
  if (m_spTLEngine) {
    m_spTLEngine->Shutdown();
    m_spTLEngine.reset();
  }
}

// The members of the areas are declared after the engine loader, so they go before the engine
// is unloaded; what is held by raw pointer is released here first.
CZDCore::~CZDCore() {
  WriteDebugLog(__FILE__, __LINE__, "", "ORB: ~CZDCore");
  ReleaseORBSaving();
  SysFreeString(m_bsLastErr);
  m_bsLastErr = nullptr;
  if (m_spWriter) reinterpret_cast<IUnknown*>(m_spWriter)->Release();
  m_spWriter = nullptr;
  m_PlayerMap.clear();
  m_VSegs.clear();
  m_ASegs.clear();
  m_CachedClipVecAt.clear();
  m_PreviewMap.clear();
  m_spTLEngine.reset();
  if (m_spStyColl) m_spStyColl->Release();
  if (m_spMusicColl) m_spMusicColl->Release();
  if (m_spVisualColl) m_spVisualColl->Release();
  if (m_spZdI) m_spZdI->Release();
  if (m_spAI) m_spAI->Release();
  m_spStyColl = nullptr;
  m_spMusicColl = m_spVisualColl = nullptr;
  m_spZdI = nullptr;
  m_spAI = nullptr;
  m_spData.reset();
  UnadviseAllEvents();
}

HRESULT ZDCreateCore(IUnknown* outer, REFIID riid, void** ppv) { return ComCreateInstance<CZDCore>(outer, riid, ppv); }

// --- Error information and class information ---------------------------------------------------

HRESULT CZDCore::InterfaceSupportsErrorInfo(REFIID riid) {
  return (riid == IID_IDualZDCore || riid == IID_IZDCore || riid == IID_IZDProductionSetting ||
          riid == IID_IZDGlobalEnvironment || riid == IID_IZDTweakTimeline || riid == IID_IZDAudioExt)
             ? S_OK
             : S_FALSE;
}

HRESULT CZDCore::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return ComCreateClassTypeInfo(CLSID_ZDCore, &ZDCoreDispatchTable(), ZDDispatchTable(DIID__IDualZDCoreEvents), info);
}

HRESULT CZDCore::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

HRESULT CZDCore::RecordError(DWORD code, const std::u16string& text, HRESULT hr) {
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (m_bLockReady) {
    CoreLock lock(this);
    SysFreeString(m_bsLastErr);
    m_bsLastErr = copy;
    m_dwLastErr = code;
  } else {
    SysFreeString(m_bsLastErr);
    m_bsLastErr = copy;
    m_dwLastErr = code;
  }
  return ComReportError(CLSID_ZDCore, platform_utf16_to_utf8(text).c_str(), IID_NULL, hr);
}

HRESULT CZDCore::GetLastErrorDescription(BSTR* pbsErr) {
  if (!pbsErr) return E_POINTER;
  CoreLock lock(this);
  *pbsErr = nullptr;
  if (!m_bsLastErr) return S_OK;
  *pbsErr = SysAllocStringLen(m_bsLastErr, SysStringLen(m_bsLastErr));
  return *pbsErr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZDCore::GetLastErrorCode(ULONG* pdwErr) {
  if (!pdwErr) return E_POINTER;
  CoreLock lock(this);
  *pdwErr = m_dwLastErr;
  return S_OK;
}

// --- Collections and the intelligence object -----------------------------------------------

void CZDCore::BindSourceCollection(IZDSourceCollection* coll) {
  CZDSourceCollection_Base* impl = ZDSourceCollectionFrom(coll);
  ZDASSERT(impl);
  if (!impl) return;
  impl->SetEnv(GetEnv());
  impl->SetCoreInterfaces(AI());
}

// A source collection made through COM and bound to the core; false when none was made.
bool CZDCore::MakeSourceColl(IZDSourceCollection*& member, REFCLSID clsid) {
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZDSourceCollection, reinterpret_cast<void**>(&member));
  if (member) BindSourceCollection(member);
  return member != nullptr;
}

IZDSourceCollection* CZDCore::VisualColl() {
  if (!m_spVisualColl && !MakeSourceColl(m_spVisualColl, CLSID_ZDSourceCollection_Visual))
    ZDASSERT_AS(false, "m_spVisualColl.p");
  return m_spVisualColl;
}

IZDSourceCollection* CZDCore::MusicColl() {
  if (!m_spMusicColl && !MakeSourceColl(m_spMusicColl, CLSID_ZDSourceCollection_Music))
    ZDASSERT_AS(false, "m_spMusicColl.p");
  return m_spMusicColl;
}

IZDStyleCollection* CZDCore::StyColl() {
  if (!m_spStyColl) {
    CoCreateInstance(CLSID_ZDStyleCollection, nullptr, CLSCTX_ALL, IID_IZDStyleCollection,
                     reinterpret_cast<void**>(&m_spStyColl));
    ZDASSERT_AS(m_spStyColl, "m_spStyColl.p");
    if (m_spStyColl) static_cast<CZDStyleCollection*>(m_spStyColl)->SetEnv(GetEnv());
  }
  return m_spStyColl;
}

CZDStyleCollection* CZDCore::StyCollImpl() {
  IZDStyleCollection* coll = StyColl();
  return coll ? static_cast<CZDStyleCollection*>(coll) : nullptr;
}

IZDAnalysisInfo* CZDCore::AI() {
  if (!m_spAI) {
    CoCreateInstance(CLSID_ZDAnalysisInfo, nullptr, CLSCTX_ALL, IID_IZDAnalysisInfo, reinterpret_cast<void**>(&m_spAI));
    ZDASSERT_AS(m_spAI, "m_spAI.p");
    ZdI();
  }
  return m_spAI;
}

IZDInfo* CZDCore::ZdI() {
  if (!m_spZdI && m_spAI) {
    m_spAI->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&m_spZdI));
    ZDASSERT_AS(m_spZdI, "m_spZdI.p");
    ZDASSERT_AS(m_spData.get(), "m_spData.get()");
    if (m_spZdI) {
      m_spZdI->SetWeights(1.0, 1.0);
      m_spZdI->SetRandomSeed(0);
    }
  }
  return m_spZdI;
}

HRESULT CZDCore::SetMusicPresence() {
  IZDSourceCollection* music = MusicColl();
  ULONG count = 0;
  if (music) music->get_Size(&count);
  AI();
  if (!m_spZdI) return E_NOINTERFACE;
  return m_spZdI->SetOption(ZD_OPT_MUSIC, count > 0 ? 1 : 0);
}

HRESULT CZDCore::GetVisualSourceCollection(IZDSourceCollection** ppZDSrcColl) {
  if (!ppZDSrcColl) return E_POINTER;
  *ppZDSrcColl = VisualColl();
  if (*ppZDSrcColl) (*ppZDSrcColl)->AddRef();
  return S_OK;
}

HRESULT CZDCore::GetMusicSourceCollection(IZDSourceCollection** ppZDSrcColl) {
  if (!ppZDSrcColl) return E_POINTER;
  *ppZDSrcColl = MusicColl();
  if (*ppZDSrcColl) (*ppZDSrcColl)->AddRef();
  return S_OK;
}

HRESULT CZDCore::GetStyleCollection(IZDStyleCollection** ppZDStyColl) {
  if (!ppZDStyColl) return E_POINTER;
  *ppZDStyColl = StyColl();
  if (*ppZDStyColl) (*ppZDStyColl)->AddRef();
  return S_OK;
}

// --- Init and Reset ---------------------------------------------------------------------------

HRESULT CZDCore::Init(ULONG dwMode) {
  std::shared_ptr<Environment>& env = GetEnv();
  env->SetMode(dwMode);
  if (env->SetupDefaultDescriptorFolder().empty()) return RecordError(102, u"Invalid descriptor folder");
  if (env->SetupDefaultUserFolder().empty() || env->SetupDefaultScratchFolder().empty())
    return RecordError(102, u"Invalid user folder");
  if (!env->SetupRenderGUIDs()) return RecordError(102, u"Cannot setup rendering CLSIDs");
  if (!env->SetupGlobalTextFormat()) return RecordError(102, u"Cannot setup default text format");
  if (dwMode == 0) return S_OK;

  if (dwMode & 0x1) {
    IZDStyleCollection* styles = StyColl();
    if (!styles) return E_NOINTERFACE;
    ULONG count = 0;
    const HRESULT hr = styles->EnumAllZDStyles(&count);
    if (FAILED(hr)) return hr;
    ZDASSERT_AS(count, "nSty");
  }
  if (dwMode & (0x1000000 | 0x4000000)) {
    IZDStyleCollection* styles = StyColl();
    IZDTitleCredits* texts = nullptr;
    if (styles) styles->QueryInterface(IID_IZDTitleCredits, reinterpret_cast<void**>(&texts));
    ZDASSERT_AS(texts, "qipTC.p");
    if (!texts) return E_NOINTERFACE;
    ULONG count = 0;
    const HRESULT hr = texts->EnumAllDESZDTexts(&count);
    texts->Release();
    if (FAILED(hr)) return hr;
    ZDASSERT_AS(count, "nTxt");
  }
  return S_OK;
}

HRESULT CZDCore::Reset() {
  std::shared_ptr<TLEngine> engine;
  {
    CoreLock lock(this);
    engine = m_spTLEngine;
  }
  if (engine) engine->CancelMake();
  // The make poll goes with the engine: killed with the lock released, so a tick in flight ends first.
  KillPollTimer(m_mmTmrMakeZandu);
  {
    CoreLock lock(this);
    m_spTLEngine.reset();
    m_spData = std::make_shared<CoreData>();
  }
  if (m_spVisualColl) m_spVisualColl->Clear();
  if (m_spMusicColl) m_spMusicColl->Clear();
  if (m_spStyColl) {
    ScopedBstr empty(u"");
    m_spStyColl->SetActiveZDStyle(empty);
  }
  return S_OK;
}

// --- Duration estimates ----------------------------------------------------------------------

template <bool Music>
HRESULT CZDCore::DurationEst(double* plfDur) {
  if (!plfDur) return E_POINTER;
  SetMusicPresence();
  CZDStyleCollection* styles = StyCollImpl();
  BSTR active = nullptr;
  if (styles) styles->GetActiveZDStyle(&active);
  if (!active || SysStringLen(active) == 0) {
    SysFreeString(active);
    *plfDur = 0.0;
    RecordError(104, u"No active ZDStyle selected");
    return S_FALSE;
  }
  IZDStyle* style = nullptr;
  HRESULT hr = styles->GetStyleByName(active, &style);
  SysFreeString(active);
  if (FAILED(hr)) return hr;
  ZDASSERT_AS(style, "spStyle.p");
  if (!style) return E_UNEXPECTED;
  IZDInfo* info = m_spZdI;
  if (!info) {
    style->Release();
    return E_NOINTERFACE;
  }
  const LONG first = Music ? ZD_OPT_FIT1 : ZD_OPT_FIT2;  // off
  const LONG second = Music ? ZD_OPT_FIT2 : ZD_OPT_FIT1;  // on
  hr = info->SetOption(ZD_OPT_GIVEN_LENGTH, 0);
  if (SUCCEEDED(hr)) hr = info->SetOption(first, 0);
  if (SUCCEEDED(hr)) hr = info->SetOption(second, 1);
  if (SUCCEEDED(hr) && Music) {
    hr = m_spAI->PrepareMusicEstimate();
    if (SUCCEEDED(hr)) hr = style->BeginMake();
  }
  float values[3] = {0.0f, 0.0f, 0.0f};
  if (SUCCEEDED(hr)) hr = style->PrepareEstimate(m_spAI);
  if (SUCCEEDED(hr)) hr = style->EstimateDurations(&values[0], &values[1], &values[2]);
  if (SUCCEEDED(hr)) {
    ZDASSERT_AS(0 < values[2], "0<ctDefDur");
    if (Music) hr = info->SetOption(ZD_OPT_FIT1, 1);
  }
  style->Release();
  if (FAILED(hr)) return hr;
  *plfDur = static_cast<double>(values[2]);
  return S_OK;
}

HRESULT CZDCore::get_FinalMusicDurationEst(double* plfDur) { return DurationEst<true>(plfDur); }
HRESULT CZDCore::get_FinalVisualsDurationEst(double* plfDur) { return DurationEst<false>(plfDur); }

// --- Events ------------------------------------------------------------------------------------

// No event takes a reference on the core: a tick firing while the host lets the last reference
// go must not end up running the final release on the timer thread.
void CZDCore::FireTLDone() { Fire_TLDone(); }

void CZDCore::FireAnalysisDone(const char16_t* msg) {
  ScopedBstr text(msg);
  try {
    Fire_AnalysisDone(text);
  } catch (const std::bad_alloc&) {
    // No copy of the text could be made: the event is lost, the core goes on.
  }
}

void CZDCore::FireRenderDone(const char16_t* msg) {
  ScopedBstr text(msg);
  try {
    Fire_RenderDone(text);
  } catch (const std::bad_alloc&) {
  }
}

// --- The core lock and the poll timers --------------------------------------------------------

void CZDCore::EnterCoreLock() {
  EnterCriticalSection(&m_csCore);
  if (m_lockDepth++ == 0) m_lockOwner.store(GetCurrentThreadId());
}

void CZDCore::LeaveCoreLock() {
  if (--m_lockDepth == 0) m_lockOwner.store(0);
  LeaveCriticalSection(&m_csCore);
}

bool CZDCore::StartPollTimer(UINT& timer, UINT period, LPTIMECALLBACK tick) {
  timer = timeSetEvent(period, 0, tick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  ZDASSERT(0 != timer);
  return timer != 0;
}

void CZDCore::KillPollTimer(UINT& timer) {
  UINT id = 0;
  bool wait = false;
  {
    CoreLock lock(this);
    id = timer;
    timer = 0;
    // Waiting for a tick in flight is only possible when this thread does not hold the lock
    // the tick is waiting for; otherwise the timer's next tick ends it.
    wait = m_lockDepth == 1;
    if (id && !wait) m_retiredTimers.push_back(id);
  }
  if (id && wait) timeKillEvent(id);
}

bool CZDCore::PollTickBegin(UINT id, const UINT& timer) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    ZDASSERT_AS(false, "Failed to coinitialize");
    return false;
  }
  EnterCoreLock();
  if (timer != id) {
    for (auto it = m_retiredTimers.begin(); it != m_retiredTimers.end(); ++it) {
      if (*it != id) continue;
      m_retiredTimers.erase(it);
      timeKillEvent(id);  // from inside its own tick: returns at once
      break;
    }
    LeaveCoreLock();
    CoUninitialize();
    return false;
  }
  m_ticks.Enter();
  return true;
}

void CZDCore::PollTickEnd() {
  m_ticks.Leave();
  LeaveCoreLock();
  CoUninitialize();
}
