#include "ZDKeeper.h"

#include "ZDDebugLog.h"

namespace {

// Written so that a NaN bound fails the test too: it is reported and nothing changes.
bool valid_range(float start, float end) { return 0 <= start && start <= end; }

}  // namespace

ZDKeeper::Map::iterator ZDKeeper::WalkStart(float start) {
  auto it = m_freeSegs.lower_bound(start);
  if (it != m_freeSegs.begin()) --it;  // the entry before may reach into the range
  return it;
}

void ZDKeeper::AddFreeSeg(const float& start, const float& end) {
  ZDASSERT(0 <= start && start <= end);
  if (!valid_range(start, end)) return;
  if (m_freeSegs.empty()) {
    InsertFreeSeg(start, end);
    return;
  }
  float newStart = start, newEnd = end;
  for (auto it = WalkStart(start); it != m_freeSegs.end();) {
    const float s = it->second.start, e = it->second.end;
    if (end < s) break;
    if (start > e) {
      ++it;
      continue;
    }
    if (start == e || end == s) {  // only touches
      it = (s == e) ? m_freeSegs.erase(it) : std::next(it);
      continue;
    }
    if (s <= start && end <= e) return;  // already covered
    if (end < e) newEnd = e;
    else if (start > s) newStart = s;
    it = m_freeSegs.erase(it);
  }
  if (newEnd > newStart) InsertFreeSeg(newStart, newEnd);
}

void ZDKeeper::RemoveFreeSeg(const float& start, const float& end) {
  ZDASSERT(0 <= start && start <= end);
  if (!valid_range(start, end) || m_freeSegs.empty()) return;
  for (auto it = WalkStart(start); it != m_freeSegs.end();) {
    const float s = it->second.start, e = it->second.end;
    if (end < s) return;
    if (start > e) {
      ++it;
      continue;
    }
    if (start == e || end == s) {
      it = (s == e) ? m_freeSegs.erase(it) : std::next(it);
      continue;
    }
    it = m_freeSegs.erase(it);
    if (s <= start && end <= e) {
      if (e > end) InsertFreeSeg(end, e);
      if (start > s) InsertFreeSeg(s, start);
      return;
    }
    if (end < e) {
      InsertFreeSeg(end, e);  // keyed after the range: the walk stops at it
    } else if (start > s) {
      InsertFreeSeg(s, start);  // keyed before the iterator
    }
  }
}

ZDFreeSeg ZDKeeper::GetFreeSeg(LONG index) const {
  ZDASSERT(0 <= index && ((LONG)m_freeSegs.size() > index));
  if (index < 0 || index >= Size()) return ZDFreeSeg{};
  return std::next(m_freeSegs.begin(), index)->second;
}

ZDKeeper ZDKeeper::AddFreeSegs(const ZDKeeper& other) {
  const Map entries = other.m_freeSegs;  // a copy: the other keeper may be this one
  for (const auto& [key, seg] : entries) {
    AddFreeSeg(seg.start, seg.end);
  }
  return *this;
}

ZDKeeper ZDKeeper::operator=(const ZDKeeper& other) {
  if (&other != this) m_freeSegs = other.m_freeSegs;
  return *this;
}
