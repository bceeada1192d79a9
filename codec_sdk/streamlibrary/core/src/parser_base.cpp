#include "spl/parser_base.h"

#include <algorithm>
#include <cstring>

namespace SPL {

namespace {

// The first of `n` bytes from `p` that is `a` or `b`, null when none is. Each byte is found
// with memchr in stretches of a bounded length, so a rare byte does not make every call scan
// far past the next place of the other.
const uint8_t* FindEitherByte(const uint8_t* p, size_t n, int a, int b) {
  constexpr size_t kStretch = 256;
  while (n > 0) {
    const size_t len = std::min(n, kStretch);
    const auto* hitA = static_cast<const uint8_t*>(std::memchr(p, a, len));
    const auto* hitB = static_cast<const uint8_t*>(std::memchr(p, b, hitA ? size_t(hitA - p) : len));
    if (hitB) return hitB;
    if (hitA) return hitA;
    p += len;
    n -= len;
  }
  return nullptr;
}

}  // namespace

const uint8_t* FindStartCodePrefix(const uint8_t* p, size_t starts) {
  const uint8_t* const end = p + 2 + starts;  // past the 01 of the last position
  for (const uint8_t* one = p + 2; starts > 0 && one < end; ++one) {
    one = static_cast<const uint8_t*>(std::memchr(one, 1, size_t(end - one)));
    if (!one) break;
    if (one[-1] == 0 && one[-2] == 0) return one - 2;
  }
  return nullptr;
}

bool BaseParserSimple::IsSyncBounded(const uint8_t* q, uint32_t remaining) {
  if (remaining >= kMaxSyncBytes) return IsSync(q);
  uint8_t window[kMaxSyncBytes] = {};
  std::memcpy(window, q, remaining);
  return IsSync(window);
}

const uint8_t* BaseParserSimple::FindNext() {
  if (!data || offset >= size) {
    if (data) offset = size;
    return nullptr;
  }
  const uint8_t* q = data + offset;
  uint32_t r = size - offset;
  // Normal blocks: only while more than the minimum remains. At the end of the data: while
  // the sync skip still fits, so the offset stays inside the block.
  const uint32_t keep = endOfData ? (syncSkip ? syncSkip - 1 : 0) : minHeaderSize;
  while (r > keep) {
    if (syncStartCode) {
      // Jump to the next 00 00 01 that begins at a tested position; a position whose 01 would
      // lie past the block cannot hold one.
      // With a zero allowed before the prefix, a sync at the last tested position has its
      // 00 00 01 one position further on, and a prefix after a zero is a sync one earlier.
      const uint32_t tested = r - keep;
      const uint32_t wanted = syncZeroBefore ? tested + 1 : tested;
      const uint32_t span = r >= 3 ? std::min(wanted, r - 2) : 0;
      const uint8_t* hit = FindStartCodePrefix(q, span);
      if (hit && syncZeroBefore && hit > q && hit[-1] == 0) --hit;
      if (!hit || uint32_t(hit - q) >= tested) {
        q += tested;
        r = keep;
        break;
      }
      r -= uint32_t(hit - q);
      q = hit;
    } else if (syncFirst[0] >= 0) {
      // Jump to the next byte a sync can begin with.
      const uint8_t* hit = syncFirst[0] == syncFirst[1]
                               ? static_cast<const uint8_t*>(std::memchr(q, syncFirst[0], r - keep))
                               : FindEitherByte(q, r - keep, syncFirst[0], syncFirst[1]);
      if (!hit) {
        q += r - keep;
        r = keep;
        break;
      }
      r -= uint32_t(hit - q);
      q = hit;
    }
    if (endOfData ? IsSyncBounded(q, r) : IsSync(q)) {
      offset = uint32_t(q - data) + syncSkip;
      return q;
    }
    ++q;
    --r;
  }
  offset = size - r;
  return nullptr;
}

uint32_t RemoveEmulationBytes(const uint8_t* source, uint32_t sourceSize, uint8_t* destination,
                              uint32_t destinationSize) {
  uint32_t history = 0xFFFFFF;  // matches no pattern
  uint32_t out = 0;
  for (uint32_t i = 0; i < sourceSize; ++i) {
    if ((history & 0xFFFFFF) == 0x000001) return i + 1;
    history = (history << 8) | source[i];
    if (out >= destinationSize) return i;  // the destination is full: this byte is not taken
    destination[out] = source[i];
    if ((history & 0xFFFFFF) != 0x000003) ++out;
  }
  return sourceSize;
}

}  // namespace SPL
