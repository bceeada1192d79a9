// A stand-in for the outside analysers: not the real components, only objects that answer the
// operations the analysis threads call, log every call (outside/recording.h: objects
// "ZDAnalysisRenderer", "ZDRenderMode", "ZDXmlConfig", "ZDPictureAnalyser", "ZDExifReader", by
// slot) and follow a script the test sets through the control object below (which belongs to
// the stand-in, not to the system). Any call fails where the test scripts it in the log.
//
// The analysis renderer advances its clock by `step` on every GetPositions once it runs, up to
// `length`; it holds there for `holdPolls` polls, then queues the end event `endCode` (0: none,
// ever). Cancel queues event 2 (user abort) and stops the clock. Run writes a placeholder into
// the descriptor file and, with a proxy enabled, the proxy file. The picture analyser advances
// its progress by `pictureStep` on every GetProgress after Analyse (which writes the
// descriptor). The EXIF reader of the picture analyser's class is real (libexif).
#pragma once

#include "AnalyserInterfaces.h"

inline constexpr CLSID CLSID_StandinAnalysisRenderer = {0x5A7D0C10, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x70}};
// The same renderer without the mode interface, and one without IZDXmlConfig.
inline constexpr CLSID CLSID_StandinAnalysisRendererNoMode = {0x5A7D0C11, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x71}};
inline constexpr CLSID CLSID_StandinAnalysisRendererNoXml = {0x5A7D0C12, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x72}};
inline constexpr CLSID CLSID_StandinAnalyserControl = {0x5A7D0C13, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x73}};

struct StandinAnalyserScript {
  LONGLONG length = 100;
  LONGLONG step = 25;
  int holdPolls = 0;
  LONG endCode = 1;
  double pictureStep = 0.25;
  // Cancel sleeps this long before it answers: a renderer that outlasts a stop's wait.
  DWORD cancelDelayMs = 0;
};

inline constexpr IID IID_IStandinAnalyserControl = {0x5A7D0C14, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x74}};
struct IStandinAnalyserControl : IUnknown {
  // Applies to analysers created from now on.
  virtual void SetScript(const StandinAnalyserScript& script) = 0;
  // Analysers (renderers and picture analysers) not yet finally released.
  virtual int Live() = 0;
  // Calls that reached an analyser after its final release (the object is kept until Reset to
  // count them).
  virtual int CallsAfterRelease() = 0;
  // Frees the released analysers and restores the default script.
  virtual void Reset() = 0;
};
