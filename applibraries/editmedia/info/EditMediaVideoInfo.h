// The edit information of the one video the single-source renderer shows for editing: the
// video source of edit ranges, the undo history and the group open during one user action.
// Every change to the highlights, exclusions and captions goes through here: it is applied to
// the video source, recorded as one undo element per elementary change into the open group,
// and the sorted copies of the highlight and exclusion lists (with their totals) are refreshed
// for the edit data and the painting layer to read directly.
//
// The second half (EditMediaVideoInfoSnap.cpp) computes, without changing anything, where a
// paint starts and ends: the snap points (shot bounds and the bounds of what is painted), the
// reaction-time correction of a held press, the ranges next to a play location and the fitting
// of a proposed range against its neighbours.
//
// Times are 32-bit float seconds; two times closer than 0.001 s are the same instant
// (zdfunctors). No lock inside: the edit data's critical section covers every call.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "CaptionRecord.h"
#include "EditMediaVideoSource.h"
#include "SnapPoints.h"
#include "TimeRange.h"
#include "UndoGroup.h"
#include "UndoManager.h"

class EditMediaVideoInfo {
 public:
  using RangeList = std::vector<TimeRange>;

  // Points nearer than this to the time asked about are stepped over by the point queries.
  static constexpr float k_snapStep = snappoints::k_step;
  // The user's reaction time taken off a held press, and the reach within which the press
  // snaps back onto a boundary instead.
  static constexpr float k_reactionTime = 0.4f;
  static constexpr float k_snapReach = 0.9f;
  // A neutral paint that leaves less than this of a range takes the rest too.
  static constexpr float k_minSliver = 1.0f;

  explicit EditMediaVideoInfo(float duration);
  EditMediaVideoInfo(const EditMediaVideoInfo&) = delete;
  EditMediaVideoInfo& operator=(const EditMediaVideoInfo&) = delete;
  virtual ~EditMediaVideoInfo();

  // Bulk load, once, right after construction: the source is loaded, the mirrors and the shot
  // bounds (the duration appended when positive) filled, the video end set to the duration.
  void LoadEditData(const std::vector<float>& shotBounds, const RangeList& highlights, const RangeList& exclusions);

  // Changes. Each cuts whatever of either kind lies under the range (one neutral element per
  // cut, latest first, highlights before exclusions), joins the range in and records its
  // element. `earlier` is the earliest highlight the range overlapped or touched, (0, 0) when
  // none. A zero-length range paints nothing: it is not joined and records nothing. A negative
  // or reversed range, or no open group, is reported and the call goes on.
  void AddHighlight(const TimeRange& range, TimeRange& earlier);
  void AddExclusion(const TimeRange& range);
  // Cuts the range out of the chosen kinds; false (and nothing recorded) when nothing was cut.
  bool NeutralizeRange(const TimeRange& range, bool bHighlights, bool bExclusions);

  // A new empty group replaces (and discards) the open one. True.
  bool BeginUndoGroup();
  // Hands the open group to the history when it holds an element and closes it; false when no
  // group was open or it was empty (an empty group never reaches the history).
  bool EndUndoGroup();

  // The first range that t is not clearly after; found when t is not clearly before its start.
  // Without bInclusive a range ending at t counts only at the video's end.
  bool FindHighlightAt(float t, bool bInclusive, TimeRange& range) const;
  bool FindExclusionAt(float t, bool bInclusive, TimeRange& range) const;
  // The first shot bound exactly equal to t.
  bool FindShotBound(float t, float& bound) const;
  // The shot holding t (start <= t < end); t moves to the shot's end.
  bool GetShotAt(float& t, TimeRange& shot) const;

  // Rebuilds both mirrors and their totals from the keepers (after the history's Undo or Redo).
  void RefreshRanges();

  // Re-reads the video source's shot bounds and hands them to UpdateShotBounds.
  void RefreshShotBounds();
  // Moves every range end that lies on an old bound onto the new bound of the same index (no
  // undo element); false when the bounds are unchanged or their number differs.
  bool UpdateShotBounds(const std::vector<float>& shotBounds);

  // Adds a caption over rangeCaption (bNew), or re-words the caption holding
  // rangeCaption.ctStart, which keeps its range; without such a caption a new one is added
  // over rangeCaption. One caption element is recorded; a new caption over an empty range is
  // neither added nor recorded.
  void AddCaptionHighlight(bool bNew, const BSTR text, ULONG color, double rectX, double rectY, double rectWidth,
                           double rectHeight, ULONG vertAlign, ULONG horAlign, const LOGFONTW& font,
                           const TimeRange& rangeCaption);
  // Removes, each as a whole, every caption the range overlaps by more than a point; the
  // elements are recorded so that undo puts the captions back in their list order.
  void NeutralizeCaptions(const TimeRange& range);
  // The text of the caption showing at t; an allocated empty text when none. The caller owns it.
  void GetCaptionAt(float t, BSTR* text) const;
  // The caption at t, tolerantly (an end at t counts only at the video's end).
  bool GetCaptionRangeAt(float t, TimeRange& range) const;
  // The captions' ranges in list order.
  void GetCaptionRanges(RangeList& ranges) const;

  // Snap points. The next (previous) start or end of a highlight, exclusion or caption, or
  // shot bound when bIncludeShots, beyond t; the flags tell which kind the answer is.
  float GetNextSnapPoint(float t, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const;
  float GetPrevSnapPoint(float t, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const;
  // t is exactly a shot bound or a start or end of a highlight or exclusion (captions aside).
  bool IsSnapPoint(float t) const;
  // A held press made while playing: near the start it goes to 0, within the snap reach of the
  // previous boundary onto it (true); otherwise the reaction time is taken off (false).
  bool ApplyReactionTime(float& t) const;
  // The next (forward) or previous shot bound beyond t.
  float GetNearestShotBound(float t, bool bForward) const;

  // Locating the ranges next to t in one range list. Outputs are only ever set, never cleared.
  static void FindRangeFrom(const RangeList& list, float t, bool bInclusive, bool& bFound, bool& bWithin,
                            TimeRange& range);
  static void FindRangeBefore(const RangeList& list, float t, bool bInclusive, bool& bFound, bool& bWithin,
                              TimeRange& range);
  static void LocateForward(const RangeList& list, float t, bool bInclusive, bool& bFoundCur, bool& bWithin,
                            TimeRange& curRange, bool& bFoundNext, TimeRange& nextRange);
  static void LocateBackward(const RangeList& list, float t, bool bInclusive, bool& bFoundCur, bool& bWithin,
                             TimeRange& curRange, bool& bFoundPrev, TimeRange& prevRange);
  // The tolerant variant, accumulating over several lists called in turn.
  static void LocateNear(const RangeList& list, bool bInclusive, float playLoc, bool& bFoundCur, bool& bWithin,
                         TimeRange& curRange, bool& bFoundNext, TimeRange& nextRange);
  static void LimitByNeighbours(float& limit, bool bCur, const TimeRange& curRange, bool bFoundNext,
                                const TimeRange& nextRange, float playLoc);

  // Fitting a proposed range; t (playLoc) is the play location and may be moved.
  // The brief paint: r arrives as (t, t + brief length); A the painted kind, B the other.
  bool ExtendRange(float& t, bool bInclusive, TimeRange& range, const RangeList& listA, const RangeList& listB) const;
  // A paint that ends at r.ctEnd and reaches back to r.ctStart.
  bool ExtendRangeBack(float& newLoc, bool bInclusive, TimeRange& range, const RangeList& sameList,
                       const RangeList& otherList) const;
  // The stretch between the snap points enclosing t.
  bool StartRange(float& t, bool bInclusive, TimeRange& range, const RangeList& list) const;
  // Classify a held press starting (ending) at t: 0, 1, or 2 when a shot bound lies between.
  int LimitRangeStart(float t, bool bInclusive, const RangeList& list, TimeRange& range, bool& bFound,
                      bool& bWithin, TimeRange& found) const;
  int LimitRangeEnd(float t, bool bInclusive, const RangeList& list, TimeRange& range, bool& bFound, bool& bWithin,
                    TimeRange& found) const;
  // A neutral press at playLoc: newNeutralize becomes the range under it.
  bool StartNeutralize(float& playLoc, TimeRange& newNeutralize, bool& bFoundNext) const;
  // A brief neutral paint: newNeutralize arrives as (playLoc, playLoc + brief length).
  bool ExtendNeutralize(TimeRange& newNeutralize, float& playLoc) const;
  bool ExtendCaptionNeutralize(TimeRange& newNeutralize, float& playLoc) const;
  // The brief caption: r arrives as (t, t + caption length).
  bool ExtendCaption(float& t, bool bInclusive, TimeRange& range) const;

  // Read directly by the edit data, in this order.
  EditMediaVideoSource m_videoSource;
  EditMediaUndo::UndoManager m_undoManager;
  std::unique_ptr<EditMediaUndo::UndoGroup> m_pUndoGroup;
  RangeList m_highlights;
  float m_highlightDuration = 0;
  RangeList m_exclusions;
  float m_exclusionDuration = 0;
  std::vector<float> m_shotBounds;
  float m_videoEnd = 0;

 private:
  // Cuts the range out of the chosen kinds' keepers, one neutral element per cut; the mirrors
  // are left as they are. `earlier` (when given) ends as the earliest highlight the range
  // overlaps or touches.
  bool CutRange(const TimeRange& range, bool bHighlights, bool bExclusions, TimeRange* earlier);
  // Cuts what lies under the range, joins it into the keeper and records the element.
  template <class Element>
  void AddRange(const TimeRange& range, EditMediaTimeKeeper& keeper, TimeRange* earlier);
  template <class NeutralElement>
  bool CutList(const RangeList& list, EditMediaTimeKeeper& keeper, const TimeRange& range, TimeRange* earlier);
  template <class Element>
  void RecordRange(const TimeRange& undoRange, const TimeRange& redoRange, bool modifiedBefore);
  // Appends the element to the open group, when one is open.
  void Record(const EditMediaUndo::UndoElement& element);
  void RefreshHighlights();
  void RefreshExclusions();
  void MoveOntoBounds(RangeList& ranges, const std::vector<float>& shotBounds) const;
  bool MoveRangesOntoBounds(RangeList& mirror, float& total, EditMediaTimeKeeper& keeper,
                            void (EditMediaVideoSource::*set)(const RangeList&),
                            const std::vector<float>& shotBounds);
  bool ExtendNeutralizeOver(std::initializer_list<const RangeList*> lists, TimeRange& newNeutralize,
                            float& playLoc) const;
};
