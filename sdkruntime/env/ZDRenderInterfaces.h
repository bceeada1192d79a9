// The single-source renderer's interfaces and the window control's, in slot order. Window
// handles travel at pointer width.
#pragma once

#include "ZDInterfaces.h"

// IZDRender: a renderer of one source (custom, from slot 3; marked for automation).
inline constexpr IID IID_IZDRender = {0xFB5E5619, 0xF35E, 0x4C50, {0xA6, 0xA5, 0xB9, 0x88, 0x0C, 0x4C, 0xA6, 0xA4}};
struct IZDRender : IUnknown {
  virtual HRESULT Configure(BSTR bsConfigFile) = 0;  // 3
  virtual HRESULT SetInputSource(IZDSource* pZDSrc, ULONG dwMode) = 0;
  virtual HRESULT SetInputFile(BSTR bsFilename, ULONG dwSrcType, ULONG dwRenderType) = 0;
  virtual HRESULT GetInputSource(IZDSource** ppZDSrc) = 0;
  virtual HRESULT SetInputDESTimeline(IUnknown* pIAMTimeline) = 0;
  virtual HRESULT GetInputDESTimeline(IUnknown** ppIAMTimeline) = 0;
  virtual HRESULT ResetPreviewWindow(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                     DWORD_PTR hWndDrain) = 0;
  virtual HRESULT Render2Preview(VARIANT_BOOL bForceWindow) = 0;
  virtual HRESULT Render2File(BSTR bsFilename, VARIANT_BOOL bForceWindow) = 0;
  virtual HRESULT StartRenderProc() = 0;
  virtual HRESULT PauseRenderProc(double* plfProg) = 0;
  virtual HRESULT StopRenderProc() = 0;
  virtual HRESULT GetRenderProgress(double* plfProg) = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT GetLastErrorDescription(BSTR* pbsErr) = 0;
  virtual HRESULT get_RenderStatus(ULONG* pdwStatus) = 0;  // 18
};

// IZDRenderHX: the renderer with highlight, exclusion and caption editing (its own members
// from slot 19). dwHXAction selects highlights or exclusions; every plfLoc may be null.
inline constexpr IID IID_IZDRenderHX = {0xF0EEDD0E, 0xC35B, 0x4A4F, {0x93, 0xD5, 0x22, 0x02, 0x1B, 0x46, 0x49, 0xD0}};
struct IZDRenderHX : IZDRender {
  virtual HRESULT Setup(IZDSource* pSrc, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                        DWORD_PTR hWndDrain) = 0;  // 19
  virtual HRESULT SetHXInfo2ZDSource() = 0;
  virtual HRESULT ResetHXInfo() = 0;
  virtual HRESULT GetPlayLocation(double* plfLoc) = 0;
  virtual HRESULT SeekToPlayLocation(double lfLoc) = 0;
  virtual HRESULT ForwardFrame(double* plfLoc) = 0;
  virtual HRESULT BackFrame(double* plfLoc) = 0;
  virtual HRESULT ForwardSnappoint(double* plfLoc) = 0;
  virtual HRESULT BackSnappoint(double* plfLoc) = 0;
  virtual HRESULT HXActionBrief(ULONG dwHXAction, double* plfLoc) = 0;  // 28
  virtual HRESULT HXActionToShot(ULONG dwHXAction, double* plfLoc) = 0;
  virtual HRESULT HXActionStart(ULONG dwHXAction) = 0;
  virtual HRESULT HXActionEnd(ULONG dwHXAction) = 0;
  virtual HRESULT HXActionHeldStart(ULONG dwHXAction, double lfReactTime) = 0;
  virtual HRESULT HXActionHeldDown(ULONG dwHXAction) = 0;
  virtual HRESULT HXActionHeldEnd(ULONG dwHXAction) = 0;
  virtual HRESULT HXActionAdjustStart(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) = 0;
  virtual HRESULT HXActionAdjustEnd(ULONG dwHXAction, double lfStartLoc, double lfEndLoc) = 0;
  virtual HRESULT ClearHX(ULONG dwHXAction) = 0;
  virtual HRESULT NeutralizeCurrentHX(ULONG dwHXAction) = 0;
  virtual HRESULT HXCaptionHighlightBrief(BSTR bsCaption, IZDTextFormat* pTxtFmt) = 0;  // 39
  virtual HRESULT ClearCaptionHighlights() = 0;
  virtual HRESULT CaptionAdjustStart(double lfStartLoc, double lfEndLoc) = 0;
  virtual HRESULT CaptionAdjustEnd(double lfStartLoc, double lfEndLoc) = 0;
  virtual HRESULT NeutralizeCurrentCaption() = 0;
  virtual HRESULT CheckLastHXStatus(ULONG dwHXAction, LONG* plStat) = 0;
  virtual HRESULT GetHighlight(ULONG ulIdx, double* plfStart, double* plfEnd) = 0;
  virtual HRESULT GetExclusion(ULONG ulIdx, double* plfStart, double* plfEnd) = 0;
  virtual HRESULT GetCaptionHighlight(ULONG ulIdx, BSTR* pbsCaption, double* plfStart, double* plfEnd,
                                      IZDTextFormat** ppTxtFmt) = 0;
  virtual HRESULT CanUndoHX(VARIANT_BOOL* pbVal) = 0;  // 48
  virtual HRESULT UndoHX(double* plfLoc) = 0;
  virtual HRESULT CanRedoHX(VARIANT_BOOL* pbVal) = 0;
  virtual HRESULT RedoHX(double* plfLoc) = 0;
  virtual HRESULT GetInternalZDRenderObj(IUnknown** ppZDRendObj) = 0;  // 52
  virtual HRESULT get_RenderVolume(double* plfVol) = 0;
  virtual HRESULT put_RenderVolume(double lfVol) = 0;
  virtual HRESULT get_IsHighlighted(VARIANT_BOOL* pbStat) = 0;  // 55
  virtual HRESULT get_IsExcluded(VARIANT_BOOL* pbStat) = 0;
  virtual HRESULT get_CurrentCaption(BSTR* pbsCaption) = 0;
  virtual HRESULT get_CurrentCaptionFormat(IZDTextFormat** ppCurrTxtFmt) = 0;
  virtual HRESULT get_HighlightCount(ULONG* pulCount) = 0;
  virtual HRESULT get_HighlightedDuration(double* plfDur) = 0;
  virtual HRESULT get_ExclusionCount(ULONG* pulCount) = 0;
  virtual HRESULT get_ExcludedDuration(double* plfDur) = 0;
  virtual HRESULT get_CaptionHighlightCount(ULONG* pulCount) = 0;  // 63
};

// IDualZDRenderer_HX: the renderer class's default interface; it has no members of its own
// (the renderer is driven through IZDRender and IZDRenderHX).
inline constexpr IID IID_IDualZDRenderer_HX = {0xA277EB7B, 0x00A2, 0x4079, {0x98, 0xB3, 0xFD, 0x65, 0xE2, 0xD0, 0xD6, 0x92}};
struct IDualZDRenderer_HX : IDispatch {};

// IZDWnd: the window control hosted in a page (dual: its own members from slot 7). Window is
// the standard window-handle property (DISPID_HWND).
inline constexpr IID IID_IZDWnd = {0x5E065E10, 0xD5A9, 0x4DDF, {0x80, 0x65, 0x2F, 0x32, 0x5E, 0xED, 0x71, 0x47}};
struct IZDWnd : IDispatch {
  virtual HRESULT AdviseDocument(IDispatch* pDoc) = 0;  // 7
  virtual HRESULT UnAdviseDocument() = 0;
  virtual HRESULT get_Window(DWORD_PTR* phwnd) = 0;
  virtual HRESULT get_OnClickCallBackFn(BSTR* pbsFnName) = 0;
  virtual HRESULT put_OnClickCallBackFn(BSTR bsFnName) = 0;  // 11
};

// _IZDWndEvents: the window control's event interface (dispatch only; no events yet).
inline constexpr IID DIID__IZDWndEvents = {0x968F047E, 0x3DA2, 0x45B2, {0x89, 0x7C, 0x09, 0xF2, 0x2B, 0xB2, 0xDE, 0xC9}};
struct _IZDWndEvents : IDispatch {};
