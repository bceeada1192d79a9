// Line-21 caption data queued with its times, and the user-data blocks built from it for a
// picture: ATSC (A/53 cc_data), SCTE, C-Cube and pass-through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

enum M2VCaptionMode : int32_t {
  kCaptionNone = 0,
  kCaptionAtsc = 1,
  kCaptionScte = 2,
  kCaptionCCube = 3,
  kCaptionPassthrough = 4,
};

constexpr size_t kCaptionEntryBytes = 256;
constexpr size_t kCaptionBlockBytes = 256;

class M2VCaptionQueue {
 public:
  struct Entry {
    uint8_t bytes[kCaptionEntryBytes + 1];  // one spare zero byte after the data
    size_t count;
    int64_t start, stop;
  };

  // Appends a sample's bytes (the first 256 at most); an empty sample adds nothing.
  void Append(const uint8_t* bytes, size_t count, int64_t start, int64_t stop);
  void Reset() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

  // Builds the block for a picture (start s, stop e) into `out` (256 bytes); its length, or 0
  // when nothing was produced.
  size_t Format(M2VCaptionMode mode, int64_t s, int64_t e, uint8_t* out);

 private:
  // The oldest entry when some queued entry is due for the picture.
  bool Take(int64_t s, int64_t e, Entry* out);
  bool Due(int64_t s, int64_t e) const;
  std::deque<Entry> entries_;
};
