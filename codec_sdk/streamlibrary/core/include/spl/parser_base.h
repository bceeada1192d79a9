// The three parsing roles: a header (fields of one syntax element and whether its last
// parse succeeded), a sync parser (finds where the next element may start in a block) and
// a parser consumer (parses the element there and returns its event).
#pragma once

#include <cstddef>
#include <cstdint>

#include "spl/events.h"

namespace SPL {

class BaseHeader {
 public:
  virtual ~BaseHeader() = default;
  virtual void Reset() = 0;
  virtual bool IsValid() const = 0;
};

class BaseHeaderSimple : public BaseHeader {
 public:
  BaseHeaderSimple() = default;
  BaseHeaderSimple(const BaseHeaderSimple& other) : BaseHeader(), valid(other.valid) {}
  BaseHeaderSimple& operator=(const BaseHeaderSimple& other) {
    valid = other.valid;
    return *this;
  }
  void Reset() override { valid = 0; }
  bool IsValid() const override { return valid != 0; }

 protected:
  uint8_t valid = 0;
};

class BaseParser {
 public:
  virtual ~BaseParser() = default;
  virtual void SetData(const uint8_t* data, uint32_t size) = 0;
  virtual int Reset() = 0;
  virtual const uint8_t* FindNext() = 0;
  virtual uint32_t GetSizeFromSync() = 0;
  virtual uint32_t GetSizeAtSync() = 0;
  virtual uint32_t GetOffset() = 0;
  virtual void Skip(uint32_t n) = 0;
};

// The first of the `starts` positions from `p` at which 00 00 01 begins, null when none does;
// the two bytes after the last position must be readable. The 01 bytes are found with memchr.
const uint8_t* FindStartCodePrefix(const uint8_t* p, size_t starts);

// Scans a block for positions that pass the format's `IsSync`. A position is tested only
// while more than `minHeaderSize` bytes remain from it, so a caller that keeps the unscanned
// tail and puts it in front of the next block sees every header whole. In end-of-data mode
// (the last data there is) the tail is scanned too: every position with at least `syncSkip`
// bytes after it is tested, and the headers' own length checks decide what parses.
class BaseParserSimple : public BaseParser {
 public:
  // `IsSync` looks at no more than this many bytes from the position.
  static constexpr uint32_t kMaxSyncBytes = 8;

  BaseParserSimple(uint32_t syncSkip, uint32_t minHeaderSize) : minHeaderSize(minHeaderSize), syncSkip(syncSkip) {}

  void SetData(const uint8_t* bytes, uint32_t count) override {
    data = bytes;
    size = bytes ? count : 0;
    offset = 0;
  }
  int Reset() override {
    data = nullptr;
    size = 0;
    offset = 0;
    return 0;
  }
  const uint8_t* FindNext() override;
  uint32_t GetSizeFromSync() override { return offset == 0 ? GetRemaining() : GetRemaining() + syncSkip; }
  uint32_t GetSizeAtSync() override { return GetSizeFromSync(); }
  uint32_t GetOffset() override { return offset; }
  // n bytes after the last sync (from the block start before any sync), at most to the
  // end of the block: the limit is the bytes from that point, so skipping a whole element
  // that ends the block leaves nothing of it to be scanned again.
  void Skip(uint32_t n) override {
    const uint32_t r = GetSizeFromSync();
    if (n > r) n = r;
    offset = offset == 0 ? n : offset - syncSkip + n;
  }
  virtual bool IsSync(const uint8_t* position) = 0;
  virtual uint32_t GetRemaining() { return size - offset; }

  // The bytes a sync can begin with, when the format has one or two: positions that start
  // with another byte are passed over without calling `IsSync` (a speed-up only).
  void SetSyncFirstBytes(int first, int second = -1) {
    syncFirst[0] = first;
    syncFirst[1] = second < 0 ? first : second;
  }

  // Every sync begins with 00 00 01 (or, with `zeroBefore`, also 00 00 00 01): only such
  // positions are tested (a speed-up only; the first-byte filter is then not used).
  void SetSyncStartCode(bool zeroBefore = false) {
    syncStartCode = true;
    syncZeroBefore = zeroBefore;
  }

  void SetEndOfData(bool end) { endOfData = end; }
  bool IsEndOfData() const { return endOfData; }
  uint32_t GetMinHeaderSize() const { return minHeaderSize; }
  uint32_t GetSyncSkip() const { return syncSkip; }

 protected:
  // The sync test at a position with `remaining` bytes behind it; near the end of the data
  // the bytes are copied into a zero-filled window first, so the test never reads past
  // them (no sync pattern ends in a zero byte, so the padding cannot make one).
  bool IsSyncBounded(const uint8_t* q, uint32_t remaining);

  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t minHeaderSize;
  uint32_t syncSkip;
  bool endOfData = false;
  int syncFirst[2] = {-1, -1};
  bool syncStartCode = false;
  bool syncZeroBefore = false;
};

class BaseParserConsumer {
 public:
  virtual ~BaseParserConsumer() = default;
  // Parses the element at a sync (its input position, the pointer and the bytes from there
  // to the end of the block); the consumer's event for it, or null.
  virtual BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) = 0;
  virtual void Reset() {}
  virtual void Flush() {}
};

// Copies `source` into `destination` (at most `destinationSize` bytes), dropping the 03 of
// every 00 00 03 and stopping after a start-code prefix 00 00 01; returns the source bytes
// examined.
uint32_t RemoveEmulationBytes(const uint8_t* source, uint32_t sourceSize, uint8_t* destination,
                              uint32_t destinationSize);

}  // namespace SPL
