// Linear byte buffers of the parser library: a read/write window over one owned block
// (filled at the write end, consumed at the read end, no wrap-around), and the blocked form
// that remembers from which input positions its bytes came.
#pragma once

#include <cstdint>
#include <deque>

namespace SPL {

class BaseBuffer {
 public:
  virtual uint32_t GetCapacity() const = 0;
  virtual uint8_t* GetReadPtr() const = 0;
  virtual uint32_t GetReadSize() const = 0;
  virtual int32_t Skip(int32_t count) = 0;
  virtual uint8_t* GetWritePtr() const = 0;
  virtual uint32_t GetWriteSize() const = 0;
  virtual uint32_t Commit(uint32_t count) = 0;
  virtual uint8_t* Compact() = 0;
  virtual void Clear() = 0;

 protected:
  ~BaseBuffer() = default;
};

class BufferSequential : public BaseBuffer {
 public:
  explicit BufferSequential(uint32_t capacity = 0);
  ~BufferSequential();
  BufferSequential(const BufferSequential&) = delete;
  BufferSequential& operator=(const BufferSequential&) = delete;

  // Same capacity: nothing changes (content kept). Otherwise the old block goes and a new
  // empty one of that size is taken (0 leaves none); false when no memory was to be had.
  bool Allocate(uint32_t capacity);
  void Free();
  // A larger block with the unread bytes at its start; false (buffer compacted, otherwise
  // unchanged) when no memory was to be had or the capacity cannot hold the unread bytes.
  bool Grow(uint32_t capacity);
  // At least `writable` bytes free behind the write position: a larger block of `capacity`
  // bytes (at least what that needs) with the bytes and both positions where they were, so the
  // buffer reads as before; false (unchanged) when no memory was to be had. Enough room
  // already: nothing changes.
  bool Reserve(uint32_t writable, uint32_t capacity = 0);
  // For a buffer that stands for one of `limit` bytes while its memory grows as it fills: the
  // free bytes that buffer would have behind the write position, and room for `writable` more
  // bytes there (the memory doubling, `first` bytes at least and `limit` at most, and never
  // less than the bytes need; the bytes and both positions kept; false when no memory was to
  // be had).
  uint32_t GetWriteSizeWithin(uint32_t limit) const {
    const uint32_t used = uint32_t(write - base);
    return limit > used ? limit - used : 0;
  }
  bool ReserveWithin(uint32_t writable, uint32_t limit, uint32_t first);
  // Removes [pointer, pointer + count) from the unread bytes; false when the range is not
  // wholly inside them.
  bool Erase(const uint8_t* pointer, uint32_t count);

  uint32_t GetCapacity() const override { return capacity; }
  uint8_t* GetReadPtr() const override { return read; }
  uint32_t GetReadSize() const override { return uint32_t(write - read); }
  int32_t Skip(int32_t count) override;
  uint8_t* GetWritePtr() const override { return write; }
  uint32_t GetWriteSize() const override { return uint32_t(base + capacity - write); }
  uint32_t Commit(uint32_t count) override;
  uint8_t* Compact() override;
  void Clear() override { read = write = base; }

 private:
  uint8_t* base = nullptr;
  uint8_t* read = nullptr;
  uint8_t* write = nullptr;
  uint32_t capacity = 0;
};

// The readable bytes with the list of input blocks they came from, oldest first; any offset
// from the read position maps back to its 64-bit input position.
class BufferBlocked : public BufferSequential {
 public:
  struct Block {
    int64_t position;
    int32_t size;
  };

  explicit BufferBlocked(uint32_t capacity) : BufferSequential(capacity) {}
  virtual ~BufferBlocked() = default;

  // Copies the block behind the write position (compacting first when it does not fit
  // there); a block that does not fit even then is not stored.
  void Append(int64_t position, const uint8_t* data, uint32_t count);
  // Input position of the byte `offset` bytes after the read position; 0 past the blocks.
  int64_t PositionOf(int32_t offset) const;
  void Consume(int32_t count);
  // Empties the buffer and the block list (the memory stays).
  void Clear() override;
  // Releases the memory and empties the block list with it.
  void FreeAll() {
    Free();
    blocks.clear();
  }
  const std::deque<Block>& GetBlocks() const { return blocks; }

 private:
  std::deque<Block> blocks;
};

// An input position and a time, both unset (the largest 64-bit value) until written.
class PairTimePosition {
 public:
  static constexpr int64_t kUnset = INT64_MAX;
  PairTimePosition() = default;
  virtual ~PairTimePosition() = default;
  void Reset() { position = time = kUnset; }
  bool IsValid() const { return position != kUnset && time != kUnset; }

  int64_t position = kUnset;
  int64_t time = kUnset;
};

}  // namespace SPL
