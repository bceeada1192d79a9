// A source class of the tests' own on the source base: the generic half as it stands, an audio
// analysis worker, nothing else (its type is the template's).
#pragma once

#include "ZDSource_Generic.h"
#include "com/object.h"

// Loads a file through the generic base and runs one analysis worker on it, while the render calls
// from SetupRender to put_RenderVolume just answer E_NOTIMPL. Starting, polling and stopping all
// hand the same worker_ to the base's helpers. A load stops that worker first and then sets the
// media path that the next start gives its analyser.
template <DWORD Type>
class TestSource : public ComObjectRoot, public CZDSource_Generic {
 public:
  TestSource() : CZDSource_Generic(Type) {}
  BEGIN_INTERFACE_MAP(TestSource)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  END_INTERFACE_MAP()
  void FinalRelease() { StopAnalysisProc(); }
  // The same class ID comes back whatever Type is.
  const CLSID& ClassId() const override { return CLSID_ZDSource_Video; }

  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags) override {
    // Stopped before Reset, so that the worker is not left running over state that is being
    // cleared.
    StopAnalysisProc();
    Reset();
    const HRESULT hr = CreateEngineSource();
    if (FAILED(hr)) return hr;
    // Set only once the engine source exists; after a failed creation neither string takes the new
    // path.
    m_cbsUrn.Assign(bsUrlPath);
    m_cbsMediaFile.Assign(bsUrlPath);
    return LoadCommon(dwFlags, [](CZDSource_Generic*) { return supported; });
  }
  HRESULT StartAnalysisProc(BSTR bs) override {
    return StartWorker(worker_, bs, [](CZDSource_Generic* self) -> std::unique_ptr<AnalyseThreadBase> {
      // The lambda captures nothing and gets the object as its base, so the cast holds only for a
      // TestSource of this same Type.
      auto* s = static_cast<TestSource*>(self);
      return std::make_unique<AudAnalyseThread>(s->GetEnv(), s->m_cbsMediaFile.Get(), s->m_cbsDscrpFile.Get());
    });
  }
  HRESULT GetAnalysisProgress(double* p) override { return PollWorker(worker_, p); }
  HRESULT StopAnalysisProc() override { return StopWorker(worker_); }
  HRESULT _FinalUpdateForMakeZdTL(DWORD flags) override { return ApplyRenderProxy(flags); }
  HRESULT DualStart(BSTR bs, VARIANT_BOOL* ok) { return DualStartAnalysisProc(bs, ok); }
  HRESULT DualLoad(BSTR bs, ULONG flags, VARIANT_BOOL* ok) { return DualLoadFile(bs, flags, ok); }

  HRESULT Clone(IZDSource**) override { return E_NOTIMPL; }
  HRESULT SetupRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT RefreshRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT GetRenderStatus(ULONG*) override { return E_NOTIMPL; }
  HRESULT StartRenderProc() override { return E_NOTIMPL; }
  HRESULT StopRenderProc() override { return E_NOTIMPL; }
  HRESULT PauseRenderProc(double*) override { return E_NOTIMPL; }
  HRESULT GetRenderProgress(double*) override { return E_NOTIMPL; }
  HRESULT SeekToProgress(double) override { return E_NOTIMPL; }
  HRESULT ShutdownRender() override { return E_NOTIMPL; }
  HRESULT get_RenderVolume(double*) override { return E_NOTIMPL; }
  HRESULT put_RenderVolume(double) override { return E_NOTIMPL; }
  HRESULT get_IsSupported(VARIANT_BOOL* b) override {
    // Mapped by hand because VARIANT_TRUE is -1, whereas a plain bool would convert to 1.
    if (b) *b = supported ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Start(double* v) override { return *v = m_lfStart, S_OK; }
  HRESULT put_Start(double v) override { return m_lfStart = v, S_OK; }
  HRESULT get_Stop(double* v) override { return *v = m_lfStop, S_OK; }
  HRESULT put_Stop(double v) override { return m_lfStop = v, S_OK; }

  // One flag for each Type, shared by its objects: a changed value stays for later tests until it
  // is set back.
  static inline bool supported = true;

 private:
  std::unique_ptr<AnalyseThreadBase> worker_;
};
