// The two-pass statistics store an encoder filter hands to its encoder library: a record
// shaped like a bufstream whose auxinfo opens, writes, reads, rewinds, sizes and deletes up to
// eight numbered part files named "<base>.md<i>". Parts are opened without following links
// and created readable and writable by the owner only; a deletion unlinks the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bufstream.h"

enum two_pass_store_ops : uint32_t {
  TWO_PASS_OPEN_WRITE = 0x100001,
  TWO_PASS_OPEN_READ = 0x100002,
  TWO_PASS_CLOSE = 0x100003,
  TWO_PASS_WRITE = 0x100004,
  TWO_PASS_READ = 0x100005,
  TWO_PASS_REWIND = 0x100006,
  TWO_PASS_DELETE = 0x100007,
  TWO_PASS_DELETE_ALL = 0x100008,
  TWO_PASS_SIZE = 0x100009,
};

constexpr int kTwoPassParts = 8;

struct TwoPassStoreOptions {
  size_t max_name;        // longest base name accepted, in bytes
  bool delete_marks_all;  // a part's deletion marks every part for deletion at done/free
};
// The MPEG-2 video encoder's store: names of 1 to 2,047 bytes, a deletion marks all parts.
inline constexpr TwoPassStoreOptions kTwoPassStoreMpeg2 = {2047, true};
// The AVC video encoder's: names of 1 to 255 bytes, a deletion marks no other part.
inline constexpr TwoPassStoreOptions kTwoPassStoreAvc = {255, false};

// Null when the name is null, empty or too long, or memory runs out. `chained` (may be null)
// receives every other auxinfo identifier and the done and free calls.
bufstream* two_pass_store_new(const char* base_name, const TwoPassStoreOptions& options = kTwoPassStoreMpeg2,
                              bufstream* chained = nullptr);

// "<base>.md<part>".
std::string two_pass_part_name(const char* base_name, int part);
// Removes one part file (unlink; a link is removed, never followed). 0 or -1.
int two_pass_delete_part(const char* base_name, int part);

// A fresh default base name: "<folder>/<prefix><number>" where folder is a per-user folder
// ("zandu-<uid>", made 0700) under TEMP, else TMP, else the system's temporary folder, used
// only when it is a real directory owned by the user with no access for others. Empty when
// no such folder can be had.
std::string two_pass_default_name(const char* prefix);
