/*
 * Keeps an ordered list of sources of one kind in step with the media index behind m_spMI and
 * analyses them one after another. List changes go to the index first, so its refusal leaves the
 * list as it was. StartAnalysisProc starts the first source not yet analysed; each poll, from the
 * collection's timer or an outside caller, then reads that source's progress and moves on when it
 * is done. m_cs guards the list, the analysed position and the timer ID. SetCoreInterfaces must
 * come before sources are added, moved or removed.
 */
#include "ZDSourceCollection.h"

#include <new>

#include "CritSecLock.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "win32/mmtimer.h"

const ComDispatchTable& ZDSourceCollectionDispatchTable() {
  // The dual has no members of its own.
  static const ZDBoundDualTable table(IID_IDualZDSourceCollection, {});
  return table.Table();
}

HRESULT ZDCreateSourceCollection_Visual(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDSourceCollection_Visual>(outer, riid, ppv);
}
HRESULT ZDCreateSourceCollection_Music(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDSourceCollection_Music>(outer, riid, ppv);
}

// An object of another class that implements the interface gives null too. No reference is added.
CZDSourceCollection_Base* ZDSourceCollectionFrom(IZDSourceCollection* pColl) {
  return pColl ? dynamic_cast<CZDSourceCollection_Base*>(pColl) : nullptr;
}

CZDSourceCollection_Base::CZDSourceCollection_Base(DWORD dwKind) : m_dwKind(dwKind) {
  InitializeCriticalSection(&m_cs);
  m_cbsLastErr.Assign(u"");
}

CZDSourceCollection_Base::~CZDSourceCollection_Base() {
  // The lock is deleted last because this call still takes it.
  ReleaseCollection();
  DeleteCriticalSection(&m_cs);
}

void CZDSourceCollection_Base::ReleaseCollection() {
  UINT running;
  {
    CritSecLock lock(m_cs);
    running = m_mmTimerID;
  }
  if (running) {
    ZDASSERT_AS(false, "Analysis still in progress");
    StopAnalysisProc();  // kills the timer (waiting for a tick in flight) and stops the source
  }
  m_ticks.WaitIdle(m_cs);  // the tail of a tick that ended its own timer
  std::vector<IZDSource*> sources;
  {
    CritSecLock lock(m_cs);
    // Taken out under the lock but released after it, so that no source's final release runs while
    // m_cs is held.
    sources.swap(m_Srclist);
    m_lCurrAnalIdx = -1;
  }
  for (IZDSource* s : sources) s->Release();
  if (m_spMI) m_spMI->Release();
  if (m_spZdI) m_spZdI->Release();
  if (m_spAI) m_spAI->Release();
  m_spMI = nullptr;
  m_spZdI = nullptr;
  m_spAI = nullptr;
  UnadviseAllEvents();
}

void CZDSourceCollection_Base::SetCoreInterfaces(IUnknown* spAI) {
  ZDASSERT(spAI);
  if (!spAI) return;
  CritSecLock lock(m_cs);
  // The new reference is taken before the old one goes; otherwise passing the same object again
  // could destroy it in between.
  spAI->AddRef();
  if (m_spAI) m_spAI->Release();
  m_spAI = spAI;
  if (m_spMI) m_spMI->Release();
  if (m_spZdI) m_spZdI->Release();
  m_spMI = nullptr;
  m_spZdI = nullptr;
  // Both queries give references of their own, which ReleaseCollection returns. If this one fails,
  // m_spMI stays null and adding, moving or removing a source ends in E_UNEXPECTED.
  spAI->QueryInterface(IID_IZDSourceAnalysisInfo, reinterpret_cast<void**>(&m_spMI));
  ZDASSERT_AS(m_spMI, "m_spMI.p");
  spAI->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&m_spZdI));
  ZDASSERT_AS(m_spZdI, "m_spZdI.p");
}

HRESULT CZDSourceCollection_Base::RefuseType() {
  m_dwLastErr = 103;
  m_cbsLastErr.Assign(u"Invalid source type");
  return ComReportError(ClassId(), "Invalid source type", IID_IZDSourceCollection, E_INVALIDARG);
}

namespace {
// The type must be exactly one source type and a bit of the kind. For the visual kind 3, types 1
// and 2 pass, 4 fails the mask, and 3 fails the comparison although its bits fit.
bool Accepts(DWORD kind, ULONG type) {
  return (type == SRC_TYPE_VIDEO || type == SRC_TYPE_IMAGE || type == SRC_TYPE_MUSIC) && (type & kind) != 0;
}
}  // namespace

// --- The list -----------------------------------------------------------------------------------

HRESULT CZDSourceCollection_Base::AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) {
  if (!Accepts(m_dwKind, dwType)) return RefuseType();
  const CLSID& clsid = dwType == SRC_TYPE_VIDEO   ? CLSID_ZDSource_Video
                       : dwType == SRC_TYPE_IMAGE ? CLSID_ZDSource_Image
                                                  : CLSID_ZDSource_Music;
  IZDSource* source = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZDSource, reinterpret_cast<void**>(&source));
  if (FAILED(hr)) return hr;
  if (!source) return E_UNEXPECTED;
  CZDSource_Generic* pCSrcGen = ZDSourceGenericFrom(source);
  ZDASSERT(pCSrcGen);
  if (!pCSrcGen) {
    source->Release();
    return E_UNEXPECTED;
  }
  // Set before LoadFile so that it is already in place during the load. AddLoadedSource sets it
  // again, for sources that arrive through AddSource.
  pCSrcGen->SetEnv(GetEnv());
  hr = source->LoadFile(bsUrlPath, dwLoadFlags);
  if (SUCCEEDED(hr)) hr = AddSource(dwType, source, dwLoadFlags);
  source->Release();  // the list holds its own reference
  return hr;
}

HRESULT CZDSourceCollection_Base::AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) {
  if (!pZDSrc) return E_INVALIDARG;
  if (!Accepts(m_dwKind, dwType)) return RefuseType();
  const HRESULT hr = AddLoadedSource(pZDSrc, dwLoadFlags);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSourceCollection_Base::AddLoadedSource(IZDSource* pZDSrc, ULONG dwLoadFlags) {
  ZDASSERT(pZDSrc);
  if (!pZDSrc) return E_INVALIDARG;
  // Checked before the index and the list are touched, so a refused source leaves nothing to undo.
  // Anything but VARIANT_TRUE counts as unsupported.
  if (dwLoadFlags & LOAD_CHECKSUPPORT) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    const HRESULT hr = pZDSrc->get_IsSupported(&supported);
    if (FAILED(hr)) return hr;
    if (supported != VARIANT_TRUE) return E_FAIL;
  }
  CZDSource_Generic* generic = ZDSourceGenericFrom(pZDSrc);
  if (!generic) return E_UNEXPECTED;
  IZDMediaSource* engine = nullptr;
  generic->GetEngineSource(&engine);
  if (!engine) return E_ACCESSDENIED;  // not loaded: nothing to register
  CritSecLock lock(m_cs);
  ZDASSERT(m_spMI);
  HRESULT hr = m_spMI ? S_OK : E_UNEXPECTED;
  LONG lCachedID = 0;
  if (SUCCEEDED(hr)) hr = engine->GetUniqueID(&lCachedID);
  if (SUCCEEDED(hr)) {
    ZDASSERT(0 < lCachedID);
    hr = m_spMI->AddMedia(m_dwKind, engine);
    if (SUCCEEDED(hr)) {
      // The source keeps the ID it had before the index saw it.
      hr = engine->SetUniqueID(lCachedID);
      // The list has not grown yet, so its size is the position of the entry just added to the
      // index: with three sources listed, entry 3 is taken back.
      if (FAILED(hr)) m_spMI->RemoveMedia(m_dwKind, static_cast<ULONG>(m_Srclist.size()));  // index and list in step
    }
  }
  engine->Release();
  if (FAILED(hr)) return hr;
  generic->SetEnv(GetEnv());
  // Each entry of the list owns one reference.
  pZDSrc->AddRef();
  m_Srclist.push_back(pZDSrc);
  return S_OK;
}

// Takes an entry out of the list and lets the analysis go on. The caller holds m_cs, has checked
// ulIdx and has already stopped the source if it was the analysed one. `dropped` receives the
// list's reference, `stopped` an additional one, and `timer` an ID that the caller must kill after
// leaving the lock.
void CZDSourceCollection_Base::DropEntry(ULONG ulIdx, IZDSource*& dropped, IZDSource*& stopped, UINT& timer) {
  dropped = m_Srclist[ulIdx];
  m_Srclist.erase(m_Srclist.begin() + ulIdx);
  const LONG idx = static_cast<LONG>(ulIdx);
  if (m_lCurrAnalIdx > idx) {
    // The analysed source moved down one place: with source 4 analysed and source 1 removed, it
    // now stands at 3.
    --m_lCurrAnalIdx;
  } else if (m_lCurrAnalIdx == idx) {
    stopped = dropped;
    stopped->AddRef();
    // The analysis goes on with the source that now stands at the index.
    --m_lCurrAnalIdx;
    // StartNext counts up before it looks, hence the step back: after removing 2 the index is 1,
    // and 2 is the first position tried.
    if (SUCCEEDED(m_hrAnalysis)) {
      m_hrAnalysis = StartNext();
      if (m_hrAnalysis == S_FALSE) {
        timer = DetachTimer();
        m_lfProgress = 1.0;
        m_lCurrAnalIdx = -1;
      }
    }
  }
}

HRESULT CZDSourceCollection_Base::Clear() {
  ZDASSERT(m_spMI);
  std::vector<IZDSource*> dropped;
  IZDSource* stopped = nullptr;
  UINT timer = 0;
  {
    CritSecLock lock(m_cs);
    if (!m_spMI) return E_UNEXPECTED;
    // If the index refuses, the list and a running analysis stay untouched.
    const HRESULT hr = m_spMI->ClearMedia(m_dwKind);
    if (FAILED(hr)) return hr;
    if (m_lCurrAnalIdx >= 0 && m_lCurrAnalIdx < static_cast<LONG>(m_Srclist.size())) {
      stopped = m_Srclist[m_lCurrAnalIdx];
      stopped->AddRef();
    }
    if (m_lCurrAnalIdx >= 0) timer = DetachTimer();
    m_lCurrAnalIdx = -1;
    dropped.swap(m_Srclist);
  }
  // From here on the lock is open, as a tick in flight may be waiting for it. The analysed source
  // is stopped before the list's references go.
  if (timer) timeKillEvent(timer);
  if (stopped) {
    stopped->StopAnalysisProc();
    stopped->Release();
  }
  for (IZDSource* s : dropped) s->Release();
  return S_OK;
}

HRESULT CZDSourceCollection_Base::MoveSource(ULONG ulIdxFrom, ULONG ulIdxTo) {
  CritSecLock lock(m_cs);
  const ULONG n = static_cast<ULONG>(m_Srclist.size());
  if (n == 0 || ulIdxFrom >= n || ulIdxTo >= n) return E_INVALIDARG;
  if (ulIdxFrom == ulIdxTo) return S_OK;
  ZDASSERT(m_spMI);
  if (!m_spMI) return E_UNEXPECTED;
  const HRESULT hr = m_spMI->MoveMedia(m_dwKind, ulIdxFrom, ulIdxTo);
  if (FAILED(hr)) return hr;
  IZDSource* moved = m_Srclist[ulIdxFrom];
  // The pointer changes place and its reference count stays. `ulIdxTo` is the final position:
  // moving 0 to 2 in A B C D gives B C D after the erase and B C A D after the insert.
  m_Srclist.erase(m_Srclist.begin() + ulIdxFrom);
  m_Srclist.insert(m_Srclist.begin() + ulIdxTo, moved);
  // The analysed index follows its source.
  const LONG from = static_cast<LONG>(ulIdxFrom), to = static_cast<LONG>(ulIdxTo);
  LONG& idx = m_lCurrAnalIdx;
  // In that same move an analysed index of 0 becomes 2, 1 becomes 0, 2 becomes 1, and 3 stays.
  if (idx >= 0) {
    if (idx == from)
      idx = to;
    else if (from < idx && idx <= to)
      --idx;
    else if (to <= idx && idx < from)
      ++idx;
  }
  return S_OK;
}

// Removing the source under analysis does not end the run by itself, since DropEntry tries to go
// on with the next one. `ppZDSrc` may be null, and it is not written when the call fails.
HRESULT CZDSourceCollection_Base::RemoveSource(ULONG ulIdx, IZDSource** ppZDSrc) {
  IZDSource* dropped = nullptr;
  IZDSource* stopped = nullptr;
  UINT timer = 0;
  {
    CritSecLock lock(m_cs);
    if (m_Srclist.empty() || ulIdx >= m_Srclist.size()) return E_INVALIDARG;
    ZDASSERT(m_spMI);
    if (!m_spMI) return E_UNEXPECTED;
    const HRESULT hr = m_spMI->RemoveMedia(m_dwKind, ulIdx);
    if (FAILED(hr)) return hr;
    // The dropped source's analysis ends before the next one starts.
    IZDSource* current = (m_lCurrAnalIdx == static_cast<LONG>(ulIdx)) ? m_Srclist[ulIdx] : nullptr;
    if (current) current->StopAnalysisProc();
    DropEntry(ulIdx, dropped, stopped, timer);
  }
  if (timer) timeKillEvent(timer);
  if (stopped) stopped->Release();
  if (ppZDSrc) {
    *ppZDSrc = dropped;  // the list's reference goes to the caller
  } else {
    dropped->Release();
  }
  return S_OK;
}

HRESULT CZDSourceCollection_Base::get_Source(ULONG ulIdx, IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  // The caller's reference is added under the lock, so the source cannot be removed and destroyed
  // between the lookup and the AddRef.
  CritSecLock lock(m_cs);
  if (m_Srclist.empty() || ulIdx >= m_Srclist.size()) return E_INVALIDARG;
  *ppZDSrc = m_Srclist[ulIdx];
  (*ppZDSrc)->AddRef();
  return S_OK;
}

HRESULT CZDSourceCollection_Base::get_Size(ULONG* pulSize) {
  if (!pulSize) return E_POINTER;
  CritSecLock lock(m_cs);
  *pulSize = static_cast<ULONG>(m_Srclist.size());
  return S_OK;
}

// --- Analysis -----------------------------------------------------------------------------------

UINT CZDSourceCollection_Base::DetachTimer() {
  // Reading and zeroing the ID in one locked step gives the kill to a single caller, and ticks
  // that start later find another ID and return. Callers may already hold m_cs, which a critical
  // section allows on the same thread.
  CritSecLock lock(m_cs);
  const UINT id = m_mmTimerID;
  m_mmTimerID = 0;
  return id;
}

// Starts the first source after m_lCurrAnalIdx that is not analysed, so -1 begins at the front.
// The caller holds m_cs. S_OK leaves the index at the started source, S_FALSE means that none was
// left and sets it to -1, and a failure leaves it at the source that failed.
HRESULT CZDSourceCollection_Base::StartNext() {
  const LONG n = static_cast<LONG>(m_Srclist.size());
  for (++m_lCurrAnalIdx; m_lCurrAnalIdx < n; ++m_lCurrAnalIdx) {
    VARIANT_BOOL analysed = VARIANT_FALSE;
    const HRESULT hr = m_Srclist[m_lCurrAnalIdx]->get_IsAnalysed(&analysed);
    if (FAILED(hr)) return hr;
    if (analysed != VARIANT_TRUE) break;
  }
  if (m_lCurrAnalIdx >= n) {
    m_lCurrAnalIdx = -1;
    return S_FALSE;
  }
  IZDSource* source = m_Srclist[m_lCurrAnalIdx];
  if (CZDSource_Generic* generic = ZDSourceGenericFrom(source)) generic->SetCollectionDriven(true);
  ZDOwnedBstr empty(u"");
  const HRESULT hr = source->StartAnalysisProc(empty);
  // Other success codes are turned into S_OK, because the callers read S_FALSE as the end of the
  // list.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSourceCollection_Base::StartAnalysisProc(ULONG) {
  CritSecLock lock(m_cs);
  // The external-poll request counts for one start only; it is used up even when that start is
  // refused.
  const bool extPoll = m_bExtPoll;
  m_bExtPoll = false;
  // Running: polled by the own timer or from outside (a failed analysis may be started again).
  if (m_mmTimerID || (m_lCurrAnalIdx >= 0 && SUCCEEDED(m_hrAnalysis))) return E_ACCESSDENIED;
  if (m_Srclist.empty()) {
    m_lfProgress = 1.0;
    return S_FALSE;
  }
  ZDASSERT(-1 == m_lCurrAnalIdx);
  m_hrAnalysis = StartNext();
  if (FAILED(m_hrAnalysis)) return m_hrAnalysis;
  if (m_hrAnalysis == S_FALSE) {
    // Everything was analysed already, so the run is complete at once and no timer is needed.
    m_lfProgress = 1.0;
    m_lCurrAnalIdx = -1;
    return S_FALSE;
  }
  if (extPoll) return S_OK;  // polled from outside
  // A tick may come before the ID is stored, but it has to wait for m_cs, held here, and so
  // compares against the stored ID.
  m_mmTimerID = timeSetEvent(10, 0, &CZDSourceCollection_Base::CollTimerProc, reinterpret_cast<DWORD_PTR>(this),
                             TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  ZDASSERT(0 != m_mmTimerID);
  return S_OK;
}

void CZDSourceCollection_Base::CollTimerProc(UINT uID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<CZDSourceCollection_Base*>(dwUser);
  if (!self) return;
  {
    // A tick that starts after the kill was asked does nothing; every kill from another
    // thread waits for a tick in flight, so the collection outlives the tick.
    CritSecLock lock(self->m_cs);
    if (self->m_mmTimerID != uID) return;
    // Enter and Leave mark the tick as in flight, both under m_cs, so that WaitIdle can wait for
    // its end. The lock itself is not held during the poll.
    self->m_ticks.Enter();
  }
  // COM is set up for the thread of this tick. S_FALSE, for a thread already initialised, is a
  // success too and needs its CoUninitialize just the same.
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    double scratch = 0.0;
    try {
      self->GetAnalysisProgress(&scratch);  // the class's: it fires the collection's event
    } catch (const std::bad_alloc&) {
      // Out of memory for a copy: nothing leaves the timer thread; the next tick tries again.
    }
    CoUninitialize();
  } else {
    ZDASSERT_AS(false, "Failed to coinitialize");
  }
  CritSecLock lock(self->m_cs);
  self->m_ticks.Leave();  // the tick's last touch of the collection
}

// Only polls and fires nothing. The timer calls this method and not PollCollection, so that a
// class's own version takes part in the ticks.
HRESULT CZDSourceCollection_Base::GetAnalysisProgress(double* plfProg) { return PollCollection(plfProg); }

HRESULT CZDSourceCollection_Base::PollCollection(double* plfProg) {
  if (!plfProg) return E_POINTER;
  UINT timer = 0;
  HRESULT hr;
  {
    CritSecLock lock(m_cs);
    const LONG n = static_cast<LONG>(m_Srclist.size());
    // A stored failure ends the run: the timer goes, `*plfProg` is not written, and later polls
    // return the same failure.
    if (FAILED(m_hrAnalysis)) {
      timer = DetachTimer();
      hr = m_hrAnalysis;
    } else {
      *plfProg = m_lfProgress;
      hr = m_hrAnalysis;
      if (m_lCurrAnalIdx >= 0) {
        ZDASSERT(m_lCurrAnalIdx < n);
        double p = 0.0;
        m_hrAnalysis = m_Srclist[m_lCurrAnalIdx]->GetAnalysisProgress(&p);
        hr = m_hrAnalysis;
        // A failure of the source's own poll is only stored at this point; the next poll finds it
        // in the branch above and stops the timer.
        if (SUCCEEDED(hr)) {
          if (p < 1.0) {
            // Every source counts as an equal share. With four sources, the one at index 2 being
            // half done gives 0.5/4 + 2/4 = 0.625.
            m_lfProgress = p / n + static_cast<double>(m_lCurrAnalIdx) / n;
            *plfProg = m_lfProgress;
          } else {
            m_hrAnalysis = StartNext();
            // The poll that finds the end returns S_OK with 1.0; later ones return the stored
            // S_FALSE, still with 1.0.
            if (m_hrAnalysis == S_FALSE) {
              timer = DetachTimer();
              m_lfProgress = 1.0;
              m_lCurrAnalIdx = -1;
              *plfProg = 1.0;
              hr = S_OK;
            } else if (SUCCEEDED(m_hrAnalysis)) {
              // Sources skipped as already analysed count as done: with four sources, going from
              // index 1 straight to 3 gives 0.75.
              m_lfProgress = static_cast<double>(m_lCurrAnalIdx) / n;
              *plfProg = m_lfProgress;
              hr = S_OK;
            } else {
              timer = DetachTimer();
              hr = m_hrAnalysis;
            }
          }
        }
      }
    }
  }
  if (timer) timeKillEvent(timer);  // outside the lock: a tick waiting for it must not block the kill
  return hr;
}

// Ends the run in a fixed order: the index is cleared so that new polls no longer reach the
// source, then the timer and its ticks end, and only then is the source stopped. Returns S_FALSE
// when no source was under analysis.
HRESULT CZDSourceCollection_Base::StopAnalysisProc() {
  UINT timer;
  IZDSource* current = nullptr;
  HRESULT hr = S_FALSE;
  {
    CritSecLock lock(m_cs);
    timer = DetachTimer();
    if (m_lCurrAnalIdx >= 0) {
      ZDASSERT(m_lCurrAnalIdx < static_cast<LONG>(m_Srclist.size()));
      if (m_lCurrAnalIdx < static_cast<LONG>(m_Srclist.size())) {
        current = m_Srclist[m_lCurrAnalIdx];
        // Keeps the source alive once the lock is open, when another thread could remove it from
        // the list.
        current->AddRef();
      }
      m_lCurrAnalIdx = -1;
      hr = S_OK;
    }
  }
  if (timer) timeKillEvent(timer);
  // Needed even without a timer to kill, because a tick that detached the timer itself may still
  // be finishing.
  m_ticks.WaitIdle(m_cs);
  if (current) {
    current->StopAnalysisProc();
    current->Release();
  }
  return hr;
}
