// What the user has painted on one video while the single-source renderer shows it: the shot
// segments, the highlights, the exclusions and the captions, with a flag telling whether any of
// them changed since they were loaded. A plain data object: the edit information applies every
// change and its undo elements act on the keepers and the flag directly.
//
// Times are 32-bit float seconds; caption starts and ends are doubles, compared as floats.
// Texts handed out (BSTR out parameters, records of GetCaptions and GetCaptionRecordAt) belong
// to the caller. A text that cannot be copied throws std::bad_alloc.
#pragma once

#include <vector>

#include "CaptionRecord.h"
#include "EditMediaTimeKeeper.h"
#include "OwnedCaption.h"

class EditMediaVideoSource {
 public:
  explicit EditMediaVideoSource(float duration);
  EditMediaVideoSource(const EditMediaVideoSource&) = default;
  EditMediaVideoSource& operator=(const EditMediaVideoSource&) = default;
  virtual ~EditMediaVideoSource() = default;

  // Cuts the shots at every bound (a bound at 0, at the end, outside or repeated cuts
  // nothing), then joins in the highlights and exclusions; the flag ends false. Adds to what
  // the keepers hold.
  void Load(const std::vector<float>& shotBounds, const std::vector<TimeRange>& highlights,
            const std::vector<TimeRange>& exclusions);
  void GetRanges(std::vector<TimeRange>& highlights, std::vector<TimeRange>& exclusions) const;
  // The start of every shot in ascending order; true when there is one.
  bool GetShotBounds(std::vector<float>& bounds) const;
  // The keeper's entries in ascending order; true when there is one.
  static bool CopyKeeper(const EditMediaTimeKeeper& keeper, std::vector<TimeRange>& ranges);
  // Replace a keeper's entries by joining each range in order; modified when one was given.
  void SetHighlights(const std::vector<TimeRange>& ranges);
  void SetExclusions(const std::vector<TimeRange>& ranges);

  // The whole caption list, copied in as given (no sort, the flag unchanged).
  void SetCaptions(const std::vector<CaptionRecord>& captions);
  // Every record in list order, copied; the records the vector held are freed first.
  void GetCaptions(std::vector<CaptionRecord>& captions) const;
  size_t CaptionCount() const { return m_vecCaption.size(); }

  // Appends a caption over `range` (text copied, face name bounded to 32 characters), sets the
  // flag and sorts. No check for overlap or for an empty range.
  void AddCaption(const BSTR text, ULONG color, double rectX, double rectY, double rectWidth, double rectHeight,
                  ULONG vertAlign, ULONG horAlign, const LOGFONTW& font, const TimeRange& range);
  // Removes the first record with this exact text whose start and end lie within 0.001 s of
  // the range's; false when none matches.
  bool RemoveCaption(const BSTR text, const TimeRange& range);
  // Removes the whole of the first record the cut overlaps (by more than the tolerance),
  // reporting its range and text; false and nothing changed when none does.
  bool CutCaption(const TimeRange& cut, TimeRange& range, BSTR* text);
  // The text of the first caption showing at t (start at or before t, end more than 0.001 s
  // after it); an empty text when none.
  void GetCaptionAt(float t, BSTR* text) const;
  bool GetCaptionRecordAt(float t, CaptionRecord& record) const;
  // The first caption holding the range exactly.
  bool GetCaptionTextIn(const TimeRange& range, BSTR* text) const;
  // The first caption holding the range within the tolerance, with its format.
  bool GetCaptionFormatIn(const TimeRange& range, BSTR* text, double* rectX, double* rectY, double* rectWidth,
                          double* rectHeight, ULONG* vertAlign, ULONG* horAlign, ULONG* color,
                          LOGFONTW* font) const;
  // The first caption with start <= t < end, exactly.
  bool GetCaptionRangeAt(float t, TimeRange& range) const;
  // Bubble sort by start (as floats): captions with equal starts keep their order.
  void SortCaptions();

  float Duration() const;

  // The keepers and the flag, changed directly by the edit information and its undo elements.
  EditMediaTimeKeeper m_shotKeeper;
  EditMediaTimeKeeper m_highlightKeeper;
  EditMediaTimeKeeper m_exclusionKeeper;
  bool m_bModified = false;

 private:
  static void SetKeeper(EditMediaTimeKeeper& keeper, const std::vector<TimeRange>& ranges, bool& modified);
  const OwnedCaption* FindShowingAt(float t) const;

  TimeRange m_wholeRange;
  float m_ctDuration;
  std::vector<OwnedCaption> m_vecCaption;
};
