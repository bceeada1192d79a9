// Bit-level access for the header classes: an MSB-first reader over a byte range with a
// 64-bit window (two big-endian words), optionally dropping H.264 emulation-prevention
// bytes as words are loaded, and a byte/bit writer over a caller's buffer.
#pragma once

#include <cstdint>

namespace SPL {

class BitstreamReader {
 public:
  explicit BitstreamReader(uint8_t dropEmulation = 0) : dropEmulation(dropEmulation) {}
  virtual ~BitstreamReader() = default;

  // Binds the reader to [data, data + size). Bytes past the end read as 0; the reader never
  // touches memory outside the range, whatever its size (a range shorter than 8 bytes too).
  void Init(const uint8_t* data, uint32_t size);

  // The next n bits (0..32) as an unsigned number; n = 0 gives 0.
  uint32_t Peek(uint32_t n) const {
    if (n == 0) return 0;
    if (n > 32) n = 32;
    const uint32_t p = bitPos;
    const uint32_t m = p ? (0xFFFFFFFFu >> p) : 0xFFFFFFFFu;
    if (p + n > 32) return ((cur & m) << (p + n - 32)) | uint32_t(uint64_t(next) >> (64 - p - n));
    return uint32_t(uint64_t(cur & m) >> (32 - p - n));
  }
  // More than 32 bits at once move by several words.
  void Skip(uint32_t n) {
    bitPos += n;
    bitsDone += n;
    while (bitPos >= 32) {
      bitPos -= 32;
      cur = next;
      next = LoadWord();
    }
  }
  uint32_t Read(uint32_t n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t ReadFlag() { return Read(1); }
  // Exp-Golomb codes. A prefix of 32 or more zero bits gives 0xFFFFFFFF (ue) and marks the
  // reader as run out, so the header that reads it fails.
  uint32_t ReadUE();
  int32_t ReadSE();

  uint32_t GetBytesConsumed() const;
  // Bits consumed since Init.
  uint64_t GetBitsConsumed() const { return bitsDone; }
  uint32_t GetBytesLoaded() const;

  // True once a read took bits beyond the end of the range (those bits read as 0), or an
  // Exp-Golomb code was longer than the reader handles. Header parses fail on it.
  bool HasRunOut() const { return bitsDone > realBytes * 8u || badCode; }

 private:
  uint32_t LoadWord();
  uint32_t TakeByte(bool clean, bool* real);

  uint32_t cur = 0;
  uint32_t next = 0;
  uint32_t bitPos = 0;
  uint64_t loadPos = 0;  // source bytes taken into the window, counting zero bytes past the end
  const uint8_t* start = nullptr;
  uint32_t size = 0;
  uint8_t dropEmulation = 0;
  // Emulation state: zero bytes in a row just before the next source byte.
  uint32_t zeroRun = 0;
  uint64_t bitsDone = 0;   // bits consumed since Init
  uint64_t realBytes = 0;  // bytes of the range (after emulation removal) that entered the window
  bool badCode = false;
};

class BitstreamWriter {
 public:
  BitstreamWriter() = default;
  virtual ~BitstreamWriter() = default;

  // Every put operation returns 0, or 1 when bytes did not fit behind `capacity` (those are
  // not written; the position still advances, so a caller can tell the length it needed).
  int Init(uint8_t* buffer, uint32_t capacity);
  int Reset();
  int PutByte(uint8_t value);
  int PutBytes(const uint8_t* data, uint32_t count);
  int PutWord16(uint16_t value);
  int Fill(uint8_t value, uint32_t count);
  int PutBits(uint64_t value, uint8_t count);
  int SkipBytes(uint8_t count);
  int SkipBits(uint8_t count);
  uint32_t GetPosition() const { return bytePos; }
  int SetPosition(uint32_t position);

 private:
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t bytePos = 0;
  uint32_t bitPos = 0;
};

}  // namespace SPL
