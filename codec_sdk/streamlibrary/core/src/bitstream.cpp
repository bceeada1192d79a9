/*
 * Reads a byte range bit by bit, most significant bit first, and writes one in the same order. The
 * reader works from two big-endian 32-bit words, cur and next, which Init fills before anything is
 * read. Past the end of the range it delivers zero bits, while realBytes counts just the bytes
 * that were there. The writer stores nothing beyond its capacity and reports lost data through a
 * status of 1.
 */
#include "spl/bitstream.h"

#include <cstring>

namespace SPL {

// One byte of the range, or 0 past its end (`real` false). With `clean` set, the 03 of
// every 00 00 03 is dropped: a run of two zero bytes followed by 03 loses the 03, and the
// byte after a dropped 03 starts a new run (so it is never dropped itself).
uint32_t BitstreamReader::TakeByte(bool clean, bool* real) {
  for (;;) {
    if (loadPos >= size) {
      // Counting on past the end keeps the subtraction in GetBytesConsumed valid; both getters
      // clamp to size.
      ++loadPos;
      *real = false;
      return 0;
    }
    const uint8_t b = start[loadPos++];
    if (clean && zeroRun >= 2 && b == 0x03) {
      zeroRun = 0;
      continue;
    }
    zeroRun = b == 0 ? zeroRun + 1 : 0;
    *real = true;
    return b;
  }
}

uint32_t BitstreamReader::LoadWord() {
  // The shortcut does not keep zeroRun up to date, so it is taken only while no 03 has to be
  // dropped.
  if (!dropEmulation && loadPos + 4 <= size) {
    const uint8_t* p = start + loadPos;
    loadPos += 4;
    realBytes += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) {
    bool real = false;
    w = (w << 8) | TakeByte(dropEmulation != 0, &real);
    realBytes += real;
  }
  return w;
}

void BitstreamReader::Init(const uint8_t* data, uint32_t n) {
  start = data;
  size = data ? n : 0;
  loadPos = 0;
  zeroRun = 0;
  bitPos = 0;
  bitsDone = 0;
  realBytes = 0;
  badCode = false;
  // The first word is never cleaned; its bytes still count towards a zero run.
  cur = 0;
  if (size >= 4) {
    cur = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    loadPos = 4;
    realBytes = 4;
    // Counts the zeros ending the first word: 12 34 00 00 gives 2, so LoadWord can drop a 03 that
    // follows.
    zeroRun = data[3] ? 0 : data[2] ? 1 : data[1] ? 2 : data[0] ? 3 : 4;
  } else {
    for (int i = 0; i < 4; ++i) {
      bool real = false;
      cur = (cur << 8) | TakeByte(false, &real);
      realBytes += real;
    }
  }
  next = LoadWord();
}

uint32_t BitstreamReader::ReadUE() {
  const uint32_t v = Peek(32);
  if (v == 0) {
    badCode = true;
    Skip(32);
    return 0xFFFFFFFFu;
  }
  // For 00101, z is 2 and the result is 3 + 1 = 4. With at most 31 zeros the largest value is
  // 0xFFFFFFFE, so 0xFFFFFFFF stays free to mark a bad code.
  const uint32_t z = uint32_t(__builtin_clz(v));
  Skip(z + 1);
  if (z == 0) return 0;
  return ((1u << z) - 1) + Read(z);
}

int32_t BitstreamReader::ReadSE() {
  const uint32_t k = ReadUE();
  // Odd k is positive, even k negative: 3 gives 2, 4 gives -2. The 64-bit sum keeps k + 1 from
  // wrapping to 0.
  const int32_t half = int32_t((uint64_t(k) + 1) / 2);
  return (k & 1) ? half : -half;
}

uint32_t BitstreamReader::GetBytesConsumed() const {
  // Takes off next and the untouched bytes of cur: loadPos 8 and bitPos 9 give 8 - 4 - 2 = 2, a
  // partly read byte counting as consumed.
  const uint64_t c = loadPos - 4 - (32 - bitPos) / 8;
  return uint32_t(c < size ? c : size);
}

uint32_t BitstreamReader::GetBytesLoaded() const { return uint32_t(loadPos < size ? loadPos : size); }

// ---- writer ----------------------------------------------------------------------------

int BitstreamWriter::Init(uint8_t* out, uint32_t cap) {
  buffer = out;
  capacity = out ? cap : 0;
  bytePos = 0;
  bitPos = 0;
  return 0;
}

int BitstreamWriter::Reset() {
  bytePos = 0;
  bitPos = 0;
  return 0;
}

// Advances even when full. A byte begun by PutBits is overwritten, since bytePos leaves it only
// after its eighth bit.
int BitstreamWriter::PutByte(uint8_t value) {
  const int status = bytePos < capacity ? (buffer[bytePos] = value, 0) : 1;
  ++bytePos;
  bitPos = 0;
  return status;
}

int BitstreamWriter::PutBytes(const uint8_t* data, uint32_t count) {
  const uint32_t room = bytePos < capacity ? capacity - bytePos : 0;
  const uint32_t n = count < room ? count : room;
  if (n) std::memcpy(buffer + bytePos, data, n);
  bytePos += count;
  bitPos = 0;
  return n == count ? 0 : 1;
}

int BitstreamWriter::PutWord16(uint16_t value) {
  const int a = PutByte(uint8_t(value >> 8));
  const int b = PutByte(uint8_t(value));
  return a | b;
}

int BitstreamWriter::Fill(uint8_t value, uint32_t count) {
  const uint32_t room = bytePos < capacity ? capacity - bytePos : 0;
  // Unlike in PutBytes, the count is cut before bytePos advances, and the status stays 0.
  if (count > room) count = room;
  if (count) std::memset(buffer + bytePos, value, count);
  bytePos += count;
  bitPos = 0;
  return 0;
}

int BitstreamWriter::PutBits(uint64_t value, uint8_t count) {
  int status = 0;
  for (int i = int(count) - 1; i >= 0; --i) {
    const uint32_t b = i < 64 ? uint32_t(value >> i) & 1 : 0;
    if (bytePos < capacity) {
      const uint8_t mask = uint8_t(0x80u >> bitPos);
      // Changes one bit only, so the buffer needs no zeroing beforehand.
      buffer[bytePos] = uint8_t(b ? (buffer[bytePos] | mask) : (buffer[bytePos] & ~mask));
    } else {
      status = 1;
    }
    if (++bitPos > 7) {
      ++bytePos;
      bitPos = 0;
    }
  }
  return status;
}

int BitstreamWriter::SkipBytes(uint8_t count) {
  bytePos += count;
  return 0;
}

int BitstreamWriter::SkipBits(uint8_t count) {
  const uint32_t t = bitPos + count;
  bytePos += t / 8;
  bitPos = t % 8;
  return 0;
}

int BitstreamWriter::SetPosition(uint32_t position) {
  bytePos = position;
  bitPos = 0;
  return 0;
}

}  // namespace SPL
