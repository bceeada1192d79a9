// The analysis of one source on a worker thread of its own: the thread object creates the
// outside analyser, configures and starts it, polls it every 10 ms until it finishes, fails or
// is told to stop, and releases it, all on the worker (its own single-threaded apartment).
// Music and video go through the analysis renderer, pictures through the picture analyser.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include "AnalyserInterfaces.h"
#include "Environment.h"
#include "com/bstr.h"
#include "win32/sync.h"

// Copies each text into its member (null gives an empty text); when one cannot be made, frees
// the copies made so far and throws std::bad_alloc (E_OUTOFMEMORY).
void AnalyseCopyStrings(std::initializer_list<std::pair<BSTR*, BSTR>> copies);

class AnalyseThreadBase {
 public:
  AnalyseThreadBase();
  AnalyseThreadBase(const AnalyseThreadBase&) = delete;
  AnalyseThreadBase& operator=(const AnalyseThreadBase&) = delete;
  // Stops the worker (and waits for its end) first: no worker outlives the object.
  virtual ~AnalyseThreadBase();

  // E_ACCESSDENIED while a worker handle is held; else starts the worker (progress 0.0).
  // E_OUTOFMEMORY (also the result GetProgress then gives) when no thread can be made.
  virtual HRESULT StartAnalysis();
  // The progress (-1.0 before the start, 1.0 at the end; `progress` may be null) and the
  // result of the begin step (or of the worker's COM initialisation).
  virtual HRESULT GetProgress(double* progress);
  // Asks the worker to stop and waits for its end; S_OK. A worker still running after 10 s is
  // reported, and the wait goes on: the analyser and this object stay whole until it ends.
  virtual HRESULT StopAnalysis();

 protected:
  virtual HRESULT BeginAnalysis() = 0;
  // S_OK or S_FALSE: poll again unless the progress reached 1.0; a failure ends the worker.
  virtual HRESULT PollAnalysis(double* progress) = 0;
  virtual HRESULT EndAnalysis();
  // The poll step of the analysis renderer (music and video).
  HRESULT PollRenderer(double* progress);
  // Creates the analysis renderer and sets its mode; m_hr holds the result.
  HRESULT CreateRenderer(const std::shared_ptr<Environment>& env);
  IZDAnalysisRenderer* Renderer() const { return static_cast<IZDAnalysisRenderer*>(m_spAnalyser); }

  static DWORD ThreadProc(void* self);

  CRITICAL_SECTION m_cs;
  double m_lfProg = -1.0;
  bool m_bStop = false;
  HRESULT m_hr = S_OK;
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  IUnknown* m_spAnalyser = nullptr;  // the analysis renderer or the picture analyser

 private:
  // Serialises starts and stops (never held by the worker), so a stop from one thread and a
  // start from another cannot lose a worker between them.
  CRITICAL_SECTION m_csLife;
};

class AudAnalyseThread : public AnalyseThreadBase {
 public:
  AudAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR descriptor);
  ~AudAnalyseThread() override;

 protected:
  HRESULT BeginAnalysis() override;
  HRESULT PollAnalysis(double* progress) override { return PollRenderer(progress); }

 private:
  std::shared_ptr<Environment> m_spEnv;
  BSTR m_bsMedia;
  BSTR m_bsDescriptor;
};

class VidAnalyseThread : public AnalyseThreadBase {
 public:
  // `aspect` 1 gives 16:9 thumbnails, any other value 4:3; an empty proxy name makes none.
  VidAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR proxy, const BSTR descriptor,
                   LONG aspect);
  ~VidAnalyseThread() override;

  // The thumbnail height for a width: width x 9 / 16 for aspect 1, width x 3 / 4 otherwise
  // (32-bit unsigned).
  static ULONG ThumbnailHeight(ULONG width, LONG aspect);

 protected:
  HRESULT BeginAnalysis() override;
  HRESULT PollAnalysis(double* progress) override { return PollRenderer(progress); }

 private:
  void PrepareTranscodeSettings();

  std::shared_ptr<Environment> m_spEnv;
  BSTR m_bsMedia;
  BSTR m_bsProxy;
  BSTR m_bsDescriptor;
  LONG m_lAspect;
};

class PicAnalyseThread : public AnalyseThreadBase {
 public:
  PicAnalyseThread(std::shared_ptr<Environment> env, const BSTR media, const BSTR descriptor, double bearing);
  ~PicAnalyseThread() override;

 protected:
  HRESULT BeginAnalysis() override;
  HRESULT PollAnalysis(double* progress) override;

 private:
  std::shared_ptr<Environment> m_spEnv;
  BSTR m_bsMedia;
  BSTR m_bsDescriptor;
  double m_lfBearing;
};
