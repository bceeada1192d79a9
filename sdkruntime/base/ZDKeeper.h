// An ordered set of time ranges ("free segments") on one source's time axis. Overlapping
// ranges join; ranges that only touch stay separate entries.
#pragma once

#include <map>

#include "FreeSegWalk.h"
#include "win32/types.h"

struct ZDFreeSeg {
  float start = 0;
  float end = 0;
};

class ZDKeeper {
 public:
  ZDKeeper() = default;
  ZDKeeper(const ZDKeeper& other) = default;
  virtual ~ZDKeeper() = default;

  void AddFreeSeg(const float& start, const float& end);
  void RemoveFreeSeg(const float& start, const float& end);
  ZDFreeSeg GetFreeSeg(LONG index) const;
  LONG Size() const { return static_cast<LONG>(m_freeSegs.size()); }
  bool IsEmpty() const { return m_freeSegs.empty(); }
  void Clear() { m_freeSegs.clear(); }
  // The keeper's flag (a usage keeper: the source is used in the made timeline).
  bool GetFlag() const { return m_flag; }
  void SetFlag(bool flag) { m_flag = flag; }
  // Flag cleared and every entry removed.
  void Reset() {
    m_flag = false;
    m_freeSegs.clear();
  }
  // Adds each of the other keeper's entries in index order; returns a copy of this keeper.
  ZDKeeper AddFreeSegs(const ZDKeeper& other);
  // Copies the other keeper's entries (the flag stays); returns a copy of this keeper.
  ZDKeeper operator=(const ZDKeeper& other);

 private:
  using Walk = FreeSegWalk<ZDFreeSeg, &ZDFreeSeg::start, &ZDFreeSeg::end>;
  using Map = Walk::Map;

  bool m_flag = false;
  Map m_freeSegs;
};
