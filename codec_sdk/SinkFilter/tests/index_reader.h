// A reader of the navigation index file's 1.00 layout, written from the layout alone (not
// with the writer's code), and the ffprobe facts the index is checked against.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace sink_test {

struct index_entry {
  int64_t time;
  uint32_t frame;
  char type;
  int64_t position;
};

struct index_file {
  bool ok = false;
  std::string name;
  std::string code;  // offset 256
  uint16_t version = 0, updated = 0, stream_version = 0, flags = 0, tag = 0;
  std::string types;  // offset 284
  uint32_t count = 0;
  std::vector<index_entry> entries;
};

inline uint64_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
  return v;
}

inline index_file read_index(const std::string& path) {
  index_file f;
  const std::vector<uint8_t> b = zandu_test::read_file(path);
  if (b.size() < 304) return f;
  f.name.assign(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), 256));
  f.code.assign(reinterpret_cast<const char*>(&b[256]), strnlen(reinterpret_cast<const char*>(&b[256]), 4));
  f.version = uint16_t(le(b, 260, 2));
  f.updated = uint16_t(le(b, 262, 2));
  f.stream_version = uint16_t(le(b, 264, 2));
  f.types.assign(reinterpret_cast<const char*>(&b[284]), strnlen(reinterpret_cast<const char*>(&b[284]), 4));
  f.flags = uint16_t(le(b, 288, 2));
  f.tag = uint16_t(le(b, 294, 2));
  f.count = uint32_t(le(b, 300, 4));
  for (size_t at = 304; at + 24 <= b.size(); at += 24)
    f.entries.push_back({int64_t(le(b, at, 8)), uint32_t(le(b, at + 8, 4)), char(b[at + 12]), int64_t(le(b, at + 16, 8))});
  f.ok = (b.size() - 304) % 24 == 0;
  return f;
}

struct probed_frame {
  char type;
  std::string pos;  // "N/A" when ffprobe has none
};

// The video frames in display order (types) and the video packets in decode order (positions).
inline std::vector<char> display_types(const std::string& file) {
  std::vector<char> t;
  for (const zandu_test::Fields& f : zandu_test::probe_frames(file)) {
    auto it = f.find("pict_type");
    if (it != f.end() && !it->second.empty()) t.push_back(it->second[0]);
  }
  return t;
}

inline std::vector<std::string> packet_positions(const std::string& file) {
  std::vector<std::string> p;
  for (const zandu_test::Fields& f : zandu_test::probe_packets(file)) {
    auto it = f.find("pos");
    p.push_back(it == f.end() ? "N/A" : it->second);
  }
  return p;
}

}  // namespace sink_test
