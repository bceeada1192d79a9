// What every video unit must carry, computed from ffprobe's packets and frames alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mxf/parsers/framework.h"
#include "zandu_test/peers.h"

namespace mxf_test {

struct Expected {
  int64_t size, duration;
  uint32_t kind;
  int32_t temporal, key;
  uint8_t flags;
};

// The values every unit must carry, from ffprobe alone: packets give sizes and durations,
// frames (display order, with their packet's position) give types and display order.
template <class SizeOf>
std::vector<Expected> FromProbe(const std::string& file, SizeOf sizeOf) {
  const auto bytes = zandu_test::read_file(file);
  const auto streams = zandu_test::probe_streams(file);
  const std::string tb = streams.at(0).at("time_base");
  const double tick = 1e7 * std::stod(tb.substr(0, tb.find('/'))) / std::stod(tb.substr(tb.find('/') + 1));
  std::vector<Expected> out;
  std::map<int64_t, size_t> coded;  // packet position -> coded index
  for (const auto& p : zandu_test::probe_packets(file)) {
    coded[std::stoll(p.at("pos"))] = out.size();
    const int64_t pos = std::stoll(p.at("pos"));
    out.push_back({sizeOf(bytes.data() + pos, std::stoll(p.at("size"))), std::llround(std::stod(p.at("duration")) * tick), 0, 0, 0, 0});
  }
  std::vector<size_t> displayOf(out.size());
  size_t display = 0;
  for (const auto& f : zandu_test::probe_frames(file, "v:0", {"-show_entries", "frame=pict_type,pkt_pos"})) {
    const size_t c = coded.at(std::stoll(f.at("pkt_pos")));
    const std::string t = f.at("pict_type");
    out[c].kind = t == "I" ? 1 : t == "P" ? 2 : 3;
    displayOf[c] = display++;
  }
  // Groups start at every I picture in coded order.
  int64_t previous = 0;
  for (size_t g = 0; g < out.size();) {
    size_t e = g + 1;
    while (e < out.size() && out[e].kind != 1) ++e;
    std::vector<size_t> byDisplay;
    for (size_t c = g; c < e; ++c) byDisplay.push_back(c);
    std::sort(byDisplay.begin(), byDisplay.end(), [&](size_t a, size_t b) { return displayOf[a] < displayOf[b]; });
    bool pSeen = false;
    for (size_t c = g; c < e; ++c) {
      Expected& x = out[c];
      const int64_t rel = int64_t(c - g);
      if (x.kind == 2) pSeen = true;
      x.key = int32_t(x.kind == 3 && rel < 3 ? -(previous + rel) : -rel);
      const bool ra = previous == 0 && !pSeen;
      x.flags = x.kind == 1 ? (ra ? 0xC0 : 0x40) : x.kind == 2 ? 0x22 : (ra ? 0x13 : 0x33);
      x.temporal = int32_t(int64_t(byDisplay[size_t(rel)] - g) - rel);
    }
    previous = int64_t(e - g);
    g = e;
  }
  return out;
}

// One unit against its expected values (fatal on the first difference).
inline void ExpectUnit(const QRT_COMMON::BUFFERS::CBufferedSample& u, const Expected& x) {
  ASSERT_EQ(u.size, x.size);
  ASSERT_EQ(u.kind, x.kind);
  ASSERT_LE(std::llabs(u.duration - x.duration), 1);
  ASSERT_EQ(u.temporalOffset, x.temporal);
  ASSERT_EQ(u.keyFrameOffset, x.key);
  ASSERT_EQ(u.indexFlags, x.flags);
}

}  // namespace mxf_test
