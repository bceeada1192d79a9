// A preview player for tests that answers E_NOTIMPL everywhere and offers only the player
// interface; a test overrides the calls it looks at.
#pragma once

#include "PreviewPlayer.h"

// Gives test players a base in which every operation fails, so a subclass supplies just the
// answers its test needs; TablePlayer, for instance, replaces the three state queries, GetState
// and GetPositions. An operation that is not overridden returns a failure code and leaves its
// output arguments untouched, so callers have to check the result before reading them.
// QueryInterface refuses every id, even IUnknown, and does not write its output pointer either.
// AddRef and Release return constants and delete nothing, so the player can live on the stack and
// must outlive whoever holds a pointer to it.
class StubPlayer : public IZDPreviewPlayer {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT Run() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT StateQuery11() override { return E_NOTIMPL; }
  HRESULT StateQuery12() override { return E_NOTIMPL; }
  HRESULT StateQuery13() override { return E_NOTIMPL; }
  HRESULT GetEvent(LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetState(LONG*) override { return E_NOTIMPL; }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetWindowPosition(LONG, LONG, LONG, LONG, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT SetMediaFile(BSTR) override { return E_NOTIMPL; }
  HRESULT SetInputFile(BSTR) override { return E_NOTIMPL; }
  HRESULT SetVideoInputFile(BSTR) override { return E_NOTIMPL; }
  HRESULT SetTimeline(IUnknown*) override { return E_NOTIMPL; }
  HRESULT StepForward() override { return E_NOTIMPL; }
  HRESULT StepBack() override { return E_NOTIMPL; }
  HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
  HRESULT SetVisible(LONG) override { return E_NOTIMPL; }
  HRESULT SetStopPosition(LONGLONG) override { return E_NOTIMPL; }
  HRESULT SetPosition(LONGLONG) override { return E_NOTIMPL; }
  HRESULT SetWindowPositionEx(LONG, LONG, LONG, LONG, DWORD_PTR, DWORD_PTR) override { return E_NOTIMPL; }
};
