// CZDSource_Generic: the half of a source object that pictures, videos and music share: the
// file and descriptor names, the unique ID, the engine media source, the analysis state with its
// polling timer, the usage keeper, the last error and the _IDualZDCoreEvents connection point.
// A class derives from it (after ComObjectRoot and its own interfaces), lists IZDSource,
// IZDGlobalEnvironment and IConnectionPointContainer in its map and implements the rest of
// IZDSource, following the analysis protocol below with a worker of its own.
#pragma once

#include <memory>

#include "AnalyseThreadBase.h"
#include "ZDCObjEnvProxy.h"
#include "ZDCoreEventsProxy.h"
#include "ZDKeeper.h"
#include "ZDMediaSource.h"
#include "com/bstr.h"
#include "win32/sync.h"

// A BSTR member the object owns: null or a string; assignment copies.
class ZDOwnedBstr {
 public:
  ZDOwnedBstr() = default;
  explicit ZDOwnedBstr(const char16_t* text) { Assign(text); }
  ~ZDOwnedBstr() { SysFreeString(m_bs); }
  ZDOwnedBstr(const ZDOwnedBstr&) = delete;
  ZDOwnedBstr& operator=(const ZDOwnedBstr&) = delete;
  // Copies `text` by its BSTR length (null stores null); throws std::bad_alloc.
  void Assign(BSTR text);
  // Copies a plain UTF-16 text up to its NUL (null stores null); throws std::bad_alloc.
  void Assign(const char16_t* text);
  void Assign(const std::u16string& text);
  BSTR Get() const { return m_bs; }
  operator BSTR() const { return m_bs; }
  UINT Length() const { return m_bs ? SysStringLen(m_bs) : 0; }
  bool IsEmpty() const { return Length() == 0; }
  std::u16string Str() const { return m_bs ? std::u16string(m_bs, SysStringLen(m_bs)) : std::u16string(); }
  // A copy for an out pointer: E_POINTER for null, E_OUTOFMEMORY when it cannot be made; a
  // null member gives null and S_OK.
  HRESULT CopyTo(BSTR* out) const;

 private:
  BSTR m_bs = nullptr;
};

// The ticks of an object's polling timer in flight. A tick that ends the analysis kills its own
// timer from inside (which returns at once) and then still fires its event: the object's stop
// and final release wait here for such a tail, so no tick outlives the object. Enter and Leave
// run under the owner's lock.
class TimerTickGate {
 public:
  void Enter() {
    ++m_inFlight;
    m_thread = GetCurrentThreadId();
  }
  void Leave() { --m_inFlight; }
  // Returns once no tick is in flight (at once on the tick's own thread: a sink that stops the
  // object from inside the event).
  void WaitIdle(CRITICAL_SECTION& cs);

 private:
  int m_inFlight = 0;
  DWORD m_thread = 0;
};

class CZDSource_Generic : public ZDCObjEnvProxy, public IZDSource, public CProxy_IDualZDCoreEvents {
 public:
  explicit CZDSource_Generic(DWORD dwType);
  ~CZDSource_Generic() override;
  CZDSource_Generic(const CZDSource_Generic&) = delete;
  CZDSource_Generic& operator=(const CZDSource_Generic&) = delete;

  // IZDUsageInfo's operations (classes that offer the interface forward to these).
  virtual HRESULT DurationUsed(double* plfDur);
  virtual HRESULT UsedClipCount(ULONG* pulCount);
  virtual HRESULT GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd);
  // Hands the final settings of a make to the engine media source; each class overrides it.
  virtual HRESULT _FinalUpdateForMakeZdTL(DWORD dwMakeFlags) = 0;

  // The generic methods of IZDSource.
  HRESULT ResetUniqueID(LONG lUID) override;
  HRESULT get_DescriptorFile(BSTR* file) override;
  HRESULT put_DescriptorFile(BSTR file) override;
  HRESULT get_UserFile(BSTR* file) override;
  HRESULT put_UserFile(BSTR file) override;
  HRESULT get_Rend2FileProxy(BSTR* file) override;
  HRESULT put_Rend2FileProxy(BSTR file) override;
  HRESULT get_Rend2WndProxy(BSTR* file) override;
  HRESULT put_Rend2WndProxy(BSTR file) override;
  HRESULT get_Type(ULONG* type) override;
  HRESULT get_FullPathname(BSTR* path) override;
  HRESULT get_UniqueID(LONG* id) override;
  HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) override;
  HRESULT get_IsUsedInTimeline(VARIANT_BOOL* used) override;

  // The collections' and the engine's access.
  ZDKeeper& UsageKeeper();
  // E_POINTER for null; else the engine media source with a reference added (may be null).
  HRESULT GetEngineSource(IZDMediaSource** ppMS);
  // Set by a collection just before it starts this source's analysis: that start runs no timer
  // of its own (every start clears it).
  void SetCollectionDriven(bool driven);
  // The last error (a tick may set it: both read under the analysis lock).
  DWORD LastErrorCode();
  std::u16string LastErrorText();
  // The class's CLSID: the source of the COM error information it sets.
  virtual const CLSID& ClassId() const = 0;

 protected:
  // --- Loading -------------------------------------------------------------------------------
  // Load flags 0, the names and proxies empty, result 0, progress -1.0, Start = Stop = -1.0, the
  // engine media source released; the ID and the usage keeper stay.
  void Reset();
  // Creates the engine media source into m_spZDMS; the creation failure is returned unchanged.
  HRESULT CreateEngineSource();
  // The generic half of LoadFile after the engine source exists and m_cbsUrn / m_cbsMediaFile
  // are set: the LOAD_CHECKSUPPORT refusal through `supported` (null skips it), the new unique
  // ID, then LoadIntoEngine. `supported` is the class's IsSupported.
  HRESULT LoadCommon(DWORD dwFlags, bool (*supported)(CZDSource_Generic* self));
  // SetUniqueID, SetSourceType, SetDescriptorFolder, SetLoadOption(0), OpenMedia in that order,
  // stopping at the first failure; then MakeDescriptorNames (which tells the engine the new
  // descriptor name). S_OK.
  HRESULT LoadIntoEngine(BSTR bsMediaFile, DWORD dwFlags);
  // The base name of both descriptor files for `urn` (name, extension, modification time in 8
  // hex digits; a name over 51 characters shortened to 25 + "~" + 25).
  static std::u16string MakeDescriptorBaseName(const std::u16string& urn);
  // Sets m_cbsDscrpFile and m_cbsUserFile from the folders of the Environment and the base
  // name for the type (another type leaves both); passes the descriptor name to the engine.
  void MakeDescriptorNames(DWORD dwType);
  // The proxy of the next render (MAKE_FORSAVING: the file proxy, else the window proxy) to
  // SetProxyFile; E_FAIL when the chosen proxy's file is missing.
  HRESULT ApplyRenderProxy(DWORD dwMakeFlags);

  // --- Errors ---------------------------------------------------------------------------------
  // Stores the code and text and sets the COM error info (ClassId() as its source); answers hr.
  HRESULT SetError(DWORD code, const std::u16string& text, HRESULT hr);
  HRESULT SetError(DWORD code, const char* text, HRESULT hr);

  // --- Analysis protocol (the class keeps its worker in a member of its own) ------------------
  // Step 1 of StartAnalysisProc, under m_csAnalysis. S_OK: start a worker; anything else: the
  // caller runs FinishRefusedStart. `errMsg` gets the text of an error to report.
  HRESULT PrepareAnalysis(BSTR bsDscrpFile, std::u16string& errMsg);
  // Step 2: reports errMsg (302) when set, fires AnalysisDone with m_cbsUrn and answers
  // m_hrAnalysis (S_FALSE for an analysed source).
  HRESULT FinishRefusedStart(const std::u16string& errMsg);
  // Step 4: starts the 10 ms polling timer unless the start is collection-driven; clears the
  // flag. Under m_csAnalysis. S_OK (a timer that cannot be made is reported).
  HRESULT StartAnalysisTimer();
  // Takes the running timer's id off the object (0 when none) under m_csAnalysis: from then on
  // no tick does anything. The caller kills it with KillAnalysisTimer once m_csAnalysis is
  // released (a tick waiting for the lock would otherwise never end the kill's wait).
  UINT DetachAnalysisTimer();
  static void KillAnalysisTimer(UINT id);
  // The completion of an analysis whose worker reached 1.0 and was stopped and deleted, under
  // m_csAnalysis: the engine's analysis state decides (0: `beforeDone` runs, users get access to
  // the descriptor, S_OK; else error 302 "Analysis failed", E_FAIL). The caller fires
  // AnalysisDone once the lock is released.
  HRESULT CompleteAnalysis(void (*beforeDone)(CZDSource_Generic* self));
  // The common GetAnalysisProgress over the class's worker slot: `worker` is the member that
  // holds the class's worker. At 1.0 (or when the worker fails) the timer is detached, the
  // worker taken out of the slot (no tick reaches it any more), stopped and deleted, and
  // AnalysisDone fired once the lock is released; the timer is killed outside the lock.
  HRESULT PollWorker(std::unique_ptr<AnalyseThreadBase>& worker, double* plfProg,
                     void (*beforeDone)(CZDSource_Generic* self) = nullptr);
  // The common StartAnalysisProc: `make` builds the class's worker (given m_cbsMediaFile and
  // m_cbsDscrpFile through the members); S_FALSE while one exists.
  HRESULT StartWorker(std::unique_ptr<AnalyseThreadBase>& worker, BSTR bsDscrpFile,
                      std::unique_ptr<AnalyseThreadBase> (*make)(CZDSource_Generic* self));
  // The common StopAnalysisProc: the timer detached and killed outside the lock, then the
  // worker (taken out under the lock, so no tick reaches it) stopped and deleted and
  // AnalysisDone fired. S_OK.
  HRESULT StopWorker(std::unique_ptr<AnalyseThreadBase>& worker);
  // The dual StartAnalysisProc: the custom one, 10 ms, one poll.
  HRESULT DualStartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded);
  // The dual LoadFile: the custom one; VARIANT_TRUE / VARIANT_FALSE, S_OK / S_FALSE.
  HRESULT DualLoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded);

  // The multimedia timer's callback: one poll of the source (nothing for a null source, or
  // when the tick's timer is no longer the source's).
  static void AnalysisTimerProc(UINT uID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR);

  DWORD m_dwLoadFlags = 0;
  DWORD m_dwType;
  ZDOwnedBstr m_cbsUrn;
  ZDOwnedBstr m_cbsMediaFile;
  ZDOwnedBstr m_cbsDscrpFile;
  ZDOwnedBstr m_cbsUserFile;
  ZDOwnedBstr m_cbsRend2WndProxy;
  ZDOwnedBstr m_cbsRend2FileProxy;
  double m_lfStart = -1.0;
  double m_lfStop = -1.0;
  IZDMediaSource* m_spZDMS = nullptr;  // owned reference
  std::unique_ptr<ZDKeeper> m_pUsageKeeper;
  LONG m_lID = 0;
  double m_lfAnalProgress = -1.0;
  HRESULT m_hrAnalysis = 0;
  UINT m_mmTimerID = 0;
  CRITICAL_SECTION m_csAnalysis;
  ZDOwnedBstr m_cbsLastErr;
  DWORD m_dwLastErr = 0;
  bool m_bCollDriven = false;
  TimerTickGate m_ticks;  // the own timer's ticks in flight, under m_csAnalysis
};

// The generic properties that a class's dual interface shares with IZDSource: one final
// overrider for both faces (IsAnalysed apart: the video class has its own).
#define ZD_SOURCE_GENERIC_DUAL_PROPERTIES                                                                   \
  HRESULT get_DescriptorFile(BSTR* f) override { return CZDSource_Generic::get_DescriptorFile(f); }        \
  HRESULT put_DescriptorFile(BSTR f) override { return CZDSource_Generic::put_DescriptorFile(f); }         \
  HRESULT get_UserFile(BSTR* f) override { return CZDSource_Generic::get_UserFile(f); }                    \
  HRESULT put_UserFile(BSTR f) override { return CZDSource_Generic::put_UserFile(f); }                     \
  HRESULT get_Type(ULONG* t) override { return CZDSource_Generic::get_Type(t); }                           \
  HRESULT get_FullPathname(BSTR* p) override { return CZDSource_Generic::get_FullPathname(p); }            \
  HRESULT get_UniqueID(LONG* id) override { return CZDSource_Generic::get_UniqueID(id); }                  \
  HRESULT get_IsUsedInTimeline(VARIANT_BOOL* u) override { return CZDSource_Generic::get_IsUsedInTimeline(u); }

// The source object behind an IZDSource of this module (null for any other object).
CZDSource_Generic* ZDSourceGenericFrom(IZDSource* pSrc);
