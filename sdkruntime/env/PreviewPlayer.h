// The outside engine's preview player as the runtime calls it: the methods by their slots
// (IUnknown 0-2, IDispatch 3-6), as far as the helpers here call them; the media sources
// declare the later slots when they land. Slots the runtime never calls are the engine's own.
#pragma once

#include "com/variant.h"

inline constexpr IID IID_IZDPreviewPlayer = {0x94085091, 0x5CD6, 0x4556, {0x81, 0xB5, 0xED, 0x7A, 0x88, 0x88, 0xFA, 0xAD}};

struct IZDPreviewPlayer : IDispatch {
  virtual HRESULT Run() = 0;    // 7
  virtual HRESULT Pause() = 0;  // 8
  virtual HRESULT Stop() = 0;   // 9
  virtual HRESULT EngineSlot10() = 0;
  virtual HRESULT StateQuery11() = 0;  // 11, 12, 13: state queries (see CoreHelper::GetRenderStatus)
  virtual HRESULT StateQuery12() = 0;
  virtual HRESULT StateQuery13() = 0;
  virtual HRESULT GetEvent(LONG* code, LONG* param1, LONG* param2) = 0;  // 14
  virtual HRESULT GetState(LONG* state) = 0;                                      // 15
  virtual HRESULT EngineSlot16() = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* end) = 0;  // 17
};
