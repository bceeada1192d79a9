/*
 * Turns a play location into the range that a press paints or cuts. A brief press proposes a fixed
 * length from the location, clamps and snaps its far end, lets the edit information fit it to what
 * is already painted and only then stores it. Start and end presses share one routine, which
 * classifies the location against the ranges of the same kind. The const queries leave the edit
 * information unchanged, so they can run before a press.
 */
#include "EditMediaHEData.h"

#include <algorithm>

#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "zdfunctors.h"

EditMediaHEData::EditMediaHEData(float duration, IZDPreviewPlayer* pDummyPlayer)
    : m_videoInfo(duration), m_pDummyPlayer(pDummyPlayer) {}

void EditMediaHEData::SnapPlayLoc(float& t) const {
  if (t < 0) {
    t = 0;
    return;
  }
  // Both limits return before the player is asked, so a clamped time stays exactly 0 or the video
  // end and is not moved to a frame start.
  if (t > m_videoInfo.m_videoEnd) {
    t = m_videoInfo.m_videoEnd;
    return;
  }
  if (!m_pDummyPlayer) return;
  IZDPreviewPlayerEx* ex = nullptr;
  if (FAILED(m_pDummyPlayer->QueryInterface(IID_IZDPreviewPlayerEx, reinterpret_cast<void**>(&ex))) || !ex) return;
  LONGLONG rt = Clk2RefTime(t);
  // A failed snap keeps the time as it came in. QueryInterface added a reference, so the interface
  // is released on success and failure alike.
  if (SUCCEEDED(ex->SnapToFrame(&rt, 0))) t = RefTime2Clk(rt);
  ex->Release();
}

std::pair<bool, bool> EditMediaHEData::GetHXState(float loc, TimeRange& highlight, TimeRange& exclusion) const {
  return {IsInHighlight(loc, highlight), IsInExclusion(loc, exclusion)};
}

bool EditMediaHEData::IsInHighlight(float loc, TimeRange& range) const {
  return m_videoInfo.FindHighlightAt(loc, false, range);
}

bool EditMediaHEData::IsInExclusion(float loc, TimeRange& range) const {
  return m_videoInfo.FindExclusionAt(loc, false, range);
}

bool EditMediaHEData::NextSnapPoint(float& loc, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const {
  const float p = m_videoInfo.GetNextSnapPoint(loc, bIncludeShots, bIsStart, bIsEnd);
  // Past the last point the query answers the last end, which lies behind: no move.
  if (!(p > loc)) return false;
  loc = p;
  return true;
}

bool EditMediaHEData::PrevSnapPoint(float& loc, bool bIncludeShots, bool& bIsStart, bool& bIsEnd) const {
  const float p = m_videoInfo.GetPrevSnapPoint(loc, bIncludeShots, bIsStart, bIsEnd);
  // Before the first point the query answers the first end, which lies ahead: no move.
  if (p > loc || (p == loc && !bIsEnd)) return false;
  loc = p;
  return true;
}

void EditMediaHEData::AddHighlight(const TimeRange& range, TimeRange& earlier) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd,
              "0 <= hilite.ctStart && hilite.ctStart <= hilite.ctEnd");
  m_videoInfo.AddHighlight(range, earlier);
}

void EditMediaHEData::AddExclusion(const TimeRange& range) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd,
              "0 <= exclude.ctStart && exclude.ctStart <= exclude.ctEnd");
  m_videoInfo.AddExclusion(range);
}

bool EditMediaHEData::AddNeutral(const TimeRange& range, bool bHighlights, bool bExclusions) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd,
              "0 <= neutral.ctStart && neutral.ctStart <= neutral.ctEnd");
  return m_videoInfo.NeutralizeRange(range, bHighlights, bExclusions);
}

// At 4.0 the proposal is 4.0 to 5.0; at 9.6 in a ten second video the end 10.6 is clamped to 10.
// ExtendRange takes the list of the painted kind first and the other kind second, and when it
// refuses nothing is stored.
bool EditMediaHEData::HighlightBrief(TimeRange& range, float& loc, bool bInclusive, TimeRange& earlier) {
  range = TimeRange{loc, loc + k_briefLength};
  SnapPlayLoc(range.ctEnd);
  if (!m_videoInfo.ExtendRange(loc, bInclusive, range, m_videoInfo.m_highlights, m_videoInfo.m_exclusions))
    return false;
  AddHighlight(range, earlier);
  return true;
}

bool EditMediaHEData::ExcludeBrief(float& loc, bool bInclusive) {
  TimeRange range{loc, loc + k_briefLength};
  SnapPlayLoc(range.ctEnd);
  // The two lists trade places compared with a highlight, because exclusions are now the kind
  // being painted.
  if (!m_videoInfo.ExtendRange(loc, bInclusive, range, m_videoInfo.m_exclusions, m_videoInfo.m_highlights))
    return false;
  AddExclusion(range);
  return true;
}

bool EditMediaHEData::NeutralizeBrief(float& loc) {
  TimeRange range{loc, loc + k_briefLength};
  SnapPlayLoc(range.ctEnd);
  if (!m_videoInfo.ExtendNeutralize(range, loc)) return false;
  // Success here means that something was really cut, so an accepted proposal can still end in
  // false.
  return AddNeutral(range, true, true);
}

bool EditMediaHEData::HighlightToShot(float& loc, bool bInclusive) {
  TimeRange range{loc, loc};
  // The range starts out empty at loc and StartRange puts in the stretch to paint. Exclusions are
  // not passed, as AddHighlight cuts those lying under the range.
  if (!m_videoInfo.StartRange(loc, bInclusive, range, m_videoInfo.m_highlights)) return false;
  TimeRange earlier;
  AddHighlight(range, earlier);
  return true;
}

bool EditMediaHEData::ExcludeToShot(float& loc) {
  TimeRange range{loc, loc};
  // With shot bounds 0, 5 and 12, loc 5 excludes 5 to 12 and moves to 12. A loc outside the shots
  // changes nothing.
  if (!m_videoInfo.GetShotAt(loc, range)) return false;
  AddExclusion(range);
  return true;
}

namespace {

// Runs the same classification as a real press but keeps just the found flag, so a check and a
// press on the same data agree.
bool FoundAround(const EditMediaVideoInfo& info, float loc, bool bStart, const EditMediaVideoInfo::RangeList& list) {
  TimeRange range{-1, -1}, found{-1, -1};
  bool bFound = false, bWithin = false;
  if (bStart)
    info.LimitRangeStart(loc, false, list, range, bFound, bWithin, found);
  else
    info.LimitRangeEnd(loc, false, list, range, bFound, bWithin, found);
  return bFound;
}

}  // namespace

bool EditMediaHEData::CanHighlightStart(float loc) const {
  return FoundAround(m_videoInfo, loc, true, m_videoInfo.m_highlights);
}

bool EditMediaHEData::CanHighlightEnd(float loc) const {
  return FoundAround(m_videoInfo, loc, false, m_videoInfo.m_highlights);
}

bool EditMediaHEData::CanExcludeStart(float loc) const {
  return FoundAround(m_videoInfo, loc, true, m_videoInfo.m_exclusions);
}

bool EditMediaHEData::CanExcludeEnd(float loc) const {
  return FoundAround(m_videoInfo, loc, false, m_videoInfo.m_exclusions);
}

// The flags filled by LimitRangeStart or LimitRangeEnd pick one of three ways out: paint the
// fall-back range, cut the inner part, or return the status and leave the range for the caller to
// store.
int EditMediaHEData::StartOrEnd(float loc, bool bStart, bool bHighlights, TimeRange& range, TimeRange& earlier) {
  EditMediaVideoInfo& info = m_videoInfo;
  // Read only before the one change at the end.
  const EditMediaVideoInfo::RangeList& same = bHighlights ? info.m_highlights : info.m_exclusions;
  const EditMediaVideoInfo::RangeList& other = bHighlights ? info.m_exclusions : info.m_highlights;
  bool bFound = false, bWithin = false;
  range = TimeRange{-1, -1};
  const int status = bStart ? info.LimitRangeStart(loc, false, same, range, bFound, bWithin, earlier)
                            : info.LimitRangeEnd(loc, false, same, range, bFound, bWithin, earlier);
  if (!bFound) {
    ZDASSERT_AS(bFound, "false");
    // loc comes in by value, so a move made by the fit ends in this copy and the caller's play
    // location stays.
    float newLoc = loc;
    bool accepted;
    if (bStart) {
      // Pressed at 4.0, a start falls back to 4.0 to 5.0 and an end to 3.0 to 4.0. An end press at
      // 0.4 would begin at -0.6, which SnapPlayLoc raises to 0.
      range = TimeRange{loc, loc + k_fallbackLength};
      SnapPlayLoc(range.ctEnd);
      accepted = info.ExtendRange(newLoc, false, range, same, other);
    } else {
      range = TimeRange{loc - k_fallbackLength, loc};
      SnapPlayLoc(range.ctStart);
      accepted = info.ExtendRangeBack(newLoc, false, range, same, other);
    }
    // A refused fit paints nothing and still answers 0, so 0 does not tell the caller that
    // something was stored.
    if (accepted) {
      if (bHighlights) {
        TimeRange joined;
        AddHighlight(range, joined);
      } else {
        AddExclusion(range);
      }
    }
    return 0;
  }
  if (bWithin) {
    AddNeutral(range, true, true);
    return 0;
  }
  return status;
}

int EditMediaHEData::HighlightStart(float loc, TimeRange& range, TimeRange& earlier) {
  earlier = TimeRange{0, 0};
  return StartOrEnd(loc, true, true, range, earlier);
}

int EditMediaHEData::HighlightEnd(float loc, TimeRange& range, TimeRange& earlier) {
  earlier = TimeRange{0, 0};
  return StartOrEnd(loc, false, true, range, earlier);
}

int EditMediaHEData::ExcludeStart(float loc, TimeRange& range) {
  TimeRange found{0, 0};
  return StartOrEnd(loc, true, false, range, found);
}

int EditMediaHEData::ExcludeEnd(float loc, TimeRange& range) {
  TimeRange found{0, 0};
  return StartOrEnd(loc, false, false, range, found);
}

bool EditMediaHEData::NeutralizeAt(float& loc) {
  TimeRange range{loc, loc};
  bool bFoundNext = false;
  if (!m_videoInfo.StartNeutralize(loc, range, bFoundNext)) return false;
  return AddNeutral(range, true, true);
}

int EditMediaHEData::GetRangeStatus(const TimeRange& range) const {
  if (range.ctEnd <= range.ctStart) return 0;
  // With bounds 0, 5 and 12, a range 3 to 6 passes bound 5 and gives 2, while 3 to 5 just reaches
  // it and gives 1.
  return range.ctEnd > m_videoInfo.GetNearestShotBound(range.ctStart, true) ? 2 : 1;
}

bool EditMediaHEData::CaptionBrief(float& loc, bool bInclusive, TimeRange& range, const CaptionRecord& caption) {
  range = TimeRange{loc, loc + k_captionLength};
  SnapPlayLoc(range.ctEnd);
  bool bNew = m_videoInfo.ExtendCaption(loc, bInclusive, range);
  // A press at the end of a caption that cannot grow (it ends at the video end or a shot bound)
  // would lay a second caption over the same range; the two are told apart by text and range
  // alone, so undoing it could take away the older one. That caption is re-worded instead.
  if (bNew && HoldsCaption(range)) bNew = false;
  // With bNew false the edit information looks up the caption at the range's start and keeps that
  // caption's own times.
  m_videoInfo.AddCaptionHighlight(bNew, caption.text, caption.color, caption.rectX, caption.rectY, caption.rectWidth,
                                  caption.rectHeight, caption.vertAlign, caption.horAlign, caption.font, range);
  return bNew;
}

bool EditMediaHEData::HoldsCaption(const TimeRange& range) const {
  const zdfunctors::float_equal equal;
  EditMediaVideoInfo::RangeList captions;
  m_videoInfo.GetCaptionRanges(captions);
  return std::any_of(captions.begin(), captions.end(), [&](const TimeRange& c) {
    // Both ends must match within the tolerance, so a caption that merely overlaps the range does
    // not count.
    return equal(c.ctStart, range.ctStart) && equal(c.ctEnd, range.ctEnd);
  });
}

bool EditMediaHEData::RemoveCaptionBrief(float& loc) {
  TimeRange range{loc, loc + k_captionLength};
  SnapPlayLoc(range.ctEnd);
  if (!m_videoInfo.ExtendCaptionNeutralize(range, loc)) return false;
  m_videoInfo.NeutralizeCaptions(range);
  return true;
}

void EditMediaHEData::GetCaptionAt(float loc, BSTR* text) const { m_videoInfo.GetCaptionAt(loc, text); }

bool EditMediaHEData::IsInCaption(float loc, TimeRange& range) const {
  return m_videoInfo.GetCaptionRangeAt(loc, range);
}
