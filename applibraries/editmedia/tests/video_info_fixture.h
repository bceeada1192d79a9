// An edit information loaded with shot bounds and ranges, for the edit information's tests.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "EditMediaVideoInfo.h"
#include "keeper_model.h"

// Builds a loaded edit information from a plain setup and turns time ranges into (start, end)
// pairs, so tests can write expectations as literals. MakeInfo passes the setup through Ranges
// into LoadEditData. HighlightEntries and ExclusionEntries then read the video source's keepers,
// while SegsOf converts the mirrors held by the edit information, which lets a test compare both
// sides of the same data.
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << "(" << r.ctStart << ", " << r.ctEnd << ")"; }

struct InfoSetup {
  float duration = 30;
  std::vector<float> bounds;
  Segs highlights;
  Segs exclusions;
};

inline std::vector<TimeRange> Ranges(const Segs& segs) {
  std::vector<TimeRange> out;
  for (auto [s, e] : segs) out.push_back(TimeRange{s, e});
  return out;
}

inline Segs SegsOf(const std::vector<TimeRange>& ranges) {
  Segs out;
  for (const TimeRange& r : ranges) out.emplace_back(r.ctStart, r.ctEnd);
  return out;
}

inline std::unique_ptr<EditMediaVideoInfo> MakeInfo(const InfoSetup& setup) {
  auto info = std::make_unique<EditMediaVideoInfo>(setup.duration);
  info->LoadEditData(setup.bounds, Ranges(setup.highlights), Ranges(setup.exclusions));
  return info;
}

inline Segs HighlightEntries(const EditMediaVideoInfo& info) {
  return KeeperEntries(info.m_videoSource.m_highlightKeeper);
}
inline Segs ExclusionEntries(const EditMediaVideoInfo& info) {
  return KeeperEntries(info.m_videoSource.m_exclusionKeeper);
}
