// The edit data behind the single-source renderer's highlight, exclusion and caption editing.
// While the user watches one video, each key press becomes one call here: it reads the play
// location from the player, lets the range layer and the edit information paint, moves the
// player to where the user should look next and records that move for undo. The renderer
// brackets every user action in BeginUndoGroup and EndUndoGroup, so one action is one undo step.
//
// Times given and returned are 32-bit float seconds (reference times, 100-ns units, only at the
// player). Every call, changes and queries alike, holds one recursive critical section: the
// renderer's calls come from the host's threads.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CaptionRecord.h"
#include "EditMediaHEData.h"
#include "PreviewPlayer.h"
#include "TimeRange.h"
#include "win32/sync.h"

class EditMediaData {
 public:
  using RangeList = EditMediaVideoInfo::RangeList;

  // The paint phase the renderer passes: a brief press, or the start, a repeat and the end of
  // a held press made while the video is paused.
  enum Phase { kBrief = 0, kHeldStart = 1, kHeldRepeat = 2, kHeldEnd = 3 };
  // The status word of a highlight action: bit 0 a highlight exists; value 3 it newly reaches
  // past the next shot boundary; bit 2 it newly grew longer than k_longHighlight.
  enum Status : ULONG { kNoHighlight = 0, kHighlight = 1, kCrossesShot = 3, kLonger = 4 };
  static constexpr float k_longHighlight = 10.0f;

  // The main player is required (reported when null); neither player is owned.
  EditMediaData(const float& duration, IZDPreviewPlayer* pZDPlayer, IZDPreviewPlayer* pDummyPlayer);
  EditMediaData(const EditMediaData&) = delete;
  EditMediaData& operator=(const EditMediaData&) = delete;
  virtual ~EditMediaData();

  // The video's stored edit data, handed over right after construction, and read back (the
  // shot bounds refreshed first). Caption texts given out belong to the caller.
  void LoadEditData(const std::vector<float>& shotBounds, const RangeList& highlights, const RangeList& exclusions);
  void SetCaptions(const std::vector<CaptionRecord>& captions);
  void SaveEditData(RangeList& highlights, RangeList& exclusions);
  void GetCaptions(std::vector<CaptionRecord>& captions);

  // True when the player is not playing (either state query fails).
  virtual bool IsPlayerIdle();
  bool IsPaintingHighlight();
  bool IsPaintingExclusion();
  bool IsPaintingNeutralize();

  // Navigation.
  void SeekToPlayLocation(float loc);
  void ForwardFrame();
  void BackFrame();
  void ForwardSnappoint(bool bIncludeShots);
  void BackSnappoint(bool bIncludeShots);

  // Painting while paused (or found not running), by phase.
  void HighlightAction(int phase);
  void ExcludeAction(int phase);
  void NeutralizeAction(int phase);
  void HighlightToShot(int phase);
  void ExcludeToShot(int phase);
  // The held press while the video plays; the reaction time (seconds, >= 0) is taken off the
  // start.
  void HighlightHeldStart(float reactionTime);
  void ExcludeHeldStart(float reactionTime);
  void NeutralizeHeldStart(float reactionTime);
  void HighlightHeldEnd();
  void ExcludeHeldEnd();
  void NeutralizeHeldEnd();

  // Start and end presses: whether there is a range to work on, then the range to add (which
  // the renderer stores with AddHighlight or AddExclusion).
  bool CanHighlightStart();
  bool CanHighlightEnd();
  bool CanExcludeStart();
  bool CanExcludeEnd();
  ULONG HighlightStart(TimeRange& range);
  ULONG HighlightEnd(TimeRange& range);
  int ExcludeStart(TimeRange& range);
  int ExcludeEnd(TimeRange& range);
  void AddHighlight(const TimeRange& range);
  void AddExclusion(const TimeRange& range);

  // Moves the start (or end) of the range to the play location.
  void AdjustHighlight(const TimeRange& range, bool bAdjustStart);
  void AdjustExclusion(const TimeRange& range, bool bAdjustStart);
  void AdjustCaption(const TimeRange& range, bool bAdjustStart);

  // Removing and captioning. The caption's start and end are not used.
  void ClearHX(bool bHighlights, bool bExclusions);
  void NeutralizeCurrentHighlight();
  void NeutralizeCurrentExclusion();
  void NeutralizeCurrentCaption();
  void CaptionBrief(const CaptionRecord& caption);
  void RemoveCaptionBrief();
  void ClearCaptions();

  // Queries; the lists and states include a range still being painted.
  std::pair<bool, bool> GetHXStateAt(TimeRange& highlight, TimeRange& exclusion);
  bool GetHighlights(RangeList& highlights, float& total);
  bool GetExclusions(RangeList& exclusions, float& total);
  // An allocated empty text when no caption shows (or the position cannot be read).
  void GetCurrentCaption(BSTR* text);
  // The caption record at the play location (text owned by the caller); false and an empty
  // record when none.
  bool GetCurrentCaptionFormat(CaptionRecord& record);
  ULONG CheckLastHighlightStatus();

  // Undo.
  void BeginUndoGroup();
  bool EndUndoGroup();
  bool CanUndoHX();
  bool CanRedoHX();
  bool UndoHX();
  bool RedoHX();

  // The edit information, read without the lock: only while no other thread calls in.
  const EditMediaVideoInfo& Info() const { return m_heData.m_videoInfo; }

 private:
  enum Kind { kHighlightKind, kExclusionKind, kNeutralKind };
  struct Held {
    int64_t startLoc = 0;  // play location when the held press began
    int64_t endLoc = 0;    // play location the latest repeat reached
  };
  class Frame;
  class PauseWhile;

  EditMediaVideoInfo& info() { return m_heData.m_videoInfo; }
  bool ReadPosition(int64_t& position);
  float& PaintStart(Kind kind);
  // Step 1 (playing) or step 2 (paused) of preparing the play location of a paint; answers the
  // bInclusive flag for the range layer. `position` follows a frame step.
  bool PrepareLoc(float& loc, int64_t& position, bool paused, Kind inRangeKind);
  void PrepareLocPlaying(float& loc);
  bool InRange(Kind kind, float loc);
  void Paint(Kind kind, int phase, bool toShot);
  void HeldStart(Kind kind, float reactionTime);
  void HeldEnd(Kind kind);
  bool CanPress(Kind kind, bool bStart);
  ULONG StartOrEnd(bool bStart, TimeRange& range);
  int ExcludeStartOrEnd(bool bStart, TimeRange& range);
  // The range with its start (end) moved to the play location, and whether it grows; false
  // when the position cannot be read or the boundary is there already.
  bool MovedRange(const TimeRange& range, bool bAdjustStart, TimeRange& moved, bool& grows);
  void Adjust(Kind kind, const TimeRange& range, bool bAdjustStart);
  void NeutralizeCurrent(Kind kind);
  bool GetPainted(Kind kind, RangeList& list, float& total);

  // The player moves: SeekToNewPlayLoc lands forward (back) of `current` only, or goes back to
  // it; SeekPlayer answers whether the extended seek was used.
  void SeekToNewPlayLoc(int64_t* pllNewPlayLoc, int64_t current, bool bMainPlayer, DWORD* a, DWORD* b, DWORD* c);
  bool SeekPlayer(int64_t* pllNewPlayLoc, bool bMainPlayer, DWORD* a, DWORD* b, DWORD* c);
  void RecordPlayLoc(int64_t oldLoc, int64_t newLoc);

  CRITICAL_SECTION m_cs;
  EditMediaHEData m_heData;
  IZDPreviewPlayer* m_pZDPlayer;
  IZDPreviewPlayer* m_pDummyPlayer;
  float m_paintHighlightStart = -1.0f;
  float m_paintExclusionStart = -1.0f;
  float m_paintNeutralizeStart = -1.0f;
  TimeRange m_lastHighlight{0, 0};
  TimeRange m_prevHighlight{0, 0};
  Held m_held[3];
};
