// The single-source renderer: the object and its states, the source and the preview window,
// set-up, playback and progress through the source's preview player, and the failure
// reporting every method of the class shares.
#include "ZDRenderer_HX.h"

#include "CoreHelper.h"
#include "RenderFactory.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "ZDMediaSource.h"
#include "ZDSource_Generic.h"
#include "ZDSource_Video.h"
#include "com/api.h"
#include "com/bstr.h"

namespace {

const ZDBoundDualTable& DualTable() {
  static const ZDBoundDualTable table(IID_IDualZDRenderer_HX, {});
  return table;
}

constexpr char k_noSource[] = "No source";
constexpr char k_notSupported[] = "Method not supported from ZDRenderer_HX";

}  // namespace

const ComDispatchTable& ZDRendererHXDispatchTable() { return DualTable().Table(); }

CZDRenderer_HX::CZDRenderer_HX() = default;

CZDRenderer_HX::~CZDRenderer_HX() {
  if (m_spDumPlayer) m_spDumPlayer->Release();
  if (m_spSrc) m_spSrc->Release();
}

void CZDRenderer_HX::FinalRelease() {
  Shutdown();
  UnadviseAllEvents();
}

HRESULT CZDRenderer_HX::InterfaceSupportsErrorInfo(REFIID riid) {
  return (riid == IID_IDualZDRenderer_HX || riid == IID_IZDRender || riid == IID_IZDRenderHX ||
          riid == IID_IZDGlobalEnvironment)
             ? S_OK
             : S_FALSE;
}

// --- Shared helpers ------------------------------------------------------------------------
HRESULT CZDRenderer_HX::ReportError(const char* text, HRESULT hr) {
  return ComReportError(CLSID_ZDRenderer_HX, text, IID_NULL, hr);
}

HRESULT CZDRenderer_HX::CheckSetup() { return m_spEdit ? S_OK : ReportError("Setup first", E_ACCESSDENIED); }

HRESULT CZDRenderer_HX::CheckSource() {
  return (m_dwState & k_stSource) && m_spSrc ? S_OK : ReportError(k_noSource, E_ACCESSDENIED);
}

HRESULT CZDRenderer_HX::ReadPlayLocation(double* plfLoc) { return plfLoc ? GetPlayLocation(plfLoc) : S_OK; }

IZDPreviewPlayer* CZDRenderer_HX::SourcePlayer() {
  if (!m_spSrc) return nullptr;
  auto* video = dynamic_cast<CZDSource_Video*>(ZDSourceGenericFrom(m_spSrc));
  ZDASSERT(video);
  if (!video) return nullptr;
  IZDPreviewPlayer* player = nullptr;
  video->GetPlayer(&player);
  return player;
}

// --- IZDRender -----------------------------------------------------------------------------
HRESULT CZDRenderer_HX::Configure(BSTR) { return S_OK; }

HRESULT CZDRenderer_HX::SetInputSource(IZDSource* pZDSrc, ULONG) {
  if (m_dwState & k_stSetup) return ReportError("Already Setup. Shutdown first.", E_ACCESSDENIED);
  // A missing source is no video source.
  ULONG type = 0;
  if (pZDSrc) {
    const HRESULT hr = pZDSrc->get_Type(&type);
    if (FAILED(hr)) return hr;
  }
  if (!pZDSrc || type != SRC_TYPE_VIDEO) return ReportError("pZDSrc must be of type SRC_TYPE_VIDEO", E_INVALIDARG);
  pZDSrc->AddRef();
  if (m_spSrc) m_spSrc->Release();
  m_spSrc = pZDSrc;
  m_dwState |= k_stSource;
  return S_OK;
}

HRESULT CZDRenderer_HX::SetInputFile(BSTR bsFilename, ULONG dwSrcType, ULONG) {
  if (m_dwState & k_stSetup) return ReportError("Already Setup. Shutdown first.", E_ACCESSDENIED);
  if (dwSrcType != SRC_TYPE_VIDEO) return ReportError("dwSrcType must be SRC_TYPE_VIDEO", E_INVALIDARG);
  if (m_spSrc) {
    m_spSrc->Release();
    m_spSrc = nullptr;
  }
  IZDSource* source = nullptr;
  const HRESULT hr =
      CoCreateInstance(CLSID_ZDSource_Video, nullptr, CLSCTX_ALL, IID_IZDSource, reinterpret_cast<void**>(&source));
  if (FAILED(hr)) return hr;
  if (!source) return E_NOINTERFACE;
  // The source previews with the renderer types of this renderer's environment.
  if (CZDSource_Generic* generic = ZDSourceGenericFrom(source)) generic->SetEnv(GetEnv());
  source->LoadFile(bsFilename, 0);  // a file that cannot be loaded still leaves the source set
  m_spSrc = source;
  m_dwState |= k_stSource;
  return S_OK;
}

HRESULT CZDRenderer_HX::GetInputSource(IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  if (!m_spSrc) return ReportError(k_noSource, E_FAIL);
  m_spSrc->AddRef();
  *ppZDSrc = m_spSrc;
  return S_OK;
}

HRESULT CZDRenderer_HX::SetInputDESTimeline(IUnknown*) {
  ZDASSERT_MSG("n/a", k_notSupported);
  return ReportError(k_notSupported, E_ACCESSDENIED);
}

HRESULT CZDRenderer_HX::GetInputDESTimeline(IUnknown** ppIAMTimeline) {
  if (ppIAMTimeline) *ppIAMTimeline = nullptr;
  ZDASSERT_MSG("n/a", k_notSupported);
  return ReportError(k_notSupported, E_ACCESSDENIED);
}

HRESULT CZDRenderer_HX::ResetPreviewWindow(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                           DWORD_PTR hWndDrain) {
  m_dwState |= k_stWindow;
  m_wnd = PreviewWindow{hWndOwner, x, y, width, height, hWndDrain};
  if (!m_spSrc) return S_OK;
  const HRESULT hr = m_spSrc->RefreshRender(hWndOwner, x, y, width, height, hWndDrain);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDRenderer_HX::Render2Preview(VARIANT_BOOL) {
  if (!(m_dwState & k_stSource) || !m_spSrc) return ReportError(k_noSource, E_ACCESSDENIED);
  // Set up already (also when the edit data could not be built): a second set-up would lose
  // track of the preview render this renderer started.
  if (m_spEdit || (m_dwState & k_stSetup)) return ReportError("Shutdown first", E_ACCESSDENIED);

  double start = 0.0, stop = 0.0;
  m_spSrc->get_Start(&start);
  m_spSrc->get_Stop(&stop);
  m_llSt = Clk2RefTime(static_cast<float>(start));
  m_llEn = Clk2RefTime(static_cast<float>(stop));

  BSTR file = nullptr;
  HRESULT hr = m_spSrc->get_FullPathname(&file);
  if (FAILED(hr)) return hr;
  hr = OpenSecondRenderer(file);
  SysFreeString(file);
  if (FAILED(hr)) return hr;


  // The source's own preview: set up here unless the host did it already.
  ULONG status = 0;
  m_spSrc->GetRenderStatus(&status);
  if (status == 0) {
    hr = m_spSrc->SetupRender(m_wnd.hWndOwner, m_wnd.x, m_wnd.y, m_wnd.width, m_wnd.height, m_wnd.hWndDrain);
    if (FAILED(hr)) return hr;
    m_bOwnsRender = true;
  } else {
    m_bOwnsRender = false;
  }

  ResetHXInfo();  // the edit data from the source's marks
  m_dwState |= k_stSetup;
  return S_OK;
}

HRESULT CZDRenderer_HX::OpenSecondRenderer(BSTR file) {
  if (m_spDumPlayer) {
    m_spDumPlayer->Release();
    m_spDumPlayer = nullptr;
  }
  IUnknown* renderer = nullptr;
  HRESULT hr = RenderFactory::CreateWndRenderer(*GetEnv(), &renderer);
  if (FAILED(hr)) return hr;
  ZDASSERT(renderer);
  if (!renderer) return E_UNEXPECTED;
  m_spDumPlayer = static_cast<IZDPreviewPlayer*>(renderer);  // created for the window renderer's interface
  hr = m_spDumPlayer->SetMediaFile(file);
  if (SUCCEEDED(hr)) hr = m_spDumPlayer->SetVisible(0);
  if (SUCCEEDED(hr)) hr = m_spDumPlayer->SetStopPosition(m_llEn);
  return hr;
}

HRESULT CZDRenderer_HX::Render2File(BSTR, VARIANT_BOOL) {
  ZDASSERT_MSG("n/a", k_notSupported);
  return ReportError(k_notSupported, E_ACCESSDENIED);
}

HRESULT CZDRenderer_HX::StartRenderProc() {
  const HRESULT hr = CheckSource();
  return FAILED(hr) ? hr : m_spSrc->StartRenderProc();
}

HRESULT CZDRenderer_HX::PauseRenderProc(double* plfProg) {
  const HRESULT hr = CheckSource();
  return FAILED(hr) ? hr : m_spSrc->PauseRenderProc(plfProg);
}

HRESULT CZDRenderer_HX::StopRenderProc() {
  const HRESULT hr = CheckSource();
  return FAILED(hr) ? hr : m_spSrc->StopRenderProc();
}

HRESULT CZDRenderer_HX::GetRenderProgress(double* plfProg) {
  const HRESULT hr = CheckSource();
  return FAILED(hr) ? hr : m_spSrc->GetRenderProgress(plfProg);
}

HRESULT CZDRenderer_HX::Shutdown() {
  m_spEdit.reset();
  if (m_spDumPlayer) {
    m_spDumPlayer->Release();
    m_spDumPlayer = nullptr;
  }
  if (m_spSrc) {
    if (m_bOwnsRender) m_spSrc->ShutdownRender();
    m_spSrc->Release();
    m_spSrc = nullptr;
  }
  m_dwState = 0;
  return S_OK;
}

HRESULT CZDRenderer_HX::GetLastErrorDescription(BSTR* pbsErr) {
  IErrorInfo* info = nullptr;
  HRESULT hr = GetErrorInfo(0, &info);
  if (FAILED(hr) || hr == S_FALSE || !info) {
    if (info) info->Release();
    if (pbsErr) *pbsErr = SysAllocString(u"");
    return S_FALSE;
  }
  BSTR description = nullptr;
  hr = info->GetDescription(&description);
  info->Release();
  if (FAILED(hr)) return hr;
  if (!pbsErr) {
    SysFreeString(description);
    return E_POINTER;
  }
  const UINT length = SysStringLen(description);
  *pbsErr = SysAllocStringLen(description, length);
  SysFreeString(description);
  return *pbsErr || length == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZDRenderer_HX::get_RenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  *pdwStatus = 0;
  IZDPreviewPlayer* player = SourcePlayer();
  if (!player) {
    if (m_spSrc) ZDASSERT_MSG("n/a", "No renderer");
    return S_FALSE;
  }
  *pdwStatus = CoreHelper().GetRenderStatus(player);
  player->Release();
  return S_OK;
}

// --- IZDRenderHX: set-up, playback and progress --------------------------------------------
HRESULT CZDRenderer_HX::Setup(IZDSource* pSrc, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                              DWORD_PTR hWndDrain) {
  HRESULT hr = SetInputSource(pSrc, 0);
  if (FAILED(hr)) return hr;
  hr = ResetPreviewWindow(hWndOwner, x, y, width, height, hWndDrain);
  if (FAILED(hr)) return hr;
  hr = Render2Preview(VARIANT_FALSE);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDRenderer_HX::GetPlayLocation(double* plfLoc) {
  if (!plfLoc) return E_POINTER;
  double progress = 0.0;
  const HRESULT hr = GetRenderProgress(&progress);
  if (FAILED(hr)) return hr;
  ZDASSERT(progress >= 0.0 && progress <= 1.0);
  ZDASSERT(m_llEn > 0);
  *plfLoc = (static_cast<double>(m_llEn - m_llSt) * progress + static_cast<double>(m_llSt)) / 10000000.0;
  return S_OK;
}

HRESULT CZDRenderer_HX::GetInternalZDRenderObj(IUnknown** ppZDRendObj) {
  if (!ppZDRendObj) return E_POINTER;
  IZDPreviewPlayer* player = SourcePlayer();
  *ppZDRendObj = player;  // the reference SourcePlayer added goes to the caller
  return player ? S_OK : S_FALSE;
}

HRESULT CZDRenderer_HX::get_RenderVolume(double* plfVol) {
  if (!plfVol) return E_POINTER;
  if (!m_spSrc) {
    *plfVol = 0.0;
    return S_FALSE;
  }
  return m_spSrc->get_RenderVolume(plfVol);
}

HRESULT CZDRenderer_HX::put_RenderVolume(double lfVol) {
  return m_spSrc ? m_spSrc->put_RenderVolume(lfVol) : S_FALSE;
}

HRESULT ZDCreateRenderer_HX(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDRenderer_HX>(outer, riid, ppv);
}
