// A reference model of the range keepers' join and cut rules, for tests: a sorted list of
// (start, end) pairs changed by plain set algebra.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

using Segs = std::vector<std::pair<float, float>>;

// The keeper's rules as set algebra over a sorted list: a range meets the entries whose closed
// interval it intersects; an entry it only touches stays (or, of zero length, goes); an entry
// holding it makes adding a no-op; the others join it (add) or are cut by it (remove).
struct KeeperModel {
  Segs segs;
  static bool Touches(float a, float b, std::pair<float, float> e) { return a == e.second || b == e.first; }
  static bool Meets(float a, float b, std::pair<float, float> e) { return e.first <= b && e.second >= a; }
  void Add(float a, float b) {
    if (!(0 <= a && a <= b)) return;
    if (segs.empty()) {
      segs.emplace_back(a, b);
      return;
    }
    for (auto e : segs)
      if (Meets(a, b, e) && !Touches(a, b, e) && e.first <= a && b <= e.second) return;
    float lo = a, hi = b;
    Segs kept;
    for (auto e : segs) {
      if (!Meets(a, b, e)) kept.push_back(e);
      else if (Touches(a, b, e)) { if (e.first != e.second) kept.push_back(e); }
      else lo = std::min(lo, e.first), hi = std::max(hi, e.second);
    }
    if (hi > lo) kept.emplace_back(lo, hi);
    std::sort(kept.begin(), kept.end());
    segs = kept;
  }
  void Remove(float a, float b) {
    if (!(0 <= a && a <= b)) return;
    Segs kept;
    for (auto e : segs) {
      if (!Meets(a, b, e)) kept.push_back(e);
      else if (Touches(a, b, e)) { if (e.first != e.second) kept.push_back(e); }
      else {
        if (a > e.first) kept.emplace_back(e.first, a);
        if (e.second > b) kept.emplace_back(b, e.second);
      }
    }
    std::sort(kept.begin(), kept.end());
    segs = kept;
  }
};


// A keeper's entries in index order (any keeper whose entries are two floats).
template <class Keeper>
Segs KeeperEntries(const Keeper& k) {
  Segs out;
  for (LONG i = 0; i < k.Size(); ++i) {
    const auto [s, e] = k.GetFreeSeg(i);
    out.emplace_back(s, e);
  }
  return out;
}

// A keeper built by joining each range in order.
template <class Keeper>
Keeper MakeKeeper(const Segs& segs) {
  Keeper k;
  for (auto [s, e] : segs) k.AddFreeSeg(s, e);
  return k;
}
