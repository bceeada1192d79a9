// The outside writer objects of the saving path ("ZDWriter*" libraries): the writer itself, and
// the engine-output face a writer of engine shows offers. Only the operations the runtime calls
// are declared, in their slot order. The save-format configuration reaches a writer through
// `IZDXmlConfig` (AnalyserInterfaces.h).
#pragma once

#include "AnalyserInterfaces.h"
#include "com/bstr.h"
#include "com/unknown.h"

// The writer interface; the render factory asks the file-renderer classes for it.
inline constexpr IID IID_IZDWriter = {0xBCD444F6, 0xD9D0, 0x4C57, {0xA4, 0xEC, 0x1D, 0x1C, 0xD9, 0x0C, 0x46, 0xCA}};
inline constexpr IID IID_IORBWriter = {0xD10FEF04, 0xFBBB, 0x4474, {0xA5, 0x45, 0x89, 0x81, 0x64, 0xF2, 0x6F, 0x6D}};

struct IZDWriter : IUnknown {
  virtual HRESULT Run() = 0;  // 3
  // 4: the next pending event; fails when none is pending. Codes 1 (complete), 2 (user abort)
  // and 3 (error abort) end the writing.
  virtual HRESULT GetNextEvent(LONG* code, LONG* param1, LONG* param2) = 0;
  virtual HRESULT QueryState(LONG* state) = 0;  // 5: a failure means the writer broke down
  // 6: current position and length (100-ns units); once the writer has finished the current
  // position reads 0x7FFFFFFFFFFFFFFF.
  virtual HRESULT CheckGraphProgress(LONGLONG* current, LONGLONG* length) = 0;
  virtual HRESULT SetWindow(LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndOwner) = 0;  // 7
  // 8: the DES timeline to write, start and stop (-1, -1: the whole timeline).
  virtual HRESULT SetTimelineRange(IUnknown* timeline, LONGLONG start, LONGLONG stop) = 0;
  virtual HRESULT SetOutputFile(BSTR path) = 0;   // 9
  virtual HRESULT Stop() = 0;                     // 10
  virtual HRESULT SetNoWindow(LONG noWindow) = 0;  // 11: 1, no preview window
  virtual HRESULT ShowWindow(LONG show) = 0;       // 12: -1 shows the preview, 0 hides it
};

// A writer of engine shows consumes the engine's output object.
struct IORBWriter : IUnknown {
  virtual HRESULT AttachOutput(const int32_t* outputInfo) = 0;  // 3: the output's four words
  virtual HRESULT Prepare() = 0;                                 // 4
  virtual HRESULT SetDuration(LONGLONG duration) = 0;            // 5: 100-ns units
};
