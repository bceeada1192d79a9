// The edit range layer of one video: turns a play location into the range a press paints,
// with the program's fixed lengths, snaps its times to the frames of the dummy player, lets the
// edit information fit it against what is painted and then stores it through the edit
// information's changing operations (which record the undo elements).
//
// Where a call takes `loc` by reference it may move the play location; the edit data then
// sends the player there. Times are 32-bit float seconds. No lock inside: every call comes
// from the edit data's critical section.
#pragma once

#include <utility>

#include "CaptionRecord.h"
#include "EditMediaVideoInfo.h"
#include "PreviewPlayer.h"
#include "TimeRange.h"

class EditMediaHEData {
 public:
  // A brief highlight, exclusion or neutral press paints this far forward of the play location;
  // a start (end) press with no range to work on paints this far forward (back).
  static constexpr float k_briefLength = 1.0f;
  static constexpr float k_fallbackLength = 1.0f;
  // A brief caption, and a brief caption removal, reach this far forward.
  static constexpr float k_captionLength = 3.0f;

  // The dummy player is not owned; it only snaps times to frames (it may be null: times are
  // then left unsnapped).
  EditMediaHEData(float duration, IZDPreviewPlayer* pDummyPlayer);
  EditMediaHEData(const EditMediaHEData&) = delete;
  EditMediaHEData& operator=(const EditMediaHEData&) = delete;
  virtual ~EditMediaHEData() = default;

  // Clamps to [0, video end]; inside, the start of the dummy player's frame there (unchanged
  // when the player has no extended interface).
  void SnapPlayLoc(float& t) const;

  // (highlighted, excluded) at loc, each range found given back.
  std::pair<bool, bool> GetHXState(float loc, TimeRange& highlight, TimeRange& exclusion) const;
  bool IsInHighlight(float loc, TimeRange& range) const;
  bool IsInExclusion(float loc, TimeRange& range) const;

  // loc moves onto the next (previous) snap point; false when it would stay or move the other
  // way (past the last point, before the first). The previous point is taken also when it
  // equals loc but is a range end.
  bool NextSnapPoint(float& loc, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const;
  bool PrevSnapPoint(float& loc, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const;

  // Stores the range (a negative or reversed one is reported, the call goes on; the edit
  // information stores no empty one). AddNeutral answers whether something was cut.
  void AddHighlight(const TimeRange& range, TimeRange& earlier);
  void AddExclusion(const TimeRange& range);
  bool AddNeutral(const TimeRange& range, bool bHighlights, bool bExclusions);

  // The brief presses: a range of the brief length forward of loc, fitted; loc moves to where
  // the proposed range ends, also when nothing is painted (false: a press inside a range of the
  // same kind only moves on). `range` is the range proposed.
  bool HighlightBrief(TimeRange& range, float& loc, bool bInclusive, TimeRange& earlier);
  bool ExcludeBrief(float& loc, bool bInclusive);
  bool NeutralizeBrief(float& loc);

  // The stretch between the snap points enclosing loc; the whole shot holding loc. loc moves to
  // the end of what was painted.
  bool HighlightToShot(float& loc, bool bInclusive);
  bool ExcludeToShot(float& loc);

  // Whether a range of that kind ends after loc (start) or starts before it (end).
  bool CanHighlightStart(float loc) const;
  bool CanHighlightEnd(float loc) const;
  bool CanExcludeStart(float loc) const;
  bool CanExcludeEnd(float loc) const;

  // A start (end) press at loc: 0 when the edit data has nothing more to add (nothing found:
  // the fall-back range was painted; loc inside the range: its part before (after) loc was
  // cut), else the range to add from loc to the found range's far end with 1, or 2 when a shot
  // bound lies between. `earlier` is the range found.
  int HighlightStart(float loc, TimeRange& range, TimeRange& earlier);
  int HighlightEnd(float loc, TimeRange& range, TimeRange& earlier);
  int ExcludeStart(float loc, TimeRange& range);
  int ExcludeEnd(float loc, TimeRange& range);

  // Cuts the whole highlight or exclusion under loc; loc moves to the start of the next range.
  bool NeutralizeAt(float& loc);

  // 0 for an empty range, 2 when it reaches past the first shot bound after its start, else 1.
  int GetRangeStatus(const TimeRange& range) const;

  // A new caption over a range of the caption length at loc (true; the edit information adds
  // none where the range left is empty), or, with loc inside a caption or at the end of one that
  // cannot grow, that caption re-worded (false).
  // The caption's start and end are not used.
  bool CaptionBrief(float& loc, bool bInclusive, TimeRange& range, const CaptionRecord& caption);
  // With loc inside a caption, removes whole every caption a range of the caption length at loc
  // overlaps.
  bool RemoveCaptionBrief(float& loc);
  void GetCaptionAt(float loc, BSTR* text) const;
  bool IsInCaption(float loc, TimeRange& range) const;

  EditMediaVideoInfo m_videoInfo;
  IZDPreviewPlayer* m_pDummyPlayer;

 private:
  // The status of a press classified by LimitRangeStart or LimitRangeEnd, the fall-back range
  // painted when nothing was found and the inner part cut when loc lay inside.
  int StartOrEnd(float loc, bool bStart, bool bHighlights, TimeRange& range, TimeRange& earlier);
  // A caption lies over the range (within the tolerance at both ends).
  bool HoldsCaption(const TimeRange& range) const;
};
