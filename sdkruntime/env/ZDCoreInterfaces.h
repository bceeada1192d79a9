// The core object's custom interfaces, in slot order, and its event interface. Window handles
// travel at pointer width; times are seconds, volumes levels 0.0 to 1.0. (IDualZDCore,
// IZDProductionSetting and IZDGlobalEnvironment are in ZDInterfaces.h.)
#pragma once

#include "ZDInterfaces.h"
#include "ZDStyleInterfaces.h"

// IZDCore: the main custom interface of the core (from slot 3).
inline constexpr IID IID_IZDCore = {0x4ECACF79, 0x1369, 0x42D8, {0x85, 0xE6, 0x5D, 0x13, 0x7B, 0xE2, 0x58, 0xDF}};
struct IZDCore : IUnknown {
  virtual HRESULT Init(ULONG dwMode) = 0;  // 3
  virtual HRESULT Reset() = 0;
  virtual HRESULT CreateZDSource(ULONG dwType, IZDSource** ppZDSrc) = 0;  // 5
  virtual HRESULT AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags) = 0;
  virtual HRESULT AddSource(ULONG dwType, IZDSource* pZDSrc, ULONG dwLoadFlags) = 0;
  virtual HRESULT SetActiveZDStyle(BSTR bsStyName) = 0;
  virtual HRESULT GetActiveZDStyle(BSTR* pbsStyName) = 0;
  virtual HRESULT StartAnalysisProc(ULONG dwReserved) = 0;
  virtual HRESULT GetAnalysisProgress(double* plfProg) = 0;
  virtual HRESULT StopAnalysisProc() = 0;
  virtual HRESULT MakeZanduTimeline(ULONG dwMode, double lfDur) = 0;  // 13
  virtual HRESULT GetMakeProgress(double* plfProg) = 0;
  virtual HRESULT CancelMake() = 0;
  virtual HRESULT GetPostMakeStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT GetPostMakeStatusData(ULONG dwStatusBit, ULONG* pulData) = 0;
  virtual HRESULT GetTimelineDuration(ULONG dwTimelineType, double* plfDur) = 0;
  virtual HRESULT SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                    DWORD_PTR hWndDrain) = 0;  // 19
  virtual HRESULT RefreshTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                DWORD_PTR hWndDrain) = 0;
  virtual HRESULT SetRenderTL2WndVolume(ULONG dwTimelineType, double lfVol) = 0;
  virtual HRESULT GetRenderTL2WndVolume(ULONG dwTimelineType, double* plfVol) = 0;
  virtual HRESULT GetRenderTL2WndStatus(ULONG dwTimelineType, ULONG* pdwStatus) = 0;
  virtual HRESULT StartRenderTL2WndProc(ULONG dwTimelineType) = 0;
  virtual HRESULT StopRenderTL2WndProc(ULONG dwTimelineType) = 0;
  virtual HRESULT PauseRenderTL2WndProc(ULONG dwTimelineType, double* plfProg) = 0;  // plfProg may be null
  virtual HRESULT GetRenderTL2WndProgress(ULONG dwTimelineType, double* plfProg) = 0;
  virtual HRESULT SeekToTL2WndProgress(ULONG dwTimelineType, double lfProg) = 0;
  virtual HRESULT ShutdownRenderTL2Wnd(ULONG dwTimelineType) = 0;
  virtual HRESULT SwitchRenderTL2FullScreen(ULONG dwTimelineType, VARIANT_BOOL bOn) = 0;  // 30
  virtual HRESULT ConfigRenderTL2File(BSTR bsCfgFile) = 0;                                // 31
  virtual HRESULT StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                         DWORD_PTR hWndDrain) = 0;
  virtual HRESULT RefreshTL2File(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetRenderTL2FileProgress(double* plfProg) = 0;
  virtual HRESULT StopRenderTL2FileProc() = 0;
  virtual HRESULT GetVisualSourceCollection(IZDSourceCollection** ppZDSrcColl) = 0;  // 36
  virtual HRESULT GetMusicSourceCollection(IZDSourceCollection** ppZDSrcColl) = 0;
  virtual HRESULT GetStyleCollection(IZDStyleCollection** ppZDStyColl) = 0;
  virtual HRESULT GetLastErrorDescription(BSTR* pbsErr) = 0;
  virtual HRESULT GetLastErrorCode(ULONG* pdwErr) = 0;
  virtual HRESULT get_FinalMusicDurationEst(double* plfDur) = 0;    // 41
  virtual HRESULT get_FinalVisualsDurationEst(double* plfDur) = 0;  // 42
};

// IZDAudioExt: audio clips laid onto a timeline (voice-overs and the like) and their preview.
// The clip out pointers may each be null; pbsFile receives a copy of the clip's file name.
inline constexpr IID IID_IZDAudioExt = {0xE0410E39, 0x5B70, 0x4E33, {0xA0, 0xEC, 0xBE, 0x6F, 0xFD, 0x91, 0x7A, 0xCC}};
struct IZDAudioExt : IUnknown {
  virtual HRESULT SetupAudioExt(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                DWORD_PTR hWndDrain) = 0;  // 3
  virtual HRESULT RefreshAudioExt(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetAudioExtRenderStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT ShutdownAudioExt() = 0;
  virtual HRESULT GetAudioExtRenderVolume(double* plfVol) = 0;
  virtual HRESULT SetAudioExtRenderVolume(double lfVol) = 0;
  virtual HRESULT UpdateAudioExtTrackMix() = 0;
  virtual HRESULT PlayAudioExt() = 0;
  virtual HRESULT PauseAudioExt(double* plfPlayLoc) = 0;
  virtual HRESULT StopAudioExt() = 0;
  virtual HRESULT GetAudioExtPlayLocation(double* plfPlayLoc) = 0;
  virtual HRESULT SeekToAudioExtPlayLocation(double lfPlayLoc) = 0;
  virtual HRESULT ClearAudioExtInfo(VARIANT_BOOL bApply2TL) = 0;  // 15
  virtual HRESULT PushAudioExtFile(BSTR bsFilename, double lfTLStart, double lfTLEnd, LONG lZ, VARIANT_BOOL bForce) = 0;
  virtual HRESULT PopAudioExt(double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) = 0;
  virtual HRESULT RemoveAudioExtByFile(BSTR bsFilename, double* plfTLStart, double* plfTLEnd, LONG* plZ) = 0;
  virtual HRESULT PopAudioExtAt(double lfPlayLoc, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) = 0;
  virtual HRESULT GetAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) = 0;
  virtual HRESULT GetCachedStackedAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ,
                                           BSTR* pbsFile) = 0;
  virtual HRESULT CacheStackedAudioExtAt(double lfTLStart, double lfTLEnd, ULONG* pulCount) = 0;
  virtual HRESULT get_AudioExtCount(ULONG* pulCount) = 0;  // 23
  virtual HRESULT get_AudioExtLevel(double* pVal) = 0;
  virtual HRESULT put_AudioExtLevel(double newVal) = 0;  // 25
};

// IZDCoreFactory: further runtime objects bound to the core's environment. The renderer is
// handed out as IUnknown: types 1 to 3 are the outside analysis, window and file renderers,
// type 4 a ZDRenderer_HX (IZDRenderHX).
inline constexpr IID IID_IZDCoreFactory = {0xA018713B, 0x9C75, 0x4BF6, {0xAF, 0x4C, 0x37, 0xEC, 0xCB, 0x20, 0x42, 0x92}};
struct IZDCoreFactory : IUnknown {
  virtual HRESULT CreateZDSource(ULONG dwType, IZDSource** ppZDSrc) = 0;
  virtual HRESULT CreateZDRenderer(ULONG dwType, IUnknown** ppIZDRender) = 0;
  virtual HRESULT CreateZDTextFormatObj(IZDTextFormat** ppIZDTextFmt) = 0;
};

// IZDTLQuery: what a made timeline plays and where; snapshots, export and import. The
// optional out pointers may be null.
inline constexpr IID IID_IZDTLQuery = {0xC4D1D694, 0x717F, 0x4C06, {0xA8, 0xF3, 0x87, 0xEE, 0xD6, 0x53, 0xD4, 0x15}};
struct IZDTLQuery : IUnknown {
  virtual HRESULT GetPostMakeStatus(ULONG* pdwStatus) = 0;  // 3
  virtual HRESULT GetPostMakeStatusData(ULONG dwStatusBit, ULONG* pulData) = 0;
  virtual HRESULT GetTLSegmentInfoCount(ULONG dwTimelineType, ULONG dwTrkType, ULONG* pulCount) = 0;
  virtual HRESULT GetTLSegmentInfo(ULONG dwTimelineType, ULONG dwTrkType, ULONG ulIdx, LONG* plUID, double* plfSrcSt,
                                   double* plfSrcEn, double* plfTLSt, double* plfTLEn) = 0;
  virtual HRESULT GetTLSegmentsCountAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG* pulCnt) = 0;
  virtual HRESULT GetTLSegmentInfoAt(ULONG dwTimelineType, ULONG dwTrkType, double lfPlayLoc, ULONG ulSegIdx, LONG* plUID,
                                     double* plfSrcSt, double* plfSrcEn, double* plfTLSt, double* plfTLEn,
                                     double* plfSrcLoc) = 0;
  virtual HRESULT TLSnapshotAt(ULONG dwTimelineType, double lfTLPlayLoc, ULONG ulWidth, ULONG ulHeight, BSTR bsFile) = 0;
  virtual HRESULT Timeline2File(ULONG dwTimelineType, BSTR bsFilename) = 0;
  virtual HRESULT File2Timeline(BSTR bsFilename, ULONG dwTimelineType) = 0;  // 11
};

// IZDTweakTimeline: replacing segments of the made timeline by other portions of sources, the
// preview of the tweaked timeline and taking tweaks back. The out pointers of PopTweakTL,
// PopTweakTLAt and GetTweakTLInfo may each be null; a source handed out has a reference added.
inline constexpr IID IID_IZDTweakTimeline = {0x43FB877B, 0x5D48, 0x4BDA, {0x91, 0xF5, 0xFD, 0xF4, 0x3C, 0x98, 0x45, 0xD2}};
struct IZDTweakTimeline : IUnknown {
  virtual HRESULT SetupTweakTL(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                               DWORD_PTR hWndDrain) = 0;  // 3
  virtual HRESULT RefreshTweakTL(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) = 0;
  virtual HRESULT GetTweakTLRenderStatus(ULONG* pdwStatus) = 0;
  virtual HRESULT ShutdownTweakTL() = 0;
  virtual HRESULT GetTweakTLRenderVolume(double* plfVol) = 0;
  virtual HRESULT SetTweakTLRenderVolume(double lfVol) = 0;
  virtual HRESULT ClearTweakTLInfo(VARIANT_BOOL bApply2TL) = 0;
  virtual HRESULT PlayTweakTL() = 0;
  virtual HRESULT PauseTweakTL(double* plfPlayLoc) = 0;
  virtual HRESULT StopTweakTL() = 0;
  virtual HRESULT GetTweakTLPlayLocation(double* plfPlayLoc) = 0;
  virtual HRESULT SeekToTweakTLPlayLocation(double lfPlayLoc) = 0;
  virtual HRESULT TweakTLSegment(double lfTLPlayLoc, IZDSource* pZDSrc, double lfSrcStart, double lfSrcEnd) = 0;  // 15
  virtual HRESULT PopTweakTL(double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart, double* plfSrcEnd) = 0;
  virtual HRESULT PopTweakTLAt(double lfRefPlayLoc, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                               double* plfSrcEnd) = 0;
  virtual HRESULT GetTweakTLInfo(ULONG ulIdx, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                                 double* plfSrcEnd) = 0;
  virtual HRESULT get_TweakTLInfoCount(ULONG* pulCount) = 0;  // 19
};

// _IDualZDCoreEvents: the events of the core, the sources and the renderer (dispatch only;
// sinks are called through IDispatch::Invoke with these ids). ZDError, AnalysisDone and
// RenderDone carry one BSTR, TLDone none.
inline constexpr IID DIID__IDualZDCoreEvents = {0x342B6287, 0x2E39, 0x4B22, {0x94, 0x87, 0x31, 0xEA, 0x36, 0x50, 0xE0, 0xBA}};
struct _IDualZDCoreEvents : IDispatch {};
inline constexpr DISPID DISPID_ZDError = 1;       // (bsErrDesc)
inline constexpr DISPID DISPID_TLDone = 2;        // ()
inline constexpr DISPID DISPID_AnalysisDone = 3;  // (bsMsg)
inline constexpr DISPID DISPID_RenderDone = 4;    // (bsMsg)
