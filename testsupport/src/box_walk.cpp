/*
 * Flattens a file of nested boxes into a list, with structural errors collected beside it. Walk
 * steps through sibling boxes and recurses into the types it knows as containers, adding a parent
 * before its children; BoxWalk::paths needs that order and the stored depths to rebuild
 * slash-separated paths. An error ends only the level it occurs on, and the enclosing level
 * carries on from its own box's size. atomicparsley_tree builds the same kind of list from
 * AtomicParsley's printed tree.
 */
#include "zandu_test/box_walk.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "zandu_test/peers.h"

namespace zandu_test {
namespace {

// Big-endian, n at most 8. The caller must first make sure the n bytes lie inside f, as Walk does
// with its tests for 8 and 16 bytes left.
uint64_t Be(const std::vector<uint8_t>& f, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | f[at + i];
  return v;
}

std::string TypeText(const std::vector<uint8_t>& f, uint64_t at) {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    char c = char(f[at + i]);
    t += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return t;
}

// Bytes between a container's header and its first child.
int ChildStart(const std::string& type) {
  static const std::set<std::string> kPlain = {"moov", "trak", "mdia", "minf", "dinf", "stbl", "edts",
                                               "tref", "udta", "mvex", "moof", "traf", "mfra", "ilst"};
  if (kPlain.count(type)) return 0;
  if (type == "meta") return 4;   // full box
  if (type == "stsd") return 8;   // full box and entry count
  if (type == "dref") return 8;
  // Marks a leaf; 0 can't, as it means the children follow the header directly.
  return -1;
}

// Fixed bytes of a sample entry before its child boxes.
int SampleEntryStart(const std::string& type) {
  static const std::set<std::string> kVideo = {"avc1", "avc3", "mp4v", "s263", "h263", "mjp2", "jpeg", "hvc1", "mp4s"};
  static const std::set<std::string> kAudio = {"mp4a", "samr", "sawb", "twos", "sowt", "lpcm", "ipcm", ".mp3"};
  if (kVideo.count(type)) return type == "mp4s" ? 8 : 78;
  if (kAudio.count(type)) return 28;
  return -1;
}

void Walk(const std::vector<uint8_t>& f, uint64_t begin, uint64_t end, int depth, const std::string& parent,
          BoxWalk* w) {
  uint64_t at = begin;
  while (at < end) {
    if (end - at < 8) {
      w->errors.push_back("trailing " + std::to_string(end - at) + " bytes at " + std::to_string(at));
      return;
    }
    BoxItem b;
    b.offset = at;
    b.depth = depth;
    b.size = Be(f, at, 4);
    b.type = TypeText(f, at + 4);
    b.header = 8;
    if (b.size == 1) {
      if (end - at < 16) {
        w->errors.push_back("cut 64-bit size at " + std::to_string(at));
        return;
      }
      b.size = Be(f, at + 8, 8);
      b.header = 16;
    } else if (b.size == 0 && depth == 0) {
      b.size = end - at;  // to the end of the file
    }
    if (b.type == "uuid") b.header += 16;
    // A size of 0 below the top level ends up here too. Without the lower limit, such a box would
    // never move the loop forward. Comparing with end - at, not adding to at, keeps a huge 64-bit
    // size from wrapping.
    if (b.size < b.header || b.size > end - at) {
      w->errors.push_back(b.type + " at " + std::to_string(at) + " has size " + std::to_string(b.size) +
                          " outside its parent");
      return;
    }
    w->boxes.push_back(b);
    // Items of an ilst hold their data boxes directly.
    int start = parent == "stsd" ? SampleEntryStart(b.type) : parent == "ilst" ? 0 : ChildStart(b.type);
    // An avc1 entry at 100 with an 8-byte header has its children from 100 + 8 + 78 = 186. A
    // container too short for its fixed bytes stays in the list as a leaf, without an error.
    if (start >= 0 && b.size >= b.header + uint64_t(start))
      Walk(f, at + b.header + start, at + b.size, depth + 1, b.type, w);
    at += b.size;
  }
}

}  // namespace

std::vector<std::string> BoxWalk::paths() const {
  std::vector<std::string> out, stack;
  for (auto& b : boxes) {
    // Cuts the stack back to this box's ancestors: after moov/trak/mdia, a box of depth 1 leaves
    // only moov.
    stack.resize(b.depth);
    stack.push_back(b.type);
    std::string p;
    for (auto& s : stack) p += (p.empty() ? "" : "/") + s;
    out.push_back(p);
  }
  return out;
}

// The first match wins when siblings share a type. The pointer is into boxes, so it lasts only as
// long as that vector is unchanged.
const BoxItem* BoxWalk::find(const std::string& path) const {
  auto p = paths();
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == path) return &boxes[i];
  return nullptr;
}

BoxWalk walk_boxes(const std::vector<uint8_t>& file) {
  BoxWalk w;
  Walk(file, 0, file.size(), 0, "", &w);
  return w;
}

BoxWalk walk_box_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return walk_boxes(bytes);
}

std::vector<BoxItem> atomicparsley_tree(const std::string& file, std::vector<std::string>* warnings) {
  std::vector<BoxItem> items;
  RunResult r = run({"AtomicParsley", file, "-T"}, 60);
  if (!r.ok()) return items;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t atom = line.find("Atom ");
    unsigned long long offset = 0, size = 0;
    // "Atom " and the four-character type take 9 characters, and the numbers are read from there.
    if (atom == std::string::npos || line.size() < atom + 9 ||
        std::sscanf(line.c_str() + atom + 9, " @ %llu of size: %llu", &offset, &size) != 2) {
      if (warnings && !line.empty()) warnings->push_back(line);
      continue;
    }
    BoxItem b;
    b.type = line.substr(atom + 5, 4);
    // Five spaces of indent per level, after a possible byte-order mark.
    size_t spaces = 0;
    for (size_t i = 0; i < atom; ++i)
      if (line[i] == ' ') ++spaces;
    b.depth = int(spaces / 5);
    b.offset = offset;
    b.size = size;
    items.push_back(b);
  }
  return items;
}

}  // namespace zandu_test
