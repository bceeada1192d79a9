// An independent reader of MXF files for tests: walks the KLV items of a whole file and
// checks the structure a writer must keep, without using the writer's own code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zandu_test {

struct KlvItem {
  uint64_t offset = 0;        // of the key
  std::array<uint8_t, 16> key{};
  uint64_t length = 0;        // the BER value
  uint64_t value_offset = 0;  // first byte of the value
};

struct KlvWalk {
  std::vector<KlvItem> items;
  std::vector<std::string> errors;  // empty when every check held
  uint64_t partitions = 0;
  uint64_t local_sets = 0;
  uint64_t references = 0;
};

// Checks: every BER length is well formed and its value fits in the file; with kag > 1 every
// partition pack, system item and every item that follows a fill item starts on the grid;
// within each header metadata block every local tag of every set is in the primer pack, every
// strong reference names exactly one set and instance UIDs are unique.
KlvWalk walk_mxf(const std::vector<uint8_t>& file, uint32_t kag);

// Items whose key equals `key` in its first `n` bytes.
std::vector<KlvItem> klv_items(const KlvWalk& walk, const std::vector<uint8_t>& key, size_t n = 16);

// ---- mediainfo ----------------------------------------------------------------------------
// mediainfo's text report of a file (empty when it could not run).
std::string mediainfo(const std::string& file);

}  // namespace zandu_test
