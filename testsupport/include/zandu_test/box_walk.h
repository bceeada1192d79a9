// An independent walker of ISO base media (MP4, MOV, 3GP) files for tests: lists every box
// with its depth, offset and size and checks the size rules, without the writer's own code.
// Also reads AtomicParsley's tree listing of a file, for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zandu_test {

struct BoxItem {
  std::string type;      // four characters
  int depth = 0;         // 0 for a top-level box
  uint64_t offset = 0;   // of the size field
  uint64_t size = 0;     // the whole box
  uint32_t header = 0;   // 8, 16 (64-bit size) or 24/32 with a uuid extended type
};

struct BoxWalk {
  std::vector<BoxItem> boxes;       // in file order
  std::vector<std::string> errors;  // empty when every size rule held
  // "moov/trak/mdia" style paths of the boxes, in file order.
  std::vector<std::string> paths() const;
  // The first box of a path such as "moov/trak/tkhd", or null.
  const BoxItem* find(const std::string& path) const;
};

// Walks the bytes: each box must fit inside its parent (or the file), sizes must cover their
// headers, and the known containers (moov, trak, mdia, minf, dinf, stbl, edts, tref, udta,
// mvex, moof, traf, meta; the sample entries of stsd) are descended into.
BoxWalk walk_boxes(const std::vector<uint8_t>& file);
BoxWalk walk_box_file(const std::string& path);

// AtomicParsley's -T listing: boxes with depth, offset and size; empty when it fails.
// `warnings` receives lines it printed that are not box lines.
std::vector<BoxItem> atomicparsley_tree(const std::string& file, std::vector<std::string>* warnings = nullptr);

}  // namespace zandu_test
