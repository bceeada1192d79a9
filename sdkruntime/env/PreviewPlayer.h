// The outside engine's preview player (the window renderer) as the runtime calls it: the
// methods by their slots (IUnknown 0-2, IDispatch 3-6). Slots the runtime never calls are the
// engine's own; they are declared only to keep the others in place and answer E_NOTIMPL
// unless an implementation gives them a meaning.
#pragma once

#include "com/bstr.h"
#include "com/variant.h"

#define ZD_ENGINE_SLOT(n) \
  virtual HRESULT EngineSlot##n() { return E_NOTIMPL; }

inline constexpr IID IID_IZDPreviewPlayer = {0x94085091, 0x5CD6, 0x4556, {0x81, 0xB5, 0xED, 0x7A, 0x88, 0x88, 0xFA, 0xAD}};

struct IZDPreviewPlayer : IDispatch {
  virtual HRESULT Run() = 0;    // 7
  virtual HRESULT Pause() = 0;  // 8: holds at the current frame
  virtual HRESULT Stop() = 0;   // 9
  ZD_ENGINE_SLOT(10)
  // 11, 12, 13: state queries (12 and 13 succeed exactly while the media plays; 12 gives S_OK
  // once playback has completed; see CoreHelper::GetRenderStatus).
  virtual HRESULT StateQuery11() = 0;
  virtual HRESULT StateQuery12() = 0;
  virtual HRESULT StateQuery13() = 0;
  // 14: S_OK while an event was pending; codes 1 to 3 (complete, user abort, error abort) end
  // playback.
  virtual HRESULT GetEvent(LONG* code, LONG* param1, LONG* param2) = 0;
  virtual HRESULT GetState(LONG* state) = 0;  // 15: a failure means positions cannot be asked yet
  ZD_ENGINE_SLOT(16)
  // 17: 100-ns units on the media's own time axis; `end` may be null.
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* end) = 0;
  // 18: the picture in that rectangle of the owner window.
  virtual HRESULT SetWindowPosition(LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndOwner) = 0;
  ZD_ENGINE_SLOT(19) ZD_ENGINE_SLOT(20) ZD_ENGINE_SLOT(21)
  virtual HRESULT SetMediaFile(BSTR file) = 0;       // 22: the single-source renderer's clip
  virtual HRESULT SetInputFile(BSTR file) = 0;       // 23: the audio file to play (music source)
  ZD_ENGINE_SLOT(24)
  virtual HRESULT SetVideoInputFile(BSTR file) = 0;  // 25: the video, or its proxy (video source)
  virtual HRESULT SetTimeline(IUnknown* timeline) = 0;  // 26: the DES timeline to play
  ZD_ENGINE_SLOT(27) ZD_ENGINE_SLOT(28) ZD_ENGINE_SLOT(29) ZD_ENGINE_SLOT(30)
  virtual HRESULT StepForward() = 0;  // 31: one video frame
  virtual HRESULT StepBack() = 0;     // 32
  ZD_ENGINE_SLOT(33)
  virtual HRESULT SetVolume(LONG attenuation) = 0;  // 34: hundredths of a dB, -10000 (silent) to 0
  virtual HRESULT SetVisible(LONG visible) = 0;     // 35: -1 shows the picture, 0 hides it
  virtual HRESULT SetStopPosition(LONGLONG stop) = 0;  // 36: where the clip ends, 100-ns units
  virtual HRESULT SetPosition(LONGLONG position) = 0;  // 37: the next frame shown is the one at that time
  ZD_ENGINE_SLOT(38) ZD_ENGINE_SLOT(39) ZD_ENGINE_SLOT(40) ZD_ENGINE_SLOT(41) ZD_ENGINE_SLOT(42)
  ZD_ENGINE_SLOT(43) ZD_ENGINE_SLOT(44) ZD_ENGINE_SLOT(45) ZD_ENGINE_SLOT(46) ZD_ENGINE_SLOT(47)
  ZD_ENGINE_SLOT(48) ZD_ENGINE_SLOT(49) ZD_ENGINE_SLOT(50) ZD_ENGINE_SLOT(51) ZD_ENGINE_SLOT(52)
  ZD_ENGINE_SLOT(53)
  // 54: as SetWindowPosition, with the host's drain window handed to the engine.
  virtual HRESULT SetWindowPositionEx(LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndOwner,
                                      DWORD_PTR hWndDrain) = 0;
};

// The player's optional extended interface, asked for by interface query and released after
// use: frame snapping and the seek with option words.
inline constexpr IID IID_IZDPreviewPlayerEx = {0x94085088, 0x5CD6, 0x4556, {0x81, 0xB5, 0xED, 0x7A, 0x88, 0x88, 0xFA, 0xAD}};

struct IZDPreviewPlayerEx : IDispatch {
  ZD_ENGINE_SLOT(7) ZD_ENGINE_SLOT(8) ZD_ENGINE_SLOT(9) ZD_ENGINE_SLOT(10) ZD_ENGINE_SLOT(11) ZD_ENGINE_SLOT(12)
  ZD_ENGINE_SLOT(13) ZD_ENGINE_SLOT(14) ZD_ENGINE_SLOT(15) ZD_ENGINE_SLOT(16) ZD_ENGINE_SLOT(17) ZD_ENGINE_SLOT(18)
  ZD_ENGINE_SLOT(19) ZD_ENGINE_SLOT(20) ZD_ENGINE_SLOT(21) ZD_ENGINE_SLOT(22) ZD_ENGINE_SLOT(23) ZD_ENGINE_SLOT(24)
  ZD_ENGINE_SLOT(25) ZD_ENGINE_SLOT(26) ZD_ENGINE_SLOT(27) ZD_ENGINE_SLOT(28) ZD_ENGINE_SLOT(29) ZD_ENGINE_SLOT(30)
  ZD_ENGINE_SLOT(31) ZD_ENGINE_SLOT(32) ZD_ENGINE_SLOT(33) ZD_ENGINE_SLOT(34) ZD_ENGINE_SLOT(35) ZD_ENGINE_SLOT(36)
  ZD_ENGINE_SLOT(37) ZD_ENGINE_SLOT(38) ZD_ENGINE_SLOT(39) ZD_ENGINE_SLOT(40) ZD_ENGINE_SLOT(41) ZD_ENGINE_SLOT(42)
  // 43: replaces the position by the start time of the frame shown there (`option` 0).
  virtual HRESULT SnapToFrame(LONGLONG* position, LONG option) = 0;
  // 44: seeks to *target, which may be updated to the position reached; `a` and `b` may be
  // null, `reserved` is 0.
  virtual HRESULT SeekEx(LONGLONG* target, DWORD* a, LONG reserved, DWORD* b, DWORD* c) = 0;
};

#undef ZD_ENGINE_SLOT
