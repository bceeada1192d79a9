// Adds, cuts, captions, undos and redos from any bytes, each one group, with the snap and
// fitting queries in between: highlights and exclusions never overlap by more than a point,
// the mirrors equal the keepers, the queries change nothing, and undoing everything gives
// back the loaded ranges and captions, redoing everything again the last ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "EditMediaVideoInfo.h"
#include "ZDDebugLog.h"

namespace {

void Quiet(const char*, int, const char*) {}

using Row = std::tuple<float, float, std::u16string>;

std::vector<Row> Captions(const EditMediaVideoSource& src) {
  std::vector<CaptionRecord> records;
  src.GetCaptions(records);
  std::vector<Row> out;
  for (CaptionRecord& r : records) {
    out.emplace_back(static_cast<float>(r.start), static_cast<float>(r.end),
                     r.text ? std::u16string(r.text, SysStringLen(r.text)) : u"");
    FreeCaptionRecord(r);
  }
  // Undoing the add of a caption identical to an earlier one removes the earlier copy (the
  // first match), which changes the order among captions of equal start (README): the list
  // is compared with those runs in a canonical order.
  std::sort(out.begin(), out.end());
  return out;
}

struct State {
  std::vector<TimeRange> highlights, exclusions;
  std::vector<Row> captions;
  bool operator==(const State&) const = default;
};

State Take(const EditMediaVideoInfo& info) {
  State s;
  EditMediaVideoSource::CopyKeeper(info.m_videoSource.m_highlightKeeper, s.highlights);
  EditMediaVideoSource::CopyKeeper(info.m_videoSource.m_exclusionKeeper, s.exclusions);
  s.captions = Captions(info.m_videoSource);
  return s;
}

void Check(const EditMediaVideoInfo& info) {
  const State s = Take(info);
  if (s.highlights != info.m_highlights || s.exclusions != info.m_exclusions) abort();
  for (const TimeRange& h : s.highlights)
    for (const TimeRange& e : s.exclusions)
      if (std::max(h.ctStart, e.ctStart) < std::min(h.ctEnd, e.ctEnd)) abort();
}

// The queries on the state as it is: none of them may change it.
void Query(EditMediaVideoInfo& info, float t, uint8_t op) {
  const State before = Take(info);
  bool a = false, b = false, c = false;
  TimeRange r{t, t + 1}, x{-1, -1};
  float loc = t;
  info.GetNextSnapPoint(t, op & 1, a, b);
  info.GetPrevSnapPoint(t, op & 2, a, b);
  info.IsSnapPoint(t);
  info.ApplyReactionTime(loc);
  loc = t;
  info.ExtendRange(loc, op & 4, r, info.m_highlights, info.m_exclusions);
  r = TimeRange{t - 1, t};
  info.ExtendRangeBack(loc, op & 4, r, info.m_exclusions, info.m_highlights);
  loc = t;
  info.StartRange(loc, op & 4, r, info.m_highlights);
  info.LimitRangeStart(t, false, info.m_highlights, r, a, b, x);
  info.LimitRangeEnd(t, false, info.m_exclusions, r, a, b, x);
  loc = t;
  r = TimeRange{t, t};
  info.StartNeutralize(loc, r, c);
  loc = t;
  r = TimeRange{t, t + 1};
  info.ExtendNeutralize(r, loc);
  loc = t;
  r = TimeRange{t, t + 3};
  info.ExtendCaptionNeutralize(r, loc);
  loc = t;
  r = TimeRange{t, t + 3};
  info.ExtendCaption(loc, op & 4, r);
  info.FindHighlightAt(t, op & 8, x);
  info.FindExclusionAt(t, op & 8, x);
  info.GetCaptionRangeAt(t, x);
  loc = t;
  info.GetShotAt(loc, x);
  if (!(Take(info) == before)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDSetAssertObserver(&Quiet);
  {
    EditMediaVideoInfo info(30);
    info.LoadEditData({0, 7.5f, 15}, {{1, 3}, {10, 12}}, {{5, 8}});
    BSTR textA = SysAllocString(u"A");
    BSTR textB = SysAllocString(u"B");
    LOGFONTW font{};
    const State initial = Take(info);
    for (size_t i = 0; i + 3 <= size && i < 3 * 200; i += 3) {
      const uint8_t op = data[i];
      float s = data[i + 1] / 8.0f, e = data[i + 2] / 8.0f;  // 0 .. 31.875 on the 1/8 s grid
      if (s > e) std::swap(s, e);
      const TimeRange range{s, e};
      TimeRange earlier;
      info.BeginUndoGroup();
      switch (op % 9) {
        case 0: info.AddHighlight(range, earlier); break;
        case 1: info.AddExclusion(range); break;
        case 2: info.NeutralizeRange(range, op & 0x10, op & 0x20); break;
        case 3: info.AddCaptionHighlight(op & 0x10, op & 0x20 ? textA : textB, op, 0, 0, 1, 1, 0, 0, font, range); break;
        case 4: info.NeutralizeCaptions(range); break;
        case 5: info.EndUndoGroup(); info.m_undoManager.Undo(); break;
        case 6: info.EndUndoGroup(); info.m_undoManager.Redo(); break;
        default: Query(info, s, op); break;
      }
      info.EndUndoGroup();
      // The edit data refreshes the mirrors after an undo or redo; here the same way.
      if (op % 9 == 5 || op % 9 == 6) info.RefreshRanges();
      Check(info);
    }
    while (info.m_undoManager.Redo()) {
    }
    const State last = Take(info);
    while (info.m_undoManager.Undo()) {
    }
    if (!(Take(info) == initial)) abort();
    while (info.m_undoManager.Redo()) {
    }
    if (!(Take(info) == last)) abort();
    SysFreeString(textA);
    SysFreeString(textB);
  }
  ZDSetAssertObserver(nullptr);
  return 0;
}
