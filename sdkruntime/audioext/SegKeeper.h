// The time ranges that the audio-extension clips occupy on the production timeline, each on a
// stacking layer z: where ranges overlap, the one on the highest layer is heard.
#pragma once

#include <list>
#include <vector>

#include "win32/types.h"

struct Seg {
  LONG id = -1;
  double start = -1.0;
  double end = -1.0;
  LONG z = -1;

  bool operator==(const Seg&) const = default;
};

class SegKeeper {
 public:
  virtual ~SegKeeper() = default;

  // Adds a range on layer z. A negative z picks the lowest layer above every range it
  // overlaps; an explicit z already used by an overlapping range is refused (false).
  bool Add(Seg seg, LONG z);
  // Removes every range of the clip; answers how many went.
  int RemoveById(LONG id);
  // The range heard at time t (start <= t < end): the highest layer, the later range on a tie.
  bool TopAt(double t, Seg* out) const;
  // As TopAt, and takes that range out of the keeper.
  bool RemoveTopAt(double t, Seg* out);
  // Every range covering t, in the keeper's order (ascending starts).
  void SegsAt(double t, std::vector<Seg>* out) const;
  // Every range overlapping r (touching ranges do not count).
  void SegsInRange(const Seg& r, std::vector<Seg>* out) const;
  // The stack flattened: the pieces of the timeline where each range is the one heard, in
  // time order, each with its range's id and layer.
  void VisibleSegs(std::vector<Seg>* out) const;

  // How range a lies against range b: 1 a begins inside b and ends after it, 2 a ends inside
  // b and begins before it, 3 a within b, 4 b within a (equal ranges), 0 apart or touching.
  static int Classify(const Seg& a, const Seg& b);

  // The owner empties the keeper directly.
  std::list<Seg> m_Segs;

 private:
  std::list<Seg>::const_iterator TopIt(double t) const;
};
