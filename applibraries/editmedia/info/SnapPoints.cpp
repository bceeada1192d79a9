#include "SnapPoints.h"

#include <algorithm>

namespace snappoints {

namespace {

// A natural merge sort: the sources arrive as ascending runs (the shot bounds, the mirrors,
// the captions by start), which are merged pairwise, stably, until one is left. Linear for
// the usual few runs, n log n at worst; equal points keep their append order.
Points Sorted(Points points) {
  std::vector<size_t> runs{0};
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i] < points[i - 1]) runs.push_back(i);
  runs.push_back(points.size());
  while (runs.size() > 2) {
    std::vector<size_t> merged{0};
    size_t k = 0;
    for (; k + 2 < runs.size(); k += 2) {
      std::inplace_merge(points.begin() + runs[k], points.begin() + runs[k + 1], points.begin() + runs[k + 2]);
      merged.push_back(runs[k + 2]);
    }
    if (k + 1 < runs.size()) merged.push_back(runs.back());  // an odd run left over
    runs.swap(merged);
  }
  return points;
}

void AppendStarts(Points& points, const Ranges& ranges) {
  for (const TimeRange& r : ranges) points.push_back(r.ctStart);
}

void AppendEnds(Points& points, const Ranges& ranges) {
  for (const TimeRange& r : ranges) points.push_back(r.ctEnd);
}

size_t RangeCount(const Sources& s) { return s.highlights.size() + s.exclusions.size() + s.captions.size(); }

}  // namespace

Points Shots(const Points& shotBounds) { return Sorted(shotBounds); }

Points All(const Sources& s) {
  Points points;
  points.reserve(s.shotBounds.size() + 2 * RangeCount(s));
  points = s.shotBounds;
  for (const Ranges* list : {&s.highlights, &s.exclusions, &s.captions}) {
    for (const TimeRange& r : *list) {
      points.push_back(r.ctStart);
      if (r.ctEnd != r.ctStart) points.push_back(r.ctEnd);
    }
  }
  return Sorted(std::move(points));
}

Points Starts(const Sources& s, bool withShots) {
  Points points;
  points.reserve((withShots ? s.shotBounds.size() : 0) + RangeCount(s));
  if (withShots) points = s.shotBounds;
  for (const Ranges* list : {&s.highlights, &s.exclusions, &s.captions}) AppendStarts(points, *list);
  return Sorted(std::move(points));
}

Points Ends(const Sources& s) {
  Points points;
  points.reserve(RangeCount(s));
  for (const Ranges* list : {&s.highlights, &s.exclusions, &s.captions}) AppendEnds(points, *list);
  return Sorted(std::move(points));
}

Points ShotsAndEnds(const Points& shotBounds, const Ranges& ranges) {
  Points points;
  points.reserve(shotBounds.size() + ranges.size());
  points = shotBounds;
  AppendEnds(points, ranges);
  return Sorted(std::move(points));
}

float Next(const Points& points, float t) {
  if (points.empty()) return 0;
  if (t < points.front()) return points.front();
  if (t >= points.back()) return points.back();
  // The first point after t, then on past those nearer than the step.
  auto it = std::upper_bound(points.begin(), points.end(), t);
  while (it != points.end() && *it - t < k_step) ++it;
  return it == points.end() ? points.back() : *it;
}

float Prev(const Points& points, float t) {
  if (points.empty()) return 0;
  if (t <= points.front()) return points.front();
  if (t > points.back()) return points.back();
  // The last point before t, then back past those nearer than the step, down to the first.
  auto it = std::lower_bound(points.begin(), points.end(), t);
  size_t i = static_cast<size_t>(it - points.begin());
  // points[i - 1] < t here, since t > points.front().
  --i;
  while (i > 0 && t - points[i] < k_step) --i;
  return points[i];
}

}  // namespace snappoints
