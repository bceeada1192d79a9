// The production engine: one per core. It holds a make request (style, title and credits
// objects, audio levels, save and caption formats, make flags), runs the make on its own
// worker thread or on the caller's, and keeps what the make built: the timeline holders of
// the five timeline types and the two premix copies, their durations, the style's post-make
// status. The timeline queries, captions, titles and credits, proxies, usage and the tweak
// and audio-extension set-up are further operations of the same class, each in its own file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreHelper.h"
#include "HTLObj.h"
#include "OutsideInterfaces.h"
#include "TLAudioClipList.h"
#include "TweakList.h"
#include "ZDInterfaces.h"
#include "ZDKeeper.h"
#include "ZDMediaSource.h"  // the source types and MAKE_FORSAVING
#include "com/bstr.h"
#include "com/types.h"
#include "win32/sync.h"

class CZDSource_Generic;

// Timeline types.
constexpr DWORD TL_TYPE_ZANDU = 1, TL_TYPE_TITLE = 2, TL_TYPE_CREDITS = 3, TL_TYPE_FINALPREV = 4,
                TL_TYPE_FINALSAVE = 5;

// Make flags (one word). MAKE_FORSAVING (0x20000) comes with the sources' header.
constexpr DWORD MAKE_ZANDU = 0x1, MAKE_TITLE = 0x2, MAKE_CREDITS = 0x4, MAKE_STITCH = 0x8, MAKE_AUDIOMIX = 0x10,
                MAKE_PARSECAPTIONS = 0x20, MAKE_ASYNC = 0x10000, MAKE_FIT2VIDEO = 0x40000,
                MAKE_FIT2MUSIC = 0x80000, MAKE_APPLYTWEAKS = 0x100000, MAKE_APPLYAUDIOEXT = 0x200000;

// The outside editor's preview flag and audio level numbers.
constexpr LONG TL_PREVIEW = 1, TL_SAVING = 0;
constexpr LONG TL_LEVEL_SYNC = 4, TL_LEVEL_MUSIC = 5, TL_LEVEL_SFX = 6, TL_LEVEL_AUDIOEXT = 7;

// The class context the engine creates the outside editor and query objects in.
constexpr DWORD kTLCreateContext = CLSCTX_ALL;

// One segment of a timeline track, and a range of clock seconds.
using TLSegInfo = ZDSegmentRecord;
using TLRange = ZDSegTimes;

// One caption in a source's own time; the text is owned and copied with the record.
struct CaptionRec {
  TLRange range;
  BSTR text = nullptr;

  CaptionRec() = default;
  CaptionRec(const TLRange& r, const OLECHAR* t) : range(r), text(t ? SysAllocString(t) : nullptr) {}
  CaptionRec(const CaptionRec& o) : range(o.range), text(o.text ? SysAllocStringLen(o.text, SysStringLen(o.text)) : nullptr) {}
  CaptionRec& operator=(const CaptionRec& o) {
    if (this != &o) {
      BSTR copy = o.text ? SysAllocStringLen(o.text, SysStringLen(o.text)) : nullptr;
      SysFreeString(text);
      text = copy;
      range = o.range;
    }
    return *this;
  }
  ~CaptionRec() { SysFreeString(text); }
};

// The DES timeline a holder holds, with a reference for the caller; null when it holds a
// show or nothing.
IAMTimeline* AsDES(const std::shared_ptr<HTLObj>& holder);

// The event sink the engine attaches to the style for the length of a make. The style's
// notifications are accepted and ignored.
class StyleSink : public IZDStyleEvent {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnStyleEvent(LONG event, LONG value) override;
  virtual ~StyleSink();

 private:
  volatile LONG m_cRef = 0;
};

class TLEngine {
 public:
  // Takes a reference on each of the three (any may be null).
  TLEngine(IUnknown* analysisInfo, IZDSourceCollection* visualSources, IZDSourceCollection* musicSources);
  TLEngine(const TLEngine&) = delete;
  TLEngine& operator=(const TLEngine&) = delete;
  // The owner cancels a running make first (Shutdown).
  virtual ~TLEngine();

  // --- The request (each returns true) ------------------------------------------------------
  bool SetStyle(IZDStyle* style, bool engineStyle);
  bool SetTitle(IZDTextModule* title, bool engineText);
  bool SetCredits(IZDTextModule* credits, bool engineText);
  bool SetAudioLevels(double sync, double music, double sfx, double audioExt);
  bool SetSaveFormat(const ZDVideoFormatRecord& video, const ZDAudioFormatRecord& audio);
  bool SetCaptionFormat(BSTR logFont, DWORD colour);

  // --- Progress and control -------------------------------------------------------------------
  // The progress (under m_csProg); returns the make status.
  HRESULT GetMakeProgress(double* progress);
  // Starts a make with the flags: on this thread without MAKE_ASYNC (its result returned),
  // else on the worker. S_OK without change while a make runs.
  HRESULT StartMakeThread(const DWORD* flags);
  // S_OK once the running worker stopped, S_FALSE without one, E_UNEXPECTED when it did not
  // stop within the cancel wait.
  HRESULT CancelMake();
  // Drops the lists' timelines, then cancels a running make (its result).
  HRESULT Shutdown();
  // The cancel wait in milliseconds (10000); tests shorten it.
  void SetCancelWait(DWORD milliseconds) { m_dwCancelWaitMs = milliseconds; }

  // --- Timelines ------------------------------------------------------------------------------
  // Types 1 to 5: the engine's holder, shared; E_INVALIDARG otherwise (out untouched).
  HRESULT GetTimeline(const DWORD* type, std::shared_ptr<HTLObj>* out);
  bool HasTimeline(const DWORD* type);
  HRESULT File2Timeline(const DWORD* type, IAMTimeline* timeline);
  double GetTLDur(const DWORD* type);
  double GetShowInterval(const ZDShowTL& show);
  bool IntersectMediaRange(float start, float end, const TLRange& mediaRange, TLRange* out);

  // --- The style's status ---------------------------------------------------------------------
  DWORD GetPostMakeStatus();
  LONG GetPostMakeStatusData(DWORD statusBit);

  // --- Timeline queries (TLEngineSegments.cpp) --------------------------------------------------
  HRESULT GetSegments(const DWORD* pdwTLType, std::vector<TLSegInfo>& visSegs, std::vector<TLSegInfo>& audSegs);
  HRESULT GetTLSegmentInfoAt(const DWORD* pdwTLType, const DWORD* pdwTrkType, const ULONG* pulSegIdx,
                             const double* plfPlayLoc, IZDSource** ppZDSrc, TLSegInfo* pSegInfo);
  LONG GetTLSegmentsCountAt(const DWORD* pdwTLType, const DWORD* pdwTrkType, const double* plfPlayLoc);
  bool TLSnapshotAt(const DWORD* pdwTLType, const double* plfTLPlayLoc, const ULONG* pulWidth, const ULONG* pulHeight,
                    BSTR bsFile);

  // --- Final segment bounds and captions (TLEngineCaptions.cpp) ----------------------------------
  HRESULT ComputeFinalSegBounds(IAMTimeline* spTL, std::vector<float>& bounds);
  HRESULT ApplyCaptions(IAMTimeline* spTL);
  bool ClipCaptions(std::vector<CaptionRec> captions, const TLRange& range, std::vector<CaptionRec>& out);

  // --- Title and credits (TLEngineTitles.cpp) ------------------------------------------------------
  HRESULT BuildTitleTextTL(IZDTextModule* spTxt, IAMTimeline** ppTL, bool bPreview);
  HRESULT BuildCreditsTextTL(IZDTextModule* spTxt, IAMTimeline** ppTL, bool bPreview);
  HRESULT BuildTitleShow(IZDStyle* spSty, ZDShowTL* pShow);
  HRESULT BuildCreditsShow(IZDStyle* spSty, ZDShowTL* pShow);

  // --- Proxies and usage (TLEngineUsage.cpp) --------------------------------------------------------
  HRESULT ApplySourceProxies(IAMTimeline* spTL);
  HRESULT UpdateSourceUsage(CZDSource_Generic* pSrc, IZDTLInfo* spZDTLInfo);
  void ResetUsageMap();
  HRESULT UpdateUsageFromShow();

  // --- Tweaks and the audio extension (TLEngineSetup.cpp) -------------------------------------------
  ULONG GetTweakCount();
  void ClearTweaks(bool bUndo);
  bool GetTweakInfo(ULONG ulIdx, TweakInfo* pInfo);
  void ReleaseTweakTL();
  HRESULT SetupTweakTL(const DWORD* pdwTLType);
  bool AddTweak(const TweakInfo& info);
  bool PopTweak(TweakInfo* pInfo);
  bool PopTweakAt(const double* plfPlayLoc, TweakInfo* pInfo);

  std::shared_ptr<TLAudioClipList> GetAudioClipList();
  HRESULT SetupAudioExt(const DWORD* pdwTLType);
  ULONG GetAudioExtCount();
  void ClearAudioExt(bool bApply);
  bool PushAudioExt(AudioExtClip* pClip);
  bool PopAudioExt(AudioExtClip* pClip);
  bool PopAudioExtAt(const double* plfPlayLoc, AudioExtClip* pClip);
  bool RemoveAudioExtByFile(BSTR bsFile, AudioExtClip* pClip);
  bool GetAudioExt(ULONG ulIdx, AudioExtClip* pClip);
  void GetAudioClipsAt(const double* plfPlayLoc, std::vector<AudioExtClip>& clips);
  void GetAudioClipsInRange(const double* plfStart, const double* plfStop, std::vector<AudioExtClip>& clips);
  void ShutdownAudioExt();
  // The make's last step: 1 (S_FALSE) for an empty clip list, else 0 (S_OK).
  HRESULT ApplyAudioExt(const std::shared_ptr<HTLObj>& hFinalTL);

 private:
  // The make (TLEngineMake.cpp).
  static DWORD MakeThreadProc(void* engine);
  HRESULT RunMake();
  // Records that the make counted last has ended and wakes the cancels waiting for it; called
  // under m_csMake.
  void MarkMakeDone();
  class StyleMaking;
  HRESULT Make();
  HRESULT ApplyTweaks(IAMTimeline* spFinalTL);
  void SetProgress(double progress);
  bool CancelRequested();
  // The stages; each stores its checked results as the status.
  HRESULT MakeTextStage(bool credits, IAMTimeline** local);
  HRESULT MakeProduction();
  HRESULT MakeUsage();
  HRESULT MakeAudioMix();
  HRESULT MakeStitch(IAMTimeline* localTitle, IAMTimeline* localCredits);
  // Holder writes under m_csLists.
  void StoreDES(std::shared_ptr<HTLObj>& holder, IAMTimeline* timeline);
  void SeparateProductionHolder();
  // The holder of a type 1 to 5; null for any other.
  std::shared_ptr<HTLObj>* HolderOf(DWORD type);
  double* DurationOf(DWORD type);

 private:
  friend class TLEngineTestAccess;  // the engine's tests read and set fields through it

  // --- Fields, in the order of the engine's record -------------------------------------------
  CRITICAL_SECTION m_csProg;
  double m_lfZanduDur = -1.0, m_lfTitleDur = -1.0, m_lfCreditsDur = -1.0, m_lfFinalPrevDur = -1.0,
         m_lfFinalSaveDur = -1.0;
  double m_lfMakeProg = -1.0;
  DWORD m_dwPostMakeStatus = 0;
  IUnknown* m_spAI = nullptr;
  IZDSourceCollection* m_spVSrcs = nullptr;
  IZDSourceCollection* m_spMSrcs = nullptr;
  ZDVideoFormatRecord m_VideoFmt{};
  ZDAudioFormatRecord m_AudioFmt{};
  bool m_bFmt = false;
  IZDStyle* m_spSty = nullptr;
  bool m_bEngineStyle = false;
  DWORD m_dwMakeFlags = 0;
  double m_lfSyncLvl = -1.0, m_lfMusLvl = -1.0, m_lfSFXLvl = -1.0, m_lfAudExtLvl = -1.0;
  IZDTextModule* m_spTitle = nullptr;
  bool m_bEngineTitle = false;
  IZDTextModule* m_spCredits = nullptr;
  bool m_bEngineCredits = false;
  IZDShowInfo* m_spShowTLInfo = nullptr;
  std::map<LONG, ZDKeeper> m_mapUsage;
  HANDLE m_hMakeThread = nullptr;
  std::atomic<HRESULT> m_hrMake{0};
  DWORD m_dwSinkCookie = 0;
  StyleSink* m_spSink = nullptr;
  IZDTimeline* m_spZDTL = nullptr;
  std::vector<float> m_FinalTLSegBounds;
  std::shared_ptr<HTLObj> m_hZanduTL, m_hTitleTL, m_hCreditsTL;
  std::shared_ptr<HTLObj> m_hPremixPrevTL, m_hPremixSaveTL;
  std::shared_ptr<HTLObj> m_hFinalPrevTL, m_hFinalSaveTL;
  BSTR m_bsCaptionLogFont = nullptr;
  DWORD m_dwCaptionColor = 0x00FFFFFF;
  std::shared_ptr<TweakList> m_spTweakList;
  std::shared_ptr<TLAudioClipList> m_spAudClips;

  // --- Make control, per engine -------------------------------------------------------------
  // m_csMake guards the thread handle, the running mark and the cancel flag; it is never held
  // while waiting. The worker, StartMakeThread, CancelMake and Shutdown take it.
  CRITICAL_SECTION m_csMake;
  bool m_bMakeRunning = false;      // a make (on either thread) has started and not yet ended
  std::atomic<bool> m_bCancel{false};
  HANDLE m_hMakeDone = nullptr;     // manual reset: set when the worker ends
  ULONG m_ulMakeGen = 0;            // counts the makes started
  // The last make that has ended, by its count: a cancel waits for its own make's end, never
  // for a later one's. Written under m_csMake and m_mxDone; a cancel waits on m_cvDone.
  std::mutex m_mxDone;
  std::condition_variable m_cvDone;
  ULONG m_ulDoneGen = 0;
  // Held by a cancel around its Abort call and by a start around its start: an Abort reaches
  // only the make it was meant for, and no make begins while one is being delivered. Taken
  // before m_csMake, never while calling out with m_csMake held.
  std::mutex m_mxAbort;
  // The make's production is in the style (from just before BeginMake until the production
  // call has returned): only then does a cancel abort the style, so an Abort always finds the
  // style call it was meant for, or the make's next one. Guarded by m_csMake.
  bool m_bStyleMaking = false;
  DWORD m_dwCancelWaitMs = 10000;
  // m_csLists serialises the tweak and audio-extension calls with the make's use of the two
  // lists and its holder writes (recursive: a forwarder may call another).
  CRITICAL_SECTION m_csLists;
};
