#include "SnapPoints.h"

#include <algorithm>

namespace snappoints {

namespace {

Points Sorted(Points points) {
  std::stable_sort(points.begin(), points.end());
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
