// Access-unit framework: the finished unit (`CBufferedSample`), the sink that takes finished
// units, the shifted buffer that keeps unparsed bytes with the times of the blocks they came
// in, the parser bases, and the frame sequence that orders and times reordered video.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "spl/buffers.h"
#include "spl/parser_base.h"

namespace QRT_COMMON {

// No time given (times are 100-ns units).
constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFFll;

// Times come from the caller's blocks and the stream: sums and differences of them saturate
// rather than wrap.
inline int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
inline int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

namespace BUFFERS {

// Memory for the samples of one muxer: the bytes of freed samples are kept and handed out
// again, so that after the start a picture or a sound element takes no trip through the heap
// (whose per-thread arenas would otherwise grow and shrink page by page when the samples are
// made on several threads). Small units are cut from 1 MiB slabs, freed when all their units
// are; larger ones come in size classes an eighth of a power of two apart, and what is kept of
// them never exceeds what was in use at once. Every block goes back to the heap with the
// instance, which must outlive the blocks it gave. Safe from any thread.
class CSampleMemory {
 public:
  CSampleMemory() = default;
  ~CSampleMemory();
  CSampleMemory(const CSampleMemory&) = delete;
  CSampleMemory& operator=(const CSampleMemory&) = delete;

  // `size` bytes (16-byte aligned), or null when no memory was to be had.
  uint8_t* Take(size_t size);
  // A block from Take of this instance; null is ignored.
  void Give(uint8_t* bytes);
  // Give as a plain function, `memory` being the instance.
  static void Release(void* memory, uint8_t* bytes) { static_cast<CSampleMemory*>(memory)->Give(bytes); }
  // Bytes of large blocks kept for reuse, and the most ever in use at once.
  size_t GetKeptBytes();
  size_t GetPeakBytes();

  static constexpr size_t kSlabSize = 1u << 20;
  static constexpr size_t kLargestSmall = 32768;

 private:
  struct Slab;
  struct Header;
  uint8_t* TakeSmall(size_t size);
  uint8_t* TakeLarge(size_t size);

  std::mutex lock;
  Slab* current = nullptr;  // the slab units are cut from
  Slab* spare = nullptr;    // an emptied slab kept for the next
  std::vector<std::vector<Header*>> kept;  // freed large blocks by class
  size_t keptBytes = 0, liveBytes = 0, peakBytes = 0;
};

// One access unit with its times and the values the index table needs.
class CBufferedSample {
 public:
  // With `memory`, the bytes come from and go back to it.
  CBufferedSample(const uint8_t* data, int32_t size, int64_t start, int64_t end, CSampleMemory* memory = nullptr);
  virtual ~CBufferedSample();
  CBufferedSample(const CBufferedSample& other);
  CBufferedSample& operator=(const CBufferedSample&) = delete;

  // The size; the data pointer through `data` (null and 0 when there is none).
  int32_t GetData(uint8_t** data) const;
  // Frees the old bytes and copies the new ones in; -29 when no memory was to be had.
  int32_t ReplaceData(const uint8_t* data, int32_t size);
  // Hands the bytes to the caller, who frees them with delete[] (bytes from a sample memory
  // are copied out for it; null when that copy finds no memory).
  uint8_t* Detach();
  // Hands the bytes over as they are; the caller gives them back to `*memory` when that is
  // set, else frees them with delete[].
  uint8_t* TakeBytes(CSampleMemory** memory);
  CSampleMemory* GetMemory() const { return memory; }
  // Times; duration follows as end - start (both known) or 0.
  void SetTimes(int64_t start, int64_t end);

  uint8_t* data = nullptr;
  int32_t size = 0;
  uint32_t kind = 0;  // 1 I, 2 P, 3 B
  int64_t start = kNoTime;
  int64_t end = kNoTime;
  int64_t duration = 0;
  uint32_t flag = 0;
  int32_t temporalOffset = 0;
  int32_t keyFrameOffset = 0;
  uint8_t indexFlags = 0;

 private:
  uint8_t* Allocate(size_t count);
  void Free(uint8_t* bytes);
  CSampleMemory* memory = nullptr;
};

// Receives finished units in coded order and takes ownership.
class CSampleSink {
 public:
  virtual ~CSampleSink() = default;
  virtual int32_t AddSample(std::unique_ptr<CBufferedSample> sample) = 0;
  // Where the samples handed to this sink take their bytes from; null for the heap.
  virtual CSampleMemory* SampleMemory() { return nullptr; }
};

// Unparsed bytes kept contiguous, with a mark per pushed block. Marks hold the block's first
// byte as a 64-bit offset in the stream of appended bytes (minus what erase removed), so they
// need no shifting when the block of memory is compacted or grown.
class CShiftedBuffer {
 public:
  struct Mark {
    uint64_t position;
    int64_t start;
    int64_t stop;
  };
  static constexpr uint32_t kInitialCapacity = 1048576;

  CShiftedBuffer() = default;
  // 0, or -29 when the bytes cannot be held.
  int32_t Append(const uint8_t* data, uint32_t size, int64_t start, int64_t stop);
  void Consume(uint32_t count);
  const uint8_t* GetReadPtr() const { return bytes.GetReadPtr(); }
  uint32_t GetAvailable() const { return bytes.GetReadSize(); }
  uint32_t GetCapacity() const { return bytes.GetCapacity(); }
  // Marks lying in [from, to) of the unread bytes.
  void CollectMarks(const uint8_t* from, const uint8_t* to, std::vector<Mark>& out) const;
  // The largest start and stop times (no-time ignored) of the marks in [from, to).
  void CollectTimes(const uint8_t* from, const uint8_t* to, int64_t* start, int64_t* stop) const;
  // Removes [position, position + count) of the unread bytes; its marks' times move on.
  void EraseRange(const uint8_t* position, uint32_t count);
  void Clear();
  const std::list<Mark>& GetMarks() const { return marks; }

 private:
  uint64_t OffsetOf(const uint8_t* p) const { return readOffset + uint64_t(p - bytes.GetReadPtr()); }

  SPL::BufferSequential bytes;
  std::list<Mark> marks;
  uint64_t readOffset = 0;  // stream offset of the read position
};

}  // namespace BUFFERS

namespace PARSERS {

using BUFFERS::CBufferedSample;
using BUFFERS::CSampleSink;

// Profile words of the engine.
constexpr uint32_t kProfileDefault = 0;
constexpr uint32_t kProfileCameraFormat = 3;

class CStreamParserBase {
 public:
  explicit CStreamParserBase(CSampleSink* owner) : owner(owner) {}
  virtual ~CStreamParserBase() = default;
  CStreamParserBase(const CStreamParserBase&) = delete;
  CStreamParserBase& operator=(const CStreamParserBase&) = delete;

  // Appends the block and parses; the append's or the parse's negative result, else 0.
  virtual int32_t AddData(const uint8_t* data, uint32_t size, int64_t start, int64_t stop);
  // Delivers what is still held, then resets.
  virtual void EndOfStream();
  virtual void Reset();
  virtual void SetProfile(uint32_t value) { profile = value; }
  virtual int32_t Parse(bool final) = 0;

  uint32_t GetPendingBytes() const { return pending; }
  // For parsers that rescan their unread bytes: true when the bytes added since the last scan
  // that found nothing to do hold no new start code (00 00 01) and fewer than 64 bytes, so
  // that scan would find nothing again. `quiet` is the unread size after that scan.
  bool NothingNew(uint32_t quiet) const;
  uint32_t GetProfile() const { return profile; }
  const BUFFERS::CShiftedBuffer& GetShiftedBuffer() const { return shifted; }

 protected:
  // A unit's sample, its bytes (copied from `data`, or left for the parser to fill when `data`
  // is null) from the owner's sample memory, or from the heap without one; null when the
  // sample itself could not be had (its `data` is null when its bytes could not).
  std::unique_ptr<BUFFERS::CBufferedSample> NewSample(const uint8_t* data, int32_t size, int64_t start,
                                                       int64_t end) const;

  BUFFERS::CShiftedBuffer shifted;
  CSampleSink* owner;
  uint32_t pending = 0;
  uint32_t profile = 0;
};

class CStreamParserVideo : public CStreamParserBase {
 public:
  class CFrameSequence {
   public:
    struct Frame {
      int64_t displayKey;
      int64_t start;
      int64_t duration;
      std::unique_ptr<CBufferedSample> sample;
    };
    explicit CFrameSequence(CSampleSink* owner) : owner(owner) {}
    int32_t AddFrame(std::unique_ptr<CBufferedSample> sample, int64_t displayKey, int64_t start, int64_t duration);
    // Times, temporal and key-frame offsets and index flags of every queued frame.
    void FinishSequence();
    // Times in display order, the last ending at `end` (no offsets).
    void TimeFromDisplayOrder(int64_t end);
    // Hands every queued sample to the owner in coded order; the owner's first failure.
    int32_t DeliverAll();
    void Clear();
    void Copy(const CFrameSequence& other);

    uint32_t GetFirstRepeatedLength() const { return firstRepeated; }
    uint32_t GetPreviousLength() const { return previous; }
    int64_t GetRunningTime() const { return runningTime; }
    const std::list<Frame>& GetFrames() const { return frames; }

   private:
    std::list<Frame> frames;
    int64_t runningTime = 0;
    uint32_t previous = 0;
    uint32_t firstRepeated = 0;
    CSampleSink* owner;
  };

  explicit CStreamParserVideo(CSampleSink* owner) : CStreamParserBase(owner), sequence(owner) {}
  void Reset() override;
  const CFrameSequence& GetSequence() const { return sequence; }

 protected:
  // Finishes the sequence and hands its frames on.
  int32_t FlushSequence() {
    sequence.FinishSequence();
    return sequence.DeliverAll();
  }
  CFrameSequence sequence;
};

class CStreamParserAudio : public CStreamParserBase {
 public:
  explicit CStreamParserAudio(CSampleSink* owner) : CStreamParserBase(owner) {}
  void Reset() override;

 protected:
  // One unit of [data, data + size) of the unread bytes lasting `duration`: its start is the
  // largest block time inside it, or the running time. The unit's first `skip` bytes (a
  // header) are left out of the sample. 0, or -29.
  int32_t DeliverAccessUnit(const uint8_t* data, uint32_t size, int64_t duration, uint32_t skip = 0);
  int64_t runningTime = 0;
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
