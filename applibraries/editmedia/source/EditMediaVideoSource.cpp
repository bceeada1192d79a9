/*
 * Keeps shots, highlights and exclusions in three time keepers and captions in a vector, and
 * answers lookups on both. The constructor seeds the shot keeper with the whole duration; Load
 * then splits that at the bounds and fills the other two. AddCaption sorts after appending and
 * removals erase in place, while SetCaptions takes the order it is given. Caption lookups scan
 * from the front and stop at the first match, so list order decides between overlapping captions.
 * Some compare within 0.001 s and others exactly, so two lookups can disagree near a caption's
 * edge.
 */
#include "EditMediaVideoSource.h"

#include <climits>
#include <new>
#include <utility>

#include "ZDDebugLog.h"
#include "zdfunctors.h"

namespace {

const zdfunctors::float_equal kEqual;
const zdfunctors::float_less kLess;

// a at or before b, tolerantly.
bool AtOrBefore(float a, float b) { return kEqual(a, b) || kLess(a, b); }

// Copies by length, so embedded null characters survive. A null text becomes an allocated empty
// one, never null.
BSTR CopyText(const BSTR text) {
  BSTR copy = SysAllocStringLen(text, text ? SysStringLen(text) : 0);
  if (!copy) throw std::bad_alloc();
  return copy;
}

float Start(const OwnedCaption& c) { return static_cast<float>(c.Record().start); }
float End(const OwnedCaption& c) { return static_cast<float>(c.Record().end); }

}  // namespace

// A negative or NaN duration is refused by AddFreeSeg and leaves the shot keeper empty.
EditMediaVideoSource::EditMediaVideoSource(float duration) : m_wholeRange{0, duration}, m_ctDuration(duration) {
  ZDASSERT(0 <= m_ctDuration);
  m_shotKeeper.AddFreeSeg(m_wholeRange.ctStart, m_wholeRange.ctEnd);
}

float EditMediaVideoSource::Duration() const {
  ZDASSERT(0 <= m_ctDuration);
  return m_ctDuration;
}

void EditMediaVideoSource::Load(const std::vector<float>& shotBounds, const std::vector<TimeRange>& highlights,
                                const std::vector<TimeRange>& exclusions) {
  // A cut of zero length removes no time but splits the entry around it: with a duration of 15, a
  // bound at 7.5 turns (0, 15) into (0, 7.5) and (7.5, 15).
  for (float b : shotBounds) m_shotKeeper.RemoveFreeSeg(b, b);
  for (const TimeRange& r : highlights) m_highlightKeeper.AddFreeSeg(r.ctStart, r.ctEnd);
  for (const TimeRange& r : exclusions) m_exclusionKeeper.AddFreeSeg(r.ctStart, r.ctEnd);
  m_bModified = false;
}

bool EditMediaVideoSource::CopyKeeper(const EditMediaTimeKeeper& keeper, std::vector<TimeRange>& ranges) {
  ranges.clear();
  keeper.AppendTo(ranges);
  return !keeper.IsEmpty();
}

void EditMediaVideoSource::GetRanges(std::vector<TimeRange>& highlights, std::vector<TimeRange>& exclusions) const {
  CopyKeeper(m_highlightKeeper, highlights);
  CopyKeeper(m_exclusionKeeper, exclusions);
}

bool EditMediaVideoSource::GetShotBounds(std::vector<float>& bounds) const {
  bounds.clear();
  for (LONG i = 0; i < m_shotKeeper.Size(); ++i) bounds.push_back(m_shotKeeper.GetFreeSeg(i).ctStart);
  return !bounds.empty();
}

void EditMediaVideoSource::SetKeeper(EditMediaTimeKeeper& keeper, const std::vector<TimeRange>& ranges,
                                     bool& modified) {
  keeper.Clear();
  for (const TimeRange& r : ranges) keeper.AddFreeSeg(r.ctStart, r.ctEnd);
  if (!ranges.empty()) modified = true;
}

void EditMediaVideoSource::SetHighlights(const std::vector<TimeRange>& ranges) {
  SetKeeper(m_highlightKeeper, ranges, m_bModified);
}

void EditMediaVideoSource::SetExclusions(const std::vector<TimeRange>& ranges) {
  SetKeeper(m_exclusionKeeper, ranges, m_bModified);
}

void EditMediaVideoSource::SetCaptions(const std::vector<CaptionRecord>& captions) {
  // Built in full before the swap, so a failed text copy leaves the old list in place.
  std::vector<OwnedCaption> copy(captions.begin(), captions.end());
  m_vecCaption.swap(copy);
}

void EditMediaVideoSource::GetCaptions(std::vector<CaptionRecord>& captions) const {
  for (CaptionRecord& r : captions) FreeCaptionRecord(r);
  captions.clear();
  captions.reserve(m_vecCaption.size());
  for (const OwnedCaption& c : m_vecCaption) {
    OwnedCaption copy(c);
    captions.push_back(copy.Record());
    // Cleared only after the push, so the text has one owner at a time and `copy` does not free
    // what the caller now holds.
    copy.Record().text = nullptr;  // now the caller's
  }
}

void EditMediaVideoSource::AddCaption(const BSTR text, ULONG color, double rectX, double rectY, double rectWidth,
                                      double rectHeight, ULONG vertAlign, ULONG horAlign, const LOGFONTW& font,
                                      const TimeRange& range) {
  OwnedCaption c;
  CaptionRecord& r = c.Record();
  r.text = CopyText(text);
  r.color = color;
  r.start = range.ctStart;
  r.end = range.ctEnd;
  r.rectX = rectX;
  r.rectY = rectY;
  r.rectWidth = rectWidth;
  r.rectHeight = rectHeight;
  r.vertAlign = vertAlign;
  r.horAlign = horAlign;
  r.font = font;
  r.font.lfFaceName[LF_FACESIZE - 1] = 0;  // the face name within its 32 characters
  m_vecCaption.push_back(std::move(c));
  m_bModified = true;
  // The new caption was appended last, so it ends up behind those with the same start.
  SortCaptions();
}

bool EditMediaVideoSource::RemoveCaption(const BSTR text, const TimeRange& range) {
  for (auto it = m_vecCaption.begin(); it != m_vecCaption.end(); ++it) {
    if (kEqual(Start(*it), range.ctStart) && kEqual(End(*it), range.ctEnd) &&
        VarBstrCmp(text, it->Record().text, 0x400, 0) == VARCMP_EQ) {
      m_vecCaption.erase(it);
      m_bModified = true;
      return true;
    }
  }
  return false;
}

bool EditMediaVideoSource::CutCaption(const TimeRange& cut, TimeRange& range, BSTR* text) {
  const float a = cut.ctStart, b = cut.ctEnd;
  for (const OwnedCaption& c : m_vecCaption) {
    const float s = Start(c), e = End(c);
    // For a caption at 2 to 6, a cut of 3 to 4 is inside, 1 to 3 is over the start, 5 to 7 is over
    // the end and 1 to 8 covers it. A cut of 6 to 7 only touches it and meets none of the four.
    const bool inside = AtOrBefore(s, a) && AtOrBefore(b, e);
    const bool overStart = kLess(a, s) && kLess(s, b) && kLess(b, e);
    const bool overEnd = kLess(s, a) && kLess(a, e) && kLess(e, b);
    const bool covers = AtOrBefore(a, s) && AtOrBefore(e, b);
    if (!(inside || overStart || overEnd || covers)) continue;
    range = TimeRange{s, e};
    BSTR found = CopyText(c.Record().text);
    RemoveCaption(found, range);  // `c` is gone from here on
    if (text) *text = found;
    else SysFreeString(found);
    // The erase has invalidated the loop's iterators, so the scan must end here. One call
    // therefore takes out one caption at most.
    return true;
  }
  return false;
}

// The tolerance moves both edges earlier. With captions at 2 to 4 and 4 to 6, t = 3.9995 already
// finds the second: the first no longer ends more than 0.001 s later, and the second's start
// counts as reached. The pointer refers into the list and holds only until the list changes.
const OwnedCaption* EditMediaVideoSource::FindShowingAt(float t) const {
  for (const OwnedCaption& c : m_vecCaption)
    if (AtOrBefore(Start(c), t) && kLess(t, End(c))) return &c;
  return nullptr;
}

// Overwrites `*text` without freeing what it held; the result must be freed even when no caption
// shows.
void EditMediaVideoSource::GetCaptionAt(float t, BSTR* text) const {
  if (!text) return;
  const OwnedCaption* c = FindShowingAt(t);
  *text = c ? CopyText(c->Record().text) : CopyText(nullptr);
}

bool EditMediaVideoSource::GetCaptionRecordAt(float t, CaptionRecord& record) const {
  const OwnedCaption* c = FindShowingAt(t);
  if (!c) return false;
  CopyCaptionRecord(record, c->Record());
  return true;
}

bool EditMediaVideoSource::GetCaptionTextIn(const TimeRange& range, BSTR* text) const {
  for (const OwnedCaption& c : m_vecCaption) {
    // Exact, unlike GetCaptionFormatIn: for a caption at 2 to 4, the range 1.9995 to 3 fails here
    // but matches there.
    if (Start(c) <= range.ctStart && range.ctEnd <= End(c)) {
      if (text) *text = CopyText(c.Record().text);
      return true;
    }
  }
  return false;
}

bool EditMediaVideoSource::GetCaptionFormatIn(const TimeRange& range, BSTR* text, double* rectX, double* rectY,
                                              double* rectWidth, double* rectHeight, ULONG* vertAlign,
                                              ULONG* horAlign, ULONG* color, LOGFONTW* font) const {
  for (const OwnedCaption& c : m_vecCaption) {
    if (!(AtOrBefore(Start(c), range.ctStart) && AtOrBefore(range.ctEnd, End(c)))) continue;
    const CaptionRecord& r = c.Record();
    // The one step that can throw comes first, before any output is written.
    if (text) *text = CopyText(r.text);
    if (rectX) *rectX = r.rectX;
    if (rectY) *rectY = r.rectY;
    if (rectWidth) *rectWidth = r.rectWidth;
    if (rectHeight) *rectHeight = r.rectHeight;
    if (vertAlign) *vertAlign = r.vertAlign;
    if (horAlign) *horAlign = r.horAlign;
    if (color) *color = r.color;
    if (font) *font = r.font;
    return true;
  }
  return false;
}

bool EditMediaVideoSource::GetCaptionRangeAt(float t, TimeRange& range) const {
  for (const OwnedCaption& c : m_vecCaption) {
    // The end is excluded, so where one caption ends at 4 and the next starts there, t = 4 gives
    // the second.
    if (Start(c) <= t && t < End(c)) {
      range = TimeRange{Start(c), End(c)};
      return true;
    }
  }
  return false;
}

void EditMediaVideoSource::SortCaptions() {
  ZDASSERT_AS(static_cast<size_t>(INT_MAX) >= m_vecCaption.size(), "INT_MAX>=m_vecCaption.size()");
  // Each pass carries the latest start to position n - 1, so the next can stop one earlier. Starts
  // 1, 4, 6, 2 become 1, 4, 2, 6, then 1, 2, 4, 6, and the third pass swaps nothing and ends the
  // sort.
  for (size_t n = m_vecCaption.size(); n > 1; --n) {
    bool swapped = false;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (Start(m_vecCaption[i + 1]) < Start(m_vecCaption[i])) {
        std::swap(m_vecCaption[i], m_vecCaption[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}
