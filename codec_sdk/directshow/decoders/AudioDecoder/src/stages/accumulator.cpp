/*
 * Unread data is kept at offset 0: Append writes behind the fill, and Consume moves the remaining
 * bytes down to the front.
 */
#include <algorithm>
#include <cstring>

#include "L2DecByteAccumulator.h"

size_t L2DecByteAccumulator::Append(const uint8_t* p, size_t n) {
  if (!p || n == 0) return 0;
  const size_t take = std::min(n, Free());
  std::memcpy(data_.get() + fill_, p, take);
  fill_ += take;
  return take;
}

bool L2DecByteAccumulator::Consume(size_t n) {
  if (n > fill_) return false;
  std::memmove(data_.get(), data_.get() + n, fill_ - n);
  fill_ -= n;
  return true;
}
