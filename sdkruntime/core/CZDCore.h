// CZDCore: the production core the host creates first (coclass ZDCore). It owns one
// production: the shared Environment and the production settings, the visual, music and style
// collections, the production-intelligence object, the make engine, the previews and the
// render to a file, and the record of the last error.
//
// The core is apartment-threaded; the host calls it on its own thread. Three multimedia timers
// poll the analysis (10 ms), the make (50 ms) and the render to a file (200 ms) and call the
// core directly on the timer thread; the core lock (re-entrant) serialises that state between
// the two. Timers are killed with the lock released (KillPollTimer), and a tick that finds its
// timer no longer current does nothing (PollTickBegin).
//
// The areas' methods live in their own files: CZDCore.cpp (object, Init, Reset, collections,
// estimates, errors, events, final release), CZDCoreDual.cpp (the dispatch interface),
// CZDCoreSettings.cpp (production settings), CZDCoreSources.cpp (sources, styles, analysis,
// factory), CZDCoreTweak.cpp, CZDCoreAudioExt.cpp, CZDCoreMake.cpp, CZDCoreQuery.cpp,
// CZDCoreRenderFile.cpp and CZDCoreRenderWnd.cpp. Members an area needs of its own sit in that
// area's section at the end of the class.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreData.h"
#include "Environment.h"
#include "ORBUtils.h"
#include "OutsideInterfaces.h"
#include "RenderFactory.h"
#include "TLAudioClipList.h"
#include "TLEngine.h"
#include "TimelineQuery.h"
#include "ZDCObjEnvProxy.h"
#include "ZDCoreEventsProxy.h"
#include "ZDCoreInterfaces.h"
#include "ZDDualTable.h"
#include "ZDInterfaces.h"
#include "ZDRuntimeIds.h"
#include "ZDSource_Generic.h"
#include "ZDStyleInterfaces.h"
#include "com/automation.h"
#include "com/object.h"
#include "win32/mmtimer.h"
#include "win32/sync.h"

class CZDStyleCollection;
class CZDSourceCollection_Base;
struct IZDWriter;
class ORBPreview;

const ComDispatchTable& ZDCoreDispatchTable();

// The periods of the three polls (ms).
constexpr UINT ZDCORE_ANALYSIS_PERIOD = 10, ZDCORE_MAKE_PERIOD = 50, ZDCORE_RENDER2FILE_PERIOD = 200;

class CZDCore : public ComObjectRoot,
                public IZDTLQuery,
                public IZDTweakTimeline,
                public ZDCObjEnvProxy,
                public IZDProductionSetting,
                public IZDAudioExt,
                public IZDCoreFactory,
                public IZDCore,
                public ZDDualDispatch<IDualZDCore, &ZDCoreDispatchTable>,
                public ISupportErrorInfo,
                public CProxy_IDualZDCoreEvents,
                public IProvideClassInfo2,
                public ComObjectSafetyImpl<CZDCore, 0> {
 public:
  CZDCore();
  ~CZDCore();

  BEGIN_INTERFACE_MAP(CZDCore)
  INTERFACE_ENTRY(IID_IZDTLQuery, IZDTLQuery)
  INTERFACE_ENTRY(IID_IZDTweakTimeline, IZDTweakTimeline)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_IZDProductionSetting, IZDProductionSetting)
  INTERFACE_ENTRY(IID_IZDAudioExt, IZDAudioExt)
  INTERFACE_ENTRY(IID_IZDCoreFactory, IZDCoreFactory)
  INTERFACE_ENTRY(IID_IZDCore, IZDCore)
  INTERFACE_ENTRY(IID_IDualZDCore, IDualZDCore)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDCore)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IProvideClassInfo, IProvideClassInfo2)
  INTERFACE_ENTRY(IID_IProvideClassInfo2, IProvideClassInfo2)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- IZDCore: object (corebase, CZDCore.cpp) ----
  HRESULT Init(ULONG dwMode) override;
  HRESULT Reset() override;  // also IDualZDCore's
  HRESULT GetVisualSourceCollection(IZDSourceCollection** ppZDSrcColl) override;
  HRESULT GetMusicSourceCollection(IZDSourceCollection** ppZDSrcColl) override;
  HRESULT GetStyleCollection(IZDStyleCollection** ppZDStyColl) override;
  HRESULT GetLastErrorDescription(BSTR* pbsErr) override;  // also IDualZDCore's
  HRESULT GetLastErrorCode(ULONG* pdwErr) override;        // also IDualZDCore's
  HRESULT get_FinalMusicDurationEst(double* plfDur) override;
  HRESULT get_FinalVisualsDurationEst(double* plfDur) override;

  // ---- ISupportErrorInfo, IProvideClassInfo2 (corebase, CZDCore.cpp) ----
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;

  // ---- IZDCore and IZDCoreFactory: sources, styles, analysis (coreanal, CZDCoreSources.cpp) ----
  HRESULT CreateZDSource(ULONG dwType, IZDSource** ppZDSrc) override;  // also IZDCoreFactory's
  HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) override;
  HRESULT AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) override;
  HRESULT SetActiveZDStyle(BSTR bsStyName) override;
  HRESULT GetActiveZDStyle(BSTR* pbsStyName) override;  // also IDualZDCore's
  HRESULT StartAnalysisProc(ULONG dwReserved) override;
  HRESULT GetAnalysisProgress(double* plfProg) override;  // also IDualZDCore's
  HRESULT StopAnalysisProc() override;                    // also IDualZDCore's
  HRESULT CreateZDRenderer(ULONG dwType, IUnknown** ppIZDRender) override;
  HRESULT CreateZDTextFormatObj(IZDTextFormat** ppIZDTextFmt) override;

  // ---- IZDCore: make (coremake, CZDCoreMake.cpp) ----
  HRESULT MakeZanduTimeline(ULONG dwMode, double lfDur) override;
  HRESULT GetMakeProgress(double* plfProg) override;  // also IDualZDCore's
  HRESULT CancelMake() override;                      // also IDualZDCore's
  HRESULT GetTimelineDuration(ULONG dwTimelineType, double* plfDur) override;

  // ---- IZDTLQuery (coremake, CZDCoreQuery.cpp; the first two also IZDCore's and IDualZDCore's) ----
  HRESULT GetPostMakeStatus(ULONG* pdwStatus) override;
  HRESULT GetPostMakeStatusData(ULONG dwStatusBit, ULONG* pulData) override;
  HRESULT GetTLSegmentInfoCount(ULONG dwTimelineType, ULONG dwTrkType, ULONG* pulCount) override;
  HRESULT GetTLSegmentInfo(ULONG dwTimelineType, ULONG dwTrkType, ULONG ulIdx, LONG* plUID, double* plfSrcSt,
                           double* plfSrcEn, double* plfTLSt, double* plfTLEn) override;
  HRESULT GetTLSegmentsCountAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG* pulCnt) override;
  HRESULT GetTLSegmentInfoAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG ulSegIdx, LONG* plUID,
                             double* plfSrcSt, double* plfSrcEn, double* plfTLSt, double* plfTLEn,
                             double* plfSrcLoc) override;
  HRESULT TLSnapshotAt(ULONG dwTimelineType, double lfTLPlayLoc, ULONG ulWidth, ULONG ulHeight, BSTR bsFile) override;
  HRESULT Timeline2File(ULONG dwTimelineType, BSTR bsFilename) override;
  HRESULT File2Timeline(BSTR bsFilename, ULONG dwTimelineType) override;

  // ---- IZDCore: render to window (corerender, CZDCoreRenderWnd.cpp; also IDualZDCore's but the set-up) ----
  HRESULT SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                            DWORD_PTR hWndDrain) override;
  HRESULT RefreshTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                        DWORD_PTR hWndDrain) override;
  HRESULT SetRenderTL2WndVolume(ULONG dwTimelineType, double lfVol) override;
  HRESULT GetRenderTL2WndVolume(ULONG dwTimelineType, double* plfVol) override;
  HRESULT GetRenderTL2WndStatus(ULONG dwTimelineType, ULONG* pdwStatus) override;
  HRESULT StartRenderTL2WndProc(ULONG dwTimelineType) override;
  HRESULT StopRenderTL2WndProc(ULONG dwTimelineType) override;
  HRESULT PauseRenderTL2WndProc(ULONG dwTimelineType, double* plfProg) override;
  HRESULT GetRenderTL2WndProgress(ULONG dwTimelineType, double* plfProg) override;
  HRESULT SeekToTL2WndProgress(ULONG dwTimelineType, double lfProg) override;
  HRESULT ShutdownRenderTL2Wnd(ULONG dwTimelineType) override;
  HRESULT SwitchRenderTL2FullScreen(ULONG dwTimelineType, VARIANT_BOOL bOn) override;

  // ---- IZDCore: render to file (corerender, CZDCoreRenderFile.cpp; also IDualZDCore's but the start) ----
  HRESULT ConfigRenderTL2File(BSTR bsCfgFile) override;
  HRESULT StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                 DWORD_PTR hWndDrain) override;
  HRESULT RefreshTL2File(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT GetRenderTL2FileProgress(double* plfProg) override;
  HRESULT StopRenderTL2FileProc() override;

  // ---- IZDTweakTimeline (coreanal, CZDCoreTweak.cpp) ----
  HRESULT SetupTweakTL(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                       DWORD_PTR hWndDrain) override;
  HRESULT RefreshTweakTL(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT GetTweakTLRenderStatus(ULONG* pdwStatus) override;
  HRESULT ShutdownTweakTL() override;
  HRESULT GetTweakTLRenderVolume(double* plfVol) override;
  HRESULT SetTweakTLRenderVolume(double lfVol) override;
  HRESULT ClearTweakTLInfo(VARIANT_BOOL bApply2TL) override;
  HRESULT PlayTweakTL() override;
  HRESULT PauseTweakTL(double* plfPlayLoc) override;
  HRESULT StopTweakTL() override;
  HRESULT GetTweakTLPlayLocation(double* plfPlayLoc) override;
  HRESULT SeekToTweakTLPlayLocation(double lfPlayLoc) override;
  HRESULT TweakTLSegment(double lfTLPlayLoc, IZDSource* pZDSrc, double lfSrcStart, double lfSrcEnd) override;
  HRESULT PopTweakTL(double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart, double* plfSrcEnd) override;
  HRESULT PopTweakTLAt(double lfRefPlayLoc, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                       double* plfSrcEnd) override;
  HRESULT GetTweakTLInfo(ULONG ulIdx, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                         double* plfSrcEnd) override;
  HRESULT get_TweakTLInfoCount(ULONG* pulCount) override;

  // ---- IZDAudioExt (coreanal, CZDCoreAudioExt.cpp; AudioExtLevel is the settings' property) ----
  HRESULT SetupAudioExt(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                        DWORD_PTR hWndDrain) override;
  HRESULT RefreshAudioExt(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT GetAudioExtRenderStatus(ULONG* pdwStatus) override;
  HRESULT ShutdownAudioExt() override;
  HRESULT GetAudioExtRenderVolume(double* plfVol) override;
  HRESULT SetAudioExtRenderVolume(double lfVol) override;
  HRESULT UpdateAudioExtTrackMix() override;
  HRESULT PlayAudioExt() override;
  HRESULT PauseAudioExt(double* plfPlayLoc) override;
  HRESULT StopAudioExt() override;
  HRESULT GetAudioExtPlayLocation(double* plfPlayLoc) override;
  HRESULT SeekToAudioExtPlayLocation(double lfPlayLoc) override;
  HRESULT ClearAudioExtInfo(VARIANT_BOOL bApply2TL) override;
  HRESULT PushAudioExtFile(BSTR bsFilename, double lfTLStart, double lfTLEnd, LONG lZ, VARIANT_BOOL bForce) override;
  HRESULT PopAudioExt(double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) override;
  HRESULT RemoveAudioExtByFile(BSTR bsFilename, double* plfTLStart, double* plfTLEnd, LONG* plZ) override;
  HRESULT PopAudioExtAt(double lfPlayLoc, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) override;
  HRESULT GetAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) override;
  HRESULT GetCachedStackedAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ,
                                   BSTR* pbsFile) override;
  HRESULT CacheStackedAudioExtAt(double lfTLStart, double lfTLEnd, ULONG* pulCount) override;
  HRESULT get_AudioExtCount(ULONG* pulCount) override;

  // ---- IZDProductionSetting (corebase, CZDCoreSettings.cpp; most also IDualZDCore's) ----
  HRESULT get_RandomSeed(LONG* value) override;
  HRESULT put_RandomSeed(LONG value) override;
  HRESULT get_MusicLevel(double* value) override;
  HRESULT put_MusicLevel(double value) override;
  HRESULT get_SyncSoundLevel(double* value) override;
  HRESULT put_SyncSoundLevel(double value) override;
  HRESULT get_SoundEffectLevel(double* value) override;
  HRESULT put_SoundEffectLevel(double value) override;
  HRESULT get_AudioExtLevel(double* value) override;  // also IZDAudioExt's
  HRESULT put_AudioExtLevel(double value) override;   // also IZDAudioExt's
  HRESULT get_SmartJoin(VARIANT_BOOL* value) override;
  HRESULT put_SmartJoin(VARIANT_BOOL value) override;
  HRESULT get_ScaleMusic(VARIANT_BOOL* value) override;
  HRESULT put_ScaleMusic(VARIANT_BOOL value) override;
  HRESULT get_NormalizeMusic(VARIANT_BOOL* value) override;
  HRESULT put_NormalizeMusic(VARIANT_BOOL value) override;
  HRESULT get_Shuffle(double* value) override;
  HRESULT put_Shuffle(double value) override;
  HRESULT get_FaceBias(double* value) override;
  HRESULT put_FaceBias(double value) override;
  HRESULT get_MotionBias(double* value) override;
  HRESULT put_MotionBias(double value) override;
  HRESULT get_BrightnessBias(double* value) override;
  HRESULT put_BrightnessBias(double value) override;
  HRESULT get_MinImgSegDuration(double* value) override;
  HRESULT put_MinImgSegDuration(double value) override;
  HRESULT get_UseImagesOnce(VARIANT_BOOL* value) override;
  HRESULT put_UseImagesOnce(VARIANT_BOOL value) override;
  HRESULT get_InterleaveImages(VARIANT_BOOL* value) override;
  HRESULT put_InterleaveImages(VARIANT_BOOL value) override;
  HRESULT get_AspectRatio(ULONG* value) override;
  HRESULT put_AspectRatio(ULONG value) override;
  HRESULT get_DefaultTextFormat(IZDTextFormat** value) override;
  HRESULT put_DefaultTextFormat(IZDTextFormat* value) override;
  HRESULT get_DisableImagePanZoom(VARIANT_BOOL* value) override;
  HRESULT put_DisableImagePanZoom(VARIANT_BOOL value) override;
  HRESULT get_DisableFastSlowMo(VARIANT_BOOL* value) override;
  HRESULT put_DisableFastSlowMo(VARIANT_BOOL value) override;
  HRESULT get_DisableBiases(VARIANT_BOOL* value) override;
  HRESULT put_DisableBiases(VARIANT_BOOL value) override;

  // ---- IDualZDCore's own forms (corebase, CZDCoreDual.cpp): the pbSucceeded wrappers ----
  HRESULT Init(ULONG dwMode, VARIANT_BOOL* pbSucceeded) override;
  HRESULT CreateZDSource(ULONG dwType, IDispatch** ppIZDSource) override;
  HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) override;
  HRESULT AddSource(ULONG dwType, IDispatch* pZDSrc, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) override;
  HRESULT SetActiveZDStyle(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) override;
  HRESULT StartAnalysisProc(ULONG dwReserved, VARIANT_BOOL* pbSucceeded) override;
  HRESULT MakeZanduTimeline(ULONG dwMode, double lfDur, VARIANT_BOOL* pbSucceeded) override;
  HRESULT SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                            DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) override;
  HRESULT StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                 DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) override;
  HRESULT GetStyleCollection(IDispatch** ppZDStyColl) override;

  // ---- Shared helpers for every area (corebase, CZDCore.cpp) ----

  // Records `code` and `text` as the last error, sets the thread's error information (source:
  // the ProgID registered for CLSID_ZDCore) and answers `hr`.
  HRESULT RecordError(DWORD code, const std::u16string& text, HRESULT hr = E_FAIL);

  // Get-or-create of the collections and of the intelligence object (with its ZDInfo
  // interface). Each answers the member, without a reference added (null when it could not be made).
  IZDSourceCollection* VisualColl();
  IZDSourceCollection* MusicColl();
  IZDStyleCollection* StyColl();
  CZDStyleCollection* StyCollImpl();  // the style collection's implementation class
  IZDAnalysisInfo* AI();
  IZDInfo* ZdI();
  // The music-presence step: option 0x1 on when the music collection holds a source.
  HRESULT SetMusicPresence();

  // Events of the connection point, fired to every sink in slot order on the calling thread.
  void FireTLDone();
  void FireAnalysisDone(const char16_t* msg);
  void FireRenderDone(const char16_t* msg);

  // The core lock (re-entrant). Take it through CoreLock (below), so the core knows which
  // thread holds it.
  void EnterCoreLock();
  void LeaveCoreLock();
  bool CoreLockHeldHere() const { return m_lockOwner.load() == GetCurrentThreadId(); }

  // Poll timers. StartPollTimer starts a periodic timer of `period` ms calling `tick` with the
  // core as its user value and stores its id in `timer` (0 when it could not be started); the
  // caller holds the core lock. KillPollTimer clears `timer` under the lock, so no later tick
  // of it does anything; called by a thread that does not hold the lock it kills the timer
  // with the lock released and waits for a tick in flight; called with the lock held (a nested
  // path, or from inside a tick) it leaves the kill to the timer's next tick, which ends it.
  bool StartPollTimer(UINT& timer, UINT period, LPTIMECALLBACK tick);
  void KillPollTimer(UINT& timer);
  // The frame of every tick, on the timer thread: PollTickBegin initialises COM (reporting
  // "Failed to coinitialize" and answering false when that fails), takes the core lock and
  // answers true when `id` is still the running timer in `timer`; otherwise it undoes both
  // (killing a timer whose kill was left to it) and answers false: the tick does nothing.
  // After a true answer the tick runs its body with the lock held, then calls PollTickEnd,
  // which leaves the lock and uninitialises COM.
  //   static void CALLBACK MyTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  //     auto* core = reinterpret_cast<CZDCore*>(user);
  //     if (!core->PollTickBegin(id, core->m_mmTmrXxx)) return;
  //     ... poll ...
  //     core->PollTickEnd();
  //   }
  bool PollTickBegin(UINT id, const UINT& timer);
  void PollTickEnd();

  // The module this core was created from (loaded once more for the engine loader).
  static HMODULE RuntimeModule();

 private:
  // Hands the core's Environment (and, for a source collection, the intelligence object) to a
  // collection made through COM.
  void BindSourceCollection(IZDSourceCollection* coll);
  bool MakeSourceColl(IZDSourceCollection*& member, REFCLSID clsid);
  // A boolean setting that is also an option of the ZDInfo interface.
  HRESULT PutOptionSwitch(BOOL CoreData::*field, LONG option, VARIANT_BOOL value);
  template <bool Music>
  HRESULT DurationEst(double* plfDur);
  // A bias property: stored, then passed to the bias interface (102 "No interface" without it).
  HRESULT PutBias(double level, void (CoreData::*store)(double), HRESULT (IZDBias::*set)(LONG, float));

 public:
  // ---- Members, in declaration order ----
  // The module handle the engine loader was given, released last of all.
  struct ModuleHold {
    HMODULE h = nullptr;
    ~ModuleHold();
  } m_hRuntime;
  std::shared_ptr<CoreData> m_spData;
  IZDAnalysisInfo* m_spAI = nullptr;
  IZDInfo* m_spZdI = nullptr;
  IZDSourceCollection* m_spVisualColl = nullptr;
  IZDSourceCollection* m_spMusicColl = nullptr;
  IZDStyleCollection* m_spStyColl = nullptr;
  ORBUtils m_orbUtils;
  std::shared_ptr<TLEngine> m_spTLEngine;
  DWORD m_dwSegsTLType = 0;
  std::vector<ZDSegmentRecord> m_VSegs, m_ASegs;
  std::vector<AudioExtClip> m_CachedClipVecAt;
  std::map<DWORD, Rend2WndAdp> m_PlayerMap;
  Rend2WndAdp m_TwkRend, m_AudExtRend;
  IZDWriter* m_spWriter = nullptr;
  std::u16string m_bsCfgFile;
  DWORD m_dwAnalStage = 0;
  double m_lfAnalProg = -1.0;
  HRESULT m_hrAnal = S_OK;
  double m_lfRender2FileProg = -1.0;
  HRESULT m_hrRender2File = S_OK;
  CRITICAL_SECTION m_csCore{};
  bool m_bLockReady = false;
  std::atomic<DWORD> m_lockOwner{0};  // the thread that holds the core lock (0: none)
  int m_lockDepth = 0;                 // its depth, touched by the holder only
  std::vector<UINT> m_retiredTimers;   // timers whose kill was left to their next tick
  TimerTickGate m_ticks;  // the poll ticks in flight, under the core lock
  UINT m_mmTmrAnalysis = 0, m_mmTmrMakeZandu = 0, m_mmTmrRender2File = 0;
  ORBOutput* m_spORBOutput = nullptr;
  DWORD m_ORBOutputInfo[4] = {0, 0, 0, 0};
  FBox* m_spORBBox = nullptr;
  ORBShowObject* m_spShowVisual = nullptr;
  ORBShowObject* m_spShowTL = nullptr;
  ORBRenderer* m_orbRenderer = nullptr;
  ORBOutputFormat* m_spORBFormat = nullptr;
  double m_lfShowDur = 0.0;
  BSTR m_bsLastErr = nullptr;
  DWORD m_dwLastErr = 0;

  // ---- sources, styles, analysis (coreanal) ----
  // The collection of a source type (1 and 2 visual, 4 music), made on first use; null for
  // another type or when it cannot be made.
  IZDSourceCollection* CollectionOfType(ULONG dwType);
  // 102 "No interface" (E_NOINTERFACE): a collection the core needs could not be made.
  HRESULT NoCollection();
  // Shares the core's Environment with a runtime object made through COM.
  void BindEnvironment(IUnknown* object);
  static void AnalysisTimerProc(UINT uID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
  HRESULT PollAnalysis(double* plfProg, UINT& ended);
  HRESULT EndAnalysis(double* plfProg, UINT& ended);

  // ---- tweak (coreanal) ----
  // The window preview of a DES timeline, shared by the tweak and audio-extension previews and
  // the render to a window. SetupWndPreview makes the adapter's window renderer and plays the
  // timeline into the owner window (the caller shuts the adapter down first; the volume it
  // holds is applied at the end).
  static IZDPreviewPlayer* PlayerOf(const Rend2WndAdp& adp);
  HRESULT SetupWndPreview(Rend2WndAdp& adp, const std::shared_ptr<HTLObj>& holder, IUnknown* timeline,
                          DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain);
  HRESULT RefreshWndPreview(Rend2WndAdp& adp, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height);
  // The play location in seconds; an end event (1 to 3) gives the end and fires RenderDone.
  HRESULT WndPreviewPlayLocation(Rend2WndAdp& adp, double* plfPlayLoc);
  HRESULT WndPreviewSeek(Rend2WndAdp& adp, double lfPlayLoc);
  enum class PreviewCheck { SetupEnd, End, Progress };
  void ReportPreview(const Rend2WndAdp& adp, PreviewCheck check);
  HRESULT NoRenderer();  // 104 "No renderer", E_ACCESSDENIED
  // The first steps of both previews' set-up: the engine's clip list (`audioExt`) or tweak list
  // prepared on the timeline type, then, with an owner window, the final preview timeline in
  // `holder`. S_FALSE: prepared, no preview asked.
  HRESULT PrepareEditPreview(bool audioExt, ULONG dwTimelineType, DWORD_PTR hWndOwner, std::shared_ptr<HTLObj>& holder);

  // ---- audio extension (coreanal) ----
  HRESULT NoTimelines();  // 104 "No timelines available", E_ACCESSDENIED
  void ShutdownAudioExtPreview();
  void ApplyAudioExtMix();
  // The engine preview of m_AudExtRend when the final preview timeline is an engine show
  // (declared after the engine loader, so it goes before the engine is unloaded).
  std::shared_ptr<ORBPreview> m_spAudExtPreview;

  // ---- make (coremake) ----
  // An interface reference released at the end of the scope (the make's and the queries').
  template <typename T>
  struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (p) p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
  };
  // The engine as it stands, and the engine made on first use (the make's first step: with the
  // intelligence object and both collections); both read and set m_spTLEngine under the lock.
  std::shared_ptr<TLEngine> Engine();
  std::shared_ptr<TLEngine> EnsureEngine();
  // Whether the engine's asynchronous make started and has neither ended nor been cancelled.
  bool AsyncMakeRunning();
  // The steps of MakeZanduTimeline (lock held): the pre-make checks with their error, the save
  // format or aspect ratio, the production's options, seed, biases and main style, and the
  // title or credits text object (its make flag taken out when the style has none).
  HRESULT RunPreMakeChecks(DWORD flags, double lfDur);
  HRESULT HandOverFormat(DWORD flags);
  HRESULT HandOverProduction(DWORD flags, double lfDur);
  HRESULT InstallMainStyle(BSTR name);
  HRESULT SetupTextObject(bool credits, DWORD& flags);
  // The style's tuned parameters handed to a style or text object.
  void CopyStyleParams(BSTR name, IZDParameters* params);
  // Set when a cancel stopped a running make, until the next make starts: the make's failure
  // status (the style's answer to the stop) then reads as the cancel's idle -1.0.
  bool m_bMakeCancelled = false;

  // ---- queries (coremake) ----
  // No engine: `noEngineCode` with its text; an engine whose last make has not finished: 403.
  // Both E_ACCESSDENIED; `engine` is the engine on success.
  HRESULT TimelineGate(std::shared_ptr<TLEngine>& engine, DWORD noEngineCode, const char16_t* noEngineText);
  // The gate, then the timeline type and track the queries at a play location accept.
  HRESULT LocationGate(std::shared_ptr<TLEngine>& engine, DWORD noEngineCode, DWORD type, DWORD track);

  // ---- render to file (corerender) ----
  // The 200 ms poll's body (on the timer thread, lock held by the tick frame).
  void Render2FileTick();
  // Drops what the render of an engine show holds of the engine (under the core lock).
  void ReleaseORBSaving();
  // The two forms of a start, after the timeline was found; a failure leaves the writer and the
  // engine objects to the caller's clean-up.
  HRESULT StartEngineShowRender(const HTLObj& holder, BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y,
                                LONG width, LONG height);
  HRESULT StartDESRender(IUnknown* timeline, BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width,
                         LONG height);
  // The configuration file handed to the writer (102 without IZDXmlConfig); then its Run.
  HRESULT ConfigureWriter();
  HRESULT RunWriter();

  // ---- render to window (corerender) ----
  // The engine preview of each timeline type's entry in m_PlayerMap (the entry's engine-show
  // player); dropped whenever the entry is emptied.
  std::map<DWORD, std::shared_ptr<ORBPreview>> m_PreviewMap;
  ORBPreview* RenderWndPreview(DWORD type);  // null when the type has none
  Rend2WndAdp* RenderWndEntry(DWORD type);   // null when the type has no entry
  void ShutdownRenderWndEntry(DWORD type, Rend2WndAdp& entry);
  HRESULT RenderWndNoEngine();    // 104 "No timelines available"
  HRESULT RenderWndNoRenderer();  // 104 "No renderer"
};

// The core lock for a scope (re-entrant).
class CoreLock {
 public:
  explicit CoreLock(CZDCore* core) : m_core(core) { m_core->EnterCoreLock(); }
  ~CoreLock() { m_core->LeaveCoreLock(); }
  CoreLock(const CoreLock&) = delete;
  CoreLock& operator=(const CoreLock&) = delete;

 private:
  CZDCore* m_core;
};

// The class's creation function (the module's class table).
HRESULT ZDCreateCore(IUnknown* outer, REFIID riid, void** ppv);
