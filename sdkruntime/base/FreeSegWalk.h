// The join and cut walks of the runtime's range keepers (ZDKeeper, the edit data's time
// keeper): one implementation over an ordered map from a range's start to the range. Each
// keeper checks and reports its own preconditions before it calls in here.
#pragma once

#include <iterator>
#include <map>

template <class Seg, float Seg::*kStart, float Seg::*kEnd>
struct FreeSegWalk {
  using Map = std::map<float, Seg>;

  // An entry keyed `start`, unchanged; a key already present keeps its entry.
  static void Insert(Map& segs, float start, float end) {
    Seg seg{};
    seg.*kStart = start;
    seg.*kEnd = end;
    segs.emplace(start, seg);
  }

  // The first entry whose key is not below `start`, or the one before it: that entry may reach
  // into a range starting at `start`.
  static typename Map::iterator First(Map& segs, float start) {
    auto it = segs.lower_bound(start);
    if (it != segs.begin()) --it;
    return it;
  }

  // Joins [start, end] in; the caller has checked 0 <= start <= end. Entries the range only
  // touches stay (a zero-length one goes), an entry holding the range makes this a no-op.
  static void Join(Map& segs, float start, float end) {
    if (segs.empty()) {
      Insert(segs, start, end);
      return;
    }
    float newStart = start, newEnd = end;
    for (auto it = First(segs, start); it != segs.end();) {
      const float s = it->second.*kStart, e = it->second.*kEnd;
      if (end < s) break;
      if (start > e) {
        ++it;
        continue;
      }
      if (start == e || end == s) {  // only touches
        it = (s == e) ? segs.erase(it) : std::next(it);
        continue;
      }
      if (s <= start && end <= e) return;  // already covered
      if (end < e) newEnd = e;
      else if (start > s) newStart = s;
      it = segs.erase(it);
    }
    if (newEnd > newStart) Insert(segs, newStart, newEnd);
  }

  // Cuts [start, end] out; the caller has checked 0 <= start <= end.
  static void Cut(Map& segs, float start, float end) {
    if (segs.empty()) return;
    for (auto it = First(segs, start); it != segs.end();) {
      const float s = it->second.*kStart, e = it->second.*kEnd;
      if (end < s) return;
      if (start > e) {
        ++it;
        continue;
      }
      if (start == e || end == s) {
        it = (s == e) ? segs.erase(it) : std::next(it);
        continue;
      }
      it = segs.erase(it);
      if (s <= start && end <= e) {
        if (e > end) Insert(segs, end, e);
        if (start > s) Insert(segs, s, start);
        return;
      }
      if (end < e) {
        Insert(segs, end, e);  // keyed after the range: the walk stops at it
      } else if (start > s) {
        Insert(segs, s, start);  // keyed before the iterator
      }
    }
  }
};
