#include "AnalyseThreadBase.h"

#include <new>

#include "CritSecLock.h"
#include "RenderFactory.h"
#include "ZDDebugLog.h"
#include "com/api.h"

namespace {

constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kPollIntervalMs = 10;

}  // namespace

void AnalyseCopyStrings(std::initializer_list<std::pair<BSTR*, BSTR>> copies) {
  for (auto it = copies.begin(); it != copies.end(); ++it) {
    *it->first = SysAllocStringLen(it->second, it->second ? SysStringLen(it->second) : 0);
    if (!*it->first) {
      for (auto done = copies.begin(); done != it; ++done) {
        SysFreeString(*done->first);
        *done->first = nullptr;
      }
      throw std::bad_alloc();  // the COM out-of-memory error
    }
  }
}

AnalyseThreadBase::AnalyseThreadBase() {
  InitializeCriticalSection(&m_cs);
  InitializeCriticalSection(&m_csLife);
}

AnalyseThreadBase::~AnalyseThreadBase() {
  // The derived destructors stop the worker before their members go (the worker calls their
  // steps); this one finds none left, unless a derived class never started one.
  StopAnalysis();
  if (m_spAnalyser) m_spAnalyser->Release();
  m_spAnalyser = nullptr;
  DeleteCriticalSection(&m_csLife);
  DeleteCriticalSection(&m_cs);
}

HRESULT AnalyseThreadBase::StartAnalysis() {
  CritSecLock life(m_csLife);
  CritSecLock lock(m_cs);
  if (m_hThread) return E_ACCESSDENIED;
  m_lfProg = 0.0;
  m_bStop = false;
  m_hr = S_OK;
  m_hThread = CreateThread(&AnalyseThreadBase::ThreadProc, this, &m_dwThreadId);
  if (!m_hThread) return m_hr = E_OUTOFMEMORY;  // no worker: no analysis to report as started
  return S_OK;
}

HRESULT AnalyseThreadBase::GetProgress(double* progress) {
  CritSecLock lock(m_cs);
  if (progress) *progress = m_lfProg;
  return m_hr;
}

HRESULT AnalyseThreadBase::StopAnalysis() {
  CritSecLock life(m_csLife);
  HANDLE thread = nullptr;
  {
    CritSecLock lock(m_cs);
    thread = m_hThread;
    if (!thread) return S_OK;
    m_bStop = true;
  }
  const DWORD dwRet = WaitForSingleObject(thread, kStopWaitMs);
  ZDASSERT(WAIT_OBJECT_0 == dwRet);
  // The worker still holds this object and its analyser: deleting either under it would be a
  // use after free, so the stop waits for its end whatever it takes.
  if (dwRet != WAIT_OBJECT_0) WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CritSecLock lock(m_cs);
  m_hThread = nullptr;
  m_dwThreadId = 0;
  return S_OK;
}

HRESULT AnalyseThreadBase::EndAnalysis() {
  CritSecLock lock(m_cs);
  if (m_spAnalyser) m_spAnalyser->Release();
  m_spAnalyser = nullptr;
  return S_OK;
}

DWORD AnalyseThreadBase::ThreadProc(void* self) {
  auto* pThis = static_cast<AnalyseThreadBase*>(self);
  const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ZDASSERT_AS(SUCCEEDED(hrInit), "Failed to coinitialize");
  if (FAILED(hrInit)) {
    // Kept as the analysis result: a caller polling the progress learns that no analysis ran.
    CritSecLock lock(pThis->m_cs);
    pThis->m_hr = hrInit;
    return 1;
  }
  WriteDebugLog(__FILE__, __LINE__, "start analysis thread proc");
  if (FAILED(pThis->BeginAnalysis())) {
    pThis->EndAnalysis();
    CoUninitialize();
    return 1;
  }
  double progress = 0.0;
  for (;;) {
    const HRESULT hr = pThis->PollAnalysis(&progress);
    if (FAILED(hr) || progress >= 1.0) break;
    Sleep(kPollIntervalMs);
  }
  pThis->EndAnalysis();
  CoUninitialize();
  WriteDebugLog(__FILE__, __LINE__, "end analysis thread proc");
  return 0;
}

HRESULT AnalyseThreadBase::CreateRenderer(const std::shared_ptr<Environment>& env) {
  ZDASSERT_AS(env.get() != nullptr, "m_spEnv.get()");
  if (!env) return m_hr = E_POINTER;
  m_hr = RenderFactory::CreateAnalysisRenderer(*env, &m_spAnalyser);
  if (FAILED(m_hr)) return m_hr;
  IZDRenderMode* cfg = nullptr;
  m_spAnalyser->QueryInterface(IID_IZDRenderMode, reinterpret_cast<void**>(&cfg));
  ZDASSERT_AS(cfg != nullptr, "cfg.p");
  if (!cfg) return m_hr = E_NOINTERFACE;
  m_hr = cfg->SetMode(1);
  cfg->Release();
  return m_hr;
}

HRESULT AnalyseThreadBase::PollRenderer(double* progress) {
  CritSecLock lock(m_cs);
  IZDAnalysisRenderer* renderer = Renderer();
  if (m_bStop) {
    if (renderer) renderer->Cancel();
    return E_FAIL;
  }
  if (!renderer) return E_FAIL;
  LONG state = 0;
  if (FAILED(renderer->GetState(&state))) return S_FALSE;
  LONG code = 0, param1 = 0, param2 = 0;
  while (SUCCEEDED(renderer->GetEvent(&code, &param1, &param2))) {
    if (code == 1 || code == 2 || code == 3) {  // complete, user abort, error abort
      m_lfProg = 1.0;
      if (progress) *progress = 1.0;
      return S_FALSE;
    }
  }
  LONGLONG current = 0, length = 0;
  if (FAILED(renderer->GetPositions(&current, &length))) return S_FALSE;
  ZDASSERT_AS(0 < length, "0<lLen");
  if (length <= 0) return S_FALSE;  // no progress to compute before the renderer knows a length
  m_lfProg = static_cast<double>(current) / static_cast<double>(length);
  if (current == length) m_lfProg -= 0.00001;  // only an end event reports completion
  if (progress) *progress = m_lfProg;
  ZDASSERT_AS(current <= length, "Unexpected progress");
  ZDASSERT_AS(1. > m_lfProg, "1.>m_lfProg");
  return S_OK;
}
