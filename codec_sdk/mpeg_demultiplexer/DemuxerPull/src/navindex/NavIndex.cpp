/*
 * Reads a host's stream index through IIndexSource one entry at a time and finds entries by
 * display number or time. Attach caches the count, the highest number and its time, and the
 * searches use these as their upper bounds. Search gives a nearby entry, CollectAround gathers its
 * neighbours into a NavIndexSequence, and the sequence then picks the exact entry and drops what
 * lies before its key. List order is index order, while numbers follow display order, so the
 * sequence methods compare numbers instead of relying on list position.
 */
#include "NavIndex.h"

#include <cinttypes>
#include <map>
#include <type_traits>

#include "Logging.h"
#include "com/bstr.h"

namespace DMX {

NavIndexEntry::NavIndexEntry(const NavIndexEntry& o)
    : m_nIndexNum(o.m_nIndexNum), m_rtTime(o.m_rtTime), m_ulNumber(o.m_ulNumber), m_ullOffset(o.m_ullOffset),
      m_FrameType(o.m_FrameType), m_pEntry(o.m_pEntry) {
  if (m_pEntry) m_pEntry->AddRef();
}

NavIndexEntry& NavIndexEntry::operator=(const NavIndexEntry& o) {
  if (this == &o) return *this;
  // The new reference is taken before the old one is released, so two entries that share one host
  // object cannot drop its count to zero in between.
  if (o.m_pEntry) o.m_pEntry->AddRef();
  if (m_pEntry) m_pEntry->Release();
  m_nIndexNum = o.m_nIndexNum;
  m_rtTime = o.m_rtTime;
  m_ulNumber = o.m_ulNumber;
  m_ullOffset = o.m_ullOffset;
  m_FrameType = o.m_FrameType;
  m_pEntry = o.m_pEntry;
  return *this;
}

NavIndexEntry::~NavIndexEntry() {
  if (m_pEntry) m_pEntry->Release();
}

void NavIndexEntry::DBG_LOG() const {
  static const char* const kNames[] = {"none", "Iframe", "Pframe", "Bframe", "Dframe", "IDRframe"};
  if (m_FrameType < 0 || m_FrameType > 5) return;
  DMX_TRACE(1, "NavIndexEntry m_nIndexNum %d, m_ulNumber %d, m_ullOffset %" PRId64 ", m_rtTime %s, %s", m_nIndexNum,
            int(m_ulNumber), int64_t(m_ullOffset), RefTimeText(m_rtTime).c_str(), kNames[m_FrameType]);
}

// --- sequences -------------------------------------------------------------------------------

const NavIndexEntry* NavIndexSequence::GetFirst() const {
  const NavIndexEntry* best = nullptr;
  // Of entries with equal numbers the last in the list wins here, because the comparison accepts
  // equality. An empty list gives null.
  for (const NavIndexEntry& e : *this)
    if (!best || e.m_ulNumber <= best->m_ulNumber) best = &e;
  return best;
}

const NavIndexEntry* NavIndexSequence::GetLast() const {
  const NavIndexEntry* best = nullptr;
  for (const NavIndexEntry& e : *this)
    if (!best || e.m_ulNumber >= best->m_ulNumber) best = &e;
  return best;
}

NavIndexSequence::const_iterator NavIndexSequence::Find(const NavIndexEntry& e) const {
  for (auto it = begin(); it != end(); ++it)
    if (it->m_ulNumber == e.m_ulNumber) return it;
  return end();
}

const NavIndexEntry* NavIndexSequence::FirstWithNumber(uint32_t n) const {
  for (const NavIndexEntry& e : *this)
    if (e.m_ulNumber == n) return &e;
  return nullptr;
}

// From the first entry in number order, entry by entry in ascending number (the first entry of
// each number in list order): the entry whose key is at or below the target while the next
// one's is above it, else the last one reached.
template <class Key, class Get>
const NavIndexEntry* NavIndexSequence::FindAtOrBelow(Key target, Get key) const {
  const NavIndexEntry* cur = GetFirst();
  // An empty list gives null. With entries numbered 3, 5 and 8, a search for number 6 starts at 3,
  // moves to 5 and stops there, because 6 lies between 5 and 8.
  if (!cur || key(*cur) == target) return cur;
  std::map<uint32_t, const NavIndexEntry*> byNumber;
  for (const NavIndexEntry& e : *this) byNumber.emplace(e.m_ulNumber, &e);
  for (auto it = byNumber.upper_bound(cur->m_ulNumber); it != byNumber.end(); ++it) {
    if (key(*cur) <= target && target < key(*it->second)) return cur;
    cur = it->second;
  }
  return cur;
}

const NavIndexEntry* NavIndexSequence::FindByTime(int64_t t) const {
  return FindAtOrBelow<int64_t>(t, [](const NavIndexEntry& e) { return e.m_rtTime; });
}

const NavIndexEntry* NavIndexSequence::FindByNumber(uint64_t k) const {
  return FindAtOrBelow<uint64_t>(k, [](const NavIndexEntry& e) { return uint64_t(e.m_ulNumber); });
}

// Keeps the entry numbered n and removes what precedes it in list order. If no entry has that
// number, the list stays untouched.
void NavIndexSequence::EraseBeforeNumber(uint32_t n) {
  auto it = begin();
  while (it != end() && it->m_ulNumber != n) ++it;
  if (it != end()) erase(begin(), it);
}

void NavIndexSequence::TrimToKey(const NavIndexEntry& r, int32_t boundary) {
  if (r.m_FrameType == boundary) {
    EraseBeforeNumber(r.m_ulNumber);
    return;
  }
  // Walks down one number at a time. For a P entry numbered 7 with B entries 6 and 5 and a
  // boundary entry 4, the entries listed before 4 are erased. A gap in the numbers ends the walk
  // with nothing removed.
  for (uint32_t n = r.m_ulNumber; n-- > 0;) {
    const NavIndexEntry* e = FirstWithNumber(n);
    if (!e) return;
    if (e->m_FrameType == boundary) {
      EraseBeforeNumber(n);
      return;
    }
  }
}

void NavIndexSequence::DBG_LOG() const {
  DMX_TRACE(1, "NavIndexSequene::DBG_LOG");
  for (const NavIndexEntry& e : *this) e.DBG_LOG();
}

// --- the index -------------------------------------------------------------------------------

NavIndex::~NavIndex() {
  if (m_pSource) m_pSource->Release();
}

bool NavIndex::Attach(IIndexSource* source) {
  if (m_pSource) m_pSource->Release();
  m_pSource = nullptr;
  if (!source) return true;
  source->AddRef();
  m_pSource = source;
  m_llCount = 0;
  source->GetEntryCount(&m_llCount);
  NavIndexEntry last;
  // With no entries the index wraps to a huge value, but GetEntry rejects it on the count, so the
  // last time and the highest number become 0.
  GetEntry(last, static_cast<uint32_t>(m_llCount - 1));
  m_rtLastTime = last.m_rtTime;
  m_ullMaxNumber = last.m_ulNumber;
  // The last picture in display order among the last ten entries (decode order ends early).
  for (int64_t i = m_llCount - 1; i >= m_llCount - 10 && i >= 0; --i) {
    NavIndexEntry e;
    GetEntry(e, static_cast<uint32_t>(i));
    if (e.IsEmpty()) break;
    if (e.m_ulNumber > m_ullMaxNumber) {
      m_ullMaxNumber = e.m_ulNumber;
      m_rtLastTime = e.m_rtTime;
    }
  }
  // The identity is gathered in a local and stored only after the queries have succeeded, so a
  // failing query leaves m_StreamId as it was. A part the host does not have keeps its default.
  SPL::StreamID id;
  int32_t has = 0;
  uint32_t value = 0;
  if (source->HasPID(&has) != S_OK) return false;
  if (has) {
    if (source->GetPID(&value) != S_OK) return false;
    id.transport = 1;
    id.pid = value;
  }
  has = 0;
  if (source->HasProgramNumber(&has) != S_OK) return false;
  if (has) {
    if (source->GetProgramNumber(&value) != S_OK) return false;
    id.programNumber = value;
  }
  has = 0;
  if (source->HasStreamId(&has) != S_OK) return false;
  if (has) {
    value = 0;
    if (source->GetStreamId(&value) != S_OK) return false;
    id.streamId = static_cast<uint8_t>(value);
  }
  m_StreamId = id;
  return true;
}

// Clears the output first, which also releases the host entry it held. An index out of range, or
// no source, leaves it empty, and callers test for that with IsEmpty.
void NavIndex::GetEntry(NavIndexEntry& out, uint32_t index) const {
  out = NavIndexEntry();
  // A negative count from the host counts as none.
  if (!m_pSource || m_llCount <= 0 || uint64_t(index) >= uint64_t(m_llCount)) return;
  IIndexSourceEntry* obj = nullptr;
  m_pSource->GetEntry(index, &obj);
  // Set before the null check, so an index in range without a host object still carries its
  // number; at index 0 such an entry reads as empty.
  out.m_nIndexNum = static_cast<int32_t>(index);
  if (!obj) return;
  uint32_t hi = 0, lo = 0;
  obj->GetTime(&hi, &lo);
  // The host gives 64-bit values as two halves: a high half of 1 and a low half of 5 make
  // 4294967301.
  out.m_rtTime = static_cast<int64_t>((uint64_t(hi) << 32) | lo);
  obj->GetNumber(&out.m_ulNumber);
  hi = lo = 0;
  obj->GetOffset(&hi, &lo);
  out.m_ullOffset = (uint64_t(hi) << 32) | lo;
  BSTR text = nullptr;
  obj->GetFrameType(&text);
  if (text) {
    std::u16string t(text);
    // Folds ASCII letters to upper case, so "idr" and "IDR" give the same type. Other text leaves
    // NAV_FRAME_NONE.
    for (char16_t& c : t)
      if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (t == u"I") out.m_FrameType = NAV_FRAME_I;
    if (t == u"P") out.m_FrameType = NAV_FRAME_P;
    if (t == u"B") out.m_FrameType = NAV_FRAME_B;
    if (t == u"IDR") out.m_FrameType = NAV_FRAME_IDR;
    SysFreeString(text);
  }
  out.m_pEntry = obj;  // the reference GetEntry gave
}

// Interpolation search: assumes keys grow roughly evenly with the index and narrows the range from
// either side. It stops at an entry whose successor reaches the target, so the result is a
// starting point for CollectAround and may lie just before the exact match. For target 50, highest
// number 100 and entries numbered like their indices, the first probe is 99 * 50 / 100 = 49, and
// entry 49 is the answer since entry 50 reaches the target.
template <class Key, class Get>
void NavIndex::Search(NavIndexEntry& out, Key target, Key highKey, Get key) const {
  out = NavIndexEntry();
  // With a highest number below 2 there is no range to divide, and the result stays empty.
  if (m_ullMaxNumber < 2) return;
  uint64_t lowIndex = 0;
  Key lowKey = 0;
  uint64_t highIndex = static_cast<uint32_t>(m_ullMaxNumber - 1);
  if constexpr (std::is_signed_v<Key>) {
    if (target < lowKey) target = lowKey;  // a target below the low key searches for it
  }
  uint32_t previous = 0;
  NavIndexEntry a, b;
  for (int probes = 0; probes < kMaxProbes; ++probes) {
    uint32_t probe;
    // Equal keys would make the divisor below zero, so the target itself serves as the index.
    if (lowKey == highKey)
      probe = static_cast<uint32_t>(static_cast<uint64_t>(target));
    else
      probe = static_cast<uint32_t>(lowIndex + (highIndex - lowIndex) * (uint64_t(target) - uint64_t(lowKey)) /
                                                   (uint64_t(highKey) - uint64_t(lowKey)));
    GetEntry(a, probe);
    GetEntry(b, probe + 1);
    if (a.IsEmpty()) {
      // The upper index comes from a display number, not from the count, so a probe can fall
      // beyond the last entry; the range then shrinks by one.
      --highIndex;
    } else if (b.IsEmpty()) {
      break;
    } else if (key(a) > target) {
      highIndex = probe;
      highKey = key(a);
    } else if (target <= key(b)) {
      break;
    } else {
      lowIndex = probe;
      lowKey = key(a);
    }
    // The same probe twice means the range no longer moves. As previous starts at 0, a first probe
    // of 0 also ends the search.
    if (probe == previous) break;
    previous = probe;
  }
  out = a;
}

void NavIndex::FindByNumber(NavIndexEntry& out, uint64_t number) const {
  Search<uint64_t>(out, number, m_ullMaxNumber, [](const NavIndexEntry& e) { return uint64_t(e.m_ulNumber); });
}

void NavIndex::FindByTime(NavIndexEntry& out, int64_t time) const {
  Search<int64_t>(out, time, m_rtLastTime, [](const NavIndexEntry& e) { return e.m_rtTime; });
}

size_t NavIndex::CollectAround(const NavIndexEntry& start, NavIndexSequence& seq, int32_t boundary) const {
  // The start entry counts if it is a boundary itself. With boundaries at 0, 10 and 20, a start at
  // 14 goes back to 0, and so does a start at 10. Adding at the front keeps the list in index
  // order.
  int found = start.m_FrameType == boundary ? 1 : 0;
  NavIndexEntry e;
  for (int64_t i = int64_t(start.m_nIndexNum) - 1; i >= 0 && found < 2; --i) {
    GetEntry(e, static_cast<uint32_t>(i));
    if (e.IsEmpty()) break;
    seq.push_front(e);
    if (e.m_FrameType == boundary) ++found;
  }
  // Forward to the third intra entry: an I entry or one of the boundary type (an index whose
  // key pictures are all IDR entries was otherwise read to its end at every seek).
  int intra = 0;
  for (int64_t i = start.m_nIndexNum; i < m_llCount && intra < 3; ++i) {
    GetEntry(e, static_cast<uint32_t>(i));
    if (e.IsEmpty()) break;
    seq.push_back(e);
    if (e.m_FrameType == NAV_FRAME_I || e.m_FrameType == boundary) ++intra;
  }
  return seq.size();
}

// Fills s1 with the group that holds the start entry and s2 with the group after it. The first
// group opens at the nearest boundary at or before the start, or at index 0 if there is none.
int NavIndex::CollectGops(const NavIndexEntry& start, NavIndexSequence& s1, NavIndexSequence& s2, int32_t boundary) const {
  NavIndexEntry e;
  auto typeAt = [&](int64_t i) {
    GetEntry(e, static_cast<uint32_t>(i));
    return e.m_FrameType;
  };
  int64_t p = start.m_nIndexNum;
  while (p > 0 && typeAt(p) != boundary) --p;
  if (p < 0) p = 0;
  auto nextBoundary = [&](int64_t from) {
    for (int64_t j = from + 1; j < m_llCount; ++j)
      if (typeAt(j) == boundary) return j;
    // Without a further boundary the last entry closes the group and is left for the next one.
    // With 10 entries and the last boundary at 6, s1 gets 6 to 8 and s2 gets 9. From the last
    // entry the answer is one past it, so each group holds at least one entry.
    return from >= m_llCount - 1 ? from + 1 : m_llCount - 1;
  };
  const int64_t e1 = nextBoundary(p);
  for (int64_t k = p; k < e1; ++k) {
    GetEntry(e, static_cast<uint32_t>(k));
    s1.push_back(e);
  }
  const int64_t e2 = nextBoundary(e1);
  for (int64_t k = e1; k < e2; ++k) {
    GetEntry(e, static_cast<uint32_t>(k));
    s2.push_back(e);
  }
  return 1;
}

}  // namespace DMX
