// The shared part of the stream scanners: what a scanner asks of its input pin, the time
// offset, the taking of upstream sample times, the emission of one unit (video and audio
// forms), the stepping of missing times, the end-of-stream flush and the moving of every
// pointer kept into the pin's memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "PacketQueue.h"
#include "spl/relations.h"

namespace m2mux {

// The input pin as its scanner sees it. All pointers lie in the pin's input memory.
class IScannerOwner {
 public:
  virtual ~IScannerOwner() = default;
  // The first byte still held in the input memory and one past the last.
  virtual uint8_t* HeldStart() = 0;
  virtual uint8_t* HeldEnd() = 0;
  // One entry per received sample (data = its first byte, hasPTS and pts = its start time).
  virtual CPacketQueue& TimingQueue() = 0;
  virtual CPacketQueue& PacketQueue() = 0;
  // The sender's side (transport output cuts the unit into PES packets).
  virtual int PacketiseUnit(const PacketEntry& unit) = 0;
  virtual int32_t SetFrameDuration(int64_t duration) = 0;
  virtual int StreamInfoComplete(int64_t duration) = 0;
  virtual int64_t FrameDuration() const = 0;
  // Stream values.
  virtual int32_t InitialShiftMs() const = 0;
  virtual int32_t CorrectEBSize() const = 0;
  virtual int32_t AnnouncedBitrate() const = 0;
  virtual void SetAnnouncedBitrate(int32_t bitsPerSecond) = 0;
  virtual void SetRealBitrate(int32_t bitsPerSecond) = 0;
  virtual void SetLeakValue(double value) = 0;
  virtual void SetEBSize(int32_t bytes) = 0;
  virtual int64_t BytesReceived() const = 0;
  // The stream's PMT descriptor bytes (tag and length included), appended to its list.
  virtual void AddESDescriptor(const uint8_t* bytes, int32_t length) = 0;
  // "mediatype filled internally": one block from malloc (the media type record, its format
  // bytes behind it), owned by the pin from here on.
  virtual void SetMediaTypeBlock(void* block) = 0;
  // The stream type's buffering time in 27 MHz ticks (program-stream EB sizes).
  virtual int64_t BufferingTicks() const = 0;
  // PCM: the chunk size and the wave format.
  virtual int32_t LpcmChunk() const = 0;
  virtual int32_t WaveChannels() const = 0;
  virtual int32_t WaveBitsPerSample() const = 0;
  virtual int32_t WaveSamplingRate() const = 0;
  virtual bool IsVideo() const = 0;
  // State of the stream and of the filter ("Timing Mode" is read at every decision).
  virtual bool EndOfStream() const = 0;
  virtual bool Flushing() const = 0;
  virtual int64_t BaseTime() const = 0;
  virtual int TimingMode() const = 0;   // 0 Capture Mode, 1 Reconstruction Mode
  virtual int OutputKind() const = 0;   // 1 program stream, 2 and 3 transport stream
};

class CScannerBase {
 public:
  static constexpr int64_t kNoTime = -1;  // all bits set
  enum { kCaptureMode = 0, kReconstructionMode = 1 };

  explicit CScannerBase(IScannerOwner& owner);
  virtual ~CScannerBase() = default;
  CScannerBase(const CScannerBase&) = delete;
  CScannerBase& operator=(const CScannerBase&) = delete;

  // Emits the pending unit [unitStart, end); 1 when end is missing or the push is refused.
  virtual int EmitUnit(uint8_t* end, int takeTime);
  // The rest: [unitStart, *scanPos + bytes) as a last unit; 1 when bytes is not positive.
  virtual int Flush(uint8_t** scanPos, int32_t bytes);
  // Writes the unit kind; 1 when no picture is known (the kind stays 3).
  virtual int SetUnitKind(PacketEntry& entry);
  // The unit's time without the offset when no upstream time applies; 0 when out was set.
  virtual int EstimateTime(int64_t& out);
  // Also the library stream's reset where a scanner derives from one (one state to restore).
  virtual int Reset();
  // The pin compacted its memory by `bytes`, or moved it to a new block.
  virtual void Shift(uint32_t bytes);
  virtual void Rebase(const uint8_t* oldBase, const uint8_t* newBase);
  // Parses `bytes` new bytes from *scanPos, emits what it finds, advances *scanPos.
  virtual uint8_t* Scan(uint8_t** scanPos, uint32_t bytes) = 0;

  bool Flushed() const { return flushed != 0; }
  // The stream ended before anything in it described it: it is described as it stands, so
  // the filter does not wait for it.
  void EndUndescribed() {
    if (infoReported) return;
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  int64_t TimeOffset() const { return timeOffset; }

 protected:
  bool Capture() const { return owner.TimingMode() == kCaptureMode; }
  // The first emission attempt: the time offset and the first unit's start.
  void SetUp();
  // The latest upstream time of the samples that begin at or before the unit (or its header).
  int64_t TakeTime(const uint8_t* start);
  // Audio form: one frame [unitStart, end) stamped from upstream or from the estimate.
  int EmitFrame(uint8_t* end);
  // End of stream with no header found: the rest as one frame, the timing queue dropped.
  void EndOfStreamFlush();
  // Into the packet queue (program stream) or through the sender (transport stream).
  int HandOn(const PacketEntry& entry);
  void DropTimes();
  // The scan pass of the start-code video formats: every header the consumer parses goes to
  // `stream`'s handlers until the packet queue is full; *scanPos moves by what the parser
  // consumed. Returns whether a header was found.
  template <class Parser, class Consumer>
  bool ScanHeaders(Parser& parser, Consumer& consumer, SPL::BaseEventConsumer& stream, uint8_t** scanPos,
                   uint32_t bytes, bool ending) {
    parser.SetData(*scanPos, bytes);
    parser.SetEndOfData(ending);
    CPacketQueue& out = owner.PacketQueue();
    bool found = false;
    while (out.FreeSlots() > 0) {
      const uint8_t* sync = parser.FindNext();
      if (!sync) break;
      scanOffset = int32_t(sync - *scanPos);
      SPL::BaseEvent* ev = consumer.ParseAtSync(scanOffset, sync, parser.GetSizeAtSync());
      if (!ev) continue;
      found = true;
      SPL::ConsumeResult result;
      stream.OnEvent(ev, &result);
    }
    *scanPos += parser.GetOffset();
    return found;
  }
  // Capture Mode's end of stream: what the scan passed over and the unconsumed tail form the
  // last unit; the timing queue is dropped.
  void FlushRest(uint8_t** scanPos);
  // Passes over the rest of a unit taken whole in an earlier pass (its payload is never
  // searched for headers); false while that rest still runs past the new bytes.
  bool PassOverRest(uint8_t** scanPos, uint32_t& bytes, bool ending) {
    if (!skipBytes) return true;
    const uint32_t n = uint32_t(std::min<uint64_t>(skipBytes, bytes));
    *scanPos += n;
    bytes -= n;
    skipBytes -= n;
    return skipBytes == 0 || ending;
  }
  // A stream value where it lands in 32 signed bits (beyond is damage, held at the end).
  static int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max())); }
  // A timed video unit about to be handed on, with the anchor rule's decoding time: formats
  // whose pictures reorder further give it their own.
  virtual void DecodingTime(PacketEntry&) {}
  // Every pointer kept into the pin's memory moves by `delta` (formats add their own).
  virtual void MovePointers(int64_t delta);
  // Moves one kept pointer; null stays null.
  static void Move(uint8_t*& p, int64_t delta) {
    // As addresses: the block they pointed into has already moved.
    if (p) p = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(delta));
  }

  IScannerOwner& owner;
  uint8_t* resyncPos = nullptr;
  int32_t nalState = 0;
  uint8_t* lastHeaderPos = nullptr;
  uint8_t* unitStart = nullptr;
  uint8_t* reconstructPos = nullptr;
  int64_t takenTime = kNoTime;
  int64_t lastUsedTime = kNoTime;
  uint8_t firstAnchor = 1;
  uint32_t onceFlag = 0;
  uint32_t firstUnit = 1;
  uint32_t infoReported = 0;
  int32_t flushed = 0;
  uint32_t pulldownSeen = 0;
  int32_t headerSincePicture = 0;
  int64_t gopStartTime = 0;
  int32_t pulldownPhase = 0;
  int32_t picturesSinceKey = 0;
  int64_t prevAnchorPts = kNoTime;
  int64_t lastPts = 0;
  int64_t lastDts = 0;
  int32_t currentOrder = 0;
  int32_t previousOrder = 0;
  int64_t pictureDuration = 0;
  uint8_t* descriptorPos = nullptr;
  int32_t descriptorLength = 0;
  uint8_t mediaTypeBuilt = 0;
  int32_t scanOffset = 0;
  int64_t timeOffset = 0;
  // Bytes of the last unit taken whole that lie beyond the bytes scanned so far.
  uint64_t skipBytes = 0;
};

}  // namespace m2mux
