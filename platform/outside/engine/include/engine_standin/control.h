// A stand-in for the outside engine's media source (class {FFA51F68-…}, IZDMediaSource): not the
// real component, only an object that answers every operation the sources call, logs each call
// (outside/recording.h, object "ZDMediaSource", by slot; a test can make any call fail there)
// and keeps a model a test reads and sets through IStandinMediaSource (by QueryInterface on
// the object) or, for objects made from now on, through the control object.
//
// The analysis state is the model's `analysisState` when it is 0 or more; with -1 (the default)
// it is 0 exactly when the descriptor file set last exists and is not empty (the analyser
// stand-in writes it), else 1.
#pragma once

#include <string>
#include <vector>

#include "ZDMediaSource.h"

inline constexpr CLSID CLSID_StandinEngineControl = {0x5A7D0C30, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x90}};

struct StandinTimeRange {
  float start = 0, end = 0;
  double level = 0;  // sync-sound ranges only
  bool operator==(const StandinTimeRange&) const = default;
};
struct StandinEngineCaption {
  std::u16string text;
  CaptionRecord record;  // its text pointer is always null here; the text is `text`
};
struct StandinHistEntry {
  float time = 0;
  std::vector<LONG> cvalues, ivalues;
};
struct StandinEngineRect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double bearing = 0;
  DWORD mode = 0;
  bool operator==(const StandinEngineRect&) const = default;
};

struct StandinMediaModel {
  // What the engine was told.
  DWORD type = 0, loadOption = 0, stillMode = 0;
  LONG uniqueID = 0, aspect = -1;
  std::u16string descriptorFolder, mediaFile, descriptorFile, proxyFile;
  bool proxySet = false;
  float rangeStart = -1, rangeStop = -1, minImageDuration = 0;
  double orientation = 0;
  std::vector<StandinTimeRange> highlights, exclusions, syncSound;
  std::vector<StandinEngineCaption> captionHighlights, captions;
  std::vector<StandinEngineRect> appendedRects;  // since the last ResetTargetRects
  DWORD resetMode = 0xFFFFFFFF, appliedMode = 0xFFFFFFFF;
  // What the analysis found (set by the test).
  LONG analysisState = -1;
  float duration = 0;
  double framerate = 0;
  std::vector<float> shots;
  std::vector<StandinHistEntry> histogram;
  std::vector<StandinEngineRect> descriptorRects;
};

inline constexpr IID IID_IStandinMediaSource = {0x5A7D0C31, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x91}};
struct IStandinMediaSource : IUnknown {
  virtual StandinMediaModel Model() = 0;  // a copy
  virtual void SetModel(const StandinMediaModel& model) = 0;
};

inline constexpr IID IID_IStandinEngineControl = {0x5A7D0C32, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x92}};
struct IStandinEngineControl : IUnknown {
  // The model every engine media source made from now on starts with.
  virtual void SetDefaultModel(const StandinMediaModel& model) = 0;
  // Engine media sources not yet finally released.
  virtual int Live() = 0;
  // Restores the default model.
  virtual void Reset() = 0;
};
