/*
 * Keeps time ranges in a list sorted by start and works out which of the overlapping ones is on
 * top. Add maintains that order, and the queries rely on it to stop at the first range that starts
 * too late. Classify is the shared overlap test behind the choice of layer and the range query,
 * while TopIt settles single times for TopAt and RemoveTopAt. VisibleSegs sweeps over a copy and
 * leaves the list alone.
 */
#include "SegKeeper.h"

#include <algorithm>
#include <set>
#include <utility>

// Shared bounds fall to the last two tests: 0 to 2 against 0 to 5 gives 3, and 0 to 5 against 0 to
// 2 gives 4. For 0 to 2 against 2 to 4 each test fails, which gives 0.
int SegKeeper::Classify(const Seg& a, const Seg& b) {
  if (b.start < a.start && a.start < b.end && b.end < a.end) return 1;
  if (b.start < a.end && a.end < b.end && a.start < b.start) return 2;
  if ((b.start <= a.start && a.end < b.end) || (b.start < a.start && a.end <= b.end)) return 3;
  if (a.start <= b.start && b.end <= a.end) return 4;
  return 0;
}

bool SegKeeper::Add(Seg seg, LONG z) {
  // Passing equal starts too puts a new range after those that begin at the same time.
  auto at = m_Segs.begin();
  while (at != m_Segs.end() && at->start <= seg.start) ++at;
  if (z < 0) {
    // Ends one above the highest overlapped layer: over layers 0 and 2 it gives 3, and the gap at
    // 1 stays empty.
    LONG chosen = 0;
    for (const Seg& s : m_Segs) {
      if (s.start >= seg.end) break;
      if (Classify(seg, s) != 0 && s.z >= chosen) chosen = s.z + 1;
    }
    seg.z = chosen;
  } else {
    std::vector<Seg> overlapping;
    SegsInRange(seg, &overlapping);
    for (const Seg& s : overlapping)
      if (s.z == z) return false;
    seg.z = z;
  }
  m_Segs.insert(at, seg);
  return true;
}

int SegKeeper::RemoveById(LONG id) {
  const auto before = m_Segs.size();
  m_Segs.remove_if([id](const Seg& s) { return s.id == id; });
  return static_cast<int>(before - m_Segs.size());
}

std::list<Seg>::const_iterator SegKeeper::TopIt(double t) const {
  auto top = m_Segs.end();
  for (auto it = m_Segs.begin(); it != m_Segs.end() && it->start <= t; ++it)
    if (t < it->end && (top == m_Segs.end() || it->z >= top->z)) top = it;
  return top;
}

bool SegKeeper::TopAt(double t, Seg* out) const {
  auto top = TopIt(t);
  if (top == m_Segs.end()) return false;
  *out = *top;
  return true;
}

bool SegKeeper::RemoveTopAt(double t, Seg* out) {
  auto top = TopIt(t);
  if (top == m_Segs.end()) return false;
  *out = *top;
  m_Segs.erase(top);
  return true;
}

void SegKeeper::SegsAt(double t, std::vector<Seg>* out) const {
  out->clear();
  for (auto it = m_Segs.begin(); it != m_Segs.end() && it->start <= t; ++it)
    if (t < it->end) out->push_back(*it);
}

void SegKeeper::SegsInRange(const Seg& r, std::vector<Seg>* out) const {
  out->clear();
  auto it = m_Segs.begin();
  while (it != m_Segs.end() && !(it->end > r.start)) ++it;
  // Starts are sorted but ends are not, so Classify still has to filter: for 5 to 6, a range 0 to
  // 10 stops the skipping above, and a following 1 to 2 must be dropped here.
  for (; it != m_Segs.end() && it->start < r.end; ++it)
    if (Classify(r, *it) != 0) out->push_back(*it);
}

// Between two neighbouring bounds of the sorted bound list the heard range cannot change. A
// sweep over the bounds keeps the ranges covering the current bound ordered by layer and list
// position, so the top one (TopAt's choice) is the last of them; runs of one range join.
void SegKeeper::VisibleSegs(std::vector<Seg>* out) const {
  out->clear();
  const std::vector<Seg> segs(m_Segs.begin(), m_Segs.end());  // ascending starts
  std::vector<double> times;
  times.reserve(segs.size() * 2);
  for (const Seg& s : segs) {
    times.push_back(s.start);
    times.push_back(s.end);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<size_t> byEnd(segs.size());
  for (size_t i = 0; i < byEnd.size(); ++i) byEnd[i] = i;
  std::sort(byEnd.begin(), byEnd.end(), [&](size_t a, size_t b) { return segs[a].end < segs[b].end; });

  std::set<std::pair<LONG, size_t>> active;  // (layer, list position)
  size_t nextStart = 0, nextEnd = 0;
  size_t previous = segs.size();
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    const double t = times[i];
    // Inserting comes before erasing because a range of zero length enters and leaves at the same
    // bound; the other way round it would stay active for good.
    for (; nextStart < segs.size() && segs[nextStart].start <= t; ++nextStart) active.insert({segs[nextStart].z, nextStart});
    for (; nextEnd < byEnd.size() && segs[byEnd[nextEnd]].end <= t; ++nextEnd) active.erase({segs[byEnd[nextEnd]].z, byEnd[nextEnd]});
    if (active.empty()) {
      previous = segs.size();
      continue;
    }
    const size_t top = active.rbegin()->second;
    // After a gap, and at the start, previous is segs.size(), which no index equals, so back() is
    // not reached while out is empty. A range 0 to 10 above a hidden 4 to 6 is met as three slices
    // and joined into one piece.
    if (top == previous && out->back().end == t) {
      out->back().end = times[i + 1];
    } else {
      Seg piece = segs[top];
      piece.start = t;
      piece.end = times[i + 1];
      out->push_back(piece);
    }
    previous = top;
  }
}
