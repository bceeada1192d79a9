/*
 * Keeps the held bytes as one run of `count` bytes from `read`, with `scan` marking a position in
 * it. Write compacts on its own but does not grow: on false the caller waits for a Release or
 * calls Grow, then tries again. Nothing here locks, so threads sharing a block need a lock of
 * their own.
 */
#include "MemManager.h"

#include <cstring>
#include <new>

#include "win32/types.h"

namespace m2mux {

long CMemManager::Init(int32_t size) {
  if (size <= 0) return E_FAIL;
  base.reset(new (std::nothrow) uint8_t[size_t(size)]);
  if (!base) return E_FAIL;
  capacity = size;
  count = 0;
  growths = 0;
  read = scan = base.get();
  return S_OK;
}

bool CMemManager::Write(const uint8_t* source, int32_t n) {
  if (!base || n < 0 || capacity - count < n) return false;
  // With capacity 100, `read` at 60 and 30 bytes held, 20 more fit in total but not in the tail of
  // 10, so the run moves to the front first.
  if (base.get() + capacity - read - count < n) Compact();
  std::memcpy(read + count, source, size_t(n));
  count += n;
  return true;
}

void CMemManager::Compact() {
  const uint32_t d = uint32_t(read - base.get());
  if (d) {
    std::memmove(base.get(), read, size_t(count));
    scan -= d;
    read = base.get();
  }
  moves.Shifted(d);
}

int CMemManager::Grow() {
  if (growths >= kMaxGrowths || !base) return 1;
  const double bigger = double(capacity) * double(factors[growths]);
  if (bigger > double(INT32_MAX)) return 1;
  const int32_t size = int32_t(bigger);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(size)]);
  if (!block) return 1;
  const ptrdiff_t readAt = read - base.get(), scanAt = scan - base.get();
  std::memcpy(block.get() + readAt, read, size_t(count));
  const uint8_t* old = base.get();
  read = block.get() + readAt;
  scan = block.get() + scanAt;
  ++growths;
  capacity = size;
  // The old block stays allocated until every kept pointer has moved.
  std::unique_ptr<uint8_t[]> gone = std::move(base);
  base = std::move(block);
  moves.Rebased(old, base.get());
  return 0;
}

// With 1,000 bytes and one growth used, two doublings remain, so the limit is 4,000.
bool CMemManager::CouldEverHold(int64_t n) const {
  double cap = double(capacity);
  for (int g = growths; g < kMaxGrowths; ++g) cap = double(int64_t(cap * double(factors[g])));
  return double(n) <= cap;
}

bool CMemManager::Release(uint32_t n) {
  const int32_t take = int32_t(std::min<int64_t>(n, count));
  sent += uint64_t(take);
  count -= take;
  read += take;
  if (scan < read) scan = read;
  return true;
}

// The move listener is not told, so pointers kept into the block must be dropped by the caller.
void CMemManager::Reset() {
  read = scan = base.get();
  count = 0;
}

}  // namespace m2mux
