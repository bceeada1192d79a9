#include "ZDKeeper.h"

#include "ZDDebugLog.h"

namespace {

// Written so that a NaN bound fails the test too: it is reported and nothing changes.
bool valid_range(float start, float end) { return 0 <= start && start <= end; }

}  // namespace

void ZDKeeper::AddFreeSeg(const float& start, const float& end) {
  ZDASSERT(0 <= start && start <= end);
  if (!valid_range(start, end)) return;
  Walk::Join(m_freeSegs, start, end);
}

void ZDKeeper::RemoveFreeSeg(const float& start, const float& end) {
  ZDASSERT(0 <= start && start <= end);
  if (!valid_range(start, end)) return;
  Walk::Cut(m_freeSegs, start, end);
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
