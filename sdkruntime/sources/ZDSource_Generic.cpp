/*
 * Takes a source from load to finished analysis. Loading expects an engine media source from
 * CreateEngineSource; LoadCommon then draws the unique ID, LoadIntoEngine hands over settings and
 * media, and the descriptor names are derived from the file. For analysis, StartWorker fills the
 * class's worker slot, PollWorker reads its progress on each tick or call and ends it at 1.0 or on
 * failure, and StopWorker ends it early. The slot, timer id, progress and result are shared with
 * the timer thread under m_csAnalysis, while timer kills and AnalysisDone wait until that lock is
 * released.
 */
#include "ZDSource_Generic.h"

#include <cstdio>
#include <new>

#include "CritSecLock.h"
#include "FileUtils2.h"
#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "WinPaths.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "com/automation.h"
#include "win32/mmtimer.h"
#include "win32/text.h"

// --- ZDOwnedBstr ------------------------------------------------------------------------------

void ZDOwnedBstr::Assign(BSTR text) {
  // The member's own pointer, or null onto null, needs no copy.
  if (text == m_bs) return;
  BSTR copy = nullptr;
  if (text) {
    // The length comes from the BSTR, so embedded NULs survive. The copy is made before the old
    // string is freed: when memory runs out the member keeps its value.
    copy = SysAllocStringLen(text, SysStringLen(text));
    if (!copy) throw std::bad_alloc();
  }
  SysFreeString(m_bs);
  m_bs = copy;
}

void ZDOwnedBstr::Assign(const char16_t* text) {
  if (!text) {
    SysFreeString(m_bs);
    m_bs = nullptr;
    return;
  }
  // The temporary string is complete before m_bs is freed, so `text` may point into the member
  // itself.
  Assign(std::u16string(text));
}

void ZDOwnedBstr::Assign(const std::u16string& text) {
  // A text of size 0 still gets an allocated BSTR, so m_bs is then non-null although IsEmpty
  // answers true; only a null argument stores null.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) throw std::bad_alloc();
  SysFreeString(m_bs);
  m_bs = copy;
}

HRESULT ZDOwnedBstr::CopyTo(BSTR* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!m_bs) return S_OK;
  *out = SysAllocStringLen(m_bs, SysStringLen(m_bs));
  return *out ? S_OK : E_OUTOFMEMORY;
}

void TimerTickGate::WaitIdle(CRITICAL_SECTION& cs) {
  for (;;) {
    {
      CritSecLock lock(cs);
      // On the tick's own thread m_inFlight cannot drop before this call returns, so waiting there
      // would never end.
      if (m_inFlight == 0 || m_thread == GetCurrentThreadId()) return;
    }
    // Sleeps with the lock released, because the tick needs the same lock to call Leave. A caller
    // on another thread must therefore not hold `cs` when it calls WaitIdle.
    Sleep(1);
  }
}

// --- Construction -----------------------------------------------------------------------------

CZDSource_Generic::CZDSource_Generic(DWORD dwType) : m_dwType(dwType) {
  InitializeCriticalSection(&m_csAnalysis);
  m_cbsUrn.Assign(u"");
  m_cbsMediaFile.Assign(u"");
  m_cbsDscrpFile.Assign(u"");
  m_cbsUserFile.Assign(u"");
  m_cbsLastErr.Assign(u"");
}

CZDSource_Generic::~CZDSource_Generic() {
  // The class's final release has stopped its analysis; a timer still running is killed here,
  // before anything it reads goes.
  KillAnalysisTimer(DetachAnalysisTimer());
  m_ticks.WaitIdle(m_csAnalysis);
  UnadviseAllEvents();
  if (m_spZDMS) m_spZDMS->Release();
  m_spZDMS = nullptr;
  // Comes last: DetachAnalysisTimer, WaitIdle and the end of a tick all still enter this lock.
  DeleteCriticalSection(&m_csAnalysis);
}

// The result carries no reference of its own, so it is good only while the caller's reference to
// pSrc lasts.
CZDSource_Generic* ZDSourceGenericFrom(IZDSource* pSrc) { return pSrc ? dynamic_cast<CZDSource_Generic*>(pSrc) : nullptr; }

// --- Usage ------------------------------------------------------------------------------------

ZDKeeper& CZDSource_Generic::UsageKeeper() {
  // The keeper is made on first request. The usage queries test the pointer instead of calling
  // this, so asking about an unused source creates nothing.
  if (!m_pUsageKeeper) m_pUsageKeeper = std::make_unique<ZDKeeper>();
  return *m_pUsageKeeper;
}

HRESULT CZDSource_Generic::DurationUsed(double* plfDur) {
  if (!plfDur) return E_POINTER;
  double sum = 0.0;
  if (m_pUsageKeeper) {
    for (LONG i = 0; i < m_pUsageKeeper->Size(); ++i) {
      const ZDFreeSeg seg = m_pUsageKeeper->GetFreeSeg(i);
      // Adds up the segment lengths: segments 0 to 4 and 10 to 12.5 give 6.5. Without a keeper the
      // sum stays 0.
      sum += static_cast<double>(seg.end) - static_cast<double>(seg.start);
    }
  }
  *plfDur = sum;
  return S_OK;
}

HRESULT CZDSource_Generic::UsedClipCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  *pulCount = m_pUsageKeeper ? static_cast<ULONG>(m_pUsageKeeper->Size()) : 0;
  return S_OK;
}

HRESULT CZDSource_Generic::GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd) {
  ULONG count = 0;
  UsedClipCount(&count);
  ZDASSERT(ulIdx < count);
  if (ulIdx >= count) return E_INVALIDARG;  // the keeper is never read past its end
  // Without a keeper the count is 0 and each index was refused above, so the pointer is not null
  // here.
  const ZDFreeSeg seg = m_pUsageKeeper->GetFreeSeg(static_cast<LONG>(ulIdx));
  if (plfStart) *plfStart = seg.start;
  if (plfEnd) *plfEnd = seg.end;
  return S_OK;
}

HRESULT CZDSource_Generic::get_IsUsedInTimeline(VARIANT_BOOL* used) {
  if (!used) return E_POINTER;
  *used = (m_pUsageKeeper && m_pUsageKeeper->GetFlag()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDSource_Generic::GetEngineSource(IZDMediaSource** ppMS) {
  if (!ppMS) return E_POINTER;
  *ppMS = m_spZDMS;
  if (m_spZDMS) m_spZDMS->AddRef();
  return S_OK;
}

void CZDSource_Generic::SetCollectionDriven(bool driven) {
  CritSecLock lock(m_csAnalysis);
  m_bCollDriven = driven;
}

// --- Generic properties -------------------------------------------------------------------------

HRESULT CZDSource_Generic::ResetUniqueID(LONG lUID) {
  // Without an engine media source there is nothing to hold the ID (LoadFile gives a new one).
  if (!m_spZDMS) return E_ACCESSDENIED;
  const HRESULT hr = m_spZDMS->SetUniqueID(lUID);
  if (FAILED(hr)) return hr;
  // The ID is kept only once the engine has accepted it, so both sides agree after a failure.
  m_lID = lUID;
  std::shared_ptr<Environment>& env = GetEnv();
  const LONG current = env->NextUniqueID() - 100;  // the counter has no plain getter
  // Raises the counter to lUID when it lags behind and otherwise puts back the value from before
  // the read. With current at 300, an lUID of 500 sets 500, and an lUID of 200 sets 300 again.
  env->ResetUniqueIDGen(current < lUID ? lUID : current);
  return S_OK;
}

HRESULT CZDSource_Generic::get_DescriptorFile(BSTR* file) { return m_cbsDscrpFile.CopyTo(file); }
HRESULT CZDSource_Generic::get_UserFile(BSTR* file) { return m_cbsUserFile.CopyTo(file); }
HRESULT CZDSource_Generic::get_Rend2FileProxy(BSTR* file) { return m_cbsRend2FileProxy.CopyTo(file); }
HRESULT CZDSource_Generic::get_Rend2WndProxy(BSTR* file) { return m_cbsRend2WndProxy.CopyTo(file); }
HRESULT CZDSource_Generic::get_FullPathname(BSTR* path) { return m_cbsUrn.CopyTo(path); }

HRESULT CZDSource_Generic::put_DescriptorFile(BSTR file) {
  if (!m_spZDMS) return E_ACCESSDENIED;
  // The member takes the new name before the engine is asked and keeps it if the engine refuses;
  // the HRESULT alone tells the caller.
  m_cbsDscrpFile.Assign(file);
  const HRESULT hr = m_spZDMS->SetDescriptorFile(m_cbsDscrpFile);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Generic::put_UserFile(BSTR file) {
  m_cbsUserFile.Assign(file);
  return S_OK;
}
HRESULT CZDSource_Generic::put_Rend2FileProxy(BSTR file) {
  m_cbsRend2FileProxy.Assign(file);
  return S_OK;
}
HRESULT CZDSource_Generic::put_Rend2WndProxy(BSTR file) {
  m_cbsRend2WndProxy.Assign(file);
  return S_OK;
}

HRESULT CZDSource_Generic::get_Type(ULONG* type) {
  if (!type) return E_POINTER;
  *type = m_dwType;
  return S_OK;
}

HRESULT CZDSource_Generic::get_UniqueID(LONG* id) {
  if (!id) return E_POINTER;
  if (!m_spZDMS) return E_ACCESSDENIED;
  return m_spZDMS->GetUniqueID(id);
}

HRESULT CZDSource_Generic::get_IsAnalysed(VARIANT_BOOL* analysed) {
  if (!analysed) return E_POINTER;
  if (!m_spZDMS) return E_ACCESSDENIED;
  // Starts as not analysed, since 0 is the one value that counts as analysed.
  LONG state = 1;
  const HRESULT hr = m_spZDMS->GetAnalysisState(&state);
  if (FAILED(hr)) return hr;
  *analysed = state == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// --- Errors -----------------------------------------------------------------------------------

DWORD CZDSource_Generic::LastErrorCode() {
  CritSecLock lock(m_csAnalysis);
  return m_dwLastErr;
}

std::u16string CZDSource_Generic::LastErrorText() {
  CritSecLock lock(m_csAnalysis);
  return m_cbsLastErr.Str();
}

HRESULT CZDSource_Generic::SetError(DWORD code, const std::u16string& text, HRESULT hr) {
  {
    CritSecLock lock(m_csAnalysis);  // a tick sets the analysis errors under it
    m_dwLastErr = code;
    m_cbsLastErr.Assign(text);
  }
  return ComReportError(ClassId(), platform_utf16_to_utf8(text).c_str(), IID_IZDSource, hr);
}

HRESULT CZDSource_Generic::SetError(DWORD code, const char* text, HRESULT hr) {
  return SetError(code, platform_utf8_to_utf16(text), hr);
}

// --- Loading ----------------------------------------------------------------------------------

void CZDSource_Generic::Reset() {
  // Touches neither the timer nor a worker slot, so a running analysis has to be stopped
  // beforehand: its completion asks m_spZDMS, which is released below.
  m_dwLoadFlags = 0;
  m_cbsUrn.Assign(u"");
  m_cbsMediaFile.Assign(u"");
  m_cbsDscrpFile.Assign(u"");
  m_cbsUserFile.Assign(u"");
  m_cbsRend2WndProxy.Assign(u"");
  m_cbsRend2FileProxy.Assign(u"");
  {
    CritSecLock lock(m_csAnalysis);
    m_hrAnalysis = 0;
    m_lfAnalProgress = -1.0;
  }
  m_lfStart = m_lfStop = -1.0;
  if (m_spZDMS) m_spZDMS->Release();
  m_spZDMS = nullptr;
}

HRESULT CZDSource_Generic::CreateEngineSource() {
  ZDASSERT(!m_spZDMS);
  if (m_spZDMS) m_spZDMS->Release();
  m_spZDMS = nullptr;
  return CoCreateInstance(CLSID_ZDMediaSource, nullptr, CLSCTX_INPROC_SERVER, IID_IZDMediaSource,
                          reinterpret_cast<void**>(&m_spZDMS));
}

HRESULT CZDSource_Generic::LoadCommon(DWORD dwFlags, bool (*supported)(CZDSource_Generic* self)) {
  // The check runs before an ID is drawn, so a refused file uses none up.
  if ((dwFlags & LOAD_CHECKSUPPORT) && supported && !supported(this))
    return SetError(302, m_cbsUrn.Str() + u" unsupported", E_FAIL);
  m_lID = GetEnv()->NextUniqueID();
  ZDASSERT(0 < m_lID);
  return LoadIntoEngine(m_cbsMediaFile, dwFlags);
}

HRESULT CZDSource_Generic::LoadIntoEngine(BSTR bsMediaFile, DWORD dwFlags) {
  ZDASSERT(!m_cbsUrn.IsEmpty());
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return E_UNEXPECTED;
  m_dwLoadFlags = dwFlags;
  ZDOwnedBstr folder;
  folder.Assign(GetEnv()->DescriptorFolder());
  HRESULT hr = m_spZDMS->SetUniqueID(m_lID);
  if (SUCCEEDED(hr)) hr = m_spZDMS->SetSourceType(m_dwType);
  if (SUCCEEDED(hr)) hr = m_spZDMS->SetDescriptorFolder(folder);
  if (SUCCEEDED(hr)) hr = m_spZDMS->SetLoadOption(0);
  if (SUCCEEDED(hr)) hr = m_spZDMS->OpenMedia(bsMediaFile);
  // A failure up to here leaves the descriptor and user file names as they were; they are made
  // only for media that opened.
  if (FAILED(hr)) return hr;
  MakeDescriptorNames(m_dwType);
  return S_OK;
}

std::u16string CZDSource_Generic::MakeDescriptorBaseName(const std::u16string& urn) {
  ZDASSERT(FileExists(urn.c_str()));
  // Having the modification time in the name gives an edited file a new descriptor name, so
  // results for its earlier content are not picked up under the new one.
  const DWORD modified = static_cast<DWORD>(GetFileModifiedTime(urn));
  std::u16string name = zdpath::FileName(urn);
  std::u16string ext;
  // Only the last dot splits: "a.tar.gz" gives the name "a.tar" and the extension "gz".
  const size_t dot = name.rfind(u'.');
  const bool hasExt = dot != std::u16string::npos;
  if (hasExt) {
    ext = name.substr(dot + 1);
    name.erase(dot);
  }
  // Counts UTF-16 units without the extension. A name of 51 stays whole; one of 60 becomes 25 + 1
  // + 25 = 51, and the extension is put back uncut.
  if (name.size() > 51) name = name.substr(0, 25) + u"~" + name.substr(name.size() - 25);
  if (hasExt) name += u"." + ext;
  // Eight hex digits and the terminating NUL.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(modified));
  return name + u"." + platform_utf8_to_utf16(hex);
}

void CZDSource_Generic::MakeDescriptorNames(DWORD dwType) {
  const char16_t* dscrpExt = nullptr;
  const char16_t* userExt = nullptr;
  // For a picture "a.jpg" with time 5f3a1b2c the descriptor is "a.jpg.5f3a1b2c.0.zpd" and the user
  // file "a.jpg.5f3a1b2c.2.zpd", the ".2" being added below for each type.
  switch (dwType) {
    case SRC_TYPE_VIDEO: dscrpExt = u".zvd", userExt = u".zvd"; break;
    case SRC_TYPE_IMAGE: dscrpExt = u".0.zpd", userExt = u".zpd"; break;
    case SRC_TYPE_MUSIC: dscrpExt = u".zmd", userExt = u".zmd"; break;
    default: return;
  }
  const std::u16string base = MakeDescriptorBaseName(m_cbsUrn.Str());
  const std::shared_ptr<Environment>& env = GetEnv();
  m_cbsDscrpFile.Assign(env->DescriptorFolder() + base + dscrpExt);
  m_cbsUserFile.Assign(env->UserFolder() + base + u".2" + userExt);
  if (m_spZDMS) m_spZDMS->SetDescriptorFile(m_cbsDscrpFile);
}

HRESULT CZDSource_Generic::ApplyRenderProxy(DWORD dwMakeFlags) {
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return E_UNEXPECTED;
  const ZDOwnedBstr& proxy = (dwMakeFlags & MAKE_FORSAVING) ? m_cbsRend2FileProxy : m_cbsRend2WndProxy;
  if (!proxy.IsEmpty()) {
    if (!FileExists(proxy.Str().c_str())) {
      ZDASSERT_AS(false, "Proxy file does not exist");
      return E_FAIL;
    }
    m_spZDMS->SetProxyFile(proxy);
    return S_OK;
  }
  // SetProxyFile is called even when no proxy is chosen, to replace what an earlier render set.
  ZDOwnedBstr none(u"");
  m_spZDMS->SetProxyFile(none);
  return S_OK;
}

// --- Analysis ---------------------------------------------------------------------------------

HRESULT CZDSource_Generic::PrepareAnalysis(BSTR bsDscrpFile, std::u16string& errMsg) {
  m_hrAnalysis = 0;
  // Only a start without a descriptor name can end early as already analysed. A start that names
  // one skips that check and goes on to a new analysis.
  if (!bsDscrpFile || SysStringLen(bsDscrpFile) == 0) {
    VARIANT_BOOL analysed = VARIANT_FALSE;
    m_hrAnalysis = get_IsAnalysed(&analysed);  // a failure counts as not analysed
    if (SUCCEEDED(m_hrAnalysis) && analysed == VARIANT_TRUE) {
      m_lfAnalProgress = 1.0;
      m_hrAnalysis = S_FALSE;
      return S_FALSE;
    }
  } else {
    m_hrAnalysis = put_DescriptorFile(bsDscrpFile);
    // errMsg stays empty here, so FinishRefusedStart fires the event and returns this code without
    // recording an error text.
    if (FAILED(m_hrAnalysis)) return m_hrAnalysis;
  }
  if (!CreateFileFolder(m_cbsDscrpFile.Str())) {
    ZDASSERT_AS(false, "Analysis file location is not accessible");
    errMsg = u"Cannot create analysis file directory";
    m_hrAnalysis = E_FAIL;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CZDSource_Generic::FinishRefusedStart(const std::u16string& errMsg) {
  ZDOwnedBstr urn;
  HRESULT hr;
  {
    CritSecLock lock(m_csAnalysis);
    // Copied under the lock so that the sinks run without it and get a string that no other thread
    // can replace meanwhile.
    urn.Assign(m_cbsUrn.Get());
    hr = m_hrAnalysis;
    if (!errMsg.empty()) {
      m_dwLastErr = 302;
      m_cbsLastErr.Assign(errMsg);
    }
  }
  Fire_AnalysisDone(urn);
  // The error information goes to the caller's thread after the sinks ran (the code and text
  // were kept under the lock).
  if (!errMsg.empty()) ComReportError(ClassId(), platform_utf16_to_utf8(errMsg).c_str(), IID_IZDSource, hr);
  return hr;
}

HRESULT CZDSource_Generic::StartAnalysisTimer() {
  CritSecLock lock(m_csAnalysis);
  ZDASSERT(0 == m_mmTimerID);
  if (!m_bCollDriven && 0 == m_mmTimerID) {
    // The first tick may arrive before timeSetEvent has returned. It then waits for the lock held
    // here and finds its id stored; without the lock it would compare against the old value.
    m_mmTimerID = timeSetEvent(10, 0, &CZDSource_Generic::AnalysisTimerProc, reinterpret_cast<DWORD_PTR>(this),
                               TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    ZDASSERT(0 != m_mmTimerID);
  }
  m_bCollDriven = false;
  return S_OK;
}

UINT CZDSource_Generic::DetachAnalysisTimer() {
  CritSecLock lock(m_csAnalysis);
  const UINT id = m_mmTimerID;
  m_mmTimerID = 0;
  return id;
}

void CZDSource_Generic::KillAnalysisTimer(UINT id) {
  if (id) timeKillEvent(id);
}

void CZDSource_Generic::AnalysisTimerProc(UINT uID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<CZDSource_Generic*>(dwUser);
  if (!self) return;
  {
    // A tick that starts after the kill was asked does nothing. The object outlives the tick:
    // every kill from another thread waits for it.
    CritSecLock lock(self->m_csAnalysis);
    if (self->m_mmTimerID != uID) return;
    self->m_ticks.Enter();
  }
  double scratch = 0.0;
  try {
    // Called with the lock released. A critical section can be entered again by its owner, so a
    // lock held here would stay held through the timer kill and the event that PollWorker places
    // outside it.
    self->GetAnalysisProgress(&scratch);
  } catch (const std::bad_alloc&) {
    // Out of memory for a copy: nothing leaves the timer thread; the next tick tries again.
  }
  CritSecLock lock(self->m_csAnalysis);
  self->m_ticks.Leave();  // the tick's last touch of the object
}

HRESULT CZDSource_Generic::CompleteAnalysis(void (*beforeDone)(CZDSource_Generic* self)) {
  LONG state = 1;
  const HRESULT hr = m_spZDMS ? m_spZDMS->GetAnalysisState(&state) : E_UNEXPECTED;
  // A worker at 1.0 is not enough: the engine must also report state 0. A missing engine source
  // takes the same failure path and ends as E_FAIL.
  if (SUCCEEDED(hr) && state == 0) {
    if (beforeDone) beforeDone(this);
    WinPaths().GrantUsersAccess(m_cbsDscrpFile.Str());
    return S_OK;
  }
  ZDASSERT_AS(false, "Analysis failed");
  m_dwLastErr = 302;
  m_cbsLastErr.Assign(u"Analysis failed");
  m_hrAnalysis = E_FAIL;
  return E_FAIL;
}

HRESULT CZDSource_Generic::StartWorker(std::unique_ptr<AnalyseThreadBase>& worker, BSTR bsDscrpFile,
                                       std::unique_ptr<AnalyseThreadBase> (*make)(CZDSource_Generic* self)) {
  std::u16string errMsg;
  {
    CritSecLock lock(m_csAnalysis);
    // S_FALSE here means an analysis is already running, and no event is fired. The S_FALSE of an
    // already analysed source comes through FinishRefusedStart, with AnalysisDone.
    if (worker) {
      // The flag counts for one start only. Left set, it would deny the timer to a later start
      // that no collection polls.
      m_bCollDriven = false;
      return S_FALSE;
    }
    const HRESULT hr = PrepareAnalysis(bsDscrpFile, errMsg);
    if (hr == S_OK) {
      try {
        worker = make(this);
      } catch (const std::bad_alloc&) {
        m_bCollDriven = false;
        return m_hrAnalysis = E_OUTOFMEMORY;
      }
      // The worker is in its slot and started before the timer exists, so the first tick finds
      // something to poll. A failure from here on is returned without AnalysisDone.
      m_hrAnalysis = worker->StartAnalysis();
      if (FAILED(m_hrAnalysis)) {
        // A worker that never ran is not kept: a new start may try again.
        worker.reset();
        m_bCollDriven = false;
        return m_hrAnalysis;
      }
      return StartAnalysisTimer();
    }
    m_bCollDriven = false;
  }
  return FinishRefusedStart(errMsg);
}

HRESULT CZDSource_Generic::PollWorker(std::unique_ptr<AnalyseThreadBase>& worker, double* plfProg,
                                      void (*beforeDone)(CZDSource_Generic* self)) {
  if (!plfProg) return E_POINTER;
  UINT timer = 0;
  ZDOwnedBstr urn;
  bool failed = false;
  HRESULT hr;
  {
    CritSecLock lock(m_csAnalysis);
    // With no worker the last progress and result are repeated and no event is fired: 1.0 and S_OK
    // after a good end, 1.0 and S_FALSE after a start refused as already analysed.
    if (!worker) {
      *plfProg = m_lfAnalProgress;
      return m_hrAnalysis;
    }
    double progress = m_lfAnalProgress;
    m_hrAnalysis = worker->GetProgress(&progress);
    m_lfAnalProgress = progress;
    // When the worker fails, *plfProg is not written and keeps the caller's value.
    if (SUCCEEDED(m_hrAnalysis)) {
      *plfProg = progress;
      if (progress < 1.0) return S_OK;
    }
    // The end, or a worker that failed (it would be polled for ever): the timer goes first,
    // then the worker leaves its slot, so no tick can reach it while it is deleted.
    timer = DetachAnalysisTimer();
    // Whoever moves the worker out of the slot, here or in StopWorker, also fires its
    // AnalysisDone, so each worker is reported once.
    std::unique_ptr<AnalyseThreadBase> done = std::move(worker);
    const HRESULT hrWorker = m_hrAnalysis;
    const HRESULT hrStop = done->StopAnalysis();
    done.reset();
    // The worker's own failure comes first, then a failed stop; only when both succeeded does the
    // engine's state decide.
    if (FAILED(hrWorker)) {
      m_dwLastErr = 302;
      m_cbsLastErr.Assign(u"Analysis failed");
      hr = hrWorker;
      failed = true;
    } else if (FAILED(hrStop)) {
      hr = m_hrAnalysis = hrStop;
    } else {
      hr = CompleteAnalysis(beforeDone);
      failed = FAILED(hr);
    }
    urn.Assign(m_cbsUrn.Get());
  }
  KillAnalysisTimer(timer);
  Fire_AnalysisDone(urn);
  // Only the thread's error information here: the code and text were kept under the lock.
  if (failed) ComReportError(ClassId(), "Analysis failed", IID_IZDSource, hr);
  return hr;
}

HRESULT CZDSource_Generic::StopWorker(std::unique_ptr<AnalyseThreadBase>& worker) {
  UINT timer = 0;
  std::unique_ptr<AnalyseThreadBase> stopped;
  ZDOwnedBstr urn;
  {
    CritSecLock lock(m_csAnalysis);
    timer = DetachAnalysisTimer();
    stopped = std::move(worker);
    urn.Assign(m_cbsUrn.Get());
  }
  // No tick can reach the worker now; the kill waits for a tick in flight, the gate for the
  // tail of one that ended its own timer.
  KillAnalysisTimer(timer);
  m_ticks.WaitIdle(m_csAnalysis);
  // An empty slot means nothing was running, so a repeated stop fires no event. The progress and
  // result are left alone: a source stopped at 0.4 still answers 0.4 to a later poll.
  if (stopped) {
    stopped->StopAnalysis();
    stopped.reset();
    Fire_AnalysisDone(urn);
  }
  return S_OK;
}

HRESULT CZDSource_Generic::DualStartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) {
  const HRESULT hrStart = StartAnalysisProc(bsDscrpFile);
  // Gives the new worker a moment, so that an early failure can already show in the poll below.
  Sleep(10);
  // The poll serialises itself; holding the lock around it would keep the timer's kill (at an
  // end within these 10 ms) waiting for a tick that waits for the lock.
  double progress = 0.0;
  const HRESULT hrPoll = GetAnalysisProgress(&progress);
  // S_FALSE counts as success, so a source that was already analysed yields VARIANT_TRUE and S_OK.
  const bool ok = SUCCEEDED(hrStart) && SUCCEEDED(hrPoll);
  if (pbSucceeded) *pbSucceeded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

HRESULT CZDSource_Generic::DualLoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) {
  // The failure code ends here; the caller sees only VARIANT_FALSE and S_FALSE.
  const bool ok = SUCCEEDED(LoadFile(bsUrlPath, dwFlags));
  if (pbSucceeded) *pbSucceeded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}
