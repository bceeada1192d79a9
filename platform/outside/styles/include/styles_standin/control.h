// A stand-in for the outside style modules and the analysis-information object: not the real
// components, only objects that answer the operations the runtime calls, log every call
// (outside/recording.h, objects "ZDStyle" and "ZDAnalysisInfo") and keep what a test reads
// back through the control interfaces below (which belong to the stand-ins, not to the system).
#pragma once

#include <string>
#include <vector>

#include "OutsideInterfaces.h"
#include "timeline_standin/model.h"

// Two component styles: one that offers IZDParameters and one that does not; two component
// text modules: one with IZDTextModule2 and multiple effects, one with neither.
inline constexpr CLSID CLSID_StandinStyle = {0x5A7D0C02, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x62}};
inline constexpr CLSID CLSID_StandinStylePlain = {0x5A7D0C03, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x63}};
inline constexpr CLSID CLSID_StandinTextModule = {0x5A7D0C06, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x66}};
inline constexpr CLSID CLSID_StandinTextModulePlain = {0x5A7D0C07, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x67}};

// One audible piece of the voice-over description.
struct StandinVOPiece {
  std::u16string file;
  double srcStart, srcEnd, tlStart, tlEnd;
  bool operator==(const StandinVOPiece&) const = default;
};

inline constexpr IID IID_IStandinAnalysisInfo = {0x5A7D0C04, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x64}};
struct IStandinAnalysisInfo : IUnknown {
  virtual void SetSeed(DWORD seed) = 0;  // also set by IZDInfo::SetRandomSeed
  virtual std::vector<StandinVOPiece> Pieces() = 0;
  // Whether the object answers the bias interface (it does at creation).
  virtual void SetBiasPresent(bool present) = 0;
  // The media index's entries of a kind in order (no references added).
  virtual std::vector<IZDMediaSource*> Media(DWORD kind) = 0;
  // Whether the object answers the image-duration interface (it does at creation).
  virtual void SetImageDurationPresent(bool present) = 0;
  // The same two switches for every object of the class in the process, those made later
  // included (both on at load): a test reaches objects that others made this way.
  virtual void SetPartsPresentEverywhere(bool bias, bool imageDuration) = 0;
};

inline constexpr IID IID_IStandinStyle = {0x5A7D0C05, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x65}};
struct IStandinStyle : IUnknown {
  // While set, MakeTimeline and MakeShow wait until Abort is called (or the flag is cleared).
  // An Abort with no make waiting stays for the make's next wait; BeginMake drops one left over.
  virtual void SetBlockMakes(bool block) = 0;
  // Makes running (waiting or not) at the moment.
  virtual int RunningMakes() = 0;
  // The model the show-information object of the next MakeShow reads.
  virtual void SetShowModel(const StandinTimelineModel& model) = 0;
  // Whether MakeTitleShow and MakeCreditsShow give the pair a visual object (they do at creation).
  virtual void SetTextShowVisual(bool give) = 0;
  // While set, Abort is logged and changes nothing: a blocked make waits until the flag of
  // SetBlockMakes is cleared (a style that cannot be interrupted).
  virtual void SetIgnoreAbort(bool ignore) = 0;
  // While set, Abort (having woken a blocked make) returns only when the flag is cleared: a
  // test holds the caller of Abort there. HeldAborts counts the calls held at the moment.
  virtual void SetHoldAborts(bool hold) = 0;
  virtual int HeldAborts() = 0;
  // The model of the timeline the next MakeTimeline answers (an empty model at creation).
  virtual void SetTimelineModel(const StandinTimelineModel& model) = 0;
  // The default production length the duration estimate's third value gives (60 s at creation).
  virtual void SetDefaultDuration(float seconds) = 0;
  // The timeline model that every style object of the process made from now on starts with
  // (empty at load): a component style is made anew for every make, an object the test never
  // holds. A test that sets one puts the empty model back.
  virtual void SetTimelineModelForNewStyles(const StandinTimelineModel& model) = 0;
};

// The engine style configuration object (CLSID_ZDStyleConfig): LoadModule takes a folder
// whose name begins with "S" and that holds "data.scm" (its first line is the style's display
// name; the folder name is its internal name); E_INVALIDARG for another folder name and
// 0x80070002 when "data.scm" is missing. Only then does the object answer the style
// interfaces and IZDParameters; its title and credits objects are engine texts.
// Further lines of "data.scm" shape the loaded style: "id=N" its ID (2 without), "text=NAME"
// the name of its title and credits objects (the folder name + " title" / " credits" without),
// "parameters=0" a style without IZDParameters.
