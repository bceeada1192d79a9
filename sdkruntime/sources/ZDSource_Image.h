// CZDSource_Image: a still picture as a source (coclass ZDSource_Image). On the source base it
// keeps the picture's bearing, its pixel size, the minimum time it is shown, one caption with
// its text format and the pan-and-zoom target rectangle sets; it saves bearing, caption and
// rectangles in the user file and hands them to the engine media source. Pictures are not
// previewed through the source: its render methods do nothing.
#pragma once

#include <memory>

#include "SourceDualTable.h"
#include "TargetRectSets.h"
#include "ZDSource_Generic.h"
#include "ZDSourceInterfaces.h"
#include "com/automation.h"
#include "com/object.h"

// IDualZDSource_Image's dispatch table with its calls bound.
const ComDispatchTable& ZDSourceImageDispatchTable();

class CZDSource_Image : public ComObjectRoot,
                        public ZDDualDispatch<IDualZDSource_Image, &ZDSourceImageDispatchTable>,
                        public ISupportErrorInfo,
                        public ComObjectSafetyImpl<CZDSource_Image, 0>,
                        public CZDSource_Generic,
                        public IZDImageInfo,
                        public IZDTargetRect,
                        public IZDSourceCaption {
 public:
  CZDSource_Image();
  ~CZDSource_Image() override;

  BEGIN_INTERFACE_MAP(CZDSource_Image)
  INTERFACE_ENTRY(IID_IZDSource, IZDSource)
  INTERFACE_ENTRY(IID_IDualZDSource_Image, IDualZDSource_Image)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDSource_Image)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IZDImageInfo, IZDImageInfo)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  INTERFACE_ENTRY(IID_IZDTargetRect, IZDTargetRect)
  INTERFACE_ENTRY(IID_IZDSourceCaption, IZDSourceCaption)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();
  const CLSID& ClassId() const override { return CLSID_ZDSource_Image; }

  // ISupportErrorInfo.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IZDSource (class half) and the dual's forms.
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags) override;
  HRESULT LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) override;
  HRESULT Clone(IZDSource** ppZDSrc) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile) override;
  HRESULT StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) override;
  HRESULT GetAnalysisProgress(double* plfProg) override;
  HRESULT StopAnalysisProc() override;
  HRESULT SetupRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) override { return S_FALSE; }
  HRESULT RefreshRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) override { return S_FALSE; }
  HRESULT GetRenderStatus(ULONG* pdwStatus) override;
  HRESULT StartRenderProc() override { return S_FALSE; }
  HRESULT StopRenderProc() override { return S_FALSE; }
  HRESULT PauseRenderProc(double*) override { return S_FALSE; }
  HRESULT GetRenderProgress(double*) override { return S_FALSE; }
  HRESULT SeekToProgress(double) override { return S_FALSE; }
  HRESULT ShutdownRender() override { return S_FALSE; }
  HRESULT get_RenderVolume(double*) override { return S_FALSE; }
  HRESULT put_RenderVolume(double) override { return S_FALSE; }
  HRESULT get_IsSupported(VARIANT_BOOL* supported) override;
  HRESULT get_Start(double* start) override;
  HRESULT put_Start(double start) override;
  HRESULT get_Stop(double* stop) override;
  HRESULT put_Stop(double stop) override;
  // The generic properties, for both faces.
  ZD_SOURCE_GENERIC_DUAL_PROPERTIES
  HRESULT get_IsAnalysed(VARIANT_BOOL* a) override { return CZDSource_Generic::get_IsAnalysed(a); }

  HRESULT _FinalUpdateForMakeZdTL(DWORD dwMakeFlags) override;

  // IZDImageInfo.
  HRESULT GetOrientation(double* plfDeg) override;
  HRESULT SetOrientation(double lfDeg, LONG bUpdateTgtRects) override;
  HRESULT LoadOrientationFromDscrpFile() override;
  HRESULT LoadOrientationFromFile(BSTR bsFilename) override;
  HRESULT SaveOrientationToFile(BSTR bsFilename) override;
  HRESULT get_height(LONG* height) override;
  HRESULT get_width(LONG* width) override;
  HRESULT get_MinImgSegDuration(double* duration) override;
  HRESULT put_MinImgSegDuration(double duration) override;

  // IZDTargetRect.
  HRESULT AddTargetRect(double lfTopLeftX, double lfTopLeftY, double lfBottomRightX, double lfBottomRightY) override;
  HRESULT GetTargetRect(ULONG ulIdx, double* plfTopLeftX, double* plfTopLeftY, double* plfBottomRightX,
                        double* plfBottomRightY) override;
  HRESULT ClearTargetRects() override;
  HRESULT LoadTargetRectsFromDscrpFile() override;
  HRESULT LoadTargetRectsFromFile(BSTR bsFilename) override;
  HRESULT SaveTargetRectsToFile(BSTR bsFilename) override;
  HRESULT put_ActiveTargetRectType(ULONG id) override;
  HRESULT get_ActiveTargetRectType(ULONG* id) override;
  HRESULT get_NextTargetRectType(ULONG* id) override;
  HRESULT get_TargetRectCount(ULONG* count) override;

  // IZDSourceCaption.
  HRESULT LoadSrcCaptionFromFile(BSTR bsFilename) override;
  HRESULT SaveSrcCaptionToFile(BSTR bsFilename) override;
  HRESULT get_Caption(BSTR* caption) override;
  HRESULT put_Caption(BSTR caption) override;
  HRESULT get_TextDisplayFormat(IZDTextFormat** format) override;
  HRESULT put_TextDisplayFormat(IZDTextFormat* format) override;

 private:
  // The generic reset, bearing and size unknown, no minimum time, no rectangle sets, the text
  // format released; then a running analysis stopped.
  void ResetImage();
  HRESULT CheckFileLoaded();
  // The caption text and the current format to the engine (ClearCaptions first when `clear`).
  HRESULT SendCaption();
  // m_spTxtFmt made from the Environment's global text format when missing (asserted present).
  void EnsureTextFormat();
  void ReadImageSize();
  static std::unique_ptr<AnalyseThreadBase> MakeWorker(CZDSource_Generic* self);

  LONG m_lWidth = -1;
  LONG m_lHeight = -1;
  double m_lfBearing = -1.0;
  double m_lfMinImgSegDur = 0.0;
  TargetRectSets m_TgtRects;  // the sets by ID and the active one
  IZDTextFormat* m_spTxtFmt = nullptr;  // owned reference
  ZDOwnedBstr m_cbsCaption;
  std::unique_ptr<AnalyseThreadBase> m_pAnalyser;
};

// The class's creation function (the module's class table).
HRESULT ZDCreateSource_Image(IUnknown* outer, REFIID riid, void** ppv);
