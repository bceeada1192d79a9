// ffmpeg's video streams for the scanner tests and the check of units against ffprobe.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scanner_pin.h"
#include "zandu_test/peers.h"

namespace m2mux_test {

// A video stream made by ffmpeg from a moving test pattern (176x144, 25 frames/s) and what
// ffprobe says of it: packets (position, size) in decoding order, each packet's picture kind
// and the packets in display order. Empty when ffmpeg fails.
struct ProbedVideo {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> packets;
  std::map<size_t, int> kindAt;      // 0 I, 1 P, 2 B
  std::vector<size_t> displayOrder;
};

// What ffprobe says of the video stream in `file` (the bytes read from it).
inline ProbedVideo ProbeVideoFile(const std::string& file) {
  namespace zt = zandu_test;
  ProbedVideo r;
  r.bytes = zt::read_file(file);
  for (const auto& p : zt::probe_packets(file)) r.packets.emplace_back(std::stoul(p.at("pos")), std::stoul(p.at("size")));
  for (const auto& f : zt::probe_frames(file)) {
    const size_t pos = std::stoul(f.at("pkt_pos"));
    const std::string& t = f.at("pict_type");
    r.kindAt[pos] = t == "I" ? 0 : t == "P" ? 1 : 2;
    r.displayOrder.push_back(pos);
  }
  // ffprobe's parsers hand out each field of a pair as a packet of its own: a packet that no
  // decoded frame starts at is the second field of the one before.
  std::vector<std::pair<size_t, size_t>> pictures;
  for (const auto& [pos, size] : r.packets)
    if (r.kindAt.count(pos) || pictures.empty())
      pictures.emplace_back(pos, size);
    else
      pictures.back().second += size;
  r.packets = pictures;
  return r;
}

inline ProbedVideo MakeVideo(const std::string& name, const std::vector<std::string>& codecArgs, int frames = 30) {
  namespace zt = zandu_test;
  zt::TempDir dir;
  const std::string file = dir.file(name);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", std::to_string(frames)};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(file);
  if (!zt::ffmpeg(args).ok()) return {};
  return ProbeVideoFile(file);
}

// Units at ffprobe's packets, with its picture kinds.
inline void ExpectProbedUnits(const StandInPin& pin, const ProbedVideo& p) {
  ASSERT_EQ(pin.units.size(), p.packets.size());
  for (size_t i = 0; i < p.packets.size(); ++i) {
    EXPECT_EQ(pin.Offset(pin.units[i]), p.packets[i].first) << "unit " << i;
    EXPECT_EQ(size_t(pin.units[i].size), p.packets[i].second) << "unit " << i;
    EXPECT_EQ(pin.units[i].kind, p.kindAt.at(p.packets[i].first)) << "unit " << i;
  }
}

}  // namespace m2mux_test
