// CZDRenderer_HX: the single-source renderer (coclass ZDRenderer_HX). It previews one video
// source in a window of the host through the source's own preview player and, once set up,
// keeps the edit data (EditMediaData) on which the user marks highlights, exclusions and
// captioned highlights while the clip plays.
//
// States: empty; source set (flag 0x1, 0x2 once a preview window was given); set up (0x4,
// Render2Preview or Setup) until Shutdown. The object, the state machine, IZDRender, set-up,
// playback and progress live in ZDRenderer_HX.cpp; the editing methods of IZDRenderHX in
// ZDRenderer_HXEdit.cpp. Apartment-threaded: the renderer takes no lock of its own; the edit
// data guards itself because the player reports from its own threads.
#pragma once

#include <memory>

#include "EditMediaData.h"
#include "PreviewPlayer.h"
#include "ZDCObjEnvProxy.h"
#include "ZDCoreEventsProxy.h"
#include "ZDDualTable.h"
#include "ZDRenderInterfaces.h"
#include "ZDRuntimeIds.h"
#include "com/automation.h"
#include "com/object.h"

struct CaptionRecord;

// IDualZDRenderer_HX's dispatch table (no members of its own).
const ComDispatchTable& ZDRendererHXDispatchTable();

// HX action codes (dwHXAction); ClearHX reads its argument as a mask of 2 and 4.
constexpr ULONG HX_NEUTRALIZE = 1, HX_HIGHLIGHT = 2, HX_EXCLUDE = 4;

class CZDRenderer_HX : public ComObjectRoot,
                       public ZDDualDispatch<IDualZDRenderer_HX, &ZDRendererHXDispatchTable>,
                       public ISupportErrorInfo,
                       public CProxy_IDualZDCoreEvents,
                       public ComObjectSafetyImpl<CZDRenderer_HX, 0>,
                       public IZDRenderHX,
                       public ZDCObjEnvProxy {
 public:
  CZDRenderer_HX();
  ~CZDRenderer_HX();

  BEGIN_INTERFACE_MAP(CZDRenderer_HX)
  INTERFACE_ENTRY(IID_IDualZDRenderer_HX, IDualZDRenderer_HX)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDRenderer_HX)
  INTERFACE_ENTRY(IID_IZDRender, IZDRender)
  INTERFACE_ENTRY(IID_IZDRenderHX, IZDRenderHX)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  END_INTERFACE_MAP()

  // The last reference: Shutdown, then the event sinks are dropped.
  void FinalRelease();

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IZDRender (slots 3 to 18).
  HRESULT Configure(BSTR bsConfigFile) override;
  HRESULT SetInputSource(IZDSource* pZDSrc, ULONG dwMode) override;
  HRESULT SetInputFile(BSTR bsFilename, ULONG dwSrcType, ULONG dwRenderType) override;
  HRESULT GetInputSource(IZDSource** ppZDSrc) override;
  HRESULT SetInputDESTimeline(IUnknown* pIAMTimeline) override;
  HRESULT GetInputDESTimeline(IUnknown** ppIAMTimeline) override;
  HRESULT ResetPreviewWindow(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                             DWORD_PTR hWndDrain) override;
  HRESULT Render2Preview(VARIANT_BOOL bForceWindow) override;
  HRESULT Render2File(BSTR bsFilename, VARIANT_BOOL bForceWindow) override;
  HRESULT StartRenderProc() override;
  HRESULT PauseRenderProc(double* plfProg) override;
  HRESULT StopRenderProc() override;
  HRESULT GetRenderProgress(double* plfProg) override;
  HRESULT Shutdown() override;
  HRESULT GetLastErrorDescription(BSTR* pbsErr) override;
  HRESULT get_RenderStatus(ULONG* pdwStatus) override;

  // IZDRenderHX (slots 19 to 63). Set-up, playback and progress: ZDRenderer_HX.cpp.
  HRESULT Setup(IZDSource* pSrc, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                DWORD_PTR hWndDrain) override;                                           // 19
  HRESULT SetHXInfo2ZDSource() override;                                                 // 20 (editing)
  HRESULT ResetHXInfo() override;                                                        // 21 (editing)
  HRESULT GetPlayLocation(double* plfLoc) override;                                      // 22
  // The editing methods: ZDRenderer_HXEdit.cpp.
  HRESULT SeekToPlayLocation(double lfLoc) override;
  HRESULT ForwardFrame(double* plfLoc) override;
  HRESULT BackFrame(double* plfLoc) override;
  HRESULT ForwardSnappoint(double* plfLoc) override;
  HRESULT BackSnappoint(double* plfLoc) override;
  HRESULT HXActionBrief(ULONG dwHXAction, double* plfLoc) override;
  HRESULT HXActionToShot(ULONG dwHXAction, double* plfLoc) override;
  HRESULT HXActionStart(ULONG dwHXAction) override;
  HRESULT HXActionEnd(ULONG dwHXAction) override;
  HRESULT HXActionHeldStart(ULONG dwHXAction, double lfReactTime) override;
  HRESULT HXActionHeldDown(ULONG dwHXAction) override;
  HRESULT HXActionHeldEnd(ULONG dwHXAction) override;
  HRESULT HXActionAdjustStart(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) override;
  HRESULT HXActionAdjustEnd(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) override;
  HRESULT ClearHX(ULONG dwHXAction) override;
  HRESULT NeutralizeCurrentHX(ULONG dwHXAction) override;
  HRESULT HXCaptionHighlightBrief(BSTR bsCaption, IZDTextFormat* pTxtFmt) override;
  HRESULT ClearCaptionHighlights() override;
  HRESULT CaptionAdjustStart(double lfStartLoc, double lfEndLoc) override;
  HRESULT CaptionAdjustEnd(double lfStartLoc, double lfEndLoc) override;
  HRESULT NeutralizeCurrentCaption() override;
  HRESULT CheckLastHXStatus(ULONG dwHXAction, LONG* plStat) override;
  HRESULT GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) override;
  HRESULT GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) override;
  HRESULT GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                              IZDTextFormat** ppTxtFmt) override;
  HRESULT CanUndoHX(VARIANT_BOOL* pbVal) override;
  HRESULT UndoHX(double* plfLoc) override;
  HRESULT CanRedoHX(VARIANT_BOOL* pbVal) override;
  HRESULT RedoHX(double* plfLoc) override;
  // Back in ZDRenderer_HX.cpp.
  HRESULT GetInternalZDRenderObj(IUnknown** ppZDRendObj) override;  // 52
  HRESULT get_RenderVolume(double* plfVol) override;                // 53
  HRESULT put_RenderVolume(double lfVol) override;                  // 54
  // Editing queries: ZDRenderer_HXEdit.cpp.
  HRESULT get_IsHighlighted(VARIANT_BOOL* pbStat) override;
  HRESULT get_IsExcluded(VARIANT_BOOL* pbStat) override;
  HRESULT get_CurrentCaption(BSTR* pbsCaption) override;
  HRESULT get_CurrentCaptionFormat(IZDTextFormat** ppCurrTxtFmt) override;
  HRESULT get_HighlightCount(ULONG* pulCount) override;
  HRESULT get_HighlightedDuration(double* plfDur) override;
  HRESULT get_ExclusionCount(ULONG* pulCount) override;
  HRESULT get_ExcludedDuration(double* plfDur) override;
  HRESULT get_CaptionHighlightCount(ULONG* pulCount) override;

  // State flags.
  static constexpr DWORD k_stSource = 0x1, k_stWindow = 0x2, k_stSetup = 0x4;

 private:
  // The window of the last ResetPreviewWindow.
  struct PreviewWindow {
    DWORD_PTR hWndOwner = 0;
    LONG x = 0, y = 0, width = 0, height = 0;
    DWORD_PTR hWndDrain = 0;
  };

  // Opens an undo group on the edit data for its lifetime (the group is closed, and dropped
  // when it received no change, at the end of the scope). The edit data must exist.
  class UndoGroup {
   public:
    explicit UndoGroup(EditMediaData& edit) : m_edit(edit) { m_edit.BeginUndoGroup(); }
    ~UndoGroup() { m_edit.EndUndoGroup(); }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

   private:
    EditMediaData& m_edit;
  };

  // --- Shared by every method of the class (ZDRenderer_HX.cpp) ----------------------------
  // Hands `text` to the thread's COM error information (source the class id, IID_NULL, help
  // context 0) and answers `hr`. Throws std::bad_alloc when the text cannot be allocated.
  HRESULT ReportError(const char* text, HRESULT hr);
  // S_OK when the renderer is set up (edit data exists), else "Setup first", E_ACCESSDENIED.
  HRESULT CheckSetup();
  // S_OK with flag 0x1 and a source, else "No source", E_ACCESSDENIED.
  HRESULT CheckSource();
  // GetPlayLocation into *plfLoc; S_OK and nothing read when plfLoc is null.
  HRESULT ReadPlayLocation(double* plfLoc);
  // The source's preview player with a reference added; null (asserted) when the source is
  // not a video source object or has no player. No source: null, nothing asserted.
  IZDPreviewPlayer* SourcePlayer();

  // The second window renderer (render type 2) on the source's file, hidden and limited to
  // the clip's stop; replaces the old one.
  HRESULT OpenSecondRenderer(BSTR file);

  // --- For the editing methods (ZDRenderer_HXEdit.cpp) -------------------------------------
  // A new text format (ZDTextFormat) filled from the record, with one reference.
  HRESULT MakeTextFormat(const CaptionRecord& record, IZDTextFormat** ppTxtFmt);
  // After a frame or snap-point move: a play location past the clip's stop (forward) or
  // before its start (back) is moved onto it; the final location goes to plfLoc when given.
  HRESULT KeepInClip(bool bForward, double* plfLoc);
  // A refused neutralize code: asserted, then reported with `hr`.
  HRESULT NotImplemented(const char* text, HRESULT hr);
  // The shared bodies of the start/end presses, the adjusting presses, the two range lists
  // and the two durations.
  HRESULT StartOrEndPress(ULONG dwHXAction, bool bStart);
  HRESULT AdjustPress(ULONG dwHXAction, double lfStartLoc, double lfEndLoc, bool bAdjustStart);
  HRESULT GetRange(bool bHighlight, ULONG ulIdx, double* plfStart, double* plfEnd);
  HRESULT PaintedDuration(bool bHighlight, double* plfDur);
  // The held key's needs (edit data, source, its player) and whether the video plays.
  HRESULT HeldKeyState(bool* pbPlaying);

  IZDSource* m_spSrc = nullptr;                 // counted reference; null when none
  std::unique_ptr<EditMediaData> m_spEdit;      // the edit data of the last set-up
  IZDPreviewPlayer* m_spDumPlayer = nullptr;    // counted reference: the second window renderer
  LONGLONG m_llSt = 0;                          // the clip at the last set-up, 100-ns units
  LONGLONG m_llEn = 0;
  PreviewWindow m_wnd;
  DWORD m_dwState = 0;
  bool m_bOwnsRender = false;  // this renderer set the source's preview up (SetupRender)
};

// The class's creation function (the module's class table).
HRESULT ZDCreateRenderer_HX(IUnknown* outer, REFIID riid, void** ppv);
