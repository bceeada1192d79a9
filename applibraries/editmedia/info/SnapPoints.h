// The point lists of the snap-point queries and the two point searches. Each query builds its
// list afresh from its sources in a fixed append order and sorts it with a stable merge sort
// (duplicates stay); nothing is cached.
#pragma once

#include <vector>

#include "TimeRange.h"

namespace snappoints {

using Points = std::vector<float>;
using Ranges = std::vector<TimeRange>;

// What the lists are built from: the shot bounds (shot starts and the duration) and the
// highlight, exclusion and caption ranges.
struct Sources {
  const Points& shotBounds;
  const Ranges& highlights;
  const Ranges& exclusions;
  const Ranges& captions;
};

// The shot bounds.
Points Shots(const Points& shotBounds);
// The shots; then every range's start, and its end when it differs (highlights, exclusions,
// captions in that order).
Points All(const Sources& sources);
// The starts of the highlights, exclusions and captions, after the shots when withShots.
Points Starts(const Sources& sources, bool withShots);
// The ends of the highlights, exclusions and captions.
Points Ends(const Sources& sources);
// The shots and the ends of one range list.
Points ShotsAndEnds(const Points& shotBounds, const Ranges& ranges);

// The distance below which a point counts as t itself and is stepped over.
inline constexpr float k_step = 0.0001f;

// The first point after t at least k_step away; the first point when t lies before it, the
// last when t is at or after it or none is left. 0 for an empty list.
float Next(const Points& points, float t);
// The last point before t at least k_step away; the first point when t is at or before it or
// the stepping reaches it, the last when t lies after it. 0 for an empty list.
float Prev(const Points& points, float t);

}  // namespace snappoints
