// MD5 (RFC 1321), written plainly: golden tests hash a few megabytes at most.
#include "zandu_test/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zandu_test {
namespace {

// Additive constants, one for each step of block() and indexed by the step number i; their order
// matters as much as their values.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation counts, four to a round and repeated. They lie between 4 and 23, so rotl() never shifts
// by 0 or 32, and a 32-bit shift by 32 would be undefined.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

void Md5::block(const uint8_t* p) {
  // The message words are read low byte first whatever the host's byte order. Each byte is widened
  // before its shift, since shifting a promoted int by 24 could reach the sign bit.
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // g picks the message word: in order in the first round, then in steps of 5, 3 and 7. Steps
    // 16, 17 and 18 read words 1, 6 and 11.
    if (i < 16) f = (b & c) | (~b & d), g = i;
    else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) & 15;
    else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) & 15;
    else f = c ^ (b | ~d), g = (7 * i) & 15;
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d;
}

void Md5::add(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Bytes waiting in buffer_ from earlier calls. With length_ at 60, ten new bytes split into 4
  // that complete a block and 6 that wait.
  size_t used = size_t(length_ & 63);
  length_ += size;
  while (size > 0) {
    const size_t n = std::min<size_t>(64 - used, size);
    std::memcpy(buffer_ + used, p, n);
    used += n, p += n, size -= n;
    if (used == 64) block(buffer_), used = 0;
  }
}

std::string Md5::hex() {
  if (done_) return hex_;
  // Taken before the padding, because add() counts padding bytes in length_ too. For "abc" it is
  // 24: one 0x80 byte and 52 zeros bring the length to 56, and the 8 length bytes fill the block.
  const uint64_t bits = length_ * 8;
  const uint8_t one = 0x80, zero = 0;
  add(&one, 1);
  while ((length_ & 63) != 56) add(&zero, 1);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (8 * i));
  add(tail, 8);
  char out[33];
  // Each state word is printed low byte first, so 0x67452301 would read 01234567. The last call
  // writes two digits at offset 30 and the terminator at 32.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", unsigned(h_[i / 4] >> (8 * (i % 4)) & 0xFF));
  // Padding has changed the state, so a second hex() must return the stored string and not pad
  // again.
  done_ = true;
  hex_ = out;
  return hex_;
}

std::string md5_hex(const void* data, size_t size) {
  Md5 m;
  m.add(data, size);
  return m.hex();
}

}  // namespace zandu_test
