/*
 * Finds where a unit's payload ends, serves the reads too close to that end for the header's
 * 8-byte load, and provides aligned blocks with copy and clear loops. The two near-end reads fetch
 * byte by byte with a bounds test on each. Allocation and release share three hidden words in
 * front of the block.
 */
#include "bitreader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace zandu::avcdec {

void avcdec_bitreader::start(const uint8_t* data, size_t bytes) {
  data_ = data;
  size_ = bytes;
  pos_ = 0;
  size_t last = bytes;
  while (last > 0 && data[last - 1] == 0) --last;  // a 4-byte start code leaves a zero here
  // Empty or all-zero data: no bits count as left, though size_ still covers the bytes.
  if (last == 0) {
    length_ = 0;
    return;
  }
  const uint8_t b = data[last - 1];
  int trailing = 0;
  while (!((b >> trailing) & 1)) ++trailing;
  // Bytes 65 80 (hex): last is 2 and trailing 7, so the length is 9 bits.
  length_ = int64_t(last) * 8 - trailing;
}

uint32_t avcdec_bitreader::peek_near_end(int n) const {
  // Gather the bytes covering [pos, pos + n); bytes past the data read as 0xFF.
  const int64_t first = pos_ >> 3;
  const int shift = int(pos_ & 7);
  // Five bytes suffice: at most 7 used bits plus 32 wanted make 39. The final mask drops the used
  // bits, which the shift moved above bit 39.
  uint64_t window = 0;
  for (int i = 0; i < 5; ++i) {
    const int64_t at = first + i;
    const uint8_t byte = (at >= 0 && uint64_t(at) < size_) ? data_[at] : 0xFF;
    window = (window << 8) | byte;
  }
  // window holds 40 bits starting at bit `first * 8`.
  return uint32_t((window << shift) >> (40 - n)) & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1));
}

uint64_t avcdec_bitreader::peek64_near_end(int64_t pos) const {
  // Nine bytes cover any 64 bits; bytes outside the data read as 0xFF.
  const int64_t first = pos >> 3;
  uint64_t high = 0;
  for (int i = 0; i < 8; ++i) {
    const int64_t at = first + i;
    high = (high << 8) | ((at >= 0 && uint64_t(at) < size_) ? data_[at] : 0xFFu);
  }
  const int shift = int(pos & 7);
  if (shift == 0) return high;
  const int64_t at = first + 8;
  const uint64_t low = (at >= 0 && uint64_t(at) < size_) ? data_[at] : 0xFFu;
  return high << shift | low >> (8 - shift);
}

void* avcdec_aligned_alloc(size_t size, size_t alignment) {
  // Zero would divide by zero in the remainder below.
  if (alignment == 0) alignment = 1;
  if (size > SIZE_MAX - alignment - 3 * sizeof(size_t)) return nullptr;
  const size_t words = 3 * sizeof(size_t);
  char* raw = static_cast<char*>(std::calloc(1, size + alignment + words));
  if (!raw) return nullptr;
  const uintptr_t top = reinterpret_cast<uintptr_t>(raw) + alignment + words - 1;
  // Rounding down still leaves room for the words: raw 1000 with alignment 16 gives top 1039 and
  // block 1024, so the words start at 1000.
  char* block = reinterpret_cast<char*>(top - top % alignment);
  size_t* hidden = reinterpret_cast<size_t*>(block) - 3;
  const size_t values[3] = {reinterpret_cast<uintptr_t>(raw), size, alignment};
  // Copied as bytes because a small alignment can leave this address unaligned for size_t.
  std::memcpy(hidden, values, sizeof(values));
  return block;
}

void avcdec_aligned_free(void* block) {
  if (!block) return;
  size_t raw;
  std::memcpy(&raw, static_cast<size_t*>(block) - 3, sizeof(raw));
  std::free(reinterpret_cast<void*>(raw));
}

void avcdec_block_copy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  for (size_t step : {size_t{64}, size_t{32}, size_t{16}}) {
    for (; n >= step; n -= step, d += step, s += step) std::memcpy(d, s, step);
  }
  std::memcpy(d, s, n);
}

void avcdec_block_clear(void* dst, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  for (size_t step : {size_t{64}, size_t{32}, size_t{16}, size_t{4}}) {
    for (; n >= step; n -= step, d += step) std::memset(d, 0, step);
  }
  std::memset(d, 0, n);
}

}  // namespace zandu::avcdec
