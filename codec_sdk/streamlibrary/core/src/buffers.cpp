/*
 * Keeps bytes in one heap block between a read and a write pointer; the blocked variant also
 * records the source position of each stretch. The order base <= read <= write holds throughout,
 * and bytes before read can be stepped back over until the data are compacted. Reallocating or
 * compacting invalidates pointers into the old layout. In BufferBlocked the list must describe
 * exactly the unread bytes, so data enter through Append and leave through Consume.
 */
#include "spl/buffers.h"

#include <cstring>
#include <new>

namespace SPL {

BufferSequential::BufferSequential(uint32_t cap) { Allocate(cap); }

BufferSequential::~BufferSequential() { Free(); }

bool BufferSequential::Allocate(uint32_t cap) {
  // An unchanged capacity keeps the contents; any other discards them, even if the allocation then
  // fails.
  if (cap == capacity) return true;
  Free();
  if (cap == 0) return true;
  uint8_t* block = new (std::nothrow) uint8_t[cap];
  if (!block) return false;
  base = read = write = block;
  capacity = cap;
  return true;
}

void BufferSequential::Free() {
  delete[] base;
  base = read = write = nullptr;
  capacity = 0;
}

bool BufferSequential::Grow(uint32_t cap) {
  Compact();
  const uint32_t unread = GetReadSize();
  // Shrinking is allowed while the unread bytes fit. On failure they survive, but Compact has
  // already moved them.
  if (cap < unread) return false;
  uint8_t* block = new (std::nothrow) uint8_t[cap ? cap : 1];
  if (!block) return false;
  if (unread) std::memcpy(block, read, unread);
  delete[] base;
  base = read = block;
  write = block + unread;
  capacity = cap;
  return true;
}

bool BufferSequential::Reserve(uint32_t writable, uint32_t cap) {
  if (GetWriteSize() >= writable) return true;
  // Counted from base, so bytes already read are copied too and Skip can still go back.
  const uint64_t used = uint64_t(write - base);
  if (used + writable > 0xFFFFFFFFull) return false;
  const uint32_t need = uint32_t(used + writable);
  if (cap < need) cap = need;
  uint8_t* block = new (std::nothrow) uint8_t[cap];
  if (!block) return false;
  if (used) std::memcpy(block, base, size_t(used));
  const size_t at = size_t(read - base);
  delete[] base;
  base = block;
  read = block + at;
  write = block + used;
  capacity = cap;
  return true;
}

bool BufferSequential::ReserveWithin(uint32_t writable, uint32_t limit, uint32_t first) {
  if (GetWriteSize() >= writable) return true;
  // Capacity 100 with limit 150 gives 150, not 200; Reserve still raises this to whatever the
  // request needs.
  const uint64_t doubled = uint64_t(capacity) * 2 > first ? uint64_t(capacity) * 2 : first;
  return Reserve(writable, uint32_t(doubled < limit ? doubled : limit));
}

bool BufferSequential::Erase(const uint8_t* pointer, uint32_t count) {
  if (pointer < read || pointer > write || count > uint32_t(write - pointer)) return false;
  uint8_t* p = read + (pointer - read);
  std::memmove(p, p + count, size_t(write - (p + count)));
  write -= count;
  return true;
}

int32_t BufferSequential::Skip(int32_t count) {
  if (count > 0) {
    const uint32_t n = uint32_t(count) < GetReadSize() ? uint32_t(count) : GetReadSize();
    read += n;
    return int32_t(n);
  }
  // Widening before negating keeps the lowest int32_t value from overflowing.
  const uint64_t back = uint64_t(-int64_t(count));
  const uint64_t before = uint64_t(read - base);
  const uint64_t n = back < before ? back : before;
  read -= n;
  return -int32_t(n);
}

uint32_t BufferSequential::Commit(uint32_t count) {
  // The room before the call is returned, so a result below count means the commit was cut short.
  const uint32_t room = GetWriteSize();
  write += count < room ? count : room;
  return room;
}

uint8_t* BufferSequential::Compact() {
  const uint32_t unread = GetReadSize();
  if (read != base && unread) std::memmove(base, read, unread);
  read = base;
  write = base + unread;
  return write;
}

// ---- blocked buffer ----------------------------------------------------------------------

void BufferBlocked::Append(int64_t position, const uint8_t* data, uint32_t count) {
  if (GetWriteSize() < count) Compact();
  // A block that does not fit is dropped whole, without an entry, so list and bytes stay in step.
  if (GetWriteSize() < count) return;
  if (count) std::memcpy(GetWritePtr(), data, count);
  Commit(count);
  blocks.push_back({position, int32_t(count)});
}

int64_t BufferBlocked::PositionOf(int32_t offset) const {
  int64_t d = offset;
  for (const Block& b : blocks) {
    // With 10 bytes at 1000 and 20 at 5000, offset 12 gives 5002; an offset past the last block
    // gives 0.
    if (b.size > d) return b.position + d;
    d -= b.size;
  }
  return 0;
}

void BufferBlocked::Consume(int32_t count) {
  // The list follows what Skip really took; negative counts become 0 because dropped blocks cannot
  // be restored.
  int32_t n = Skip(count > 0 ? count : 0);
  while (!blocks.empty() && n > 0) {
    Block& b = blocks.front();
    if (b.size <= n) {
      n -= b.size;
      blocks.pop_front();
    } else {
      b.position += n;
      b.size -= n;
      n = 0;
    }
  }
  // Blocks of no bytes at the front describe nothing readable.
  while (!blocks.empty() && blocks.front().size == 0) blocks.pop_front();
}

void BufferBlocked::Clear() {
  BufferSequential::Clear();
  blocks.clear();
}

}  // namespace SPL
