// A stand-in for the outside timeline objects: not the real timeline editor, only a small
// model of a production timeline that the stand-in editor edits and the stand-in
// timeline-information object reads, with every call logged (outside/recording.h, object
// names "ZDTimeline" and "ZDTLInfo"). Tests build a model, wrap it as an `IAMTimeline`
// (which only holds it) and compare the model after the runtime has worked on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "OutsideInterfaces.h"
#include "TimelineQuery.h"

// One segment of the visual track (1) or the audio track (0); times in float seconds.
struct StandinSegment {
  LONG uid = 0;
  DWORD type = 1;  // 1 video, 2 picture (audio: 1)
  std::u16string path;
  float srcStart = 0, srcEnd = 0;
  float tlStart = 0, tlEnd = 0;
  double degrees = 0;  // pictures: the orientation set by the last exchange
  bool sync = false;   // audio: the segment carries a video's sync sound
  DWORD aux = 0;
  std::u16string info;
  bool operator==(const StandinSegment&) const = default;
};

struct StandinClip {
  std::u16string file;
  LONGLONG tlStart = 0, tlEnd = 0, srcStart = 0, srcEnd = 0;
  LONG id = 0;
  double level = 0;
  bool operator==(const StandinClip&) const = default;
};

struct StandinKey {
  std::u16string track;
  LONGLONG time = 0;
  LONG interpolated = 0;
  char kind = 'f';     // 'f' float, 'i' integer, 's' string
  std::string value;   // the value as text
  LONG segment = -1;   // the visual segment whose picture the keys went with
  bool operator==(const StandinKey&) const = default;
};

struct StandinCaption {
  std::u16string text;
  float start = 0, end = 0;
  bool operator==(const StandinCaption&) const = default;
};

struct StandinTimelineModel {
  std::vector<StandinSegment> visual;
  std::vector<StandinSegment> audio;
  std::map<LONG, LONG> kinds;  // GetKindCount's answers (0 for a kind not set)
  std::vector<StandinClip> clips;
  std::vector<StandinKey> keys;
  std::vector<StandinCaption> captions;
  std::u16string captionFont;
  ULONG captionColour = 0;
  std::map<std::u16string, std::u16string> proxies;  // media path -> proxy path
  double syncLevel = -1, musicLevel = -1;  // MixAudio's
  std::map<LONG, double> levels;          // the editor's SetLevel values, as MixAudioLevels applied them
  bool levelsMixed = false;
  LONG backupMode = 0;
  // Stitch: the seconds by which each joined part overlaps the one before it.
  float stitchOverlap = 0;
  // A stitched timeline: the editor's silent audio file (SetSilentAudio) and its size in
  // bytes when Stitch ran (-1 when there was none or it could not be read).
  std::u16string silentAudio;
  long long silentBytes = -1;
};

// The model's interface on the stand-in timeline (not a COM interface of the system).
inline constexpr IID IID_IStandinTimelineModel = {0x5A7D0C01, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61}};

// A new timeline holding a copy of the model (one reference for the caller).
IAMTimeline* StandinCreateTimeline(const StandinTimelineModel& model);
// The model a stand-in timeline holds; null for any other object. No reference is added.
StandinTimelineModel* StandinModelOf(IUnknown* timeline);
// The visual or audio segment shown at `seconds` as the runtime's segment lookup picks it
// (in an overlap, the outgoing one for its first half); -1 when none.
LONG StandinSegmentAt(const std::vector<StandinSegment>& track, double seconds);

// A show-information object over a copy of the model's tracks (one reference for the caller),
// as an engine style hands it out with a show; logged as "ZDShowInfo". Its snapshot is a
// grey 24-bit BMP of the asked size.
IZDShowInfo* StandinCreateShowInfo(const StandinTimelineModel& model);
