/*
 * Analyses one music source: on the worker, under m_cs, the begin step creates the renderer, gives
 * it the media and descriptor names and runs it; the first failure ends the step and stays in m_hr
 * as its result.
 */
#include "AnalyseThreadBase.h"
#include "CritSecLock.h"

AudAnalyseThread::AudAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR descriptor)
    : m_spEnv(std::move(env)), m_bsMedia(nullptr), m_bsDescriptor(nullptr) {
  AnalyseCopyStrings({{&m_bsMedia, media}, {&m_bsDescriptor, descriptor}});
}

AudAnalyseThread::~AudAnalyseThread() {
  StopAnalysis();  // the worker calls this class's steps: it ends before the members go
  SysFreeString(m_bsMedia);
  SysFreeString(m_bsDescriptor);
}

HRESULT AudAnalyseThread::BeginAnalysis() {
  CritSecLock lock(m_cs);
  if (FAILED(CreateRenderer(m_spEnv))) return m_hr;
  m_hr = Renderer()->SetAudioInput(m_bsMedia, m_bsDescriptor);
  if (FAILED(m_hr)) return m_hr;
  return m_hr = Renderer()->Run();
}
