/*
 * Changes the highlights, exclusions and captions held by the video source and records undo
 * elements for these changes in the open undo group. The keepers in the source are the master
 * lists; the vectors here are mirrors that searches and cuts read, so a keeper change has to be
 * followed by a refresh. Adding a range first cuts it out of both kinds and then joins it into its
 * keeper. Captions have no mirror and are copied from the source when needed. An edit belongs
 * between BeginUndoGroup and EndUndoGroup, since without a group nothing is recorded.
 */
#include "EditMediaVideoInfo.h"

#include <algorithm>

#include "CaptionElement.h"
#include "CaptionList.h"
#include "ExclusionElement.h"
#include "HighlightElement.h"
#include "NeutralCaptionElement.h"
#include "NeutralExclusionElement.h"
#include "NeutralHighlightElement.h"
#include "UndoElementWrapper.h"
#include "ZDDebugLog.h"
#include "zdfunctors.h"

namespace {

const zdfunctors::float_equal kEqual;
const zdfunctors::float_less kLess;

// The first range of the list, in order, that t is not clearly after; a range ending at t
// counts without bInclusive only at the video's end. Found when t is not clearly before it.
bool FindTolerantlyAt(const std::vector<TimeRange>& list, float t, bool bInclusive, float videoEnd,
                      TimeRange& range) {
  // For ranges 2 to 4 and 4 to 6 and t 4, the first is skipped without bInclusive and the second
  // found; with bInclusive the first wins. The list has to ascend, because the first candidate
  // that starts after t ends the search.
  for (const TimeRange& h : list) {
    if (kLess(h.ctEnd, t)) continue;
    if (!bInclusive && kEqual(t, h.ctEnd) && !(videoEnd > 0 && kEqual(t, videoEnd))) continue;
    if (kLess(t, h.ctStart)) return false;
    range = h;
    return true;
  }
  return false;
}

}  // namespace

EditMediaVideoInfo::EditMediaVideoInfo(float duration) : m_videoSource(duration) {}

EditMediaVideoInfo::~EditMediaVideoInfo() {
  m_highlights.clear();
  m_exclusions.clear();
  m_pUndoGroup.reset();
}

void EditMediaVideoInfo::LoadEditData(const std::vector<float>& shotBounds, const RangeList& highlights,
                                      const RangeList& exclusions) {
  // The source takes the lists first and the mirrors are then read back from its keepers, so they
  // hold what the keepers made of the lists, not the lists as given.
  m_videoSource.Load(shotBounds, highlights, exclusions);
  RefreshHighlights();
  RefreshExclusions();
  m_videoSource.GetShotBounds(m_shotBounds);
  const float duration = m_videoSource.Duration();
  ZDASSERT_AS(0 <= duration, "0 <= m_ctDuration");
  m_videoEnd = duration;
  // Closes the last shot: bounds 0 and 5 with a duration of 12 become 0, 5 and 12, so GetShotAt
  // can pair neighbours up to the end.
  if (duration > 0) m_shotBounds.push_back(duration);
}

void EditMediaVideoInfo::RefreshHighlights() {
  EditMediaVideoSource::CopyKeeper(m_videoSource.m_highlightKeeper, m_highlights);
  m_highlightDuration = m_videoSource.m_highlightKeeper.GetTotalDuration();
}

void EditMediaVideoInfo::RefreshExclusions() {
  EditMediaVideoSource::CopyKeeper(m_videoSource.m_exclusionKeeper, m_exclusions);
  m_exclusionDuration = m_videoSource.m_exclusionKeeper.GetTotalDuration();
}

void EditMediaVideoInfo::RefreshRanges() {
  RefreshHighlights();
  RefreshExclusions();
}

void EditMediaVideoInfo::Record(const EditMediaUndo::UndoElement& element) {
  if (!m_pUndoGroup) return;
  EditMediaUndo::UndoElementWrapper wrapper;
  wrapper.SetUndoElement(element);
  m_pUndoGroup->AddUndoElement(wrapper);
}

template <class Element>
void EditMediaVideoInfo::RecordRange(const TimeRange& undoRange, const TimeRange& redoRange, bool modifiedBefore) {
  Element element(&m_videoSource);
  element.m_undoRange = undoRange;
  element.m_redoRange = redoRange;
  element.m_bModifiedBefore = modifiedBefore;
  // Read at this point, so the caller must have set the source's flag already and pass in the
  // value it had before.
  element.m_bModifiedAfter = m_videoSource.m_bModified;
  Record(element);
}

// Walks the mirror, which stays as it was while the keeper changes, so the indexes hold and the
// caller refreshes afterwards. Cutting 3 to 8 from the entries 1 to 4 and 6 to 9 removes 6 to 8,
// then 3 to 4, and earlier ends as 1 to 4, the last one met on the way back.
template <class NeutralElement>
bool EditMediaVideoInfo::CutList(const RangeList& list, EditMediaTimeKeeper& keeper, const TimeRange& range,
                                 TimeRange* earlier) {
  bool cutAny = false;
  for (size_t i = list.size(); i-- > 0;) {
    const TimeRange h = list[i];
    if (!(h.ctStart <= range.ctEnd && range.ctStart <= h.ctEnd)) continue;
    // Set before an empty cut is skipped, so an entry that only touches is reported too: adding 4
    // to 6 beside 2 to 4 reports 2 to 4 and cuts nothing.
    if (earlier) *earlier = h;
    const TimeRange cut{std::max(h.ctStart, range.ctStart), std::min(h.ctEnd, range.ctEnd)};
    if (!(cut.ctStart < cut.ctEnd)) continue;
    const bool before = m_videoSource.m_bModified;
    if (!keeper.IsEmpty()) keeper.RemoveFreeSeg(cut.ctStart, cut.ctEnd);
    m_videoSource.m_bModified = true;
    // The element gets the whole old entry as its undo range and just the cut part as its redo
    // range.
    RecordRange<NeutralElement>(h, cut, before);
    cutAny = true;
  }
  return cutAny;
}

bool EditMediaVideoInfo::CutRange(const TimeRange& range, bool bHighlights, bool bExclusions, TimeRange* earlier) {
  bool cut = false;
  if (bHighlights)
    cut |= CutList<EditMediaUndo::NeutralHighlightElement>(m_highlights, m_videoSource.m_highlightKeeper, range,
                                                           earlier);
  if (bExclusions)
    cut |= CutList<EditMediaUndo::NeutralExclusionElement>(m_exclusions, m_videoSource.m_exclusionKeeper, range,
                                                           nullptr);
  return cut;
}

template <class Element>
void EditMediaVideoInfo::AddRange(const TimeRange& range, EditMediaTimeKeeper& keeper, TimeRange* earlier) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd, "0 <= range.ctStart && range.ctStart <= range.ctEnd");
  ZDASSERT_AS(m_pUndoGroup, "m_pUndoGroup.get()");
  // The cut must come before the join. Adding highlight 4 to 7 over 2 to 5 first takes out 4 to 5,
  // and the join then covers 4 to 7. Joined first, the mirror would still show 2 to 5 and the cut
  // would take 4 to 5 out of the new range again.
  CutRange(range, true, true, earlier);
  // A zero-length range paints nothing. Joined in, it would either vanish into the entry that
  // holds it (and its undo would then cut that entry in two) or stand as a zero-length entry
  // that a later touching add erases without an element to restore it; so it is not joined
  // and nothing is recorded.
  if (range.ctStart != range.ctEnd) {
    const bool before = m_videoSource.m_bModified;
    keeper.AddFreeSeg(range.ctStart, range.ctEnd);
    m_videoSource.m_bModified = true;
    RecordRange<Element>(range, range, before);
  }
  RefreshHighlights();
  RefreshExclusions();
}

void EditMediaVideoInfo::AddHighlight(const TimeRange& range, TimeRange& earlier) {
  earlier = TimeRange{0, 0};
  AddRange<EditMediaUndo::HighlightElement>(range, m_videoSource.m_highlightKeeper, &earlier);
}

void EditMediaVideoInfo::AddExclusion(const TimeRange& range) {
  AddRange<EditMediaUndo::ExclusionElement>(range, m_videoSource.m_exclusionKeeper, nullptr);
}

bool EditMediaVideoInfo::NeutralizeRange(const TimeRange& range, bool bHighlights, bool bExclusions) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd, "0 <= range.ctStart && range.ctStart <= range.ctEnd");
  // Without a cut both keepers are unchanged, so the mirrors still match them.
  if (!CutRange(range, bHighlights, bExclusions, nullptr)) return false;
  if (bHighlights) RefreshHighlights();
  if (bExclusions) RefreshExclusions();
  return true;
}

bool EditMediaVideoInfo::BeginUndoGroup() {
  // A group that is still open is replaced, and its elements go with it.
  m_pUndoGroup = std::make_unique<EditMediaUndo::UndoGroup>();
  ZDASSERT_AS(m_pUndoGroup, "m_pUndoGroup.get()");
  return true;
}

bool EditMediaVideoInfo::EndUndoGroup() {
  if (!m_pUndoGroup) return false;
  // An empty group is closed without being stored, so an edit that changed nothing leaves no undo
  // step.
  const bool held = !m_pUndoGroup->IsEmpty();
  if (held) m_undoManager.AddUndoGroup(*m_pUndoGroup);
  m_pUndoGroup.reset();
  ZDASSERT_AS(!m_pUndoGroup, "!m_pUndoGroup.get()");
  return held;
}

bool EditMediaVideoInfo::FindHighlightAt(float t, bool bInclusive, TimeRange& range) const {
  return FindTolerantlyAt(m_highlights, t, bInclusive, m_videoEnd, range);
}

bool EditMediaVideoInfo::FindExclusionAt(float t, bool bInclusive, TimeRange& range) const {
  return FindTolerantlyAt(m_exclusions, t, bInclusive, m_videoEnd, range);
}

bool EditMediaVideoInfo::FindShotBound(float t, float& bound) const {
  // Exact comparison, unlike the tolerant range searches: t has to equal a stored bound.
  const auto it = std::find(m_shotBounds.begin(), m_shotBounds.end(), t);
  if (it == m_shotBounds.end()) return false;
  bound = *it;
  return true;
}

bool EditMediaVideoInfo::GetShotAt(float& t, TimeRange& shot) const {
  for (size_t i = 0; i + 1 < m_shotBounds.size(); ++i) {
    // Shots are half open: with bounds 0, 5 and 12, t 5 belongs to the shot 5 to 12 and t 12 to
    // none.
    if (m_shotBounds[i] <= t && t < m_shotBounds[i + 1]) {
      shot = TimeRange{m_shotBounds[i], m_shotBounds[i + 1]};
      t = m_shotBounds[i + 1];
      return true;
    }
  }
  return false;
}

void EditMediaVideoInfo::RefreshShotBounds() {
  std::vector<float> bounds;
  m_videoSource.GetShotBounds(bounds);
  const float duration = m_videoSource.Duration();
  ZDASSERT_AS(0 <= duration, "0 <= m_ctDuration");
  if (duration > 0) bounds.push_back(duration);
  UpdateShotBounds(bounds);
}

// Bounds are paired by index, so both lists need the same length, which UpdateShotBounds checks.
// When bound 5 moves to 5.2, a range 3 to 5 becomes 3 to 5.2; ends that lie on no bound keep their
// time.
void EditMediaVideoInfo::MoveOntoBounds(RangeList& ranges, const std::vector<float>& shotBounds) const {
  for (TimeRange& h : ranges) {
    for (size_t j = 0; j < m_shotBounds.size(); ++j) {
      if (kEqual(m_shotBounds[j], h.ctStart)) h.ctStart = shotBounds[j];
      if (kEqual(m_shotBounds[j], h.ctEnd)) h.ctEnd = shotBounds[j];
    }
  }
}

// The mirror's ends moved onto the new bounds and handed to the keeper; the mirror keeps the
// moved values. True when the keeper holds as many entries as the mirror.
bool EditMediaVideoInfo::MoveRangesOntoBounds(RangeList& mirror, float& total, EditMediaTimeKeeper& keeper,
                                              void (EditMediaVideoSource::*set)(const RangeList&),
                                              const std::vector<float>& shotBounds) {
  MoveOntoBounds(mirror, shotBounds);
  (m_videoSource.*set)(mirror);
  RangeList kept;
  EditMediaVideoSource::CopyKeeper(keeper, kept);
  total = keeper.GetTotalDuration();
  return kept.size() == mirror.size();
}

bool EditMediaVideoInfo::UpdateShotBounds(const std::vector<float>& shotBounds) {
  if (shotBounds == m_shotBounds) return false;
  const size_t nShotBoundaries = m_shotBounds.size();
  ZDASSERT_AS(shotBounds.size() == nShotBoundaries, "shotBounds.size() == (size_t)nShotBoundaries");
  if (shotBounds.size() != nShotBoundaries) return false;
  if (!m_highlights.empty()) {
    const bool same = MoveRangesOntoBounds(m_highlights, m_highlightDuration, m_videoSource.m_highlightKeeper,
                                           &EditMediaVideoSource::SetHighlights, shotBounds);
    ZDASSERT_AS(same, "highlights.size() == m_highlights.size()");
  }
  if (!m_exclusions.empty()) {
    const bool same = MoveRangesOntoBounds(m_exclusions, m_exclusionDuration, m_videoSource.m_exclusionKeeper,
                                           &EditMediaVideoSource::SetExclusions, shotBounds);
    ZDASSERT_AS(same, "exclusions.size() == m_exclusions.size()");
  }
  if (!shotBounds.empty()) m_videoEnd = shotBounds.back();
  return true;
}

void EditMediaVideoInfo::AddCaptionHighlight(bool bNew, const BSTR text, ULONG color, double rectX, double rectY,
                                             double rectWidth, double rectHeight, ULONG vertAlign, ULONG horAlign,
                                             const LOGFONTW& font, const TimeRange& rangeCaption) {
  ZDASSERT_AS(0 <= rangeCaption.ctStart && rangeCaption.ctStart <= rangeCaption.ctEnd,
              "0 <= rangeCaption.ctStart && rangeCaption.ctStart <= rangeCaption.ctEnd");
  ZDASSERT_AS(m_pUndoGroup, "m_pUndoGroup.get()");
  const bool before = m_videoSource.m_bModified;
  OwnedCaption oldCaption;  // no text yet: the searches below hand theirs over
  TimeRange oldRange{0, 0};
  TimeRange range = rangeCaption;
  // Without bNew the caption holding the range's start is re-worded and keeps its own range;
  // where there is none, the caption is added as a new one.
  if (!bNew && m_videoSource.GetCaptionRangeAt(rangeCaption.ctStart, oldRange)) {
    // The old text and format are read before RemoveCaption, because the undo element needs them
    // and the source no longer holds them afterwards. With a caption over 2 to 5 and a given range
    // of 3 to 6, the new wording also lies over 2 to 5.
    CaptionRecord& old = oldCaption.Record();
    m_videoSource.GetCaptionTextIn(oldRange, &old.text);
    BSTR formatText = nullptr;
    m_videoSource.GetCaptionFormatIn(oldRange, &formatText, &old.rectX, &old.rectY, &old.rectWidth, &old.rectHeight,
                                     &old.vertAlign, &old.horAlign, &old.color, &old.font);
    // The format query hands out a text as well; the record already has its own, so this one is
    // freed.
    SysFreeString(formatText);
    m_videoSource.RemoveCaption(old.text, oldRange);
    range = oldRange;
  } else {
    // An empty undo range tells the element that no caption was there before.
    oldRange = TimeRange{0, 0};
    // A new caption over an empty range shows nothing, and its element, for which an empty
    // range means no caption, could not redo it: nothing is added or recorded.
    if (range.IsEmpty()) return;
  }
  m_videoSource.AddCaption(text, color, rectX, rectY, rectWidth, rectHeight, vertAlign, horAlign, font, range);

  CaptionRecord after{};
  // Borrowed from the caller, so this record is not freed here.
  after.text = text;
  after.color = color;
  after.rectX = rectX;
  after.rectY = rectY;
  after.rectWidth = rectWidth;
  after.rectHeight = rectHeight;
  after.vertAlign = vertAlign;
  after.horAlign = horAlign;
  after.font = font;
  EditMediaUndo::CaptionElement element(&m_videoSource);
  element.SetBeforeCaption(oldCaption.Record());
  element.SetAfterCaption(after);
  element.m_undoRange = oldRange;
  element.m_redoRange = range;
  element.m_bModifiedBefore = before;
  element.m_bModifiedAfter = m_videoSource.m_bModified;
  Record(element);
}

void EditMediaVideoInfo::NeutralizeCaptions(const TimeRange& range) {
  ZDASSERT_AS(0 <= range.ctStart && range.ctStart <= range.ctEnd, "0 <= range.ctStart && range.ctStart <= range.ctEnd");
  ZDASSERT_AS(m_pUndoGroup, "m_pUndoGroup.get()");
  // A fixed copy, so the indexes stay valid while captions disappear from the source.
  const CaptionList captions(m_videoSource);
  const bool modifiedBefore = m_videoSource.m_bModified;
  // Each removed caption with its place in the list.
  std::vector<std::pair<size_t, EditMediaUndo::NeutralCaptionElement>> removed;
  for (size_t i = captions.size(); i-- > 0;) {
    const CaptionRecord& c = captions[i];
    if (!(range.ctEnd >= c.start && range.ctStart <= c.end)) continue;
    // The cut only selects: a caption 2 to 5 with range 4 to 7 gives 4 to 5, yet the caption goes
    // as a whole. One that merely touches the range gives an empty cut and stays.
    const TimeRange cut{std::max(static_cast<float>(c.start), range.ctStart),
                        std::min(static_cast<float>(c.end), range.ctEnd)};
    if (!(cut.ctStart < cut.ctEnd)) continue;
    TimeRange removedRange;
    BSTR removedText = nullptr;
    // A cut shorter than the tolerance overlaps no caption: nothing was removed, nothing to record.
    if (!m_videoSource.CutCaption(cut, removedRange, &removedText)) continue;
    // The removal takes the first caption the cut overlaps, which is this one unless captions
    // overlap: the element keeps the removed caption's own format.
    const size_t at = captions.FindRemoved(removedText, removedRange, i);
    OwnedCaption kept(captions[at]);
    // The copied text is freed and replaced by the one CutCaption handed over, which kept now
    // owns.
    SysFreeString(kept.Record().text);
    kept.Record().text = removedText;
    EditMediaUndo::NeutralCaptionElement element(&m_videoSource);
    element.SetCaption(kept.Record());
    element.m_undoRange = removedRange;
    element.m_redoRange = range;
    removed.emplace_back(at, std::move(element));
  }
  // Recorded from the last place to the first, so that undo adds the captions back in list
  // order and captions of equal start keep theirs.
  std::stable_sort(removed.begin(), removed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t k = 0; k < removed.size(); ++k) {
    EditMediaUndo::NeutralCaptionElement& element = removed[k].second;
    // The first recorded removal carries the state before the edit; for later ones the source
    // counts as modified already. The flags are set here because the sort decides which is first.
    element.m_bModifiedBefore = k == 0 ? modifiedBefore : true;
    element.m_bModifiedAfter = m_videoSource.m_bModified;
    Record(element);
  }
}

void EditMediaVideoInfo::GetCaptionAt(float t, BSTR* text) const { m_videoSource.GetCaptionAt(t, text); }

bool EditMediaVideoInfo::GetCaptionRangeAt(float t, TimeRange& range) const {
  // Built anew from the source on each call. A caption ending at t is not found except at the
  // video's end, so of two adjoining captions the later one answers.
  RangeList ranges;
  GetCaptionRanges(ranges);
  return FindTolerantlyAt(ranges, t, false, m_videoEnd, range);
}

void EditMediaVideoInfo::GetCaptionRanges(RangeList& ranges) const {
  const CaptionList captions(m_videoSource);
  ranges.clear();
  ranges.reserve(captions.size());
  for (size_t i = 0; i < captions.size(); ++i)
    ranges.push_back(TimeRange{static_cast<float>(captions[i].start), static_cast<float>(captions[i].end)});
}
