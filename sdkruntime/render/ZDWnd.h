// ZDWnd: the window control a host page embeds. Its face is an empty child dialog (template
// 113); a left click on it calls the page's script function named by OnClickCallBackFn, in
// the document given with AdviseDocument. IZDWnd (dual), the event point of _IZDWndEvents
// (the control fires none) and IObjectSafety with both options: no caller-named path or class
// reaches the control, and the only script it calls is in the page that hosts it.
#pragma once

#include "ZDDualTable.h"
#include "ZDRenderInterfaces.h"
#include "com/automation.h"
#include "com/htmldoc.h"
#include "com/object.h"
#include "ui/types.h"

// The IZDWnd dispatch table with every member bound to the interface's calls.
const ComDispatchTable& ZDWndDispatchTable();

class CZDWnd : public ComObjectRoot,
               public ZDDualDispatch<IZDWnd, &ZDWndDispatchTable>,
               public IConnectionPointContainer,
               public ComObjectSafetyImpl<CZDWnd, INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA> {
 public:
  // The face's dialog template.
  static constexpr int kDialogId = 113;

  BEGIN_INTERFACE_MAP(CZDWnd)
  INTERFACE_ENTRY(IID_IZDWnd, IZDWnd)
  INTERFACE_ENTRY(IID_IDispatch, IZDWnd)
  INTERFACE_ENTRY(IID_IConnectionPointContainer, IConnectionPointContainer)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  END_INTERFACE_MAP()

  CZDWnd() : m_cpEvents(this, DIID__IZDWndEvents) {}
  void FinalRelease();

  HRESULT AdviseDocument(IDispatch* pDoc) override;
  HRESULT UnAdviseDocument() override;
  HRESULT get_Window(DWORD_PTR* phwnd) override;
  HRESULT get_OnClickCallBackFn(BSTR* pbsFnName) override;
  HRESULT put_OnClickCallBackFn(BSTR bsFnName) override;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // The control's window: the face dialog made as a child of `parent` (what in-place
  // activation does); null when it cannot be made. A second call keeps the first window.
  HWND CreateControlWindow(HWND parent);
  void DestroyControlWindow();

  // Calls the page's script function named by the callback name with `count` text arguments
  // (handed to Invoke last-first) and its result in `result`, which the caller then owns.
  // E_ACCESSDENIED without a document, E_INVALIDARG without `result`; a failing step's result
  // otherwise (the result then cleared).
  HRESULT CallScriptFn(UINT count, const BSTR* args, VARIANT* result);

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnLButtonDown();

  IHTMLDocument2* m_spDoc = nullptr;
  BSTR m_bsOnClickCallbackFn = nullptr;
  HWND m_hWnd = nullptr;
  ComConnectionPoint m_cpEvents;
};

// The class's creation function (the module's class table and hosts' class factories).
HRESULT ZDCreateWnd(IUnknown* outer, REFIID riid, void** ppv);
