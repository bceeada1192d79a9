// The navigation index file beside each media file: a 264-byte header block, a 40-byte stream
// block and 24-byte entries from offset 304, all little-endian. The writer side here knows
// only bytes and file descriptors; the builder decides what goes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sinkidx {

inline constexpr size_t kHeaderBlockSize = 264;
inline constexpr size_t kStreamBlockSize = 40;
inline constexpr size_t kEntriesOffset = kHeaderBlockSize + kStreamBlockSize;  // 304
inline constexpr size_t kEntrySize = 24;

// One entry as the builder makes it (before rebasing).
struct IndexEntry {
  int64_t time = 0;       // 100 ns
  uint32_t frame = 0;     // display-order frame number
  char type[4] = {};      // "I", "P" or "B" and three zero bytes
  int64_t position = 0;   // stream position of the unit the entry points at
};

// The 24 bytes of an entry as the file holds them.
void EncodeEntry(const IndexEntry& e, uint8_t out[kEntrySize]);
IndexEntry DecodeEntry(const uint8_t in[kEntrySize]);

// The two blocks of a newly started index file: the name field ".\" + the media name after
// its last folder separator (cut to 255 characters), 0x0100 at 260 and 264, all else zero.
std::vector<uint8_t> InitialBlocks(const std::string& media_name);

// What a header update puts in place.
struct HeaderUpdate {
  int stream_type = 0;         // 0 video elementary, 1 program, 2 transport stream
  bool i_seen = false, p_seen = false, b_seen = false;
  uint32_t stream_tag = 0;
  uint32_t entries = 0;
};
// Rewrites the fields of both blocks (as read from offset 0) for the update.
void ApplyHeaderUpdate(uint8_t blocks[kEntriesOffset], const HeaderUpdate& u);

// Whole-buffer positional I/O on a descriptor (retrying short transfers); false on failure.
bool WriteAt(int fd, const void* data, size_t size, int64_t offset);
bool ReadAt(int fd, void* data, size_t size, int64_t offset);

}  // namespace sinkidx
