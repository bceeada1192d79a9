// Big-endian byte and bit stream shared by the MP4 box library and the MXF multiplexer.
// Reads come from an owned copy of a memory block, a C runtime FILE or a caller's source
// object (own buffer first, then FILE, then source); writes go into an owned write buffer of
// fixed capacity that the caller takes the finished bytes from. Bits are most significant first.
#pragma once

#include <cstdint>
#include <cstdio>

// Result codes shared by the box library and the MXF objects.
constexpr int kStreamOk = 0;
constexpr int kStreamEndOfData = 30;      // not enough data left at the current position
constexpr int kStreamNoWriteBuffer = -28;  // no write buffer, or no room left in it
constexpr int kStreamNoMemory = -29;
constexpr int kStreamBadArgument = -30;    // null argument or failed seek
constexpr int kStreamReadFailure = -90;

// A caller's data source: its first two virtual operations are the size and a positioned read.
class IStreamSource {
 public:
  virtual uint64_t GetSize() = 0;
  // 0 on success, anything else on failure; `done` is not used by the stream.
  virtual int ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t* done) = 0;
 protected:
  ~IStreamSource() = default;
};

class CMP4BaseStream {
 public:
  CMP4BaseStream();
  virtual ~CMP4BaseStream();
  CMP4BaseStream(const CMP4BaseStream&) = delete;
  CMP4BaseStream& operator=(const CMP4BaseStream&) = delete;

  virtual uint64_t GetRemaining();
  virtual int AttachMemory(const void* data, uint64_t size);
  virtual int AttachSource(IStreamSource* source);
  virtual int AttachFile(FILE* file);
  // Bytes consumed by reads and skips (all 64 bits).
  virtual uint64_t GetPosition();
  // destination null: a skip. offset 0: at the current position; otherwise an absolute read
  // that leaves the stream state unchanged.
  virtual int Read(void* destination, uint64_t count, uint64_t offset);
  virtual int ReadBit(uint8_t* bit);
  virtual int ReadU8(uint8_t* value);
  virtual int ReadFixed8_8(float* value);
  virtual int ReadU16(uint16_t* value);
  virtual int ReadU24(uint32_t* value);
  virtual int ReadFixed16_16(float* value);
  virtual int ReadU32(uint32_t* value);
  virtual int ReadU64(uint64_t* value);
  virtual int ReadBits(int count, uint32_t* value);
  virtual int InitWriteBuffer(uint64_t capacity);
  // The same buffer, its bytes not cleared first: for a writer that fills every byte it takes
  // (GetWrittenSize of them) and so need not pay for zeroing the whole capacity.
  int InitUnclearedWriteBuffer(uint64_t capacity);
  virtual uint8_t* GetBuffer();
  // Whole bytes written (all 64 bits).
  virtual uint64_t GetWrittenSize();
  // data null: `count` zero bytes. -28 without a write buffer or when the bytes do not fit.
  virtual int Write(const void* data, uint64_t count);
  virtual int WriteBit(uint8_t bit);
  virtual int WriteU8(uint8_t value);
  virtual int WriteFixed8_8(float value);
  virtual int WriteU16(uint16_t value);
  virtual int WriteU24(uint32_t value);
  virtual int WriteFixed16_16(float value);
  virtual int WriteU32(uint32_t value);
  virtual int WriteU64(uint64_t value);
  virtual int WriteBits(int count, uint32_t value);

  // freeBuffer false hands the buffer over to whoever took it through GetBuffer.
  void Reset(bool freeBuffer);
  void SaveState();
  void RestoreState();
  void ByteAlign();

 protected:
  // What a read at the current position past the end gives: 30 here, -90 in the MXF build.
  int overread_result_ = kStreamEndOfData;
  // Write position back to the start of the write buffer, counters cleared.
  void RewindWriteState();

 private:
  struct State {
    FILE* file = nullptr;
    IStreamSource* source = nullptr;
    uint8_t* buffer = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t lastByte = 0;
    uint64_t remaining = 0;
    uint64_t position = 0;
    uint64_t bitPosition = 0;
    uint64_t bytesWritten = 0;
    uint64_t bitsWritten = 0;
    uint64_t capacity = 0;  // size of the owned buffer
  };
  int NextByte();
  uint8_t CurrentByte() const;
  void FreeBuffer();
  int NewWriteBuffer(uint64_t capacity, bool cleared);

  State s_;
  State saved_;
};

namespace QRT_COMMON::STREAMS {

// The MXF multiplexer's build: an over-long read at the current position gives -90, and the
// write position can be rewound to the start of the write buffer.
class CBaseStream : public CMP4BaseStream {
 public:
  CBaseStream() { overread_result_ = kStreamReadFailure; }
  void RewindWrite();

  int writeBytes(const void* data, uint64_t count) { return Write(data, count); }
  int writeUInt8(uint8_t v) { return WriteU8(v); }
  int writeUInt16(uint16_t v) { return WriteU16(v); }
  int writeUInt32(uint32_t v) { return WriteU32(v); }
  int writeUInt64(uint64_t v) { return WriteU64(v); }
};

}  // namespace QRT_COMMON::STREAMS
