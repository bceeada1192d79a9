// The set of time ranges in which the edit data keeps one kind of painted range (highlights,
// exclusions, shots). Overlapping ranges join, ranges are cut exactly, ranges that only touch
// stay separate entries; the join and cut walks are ZDKeeper's.
#pragma once

#include <vector>

#include "FreeSegWalk.h"
#include "TimeRange.h"
#include "win32/types.h"

class EditMediaTimeKeeper {
 public:
  EditMediaTimeKeeper() = default;
  EditMediaTimeKeeper(const EditMediaTimeKeeper&) = default;
  EditMediaTimeKeeper& operator=(const EditMediaTimeKeeper&) = default;
  virtual ~EditMediaTimeKeeper() = default;

  // Reported ("false") and ignored when start < 0 or start > end.
  void AddFreeSeg(const float& start, const float& end);
  void RemoveFreeSeg(const float& start, const float& end);
  // The painted time inside the window [start, end].
  float GetDurationIn(const float& start, const float& end);
  // The sum of every entry's length; 0 when empty.
  float GetTotalDuration() const;
  // The index-th entry in ascending order; (0, 0) after the assertion for an index outside
  // 0 to size - 1.
  TimeRange GetFreeSeg(LONG index) const;
  // Every entry in ascending order appended to `ranges`: what GetFreeSeg gives for each index,
  // in one walk (GetFreeSeg walks from the first entry on every call).
  void AppendTo(std::vector<TimeRange>& ranges) const {
    ranges.reserve(ranges.size() + m_freeSegs.size());
    for (const auto& entry : m_freeSegs) ranges.push_back(entry.second);
  }
  // The entry start -> (start, end) as given, without joining; a present key keeps its entry.
  void InsertFreeSeg(const float& start, const float& end) { Walk::Insert(m_freeSegs, start, end); }

  LONG Size() const { return static_cast<LONG>(m_freeSegs.size()); }
  bool IsEmpty() const { return m_freeSegs.empty(); }
  void Clear() { m_freeSegs.clear(); }

 private:
  using Walk = FreeSegWalk<TimeRange, &TimeRange::ctStart, &TimeRange::ctEnd>;
  Walk::Map m_freeSegs;
};
