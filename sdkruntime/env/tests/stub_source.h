// A source whose every member answers E_NOTIMPL: test fakes derive from it and override what
// they answer (their IUnknown included).
#pragma once

#include "ZDInterfaces.h"

// Gives test fakes a base in which each IZDSource member listed here is already overridden, so a
// fake spells out only what its test exercises. No body touches its arguments, so an out parameter
// keeps whatever the caller stored there and has meaning only after a successful HRESULT.
class StubSource : public IZDSource {
 public:
// A signature such as LoadFile(BSTR, ULONG) arrives as one macro argument because its comma sits
// inside parentheses. The override keyword makes a signature that differs from IZDSource fail to
// compile.
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(LoadFile(BSTR, ULONG)) ZD_NOT(Clone(IZDSource**)) ZD_NOT(StartAnalysisProc(BSTR)) ZD_NOT(GetAnalysisProgress(double*))
  ZD_NOT(StopAnalysisProc()) ZD_NOT(SetupRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR))
  ZD_NOT(RefreshRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR)) ZD_NOT(GetRenderStatus(ULONG*)) ZD_NOT(StartRenderProc())
  ZD_NOT(StopRenderProc()) ZD_NOT(PauseRenderProc(double*)) ZD_NOT(GetRenderProgress(double*)) ZD_NOT(SeekToProgress(double))
  ZD_NOT(ShutdownRender()) ZD_NOT(ResetUniqueID(LONG)) ZD_NOT(get_RenderVolume(double*)) ZD_NOT(put_RenderVolume(double))
  ZD_NOT(get_DescriptorFile(BSTR*)) ZD_NOT(put_DescriptorFile(BSTR)) ZD_NOT(get_UserFile(BSTR*)) ZD_NOT(put_UserFile(BSTR))
  ZD_NOT(get_Rend2FileProxy(BSTR*)) ZD_NOT(put_Rend2FileProxy(BSTR)) ZD_NOT(get_Rend2WndProxy(BSTR*))
  ZD_NOT(put_Rend2WndProxy(BSTR)) ZD_NOT(get_Type(ULONG*)) ZD_NOT(get_FullPathname(BSTR*)) ZD_NOT(get_UniqueID(LONG*))
  ZD_NOT(get_IsSupported(VARIANT_BOOL*)) ZD_NOT(get_IsAnalysed(VARIANT_BOOL*)) ZD_NOT(get_IsUsedInTimeline(VARIANT_BOOL*))
  ZD_NOT(get_Start(double*)) ZD_NOT(put_Start(double)) ZD_NOT(get_Stop(double*)) ZD_NOT(put_Stop(double))
#undef ZD_NOT
};
