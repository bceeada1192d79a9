/*
 * Reads big-endian integers, fixed-point numbers and bits from a memory copy, a FILE or an
 * IStreamSource, and writes the same kinds of value into a heap buffer of fixed size. Reading
 * begins with an attach call; the typed readers then go through Read, which keeps the position and
 * the remaining count. Writing begins with an init call and ends in Write or WriteBit. Both
 * directions share the state record s_ and its cursor. A buffer takes precedence over a file, and
 * a file over a source. Negative results stop a multi-byte reader, while a positive overread code
 * lets it carry on.
 */
#include "base_stream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

CMP4BaseStream::CMP4BaseStream() = default;

CMP4BaseStream::~CMP4BaseStream() { FreeBuffer(); }

// Leaves the position, the remaining count and the write counters alone, so whoever installs a new
// buffer sets them. Nulling the pointer makes a second call harmless, since free accepts null.
void CMP4BaseStream::FreeBuffer() {
  std::free(s_.buffer);
  s_.buffer = nullptr;
  s_.cursor = nullptr;
  s_.capacity = 0;
}

uint64_t CMP4BaseStream::GetRemaining() { return s_.remaining; }

int CMP4BaseStream::AttachMemory(const void* data, uint64_t size) {
  if (!data) return kStreamBadArgument;
  FreeBuffer();
  if (size > SIZE_MAX) return kStreamNoMemory;
  // Size 0 still allocates one byte, because a non-null buffer is what marks the stream as working
  // in memory.
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? static_cast<size_t>(size) : 1));
  if (!copy) return kStreamNoMemory;
  std::memcpy(copy, data, static_cast<size_t>(size));
  s_.buffer = s_.cursor = copy;
  s_.capacity = size;
  s_.remaining = size;
  s_.position = s_.bitPosition = s_.bytesWritten = s_.bitsWritten = 0;
  return kStreamOk;
}

int CMP4BaseStream::AttachSource(IStreamSource* source) {
  if (!source) return kStreamBadArgument;
  // The pointer is borrowed: the destructor frees only the buffer, so the source must outlive the
  // reads.
  s_.source = source;
  s_.remaining = source->GetSize();
  return kStreamOk;
}

int CMP4BaseStream::AttachFile(FILE* file) {
  if (!file) return kStreamBadArgument;
  // The length is found by seeking to the end, so the file must be seekable; the second seek
  // returns to byte 0, where relative reads begin.
  if (fseeko(file, 0, SEEK_END) != 0) return kStreamBadArgument;
  off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return kStreamBadArgument;
  s_.file = file;
  s_.remaining = static_cast<uint64_t>(end);
  return kStreamOk;
}

uint64_t CMP4BaseStream::GetPosition() { return s_.position; }

// Offset 0 means the current position and consumes count bytes; any other offset is an absolute
// read that leaves position and remaining as they were. A null destination at offset 0 skips count
// bytes.
int CMP4BaseStream::Read(void* destination, uint64_t count, uint64_t offset) {
  // Checked before anything changes, so an overlong request leaves the stream where it was. The
  // copy from the cursor below relies on this bound.
  if (offset == 0 && count > s_.remaining) return overread_result_;
  if (!destination && offset != 0) return kStreamOk;
  auto* dst = static_cast<uint8_t*>(destination);
  uint8_t last = 0;
  if (destination) {
    if (s_.buffer) {
      // The test compares count with capacity - offset once offset is known to fit; the sum offset
      // + count could wrap around.
      if (offset != 0) {
        // Absolute reads stay inside the copy.
        if (offset > s_.capacity || count > s_.capacity - offset) return kStreamReadFailure;
        std::memcpy(dst, s_.buffer + offset, static_cast<size_t>(count));
        return kStreamOk;
      }
      std::memcpy(dst, s_.cursor, static_cast<size_t>(count));
    } else if (s_.file) {
      if (offset != 0) {
        if (fseeko(s_.file, static_cast<off_t>(offset), SEEK_SET) != 0) return kStreamBadArgument;
        size_t got = std::fread(dst, 1, static_cast<size_t>(count), s_.file);
        // Relative reads use the FILE's own position, so it has to return to s_.position after an
        // absolute read.
        if (fseeko(s_.file, static_cast<off_t>(s_.position), SEEK_SET) != 0) return kStreamReadFailure;
        return got == count ? kStreamOk : kStreamReadFailure;
      }
      if (std::fread(dst, 1, static_cast<size_t>(count), s_.file) != count) return kStreamReadFailure;
      if (count) last = dst[count - 1];
    } else if (s_.source) {
      if (count > UINT32_MAX) return kStreamReadFailure;
      uint32_t done = 0;
      // The offset goes along with each call, so skipping on a source needs no more than a change
      // of s_.position.
      if (s_.source->ReadAt(dst, static_cast<uint32_t>(count), offset ? offset : s_.position, &done) != 0)
        return kStreamReadFailure;
      if (offset != 0) return kStreamOk;
      if (count) last = dst[count - 1];
    } else if (offset != 0) {
      return kStreamOk;
    }
  } else if (!s_.buffer && s_.file && count) {
    if (fseeko(s_.file, static_cast<off_t>(count), SEEK_CUR) != 0) return kStreamReadFailure;
  }
  if (s_.buffer) {
    s_.cursor += count;
  } else {
    s_.lastByte = last;
  }
  s_.remaining -= count;
  s_.position += count;
  return kStreamOk;
}

// In memory the current byte is the unread one at the cursor, or 0 at the end. For a file or
// source it is the last byte Read delivered.
uint8_t CMP4BaseStream::CurrentByte() const {
  if (s_.buffer) return s_.remaining ? *s_.cursor : 0;
  return s_.lastByte;
}

// Moves bit reading to the next byte. In memory this steps the cursor directly; otherwise it
// fetches a byte through ReadU8 and keeps it in lastByte.
int CMP4BaseStream::NextByte() {
  s_.bitPosition = 0;
  if (s_.buffer) {
    if (s_.remaining == 0) return overread_result_;
    ++s_.cursor;
    --s_.remaining;
    ++s_.position;
    return kStreamOk;
  }
  uint8_t b = 0;
  int r = ReadU8(&b);
  s_.lastByte = b;
  s_.bitPosition = 0;
  return r;
}

// Bits come highest first. After the eighth bit the position stays at 8, and the step to the next
// byte waits until another bit is wanted.
int CMP4BaseStream::ReadBit(uint8_t* bit) {
  int r = kStreamOk;
  if (s_.bitPosition == 8) r = NextByte();
  *bit = (CurrentByte() & (0x80u >> s_.bitPosition)) ? 1 : 0;
  ++s_.bitPosition;
  return r;
}

int CMP4BaseStream::ReadU8(uint8_t* value) { return Read(value, 1, 0); }

// The second byte counts 256ths: 0x01 0x80 gives 1 + 128 / 256 = 1.5.
int CMP4BaseStream::ReadFixed8_8(float* value) {
  uint8_t i = 0, f = 0;
  int r = Read(&i, 1, 0);
  if (r < 0) return r;
  int r2 = Read(&f, 1, 0);
  if (r2 < 0) return r2;
  *value = static_cast<float>(i + f * 0.00390625);
  return r2 ? r2 : r;
}

// High byte first. With one byte 0x12 left, a positive overread code leaves b at 0, so the value
// becomes 0x1200 and the code is returned; a negative code returns early and leaves *value
// untouched.
int CMP4BaseStream::ReadU16(uint16_t* value) {
  uint8_t a = 0, b = 0;
  int r = Read(&a, 1, 0);
  if (r < 0) return r;
  int r2 = Read(&b, 1, 0);
  if (r2 < 0) return r2;
  *value = static_cast<uint16_t>(a * 256 + b);
  return r2 ? r2 : r;
}

int CMP4BaseStream::ReadU24(uint32_t* value) {
  uint16_t hi = 0;
  uint8_t lo = 0;
  int r = ReadU16(&hi);
  if (r < 0) return r;
  int r2 = ReadU8(&lo);
  if (r2 < 0) return r2;
  *value = hi * 256u + lo;
  return r2 ? r2 : r;
}

int CMP4BaseStream::ReadFixed16_16(float* value) {
  uint16_t i = 0, f = 0;
  int r = ReadU16(&i);
  if (r < 0) return r;
  int r2 = ReadU16(&f);
  if (r2 < 0) return r2;
  *value = static_cast<float>(i + f / 65536.0);
  return r2 ? r2 : r;
}

int CMP4BaseStream::ReadU32(uint32_t* value) {
  uint16_t hi = 0, lo = 0;
  int r = ReadU16(&hi);
  if (r < 0) return r;
  int r2 = ReadU16(&lo);
  if (r2 < 0) return r2;
  *value = hi * 65536u + lo;
  return r2 ? r2 : r;
}

int CMP4BaseStream::ReadU64(uint64_t* value) {
  uint32_t hi = 0, lo = 0;
  int r = ReadU32(&hi);
  if (r < 0) return r;
  int r2 = ReadU32(&lo);
  if (r2 < 0) return r2;
  *value = (static_cast<uint64_t>(hi) << 32) + lo;
  return r2 ? r2 : r;
}

// A request that fits in the current byte is cut out with one shift and mask; a longer one is
// gathered bit by bit. From 0xA5, 3 bits give 0xA5 >> 5 = 5, then 5 bits give 0xA5 & 31 = 5 and
// the stream moves to the next byte.
int CMP4BaseStream::ReadBits(int count, uint32_t* value) {
  *value = 0;
  if (count <= 0) return kStreamOk;
  if (s_.bitPosition + static_cast<uint64_t>(count) <= 8) {
    uint64_t next = s_.bitPosition + count;
    uint32_t mask = (count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1);
    *value = (static_cast<uint32_t>(CurrentByte()) >> (8 - next)) & mask;
    s_.bitPosition = next;
    if (next == 8) return NextByte();
    return kStreamOk;
  }
  int r = kStreamOk;
  for (int i = 0; i < count; ++i) {
    uint8_t bit = 0;
    r = ReadBit(&bit);
    if (r < 0) return r;
    *value = (*value << 1) | bit;
  }
  return r;
}

int CMP4BaseStream::InitWriteBuffer(uint64_t capacity) { return NewWriteBuffer(capacity, true); }

int CMP4BaseStream::InitUnclearedWriteBuffer(uint64_t capacity) { return NewWriteBuffer(capacity, false); }

// The old buffer is gone even when the new allocation fails. Capacity 0 allocates one byte but
// still accepts no writes.
int CMP4BaseStream::NewWriteBuffer(uint64_t capacity, bool cleared) {
  FreeBuffer();
  if (capacity > SIZE_MAX) return kStreamNoMemory;
  const size_t n = capacity ? static_cast<size_t>(capacity) : 1;
  auto* buf = static_cast<uint8_t*>(cleared ? std::calloc(n, 1) : std::malloc(n));
  if (!buf) return kStreamNoMemory;
  s_.buffer = s_.cursor = buf;
  s_.capacity = capacity;
  s_.remaining = capacity;
  s_.position = s_.bitPosition = s_.bytesWritten = s_.bitsWritten = 0;
  return kStreamOk;
}

uint8_t* CMP4BaseStream::GetBuffer() { return s_.buffer; }

uint64_t CMP4BaseStream::GetWrittenSize() { return s_.bytesWritten; }

// Null data writes count zero bytes. The stream must be byte-aligned here, since the copy starts
// at the cursor and would replace a partly filled byte.
int CMP4BaseStream::Write(const void* data, uint64_t count) {
  if (!s_.buffer) return kStreamNoWriteBuffer;
  // The buffer never grows; bytes that would not fit are refused, never written past it.
  if (count > s_.capacity - s_.bytesWritten) return kStreamNoWriteBuffer;
  if (data) {
    std::memcpy(s_.cursor, data, static_cast<size_t>(count));
  } else {
    std::memset(s_.cursor, 0, static_cast<size_t>(count));
  }
  s_.cursor += count;
  s_.bytesWritten += count;
  s_.bitsWritten += count * 8;
  return kStreamOk;
}

// Each bit is shifted in from the right, so eight writes push out whatever the byte held and an
// uncleared buffer works too. The byte counts as written only when its eighth bit arrives.
int CMP4BaseStream::WriteBit(uint8_t bit) {
  if (!s_.buffer) return kStreamNoWriteBuffer;
  if (s_.bytesWritten >= s_.capacity) return kStreamNoWriteBuffer;
  *s_.cursor = static_cast<uint8_t>((*s_.cursor << 1) | (bit & 1));
  ++s_.bitsWritten;
  if (s_.bitsWritten % 8 == 0) {
    ++s_.cursor;
    ++s_.bytesWritten;
  }
  return kStreamOk;
}

int CMP4BaseStream::WriteU8(uint8_t value) { return Write(&value, 1); }

// Stores the whole part only; the fraction byte is 0.
int CMP4BaseStream::WriteFixed8_8(float value) {
  uint8_t b[2] = {static_cast<uint8_t>(static_cast<int32_t>(value)), 0};
  return Write(b, 2);
}

int CMP4BaseStream::WriteU16(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(b, 2);
}

int CMP4BaseStream::WriteU24(uint32_t value) {
  uint8_t b[3] = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(b, 3);
}

// Also drops the fraction: 72.0 becomes 00 48 00 00 and 1.5 becomes 00 01 00 00.
int CMP4BaseStream::WriteFixed16_16(float value) {
  auto i = static_cast<uint32_t>(static_cast<int64_t>(value));
  uint8_t b[4] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0};
  return Write(b, 4);
}

int CMP4BaseStream::WriteU32(uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return Write(b, 4);
}

int CMP4BaseStream::WriteU64(uint64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return Write(b, 8);
}

// Sends the highest of the count low bits first. Count must not exceed 32, the width of value;
// bits sent before a failure stay written.
int CMP4BaseStream::WriteBits(int count, uint32_t value) {
  for (int i = count - 1; i >= 0; --i) {
    int r = WriteBit(static_cast<uint8_t>((value >> i) & 1));
    if (r < 0) return r;
  }
  return kStreamOk;
}

// With false the buffer is not freed and belongs to the caller, who must fetch it with GetBuffer
// beforehand, as the pointer is cleared here.
void CMP4BaseStream::Reset(bool freeBuffer) {
  if (freeBuffer) std::free(s_.buffer);
  s_ = State{};
}

// Copies the buffer pointer, not the bytes, so the buffer must not be freed or replaced before
// RestoreState.
void CMP4BaseStream::SaveState() { saved_ = s_; }

void CMP4BaseStream::RestoreState() { s_ = saved_; }

void CMP4BaseStream::ByteAlign() {
  while (s_.bitsWritten % 8 != 0) {
    // A failed WriteBit does not advance bitsWritten, so without this return the loop would never
    // end.
    if (WriteBit(0) < 0) return;
  }
}

// Keeps the buffer and its old bytes; new writes replace them from the start.
void CMP4BaseStream::RewindWriteState() {
  s_.cursor = s_.buffer;
  s_.position = s_.bitPosition = s_.bytesWritten = s_.bitsWritten = 0;
  s_.remaining = s_.capacity;
}

namespace QRT_COMMON::STREAMS {
void CBaseStream::RewindWrite() { RewindWriteState(); }
}  // namespace QRT_COMMON::STREAMS
