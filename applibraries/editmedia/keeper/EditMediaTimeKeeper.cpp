#include "EditMediaTimeKeeper.h"

#include <algorithm>

#include "ZDDebugLog.h"

namespace {

// Written so that a NaN bound fails too: it is reported and nothing changes.
bool valid_range(float start, float end) { return 0 <= start && start <= end; }

}  // namespace

void EditMediaTimeKeeper::AddFreeSeg(const float& start, const float& end) {
  const bool valid = valid_range(start, end);
  ZDASSERT_AS(valid, "false");
  if (!valid) return;
  Walk::Join(m_freeSegs, start, end);
}

void EditMediaTimeKeeper::RemoveFreeSeg(const float& start, const float& end) {
  const bool valid = valid_range(start, end);
  ZDASSERT_AS(valid, "false");
  if (!valid) return;
  Walk::Cut(m_freeSegs, start, end);
}

float EditMediaTimeKeeper::GetDurationIn(const float& start, const float& end) {
  // An empty window is reported and then measured as usual: it holds no painted time.
  ZDASSERT(0 <= start && end >= start && start != end);
  if (m_freeSegs.empty()) return 0;
  float total = 0;
  for (auto it = Walk::First(m_freeSegs, start); it != m_freeSegs.end(); ++it) {
    const float s = it->second.ctStart, e = it->second.ctEnd;
    if (end < s) return total;
    if (start > e) continue;
    if (s <= start && end <= e) return end - start;  // the window lies inside one entry
    total += std::min(end, e) - std::max(start, s);
  }
  return total;
}

float EditMediaTimeKeeper::GetTotalDuration() const {
  float total = 0;
  for (const auto& [key, range] : m_freeSegs) total += range.ctEnd - range.ctStart;
  return total;
}

TimeRange EditMediaTimeKeeper::GetFreeSeg(LONG index) const {
  ZDASSERT_AS(0 <= index && static_cast<LONG>(m_freeSegs.size() > (unsigned int)index),
              "0 <= index && static_cast<LONG>(m_freeSegs.size() > (unsigned int)index)");
  if (index < 0 || index >= Size()) return TimeRange{};
  return std::next(m_freeSegs.begin(), index)->second;
}
