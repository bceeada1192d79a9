// A stand-in for the outside style modules and the analysis-information object: not the real
// components, only objects that answer the operations the runtime calls, log every call
// (outside/recording.h, objects "ZDStyle" and "ZDAnalysisInfo") and keep what a test reads
// back through the control interfaces below (which belong to the stand-ins, not to the system).
#pragma once

#include <string>
#include <vector>

#include "OutsideInterfaces.h"

// Two component styles: one that offers IZDParameters and one that does not.
inline constexpr CLSID CLSID_StandinStyle = {0x5A7D0C02, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x62}};
inline constexpr CLSID CLSID_StandinStylePlain = {0x5A7D0C03, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x63}};

// One audible piece of the voice-over description.
struct StandinVOPiece {
  std::u16string file;
  double srcStart, srcEnd, tlStart, tlEnd;
  bool operator==(const StandinVOPiece&) const = default;
};

inline constexpr IID IID_IStandinAnalysisInfo = {0x5A7D0C04, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x64}};
struct IStandinAnalysisInfo : IUnknown {
  virtual void SetSeed(DWORD seed) = 0;
  virtual std::vector<StandinVOPiece> Pieces() = 0;
};

inline constexpr IID IID_IStandinStyle = {0x5A7D0C05, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x65}};
struct IStandinStyle : IUnknown {
  // While set, MakeTimeline and MakeShow wait until Abort is called (or the flag is cleared).
  virtual void SetBlockMakes(bool block) = 0;
  // Makes running (waiting or not) at the moment.
  virtual int RunningMakes() = 0;
};
