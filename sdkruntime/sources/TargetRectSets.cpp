/*
 * Keeps lists of target rectangles by id, with at most one set active, and stores them as XML.
 * WriteXml adds its own targetrectsets element below the given parent, whereas ReadXml expects
 * that element itself.
 */
#include "TargetRectSets.h"

#include <string>

#include "ZDDebugLog.h"

TargetRectList* TargetRectSets::ActiveSet() {
  if (m_active == kNoSet) return nullptr;
  auto it = m_sets.find(m_active);
  return it == m_sets.end() ? nullptr : &it->second;
}

// Only looks ahead and leaves the active set alone. With ids held in the order 2, 5, 9, no active
// set gives 2, 5 gives 9, and 9 gives kNoSet.
ULONG TargetRectSets::Next() const {
  if (m_active == kNoSet) return m_sets.empty() ? kNoSet : m_sets.begin()->first;
  auto citr = m_sets.find(m_active);
  ZDASSERT_AS(m_sets.end() != citr, "m_TgtRects.end() != citr");
  // Still needed after the assertion, because stepping past the end iterator is undefined.
  if (citr == m_sets.end()) return kNoSet;
  ++citr;
  return citr == m_sets.end() ? kNoSet : citr->first;
}

void TargetRectSets::WriteXml(XMLProperty2 parent) const {
  XMLProperty2 sets = parent.Add(u"targetrectsets");
  for (const auto& [id, list] : m_sets) {
    XMLProperty2 set = sets.Add(u"targetrects");
    set.Add(u"@type").SetULong(id);
    for (const TargetRect& r : list) {
      XMLProperty2 rect = set.Add(u"targetrect");
      rect.Add(u"@X1").SetFloat(r.X1);
      rect.Add(u"@Y1").SetFloat(r.Y1);
      rect.Add(u"@X2").SetFloat(r.X2);
      rect.Add(u"@Y2").SetFloat(r.Y2);
      rect.Add(u"@bearings").SetDouble(r.bearing);
    }
  }
}

void TargetRectSets::ReadXml(XMLProperty2 element) {
  const long count = element.ElementCount();
  for (long i = 0; i < count; ++i) {
    XMLProperty2 set = element[static_cast<int>(i)];
    const ULONG id = static_cast<ULONG>(set[u"@type"].AsLong(0));
    // Sets already held are kept. An id that exists is not inserted again; its list is returned
    // and cleared below, so the later rectangles replace the earlier ones.
    auto ret = m_sets.emplace(id, TargetRectList());
    ZDASSERT(ret.second);
    TargetRectList& list = ret.first->second;
    list.clear();
    const long rects = set.ElementCount();
    for (long j = 0; j < rects; ++j) {
      XMLProperty2 node = set[static_cast<int>(j)];
      TargetRect r;
      r.X1 = node[u"@X1"].AsFloat(0);
      r.Y1 = node[u"@Y1"].AsFloat(0);
      r.X2 = node[u"@X2"].AsFloat(0);
      r.Y2 = node[u"@Y2"].AsFloat(0);
      r.bearing = node[u"@bearings"].AsFloat(0);
      list.push_back(r);
    }
  }
}
