/*
 * Analyses one video source, with optional thumbnails and an optional proxy. On the worker, under
 * m_cs, the begin step creates the renderer, applies the thumbnail and proxy settings, and only
 * then gives it the input and runs it. m_hr takes the results of the creation, the input and Run,
 * and GetProgress passes it on.
 */
#include <climits>

#include "AnalyseThreadBase.h"
#include "CritSecLock.h"
#include "FileUtilsEx.h"
#include "SaveFormatConfig.h"
#include "WinPaths.h"
#include "ZDDebugLog.h"

namespace {

constexpr DWORD kNoThumbnails = 0xFFFFFFFF;

}  // namespace

VidAnalyseThread::VidAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR proxy,
                                   const BSTR descriptor, LONG aspect)
    : m_spEnv(std::move(env)), m_bsMedia(nullptr), m_bsProxy(nullptr), m_bsDescriptor(nullptr), m_lAspect(aspect) {
  AnalyseCopyStrings({{&m_bsMedia, media}, {&m_bsProxy, proxy}, {&m_bsDescriptor, descriptor}});
}

VidAnalyseThread::~VidAnalyseThread() {
  StopAnalysis();
  SysFreeString(m_bsMedia);
  SysFreeString(m_bsProxy);
  SysFreeString(m_bsDescriptor);
}

ULONG VidAnalyseThread::ThumbnailHeight(ULONG width, LONG aspect) {
  // For a width of 320, aspect 1 gives 2880 >> 4 = 180 and any other aspect 960 >> 2 = 240; the
  // shifts drop any remainder.
  return aspect == 1 ? (width * 9) >> 4 : (width * 3) >> 2;
}

void VidAnalyseThread::PrepareTranscodeSettings() {
  std::u16string settings = m_spEnv->ScratchFolder();
  AppendPath(settings, u"trans.bin");
  std::u16string profile = m_spEnv->ModuleLocation();
  AppendPath(profile, u"HD_LowRez.prx");
  SaveFormatConfig config;
  config.SetSettingFile(profile);
  if (!config.LoadConfig(settings)) config.NewConfig();
  // Set again after the load, so that the saved file names this module's profile and not a path
  // read from an earlier trans.bin.
  config.SetSettingFile(profile);
  config.SaveConfig(settings);
  WinPaths().GrantUsersAccess(settings);
  IZDXmlConfig* xml = nullptr;
  if (SUCCEEDED(m_spAnalyser->QueryInterface(IID_IZDXmlConfig, reinterpret_cast<void**>(&xml))) && xml) {
    BSTR path = SysAllocStringLen(settings.data(), static_cast<UINT>(settings.size()));
    if (path) xml->SetConfigFile(path);
    SysFreeString(path);
    xml->Release();
  }
}

HRESULT VidAnalyseThread::BeginAnalysis() {
  CritSecLock lock(m_cs);
  if (FAILED(CreateRenderer(m_spEnv))) return m_hr;
  IZDAnalysisRenderer* renderer = Renderer();
  const ULONG ulTbWidth = m_spEnv->AnalysisThumbnailWidth();
  if (ulTbWidth != kNoThumbnails) {
    renderer->EnableThumbnails(1);
    const std::u16string& scratch = m_spEnv->ScratchFolder();
    BSTR folder = SysAllocStringLen(scratch.data(), static_cast<UINT>(scratch.size()));
    renderer->SetThumbnailFolder(folder);
    SysFreeString(folder);
    // Width 0 leaves thumbnails on in the scratch folder but sends no size.
    if (ulTbWidth != 0) {
      const ULONG ulTbHeight = ThumbnailHeight(ulTbWidth, m_lAspect);
      ZDASSERT(ulTbHeight);
      ZDASSERT(INT_MAX >= ulTbWidth);
      ZDASSERT(INT_MAX >= ulTbHeight);
      renderer->SetThumbnailSize(ulTbWidth, ulTbHeight);
    }
  }
  // SysStringLen gives 0 for a null string as well as an empty one, so both mean no proxy.
  if (SysStringLen(m_bsProxy) != 0) {
    renderer->EnableProxy(1);
    renderer->SetProxyFile(m_bsProxy);
    PrepareTranscodeSettings();
  }
  m_hr = renderer->SetVideoInput(m_bsMedia, m_bsDescriptor, 0);
  if (FAILED(m_hr)) return m_hr;
  return m_hr = renderer->Run();
}
