// The host's index of one stream, read one entry at a time: an interpolation search by display
// number or by time, and the short runs of entries around a seek target or a backward step.
// Nothing is copied from the host's object; entries keep a reference to the host's entry.
#pragma once

#include <cstdint>
#include <list>

#include "spl/stream_id.h"
#include "zandumpgdmx.h"

namespace DMX {

// Frame types of host index entries.
enum NavFrameType : int32_t { NAV_FRAME_NONE = 0, NAV_FRAME_I = 1, NAV_FRAME_P = 2, NAV_FRAME_B = 3, NAV_FRAME_D = 4, NAV_FRAME_IDR = 5 };

class NavIndexEntry {
 public:
  NavIndexEntry() = default;
  NavIndexEntry(const NavIndexEntry& o);
  NavIndexEntry& operator=(const NavIndexEntry& o);
  ~NavIndexEntry();

  // Every field 0 and no host entry: stands for an index beyond the end.
  bool IsEmpty() const {
    return !m_pEntry && m_nIndexNum == 0 && m_rtTime == 0 && m_ulNumber == 0 && m_ullOffset == 0 && m_FrameType == 0;
  }
  void DBG_LOG() const;

  int32_t m_nIndexNum = 0;
  int64_t m_rtTime = 0;
  uint32_t m_ulNumber = 0;
  uint64_t m_ullOffset = 0;
  int32_t m_FrameType = NAV_FRAME_NONE;
  IIndexSourceEntry* m_pEntry = nullptr;
};

class NavIndexSequence : public std::list<NavIndexEntry> {
 public:
  const NavIndexEntry* GetFirst() const;
  const NavIndexEntry* GetLast() const;
  const_iterator Find(const NavIndexEntry& e) const;
  const NavIndexEntry* FindByTime(int64_t t) const;
  const NavIndexEntry* FindByNumber(uint64_t k) const;
  // Drops the entries before the key entry R depends on (the boundary type's entry at or below
  // R's number, through consecutive numbers).
  void TrimToKey(const NavIndexEntry& r, int32_t boundary);
  void DBG_LOG() const;

 private:
  template <class Key, class Get>
  const NavIndexEntry* FindAtOrBelow(Key target, Get key) const;
  const NavIndexEntry* FirstWithNumber(uint32_t n) const;
  void EraseBeforeNumber(uint32_t n);
};

class NavIndex {
 public:
  // Probes one search may take before it answers its last probe.
  static constexpr int kMaxProbes = 4096;

  NavIndex() = default;
  virtual ~NavIndex();
  NavIndex(const NavIndex&) = delete;
  NavIndex& operator=(const NavIndex&) = delete;

  // Null detaches (true). False when an identity query fails: the source stays attached.
  bool Attach(IIndexSource* source);
  void GetEntry(NavIndexEntry& out, uint32_t index) const;
  void FindByNumber(NavIndexEntry& out, uint64_t number) const;
  void FindByTime(NavIndexEntry& out, int64_t time) const;
  int64_t GetLastTime() const { return m_rtLastTime; }
  uint64_t GetMaxNumber() const { return m_ullMaxNumber; }
  int64_t GetCount() const { return m_llCount; }
  bool HasSource() const { return m_pSource != nullptr; }
  const SPL::StreamID& GetStreamId() const { return m_StreamId; }
  size_t CollectAround(const NavIndexEntry& start, NavIndexSequence& seq, int32_t boundary) const;
  int CollectGops(const NavIndexEntry& start, NavIndexSequence& s1, NavIndexSequence& s2, int32_t boundary) const;

 private:
  template <class Key, class Get>
  void Search(NavIndexEntry& out, Key target, Key highKey, Get key) const;

  SPL::StreamID m_StreamId;
  IIndexSource* m_pSource = nullptr;
  int64_t m_rtLastTime = 0;
  uint64_t m_ullMaxNumber = 0;
  int64_t m_llCount = 0;
};

}  // namespace DMX
