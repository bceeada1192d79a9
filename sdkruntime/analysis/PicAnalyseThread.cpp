#include "AnalyseThreadBase.h"
#include "CritSecLock.h"
#include "com/api.h"

PicAnalyseThread::PicAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR descriptor,
                                   double bearing)
    : m_spEnv(std::move(env)), m_bsMedia(nullptr), m_bsDescriptor(nullptr), m_lfBearing(bearing) {
  AnalyseCopyStrings({{&m_bsMedia, media}, {&m_bsDescriptor, descriptor}});
}

PicAnalyseThread::~PicAnalyseThread() {
  StopAnalysis();
  SysFreeString(m_bsMedia);
  SysFreeString(m_bsDescriptor);
}

HRESULT PicAnalyseThread::BeginAnalysis() {
  CritSecLock lock(m_cs);
  m_hr = CoCreateInstance(CLSID_ZDExifReader, nullptr, CLSCTX_ALL, IID_IZDPictureAnalyser,
                          reinterpret_cast<void**>(&m_spAnalyser));
  if (FAILED(m_hr)) return m_hr;
  auto* analyser = static_cast<IZDPictureAnalyser*>(m_spAnalyser);
  m_hr = analyser->SetMode(1);
  if (FAILED(m_hr)) return m_hr;
  return m_hr = analyser->Analyse(m_bsMedia, m_bsDescriptor, m_lfBearing);
}

HRESULT PicAnalyseThread::PollAnalysis(double* progress) {
  CritSecLock lock(m_cs);
  // A stop ends the picture analysis too (the analyser has no cancel: releasing it abandons
  // the work), so a stop never waits for a picture analyser that goes on for long.
  if (m_bStop || !m_spAnalyser) return E_FAIL;
  double lfProg = m_lfProg;
  const HRESULT hr = static_cast<IZDPictureAnalyser*>(m_spAnalyser)->GetProgress(&lfProg);
  if (FAILED(hr)) return hr;  // the progress stays as it was
  m_lfProg = lfProg;
  if (progress) *progress = m_lfProg;
  return m_lfProg < 1.0 ? S_OK : S_FALSE;
}
