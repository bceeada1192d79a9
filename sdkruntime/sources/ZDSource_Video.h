// CZDSource_Video: a video clip as a source (coclass ZDSource_Video). On the source base it
// probes the file once (SourceMediaCheck), answers the clip's facts (IZDVideoInfo) and its
// analysis histogram (IZDHistogram), keeps the user's highlights, exclusions, captioned and
// sync-sound highlights with their user-file sections (ZDSource_VideoRanges.cpp), previews the
// clip between Start and Stop (ZDSource_VideoPreview.cpp) and hands the used range and the
// exclusions to the engine media source before each render.
#pragma once

#include <memory>
#include <vector>

#include "PreviewPlayer.h"
#include "SourceDualTable.h"
#include "SourceMediaCheck.h"
#include "ZDSource_Generic.h"
#include "ZDSourceInterfaces.h"
#include "com/automation.h"
#include "com/object.h"

// IDualZDSource_Video's dispatch table with its calls bound.
const ComDispatchTable& ZDSourceVideoDispatchTable();

class CZDSource_Video : public ComObjectRoot,
                        public ZDDualDispatch<IDualZDSource_Video, &ZDSourceVideoDispatchTable>,
                        public ISupportErrorInfo,
                        public ComObjectSafetyImpl<CZDSource_Video, 0>,
                        public CZDSource_Generic,
                        public IZDVideoInfo,
                        public IZDHighlight,
                        public IZDExclude,
                        public IZDCaptionHighlight,
                        public IZDSyncHighlight,
                        public IZDHistogram,
                        public IZDUsageInfo {
 public:
  CZDSource_Video();
  ~CZDSource_Video() override;

  BEGIN_INTERFACE_MAP(CZDSource_Video)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  INTERFACE_ENTRY(IID_IDualZDSource_Video, IDualZDSource_Video)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDSource_Video)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  INTERFACE_ENTRY(IID_IZDVideoInfo, IZDVideoInfo)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_IZDHighlight, IZDHighlight)
  INTERFACE_ENTRY(IID_IZDExclude, IZDExclude)
  INTERFACE_ENTRY(IID_IZDCaptionHighlight, IZDCaptionHighlight)
  INTERFACE_ENTRY(IID_IZDSyncHighlight, IZDSyncHighlight)
  INTERFACE_ENTRY(IID_IZDHistogram, IZDHistogram)
  INTERFACE_ENTRY(IID_IZDUsageInfo, IZDUsageInfo)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();
  const CLSID& ClassId() const override { return CLSID_ZDSource_Video; }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IZDSource (class half) and the dual's forms.
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags) override;
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) override;
  HRESULT Clone(IZDSource** ppZDSrc) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) override;
  HRESULT GetAnalysisProgress(double* plfProg) override;
  HRESULT StopAnalysisProc() override;
  HRESULT SetupRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT RefreshRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) override;
  HRESULT GetRenderStatus(ULONG* pdwStatus) override;
  HRESULT StartRenderProc() override;
  HRESULT StopRenderProc() override;
  HRESULT PauseRenderProc(double* plfProg) override;
  HRESULT GetRenderProgress(double* plfProg) override;
  HRESULT SeekToProgress(double lfProg) override;
  HRESULT ShutdownRender() override;
  HRESULT get_RenderVolume(double* plfVol) override;
  HRESULT put_RenderVolume(double lfVol) override;
  HRESULT get_IsSupported(VARIANT_BOOL* supported) override;
  HRESULT get_IsAnalysed(VARIANT_BOOL* analysed) override;
  HRESULT get_Start(double* start) override;
  HRESULT put_Start(double start) override;
  HRESULT get_Stop(double* stop) override;
  HRESULT put_Stop(double stop) override;
  // The generic properties, for both faces.
  ZD_SOURCE_GENERIC_DUAL_PROPERTIES

  HRESULT _FinalUpdateForMakeZdTL(DWORD dwMakeFlags) override;

  // The preview player with a reference added; null (reported through the assertion facility)
  // while the source has none.
  void GetPlayer(IZDPreviewPlayer** ppPlayer);

  // IZDUsageInfo.
  HRESULT GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd) override {
    return CZDSource_Generic::GetUsedClipInfo(ulIdx, plfStart, plfEnd);
  }
  HRESULT get_DurationUsed(double* plfDur) override { return DurationUsed(plfDur); }
  HRESULT get_UsedClipCount(ULONG* pulCount) override { return UsedClipCount(pulCount); }

  // IZDVideoInfo.
  HRESULT get_Duration(double* plfDur) override;
  HRESULT get_EffDuration(double* plfDur) override;
  HRESULT get_HasSyncSound(VARIANT_BOOL* pbVal) override;
  HRESULT get_Framerate(double* plfFramerate) override;
  HRESULT get_AspectRatio(ULONG* pbStat) override;
  HRESULT get_ShotCount(ULONG* pulCount) override;
  HRESULT get_ShotBound(ULONG ulIdx, double* plfVal) override;
  HRESULT get_DRMProtected(VARIANT_BOOL* pbStat) override;
  HRESULT get_height(LONG* pulPixels) override;
  HRESULT get_width(LONG* pulPixels) override;

  // IZDHighlight.
  HRESULT GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) override;
  HRESULT SetHighlight(double lfStart, double lfEnd) override;
  HRESULT ClearAllHighlights() override;
  HRESULT LoadHighlightsFromFile(BSTR bsFilename, ULONG dwReserved) override;
  HRESULT SaveHighlightsToFile(BSTR bsFilename, ULONG dwMode) override;
  HRESULT get_HighlightCount(ULONG* pulCount) override;
  // IZDExclude.
  HRESULT GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) override;
  HRESULT SetExclusion(double lfStart, double lfEnd) override;
  HRESULT ClearAllExclusions() override;
  HRESULT LoadExclusionsFromFile(BSTR bsFilename, ULONG dwReserved) override;
  HRESULT SaveExclusionsToFile(BSTR bsFilename, ULONG dwMode) override;
  HRESULT get_ExclusionCount(ULONG* pulCount) override;
  // IZDCaptionHighlight.
  HRESULT SetCaptionHighlight(BSTR bsCaption, double lfStart, double lfEnd, IZDTextFormat* pTxtFmt) override;
  HRESULT GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                              IZDTextFormat** ppTxtFmt) override;
  HRESULT ClearAllCaptionHighlights() override;
  HRESULT LoadCaptionsFromFile(BSTR bsFilename, ULONG dwReserved) override;
  HRESULT SaveCaptionsToFile(BSTR bsFilename, ULONG dwMode) override;
  HRESULT get_CaptionHighlightCount(ULONG* pulCount) override;
  // IZDSyncHighlight.
  HRESULT SetSyncSoundHighlight(double lfStart, double lfEnd, double lfVolLevel) override;
  HRESULT GetSyncSoundHighlight(ULONG ulIdx, double* plfStart, double* plfEnd, double* plfVolLevel) override;
  HRESULT ClearAllSyncSoundHighlights() override;
  HRESULT LoadSyncSoundFromFile(BSTR bsFilename, ULONG dwReserved) override;
  HRESULT SaveSyncSoundToFile(BSTR bsFilename, ULONG dwMode) override;
  HRESULT get_SyncSoundHighlightCount(ULONG* pulCount) override;

  // IZDHistogram.
  HRESULT GetNextHistPlayLocation(double lfRefPlayLoc, double* plfNextPlayLoc) override;
  HRESULT GetIValueCountAt(double lfPlayLoc, ULONG* pulCount) override;
  HRESULT GetIValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) override;
  HRESULT GetCValueCountAt(double lfPlayLoc, ULONG* pulCount) override;
  HRESULT GetCValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) override;

  // The histogram entry of a play location: the last entry whose time is not after it, -1
  // when there is none (no entries, a last time of 0, one entry, a location before the first
  // entry). The last lookup is cached.
  LONG FindHistIndex(double lfPlayLoc);

 private:
  // The source's own state: see the Reset of the class.
  void ResetVideo();
  HRESULT CheckFileLoaded();
  void EnsureMediaCheck();
  bool IsHighDefinition();
  std::u16string MakeWndProxyName();
  // The media check's audio track into m_lHasSyncSound and the engine's load option.
  HRESULT ApplySyncSound();
  // The default caption format, a clone of the global one made on first need (null when none).
  IZDTextFormat* DefaultCaptionFormat();
  HRESULT HistError(const char* text, HRESULT hr) { return SetError(103, text, hr); }
  // The entry of a location for the histogram methods (the error set when there is none).
  HRESULT HistEntry(double lfPlayLoc, const char* text, LONG& entry);
  HRESULT CollectCaptions(std::vector<CaptionRecord>& records);
  HRESULT MergeRangesOutsideWindow(const ZDKeeper& current, ZDKeeper& fromFile);
  static std::unique_ptr<AnalyseThreadBase> MakeWorker(CZDSource_Generic* self);
  static void AfterAnalysis(CZDSource_Generic* self);
  HRESULT PlayerSetPosition(LONGLONG position);

  double m_lfRenderProgress = -1.0;
  LONG m_lHasSyncSound = -1;
  IZDPreviewPlayer* m_spPlayer = nullptr;  // owned reference
  LONGLONG m_llSt = 0;
  LONGLONG m_llEn = 0;
  std::shared_ptr<SourceMediaCheck> m_spFGChk;
  LONG m_lVolume = 0;
  double m_lfCachedHistLoc = -1.0;
  LONG m_lCachedHistIdx = -1;
  IZDTextFormat* m_spDefCaptionFmt = nullptr;  // owned reference
  LONG m_lAspect = 0;
  ZDKeeper m_Exclusions;
  std::unique_ptr<AnalyseThreadBase> m_pAnalyseThread;
};

// The class's creation function (the module's class table).
HRESULT ZDCreateSource_Video(IUnknown* outer, REFIID riid, void** ppv);
