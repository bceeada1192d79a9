// The snap points and the paint geometry of the edit information: times and ranges computed
// from the shot bounds and what is painted; nothing here changes a range.
#include <algorithm>
#include <climits>
#include <cmath>

#include "EditMediaVideoInfo.h"
#include "SnapPoints.h"
#include "ZDDebugLog.h"
#include "zdfunctors.h"

namespace {

// These two tolerate rounding, while the plain operators used elsewhere here compare exactly, so
// the two kinds are not interchangeable. With a range ending at 5.0 and t at 5.0004, kEqual says
// they meet although t <= ctEnd is false.
const zdfunctors::float_equal kEqual;
const zdfunctors::float_less kLess;

using RangeList = EditMediaVideoInfo::RangeList;

// The caption ranges, with the size check the list queries make.
RangeList CaptionRanges(const EditMediaVideoInfo& info) {
  // Captions have no mirror member as highlights and exclusions do, so each query works on a fresh
  // copy in the captions' list order; nothing is sorted here.
  RangeList temp;
  info.GetCaptionRanges(temp);
  ZDASSERT_AS(static_cast<size_t>(INT_MAX) >= temp.size(), "INT_MAX>=temp.size()");
  return temp;
}

// Index of the first range that ends at or after t (after t without bInclusive); size when none.
size_t FirstEndingFrom(const RangeList& list, float t, bool bInclusive) {
  // With sorted, disjoint ranges the first one ending beyond t either holds t or is the next one
  // after it. For (2, 4) and (6, 8) with t = 4 the answer is index 0 when inclusive, otherwise 1.
  // Callers must test for size before indexing.
  for (size_t i = 0; i < list.size(); ++i)
    if (bInclusive ? list[i].ctEnd >= t : list[i].ctEnd > t) return i;
  return list.size();
}

// Index of the last range that starts at or before t (before t without bInclusive); size when none.
size_t LastStartingBefore(const RangeList& list, float t, bool bInclusive) {
  // The index is tested before it is decremented, so an empty list skips the loop and the unsigned
  // i is not used after wrapping. For (2, 4) and (6, 8) with t = 6 the answer is index 1 when
  // inclusive, otherwise 0.
  for (size_t i = list.size(); i-- > 0;)
    if (bInclusive ? list[i].ctStart <= t : list[i].ctStart < t) return i;
  return list.size();
}

// The answer of a snap-point query from the nearest start-side point S and end point E, each
// valid when it lies beyond t: the nearer of two valid points (a tie is both a start and an
// end), else the valid one, else E without flags.
float Pick(float S, bool s, float E, bool e, bool forward, bool& bIsStart, bool& bIsEnd) {
  // The flags are set here but not cleared, so the caller resets them first. With S = 5 and E = 7,
  // both valid, a forward query answers the start 5 and a backward one the end 7.
  if (s && e) {
    if (S == E) {
      bIsStart = bIsEnd = true;
      return S;
    }
    if (forward ? S < E : S > E) {
      bIsStart = true;
      return S;
    }
    bIsEnd = true;
    return E;
  }
  if (s) {
    bIsStart = true;
    return S;
  }
  // With neither point valid, E may lie on the wrong side of t; the two flags left false are the
  // sign of that.
  if (e) bIsEnd = true;
  return E;
}

// The end of a brief paint: t moves to the nearer of r's end and the limit. Outside a range of
// the painted kind r ends there; pressed at the end of such a range r extends it; pressed
// inside one the paint is refused.
bool FitBrief(float& t, TimeRange& r, bool inside, const TimeRange& cur, float limit) {
  // t moves before the refusal test, so the play location advances even when nothing is painted.
  // Pressed at 3 with r = (3, 5) inside (2, 8), t becomes 5 and the result is false. At the end of
  // (1, 3) with limit 4, r becomes (1, 4) and t becomes 4.
  t = std::min(r.ctEnd, limit);
  if (inside && !kEqual(r.ctStart, cur.ctEnd)) return false;
  if (inside) r.ctStart = cur.ctStart;
  r.ctEnd = std::min(r.ctEnd, limit);
  return true;
}

}  // namespace

float EditMediaVideoInfo::GetNextSnapPoint(float t, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const {
  const RangeList captions = CaptionRanges(*this);
  const snappoints::Sources sources{m_shotBounds, m_highlights, m_exclusions, captions};
  // Searching from a shifted time lets a repeated query move on from its own last answer instead
  // of finding it again.
  const float t2 = t + k_snapStep;
  bIsStart = false;
  bIsEnd = false;
  const float S = snappoints::Next(snappoints::Starts(sources, bIncludeShots), t2);
  // The search can answer a point that is not beyond t2 when none exists there, so each answer has
  // to prove itself before Pick may use it.
  const bool s = S > t2;
  const float E = snappoints::Next(snappoints::Ends(sources), t2);
  const bool e = E > t2;
  return Pick(S, s, E, e, true, bIsStart, bIsEnd);
}

float EditMediaVideoInfo::GetPrevSnapPoint(float t, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const {
  const RangeList captions = CaptionRanges(*this);
  const snappoints::Sources sources{m_shotBounds, m_highlights, m_exclusions, captions};
  // The shift goes the other way here, and so do the validity tests below: a point counts when it
  // lies before t2.
  const float t2 = t - k_snapStep;
  bIsStart = false;
  bIsEnd = false;
  const float S = snappoints::Prev(snappoints::Starts(sources, bIncludeShots), t2);
  const bool s = S < t2;
  const float E = snappoints::Prev(snappoints::Ends(sources), t2);
  const bool e = E < t2;
  return Pick(S, s, E, e, false, bIsStart, bIsEnd);
}

bool EditMediaVideoInfo::IsSnapPoint(float t) const {
  // The match is exact, so a t computed by arithmetic can miss a bound it nearly equals. Both
  // loops rely on ascending order to stop early; the break among the ranges leaves just the
  // current list, so exclusions are still searched after highlights.
  for (float b : m_shotBounds) {
    if (b > t) break;
    if (b == t) return true;
  }
  for (const RangeList* list : {&m_highlights, &m_exclusions}) {
    for (const TimeRange& r : *list) {
      if (r.ctStart > t) break;
      if (r.ctStart == t || r.ctEnd == t) return true;
    }
  }
  return false;
}

bool EditMediaVideoInfo::ApplyReactionTime(float& t) const {
  // Handling small times first also guarantees that taking off the reaction time below cannot give
  // a negative time: what remains is at least 0.9 - 0.4 = 0.5.
  if (t < k_snapReach) {
    t = 0;
    return true;
  }
  const RangeList captions = CaptionRanges(*this);
  const float p = snappoints::Prev(snappoints::All({m_shotBounds, m_highlights, m_exclusions, captions}), t);
  // With t = 10, a boundary at 9.3 is 0.7 away and t snaps onto it; one at 8.5 is too far and t
  // becomes 9.6. A distance of zero is not a snap, so the reaction time is taken off then too.
  const float d = std::fabs(p - t);
  if (d != 0 && d <= k_snapReach) {
    t = p;
    return true;
  }
  t = t - k_reactionTime;
  return false;
}

float EditMediaVideoInfo::GetNearestShotBound(float t, bool bForward) const {
  // Unlike the snap point queries, this one passes t on without the k_snapStep shift.
  const snappoints::Points shots = snappoints::Shots(m_shotBounds);
  return bForward ? snappoints::Next(shots, t) : snappoints::Prev(shots, t);
}

void EditMediaVideoInfo::FindRangeFrom(const RangeList& list, float t, bool bInclusive, bool& bFound, bool& bWithin,
                                       TimeRange& range) {
  // When nothing is found the outputs keep what the caller put in them, so they must be
  // initialised. The range found is known not to end before t, which is why comparing its start is
  // enough to decide bWithin.
  const size_t i = FirstEndingFrom(list, t, bInclusive);
  if (i == list.size()) return;
  bFound = true;
  range = list[i];
  bWithin = list[i].ctStart <= t;
}

void EditMediaVideoInfo::FindRangeBefore(const RangeList& list, float t, bool bInclusive, bool& bFound,
                                         bool& bWithin, TimeRange& range) {
  // Mirror of FindRangeFrom: the range is known not to start after t, so its end alone decides
  // bWithin.
  const size_t i = LastStartingBefore(list, t, bInclusive);
  if (i == list.size()) return;
  bFound = true;
  range = list[i];
  bWithin = t <= list[i].ctEnd;
}

void EditMediaVideoInfo::LocateForward(const RangeList& list, float t, bool bInclusive, bool& bFoundCur,
                                       bool& bWithin, TimeRange& curRange, bool& bFoundNext, TimeRange& nextRange) {
  // Where two ranges meet, bInclusive decides which is current. For (2, 4) and (4, 6) with t = 4,
  // inclusive gives (2, 4) as current and (4, 6) as next; otherwise (4, 6) is current and there is
  // no next.
  const size_t i = FirstEndingFrom(list, t, bInclusive);
  if (i == list.size()) return;
  if (t < list[i].ctStart) {
    bFoundNext = true;
    nextRange = list[i];
    return;
  }
  bFoundCur = bWithin = true;
  curRange = list[i];
  if (i + 1 < list.size()) {
    bFoundNext = true;
    nextRange = list[i + 1];
  }
}

void EditMediaVideoInfo::LocateBackward(const RangeList& list, float t, bool bInclusive, bool& bFoundCur,
                                        bool& bWithin, TimeRange& curRange, bool& bFoundPrev, TimeRange& prevRange) {
  // Looking back, the same meeting point resolves the other way: for (2, 4) and (4, 6) with t = 4,
  // inclusive gives (4, 6) as current and (2, 4) as previous; otherwise (2, 4) is current with no
  // previous.
  const size_t i = LastStartingBefore(list, t, bInclusive);
  if (i == list.size()) return;
  if (t > list[i].ctEnd) {
    bFoundPrev = true;
    prevRange = list[i];
    return;
  }
  bFoundCur = bWithin = true;
  curRange = list[i];
  if (i > 0) {
    bFoundPrev = true;
    prevRange = list[i - 1];
  }
}

void EditMediaVideoInfo::LocateNear(const RangeList& list, bool bInclusive, float playLoc, bool& bFoundCur,
                                    bool& bWithin, TimeRange& curRange, bool& bFoundNext, TimeRange& nextRange) {
  const float t = playLoc;
  const size_t i = FirstEndingFrom(list, t, bInclusive);
  if (i == list.size()) return;
  // The nearer of this list's next range and the one an earlier list gave.
  auto takeNext = [&](const TimeRange& candidate) {
    // On equal starts the range from the earlier list stays, so the order in which the lists are
    // passed matters.
    if (bFoundNext && nextRange.ctStart <= candidate.ctStart) return;
    nextRange = candidate;
    bFoundNext = true;
  };
  const TimeRange& E = list[i];
  // The tolerant test lets a range starting a hair after t count as the current one rather than
  // the next.
  if (kLess(t, E.ctStart)) {
    takeNext(E);
    return;
  }
  size_t searchFrom = i + 1;
  // From here t is either inside E or at its end. At the end, a following range that starts there
  // is preferred: for (2, 4) and (4, 6) with t = 4 the current range is (4, 6) and bWithin is set.
  // Otherwise E is merely touched: bWithin stays as it was, and E does not displace a range that
  // an earlier list found t to be inside.
  if (t < E.ctEnd) {
    ZDASSERT_AS(!bFoundNext || !bWithin, "!bFoundNext || !bWithin");
    bWithin = true;
    curRange = E;
  } else if (i + 1 < list.size() && list[i + 1].ctStart <= t) {
    ZDASSERT_AS(!bFoundNext || !bWithin, "!bFoundNext || !bWithin");
    bWithin = true;
    curRange = list[i + 1];
    searchFrom = i + 2;
  } else if (!(bFoundCur && bWithin)) {
    curRange = E;
  }
  bFoundCur = true;
  for (size_t j = searchFrom; j < list.size(); ++j) {
    if (list[j].ctEnd >= t) {
      takeNext(list[j]);
      break;
    }
  }
}

void EditMediaVideoInfo::LimitByNeighbours(float& limit, bool bCur, const TimeRange& curRange, bool bFoundNext,
                                           const TimeRange& nextRange, float playLoc) {
  if (bCur) {
    ZDASSERT_AS(playLoc >= curRange.ctStart && playLoc <= curRange.ctEnd,
                "playLoc >= curRange.ctStart && playLoc <= curRange.ctEnd");
    // A range that ends at the play location lies behind the press and cannot limit it, so the
    // next range decides. With limit 10 and the current range (2, 8), a press at 5 gives 8; a
    // press at 8 with (9, 12) next gives 9.
    if (!kEqual(curRange.ctEnd, playLoc)) {
      limit = std::min(limit, curRange.ctEnd);
      return;
    }
  }
  ZDASSERT_AS(!kLess(playLoc, curRange.ctEnd), "!zdfunctors::float_less()(playLoc, curRange.ctEnd)");
  if (bFoundNext) {
    ZDASSERT_AS(playLoc < nextRange.ctEnd, "playLoc < nextRange.ctEnd");
    // A next range starting right at the play location would leave no room if its start were the
    // limit, so its end is used: after (2, 4), a press at 4 with (4, 6) next is limited to 6.
    limit = std::min(limit, nextRange.ctStart == playLoc ? nextRange.ctEnd : nextRange.ctStart);
  }
}

bool EditMediaVideoInfo::ExtendRange(float& t, bool bInclusive, TimeRange& r, const RangeList& listA,
                                     const RangeList& listB) const {
  // LimitByNeighbours checks the current range's end against the play location even when no range
  // was found; an end of -1 satisfies that for any t from 0 on.
  const TimeRange none{-1, -1};
  bool curA = false, withinA = false, nextA = false, curB = false, withinB = false, nextB = false;
  TimeRange curRangeA = none, nextRangeA = none, curRangeB = none, nextRangeB = none;
  LocateForward(listA, t, bInclusive, curA, withinA, curRangeA, nextA, nextRangeA);
  LocateForward(listB, t, bInclusive, curB, withinB, curRangeB, nextB, nextRangeB);
  const bool inA = curA && withinA;
  const bool inB = curB && withinB;
  // Both kinds limit the paint, but just the painted kind A can be joined or cause a refusal. With
  // r = (3, 8), (1, 3) in A, (6, 9) in B, the next shot bound at 10 and bInclusive, the limit is
  // 6, r becomes (1, 6) and t becomes 6.
  float limit = GetNearestShotBound(t, true);
  LimitByNeighbours(limit, inA, curRangeA, nextA, nextRangeA, t);
  LimitByNeighbours(limit, inB, curRangeB, nextB, nextRangeB, t);
  return FitBrief(t, r, inA, curRangeA, limit);
}

bool EditMediaVideoInfo::ExtendRangeBack(float& newLoc, bool bInclusive, TimeRange& r, const RangeList& sameList,
                                         const RangeList& otherList) const {
  bool foundCur = false, within = false, foundPrev = false;
  TimeRange cur{-1, -1}, prev{-1, -1};
  LocateBackward(sameList, r.ctEnd, bInclusive, foundCur, within, cur, foundPrev, prev);
  // The whole stretch is already painted in this kind, so the paint is refused, yet the play
  // location still moves back.
  if (foundCur && cur.ctStart <= r.ctStart) {
    newLoc = r.ctStart;
    return false;
  }
  // If the paint ends in an existing range, the way back is searched from that range's start,
  // since everything from there to r.ctEnd is painted already.
  const float p = foundCur ? cur.ctStart : r.ctEnd;
  const float limit = snappoints::Prev(snappoints::ShotsAndEnds(m_shotBounds, otherList), p);
  // The paint stops at the limit unless an earlier range of the same kind comes first, which is
  // then joined. For r = (4, 9) with (1, 5) before it, a bound at 3 gives (1, 9) and newLoc 5; a
  // bound at 6 gives (6, 9) and newLoc 6. newLoc is where new paint begins, not the start of the
  // joined range.
  if (r.ctStart < limit) {
    if (foundPrev && prev.ctEnd > limit) {
      newLoc = prev.ctEnd;
      r.ctStart = prev.ctStart;
    } else {
      newLoc = limit;
      r.ctStart = limit;
    }
  } else if (foundPrev && r.ctStart <= prev.ctEnd) {
    newLoc = prev.ctEnd;
    r.ctStart = prev.ctStart;
  } else {
    newLoc = r.ctStart;
  }
  if (foundCur) r.ctEnd = cur.ctEnd;
  return true;
}

bool EditMediaVideoInfo::StartRange(float& t, bool bInclusive, TimeRange& r, const RangeList& list) const {
  bool isStart = false, isEnd = false;
  r.ctStart = t;
  r.ctEnd = GetNextSnapPoint(t, true, isStart, isEnd);
  // At the video end no point lies beyond t and the query answers one before it: the stretch
  // ends at t rather than turning back.
  if (r.ctEnd < t) r.ctEnd = t;
  // From a snap point the stretch runs forward from t, but at the video end it must reach back to
  // be the last stretch. With points at 2 and 6, both t = 2 and t = 4 give (2, 6). A caption bound
  // does not count for IsSnapPoint, so from there the stretch also reaches back.
  if (!(IsSnapPoint(t) && t != m_videoEnd)) r.ctStart = GetPrevSnapPoint(t, true, isStart, isEnd);
  bool foundCur = false, within = false, foundNext = false;
  TimeRange cur{-1, -1}, next{-1, -1};
  LocateForward(list, t, bInclusive, foundCur, within, cur, foundNext, next);
  // t may move just now, after the lookups that needed the press time, and it moves even when the
  // stretch is refused below.
  t = r.ctEnd;
  if (foundCur) {
    // A stretch already covered is refused: (2, 6) inside (1, 8). When both end at 6, bInclusive
    // decides: with it the stretch is refused, without it r is widened to (1, 6).
    if (cur.ctStart <= r.ctStart && r.ctEnd < cur.ctEnd) return false;
    if (cur.ctStart <= r.ctStart && bInclusive && r.ctEnd == cur.ctEnd) return false;
    if (cur.ctStart < r.ctStart) r.ctStart = cur.ctStart;
  }
  return true;
}

int EditMediaVideoInfo::LimitRangeStart(float t, bool bInclusive, const RangeList& list, TimeRange& r,
                                        bool& bFound, bool& bWithin, TimeRange& found) const {
  bool foundHere = false, withinHere = false;
  FindRangeFrom(list, t, bInclusive, foundHere, withinHere, r);
  // Zero is returned both for no range and for t inside one; bFound tells them apart. r is
  // overwritten just when a range is found.
  if (!foundHere) return 0;
  bFound = true;
  bWithin = withinHere;
  found = r;
  if (withinHere) {
    // Inside a range r keeps the part before t, while found holds the whole range.
    r.ctEnd = t;
    return 0;
  }
  float bound = 0;
  // The status needs the found range's start, so it is computed before r.ctStart is overwritten.
  // For t = 3 and the range (6, 8), a bound at 5 gives 2; one exactly at 6 also gives 2, through
  // FindShotBound, as the backward search looks before 6. With bounds at 2 and 9 it is 1. In each
  // case r becomes (3, 8).
  const int status = (GetNearestShotBound(r.ctStart, false) > t || FindShotBound(r.ctStart, bound)) ? 2 : 1;
  r.ctStart = t;
  return status;
}

int EditMediaVideoInfo::LimitRangeEnd(float t, bool bInclusive, const RangeList& list, TimeRange& r, bool& bFound,
                                      bool& bWithin, TimeRange& found) const {
  bool foundHere = false, withinHere = false;
  FindRangeBefore(list, t, bInclusive, foundHere, withinHere, r);
  if (!foundHere) return 0;
  bFound = true;
  bWithin = withinHere;
  found = r;
  if (withinHere) {
    // Mirror of LimitRangeStart: inside a range r keeps the part after t.
    r.ctStart = t;
    return 0;
  }
  float bound = 0;
  // For t = 7 and the range (2, 4), a bound at 4 or 5 gives 2 and one at 8 gives 1; r becomes (2,
  // 7) either way.
  const int status = (GetNearestShotBound(r.ctEnd, true) < t || FindShotBound(r.ctEnd, bound)) ? 2 : 1;
  r.ctEnd = t;
  return status;
}

bool EditMediaVideoInfo::StartNeutralize(float& playLoc, TimeRange& newNeutralize, bool& bFoundNext) const {
  ZDASSERT_AS(newNeutralize.ctStart == newNeutralize.ctEnd, "newNeutralize.ctStart == newNeutralize.ctEnd");
  ZDASSERT_AS(newNeutralize.ctStart == playLoc, "newNeutralize.ctStart == playLoc");
  bFoundNext = false;
  bool foundCur = false, within = false;
  TimeRange next = newNeutralize;
  // Both calls share their state, so the answer covers both kinds, and newNeutralize stays empty
  // when neither has a range here. With the highlight (2, 4) and the exclusion (6, 8), a press at
  // 3 gives (2, 4) and moves playLoc to 6; a press at 5 gives false and also moves to 6. A press
  // at 4 still takes (2, 4), as touching its end is enough.
  LocateNear(m_highlights, true, playLoc, foundCur, within, newNeutralize, bFoundNext, next);
  LocateNear(m_exclusions, true, playLoc, foundCur, within, newNeutralize, bFoundNext, next);
  if (bFoundNext) playLoc = next.ctStart;
  return foundCur;
}

bool EditMediaVideoInfo::ExtendNeutralizeOver(std::initializer_list<const RangeList*> lists,
                                              TimeRange& newNeutralize, float& playLoc) const {
  ZDASSERT_AS(newNeutralize.ctStart < newNeutralize.ctEnd, "newNeutralize.ctStart < newNeutralize.ctEnd");
  ZDASSERT_AS(newNeutralize.ctStart == playLoc, "newNeutralize.ctStart == playLoc");
  bool foundCur = false, within = false, foundNext = false;
  TimeRange cur = newNeutralize, next = newNeutralize;
  for (const RangeList* list : lists) LocateNear(*list, true, playLoc, foundCur, within, cur, foundNext, next);
  // Merely touching a range's end does not count as inside here, unlike in StartNeutralize.
  const bool inside = foundCur && within;
  float limit = GetNearestShotBound(newNeutralize.ctStart, true);
  if (inside)
    limit = std::min(limit, cur.ctEnd);
  else if (foundNext)
    limit = std::min(limit, next.ctStart);
  newNeutralize.ctEnd = std::min(newNeutralize.ctEnd, limit);
  // The play location takes the trimmed end before the slivers are added. For (2.5, 7.5) inside
  // (2, 8) with no shot bound between, the range grows to (2, 8) while playLoc stays at 7.5.
  playLoc = newNeutralize.ctEnd;
  if (inside) {
    ZDASSERT_AS(!zdfunctors::float_greater(cur.ctStart, newNeutralize.ctStart),
                "!zdfunctors::float_greater()(curNeutralize.ctStart, newNeutralize.ctStart)");
    // No sliver shorter than a second is left of the range on either side.
    if (cur.ctStart < newNeutralize.ctStart && newNeutralize.ctStart - cur.ctStart < k_minSliver)
      newNeutralize.ctStart = cur.ctStart;
    if (newNeutralize.ctEnd < cur.ctEnd && cur.ctEnd - newNeutralize.ctEnd < k_minSliver)
      newNeutralize.ctEnd = cur.ctEnd;
  }
  return inside;
}

bool EditMediaVideoInfo::ExtendNeutralize(TimeRange& newNeutralize, float& playLoc) const {
  return ExtendNeutralizeOver({&m_highlights, &m_exclusions}, newNeutralize, playLoc);
}

bool EditMediaVideoInfo::ExtendCaptionNeutralize(TimeRange& newNeutralize, float& playLoc) const {
  const RangeList captions = CaptionRanges(*this);
  return ExtendNeutralizeOver({&captions}, newNeutralize, playLoc);
}

bool EditMediaVideoInfo::ExtendCaption(float& t, bool bInclusive, TimeRange& r) const {
  const RangeList ranges = CaptionRanges(*this);
  bool foundCur = false, within = false, foundNext = false;
  TimeRange cur{-1, -1}, next{-1, -1};
  // Highlights and exclusions play no part: just captions and the next shot bound limit the new
  // one. For the caption (1, 4) with t = 4, bInclusive, r = (4, 9) and a bound at 7, r becomes (1,
  // 7) and t becomes 7.
  LocateForward(ranges, t, bInclusive, foundCur, within, cur, foundNext, next);
  const bool inside = foundCur && within;
  float limit = GetNearestShotBound(t, true);
  LimitByNeighbours(limit, inside, cur, foundNext, next, t);
  return FitBrief(t, r, inside, cur, limit);
}
