// ZDTextFormat: a plain holder of a caption's font text, colour, vertical position, bounding
// rectangle and alignments (IZDTextFormat, IDispatch, IObjectSafety; creatable aggregated).
#pragma once

#include "ZDInterfaces.h"
#include "com/automation.h"
#include "com/object.h"

class CZDTextFormat : public ComObjectRoot,
                      public IZDTextFormat,
                      public ComObjectSafetyImpl<CZDTextFormat, INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                                                    INTERFACESAFE_FOR_UNTRUSTED_DATA> {
 public:
  BEGIN_INTERFACE_MAP(CZDTextFormat)
  INTERFACE_ENTRY(IID_IZDTextFormat, IZDTextFormat)
  INTERFACE_ENTRY(IID_IDispatch, IZDTextFormat)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  END_INTERFACE_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // IDispatch over the type library's IZDTextFormat table.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) override;

  HRESULT Clone(IZDTextFormat** ppTxtFmt) override;
  HRESULT get_LogFontStr(BSTR* pbsLogFont) override;
  HRESULT put_LogFontStr(BSTR bsLogFont) override;
  HRESULT get_Color(ULONG* pdwColor) override;
  HRESULT put_Color(ULONG dwColor) override;
  HRESULT get_VerticalPos(double* plfPos) override;
  HRESULT put_VerticalPos(double lfPos) override;
  HRESULT get_TextRectXCoord(double* plfX) override;
  HRESULT put_TextRectXCoord(double lfX) override;
  HRESULT get_TextRectYCoord(double* plfY) override;
  HRESULT put_TextRectYCoord(double lfY) override;
  HRESULT get_TextRectWidth(double* plfWidth) override;
  HRESULT put_TextRectWidth(double lfWidth) override;
  HRESULT get_TextRectHeight(double* plfHeight) override;
  HRESULT put_TextRectHeight(double lfHeight) override;
  HRESULT get_VertAlign(ULONG* pdwVertAlign) override;
  HRESULT put_VertAlign(ULONG dwVertAlign) override;
  HRESULT get_HorAlign(ULONG* pdwHorAlign) override;
  HRESULT put_HorAlign(ULONG dwHorAlign) override;

 private:
  BSTR m_bsLogFont = nullptr;
  ULONG m_dwColor = 0x00FFFFFF;
  double m_lfVerticalPos = 0.0;
  double m_lfTextRectX = 0.0;
  double m_lfTextRectY = 0.0;
  double m_lfTextRectWidth = 0.0;
  double m_lfTextRectHeight = 0.0;
  ULONG m_dwVertAlign = 0;
  ULONG m_dwHorAlign = 0;
};

// The class's creation function (the module's class table and hosts' class factories).
HRESULT ZDCreateTextFormat(IUnknown* outer, REFIID riid, void** ppv);
// The IZDTextFormat dispatch table with every member bound to the interface's calls.
const ComDispatchTable& ZDTextFormatDispatchTable();
