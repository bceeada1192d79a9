// The stream queues of the multiplexer-plus engine: fixed-size entries in a preallocated ring
// (one entry per access unit for program streams, per PES packet for transport streams), whose
// data pointers lie in the stream's input memory.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/types.h"

namespace m2mux {

// One queued unit or PES packet. Copied as a whole (push, peek, replace).
struct PacketEntry {
  uint8_t* data;        // first byte still to be sent, inside the stream's input memory
  int32_t kind;         // 0 I, 1 P, 2 B, 3 unknown, 5 audio frame or other unit
  int32_t size;         // bytes still to be sent
  int32_t delivered;    // bytes of this unit already in the elementary buffer (EB lists only)
  uint8_t hasPTS;
  uint8_t hasTime;      // the DTS field is valid
  int64_t pts;          // 100 ns
  int64_t dts;          // 100 ns; equal to the PTS when the unit is not reordered
  uint8_t header[144];  // PES header image (transport stream output)
  uint8_t headerLength;
  uint8_t continuation; // remainder of a split unit, or PES header already sent
};

class CPacketQueue {
 public:
  // A failed allocation leaves capacity 0 (every Push then refuses).
  explicit CPacketQueue(uint32_t capacity);
  CPacketQueue(const CPacketQueue&) = delete;
  CPacketQueue& operator=(const CPacketQueue&) = delete;

  int Push(const PacketEntry& entry);          // 0, or 1 when full
  int PeekHead(PacketEntry& out) const;        // 0, or 1 when empty
  // The head in place (null when empty), for readers that need a field or two.
  const PacketEntry* Head() const { return count ? &entries[readIndex] : nullptr; }
  void PeekHeadOrZero(PacketEntry& out) const;
  void PeekSecond(PacketEntry& out) const;     // zeros with fewer than two entries
  int PeekLast(PacketEntry& out) const;        // 0, or 1 when empty
  HRESULT GetAt(uint32_t offset, PacketEntry& out) const;
  int SetDelivered(uint32_t offset, int32_t value);
  int ReplaceHead(const PacketEntry& entry);
  int PopHead();
  // The head's DTS when it has a time, -1 otherwise (and when empty).
  int64_t HeadTime() const;
  bool FirstTimed(int64_t& time, uint32_t& index) const;
  int LastTimed(int64_t& time) const;
  uint32_t Count() const { return count; }
  uint32_t Capacity() const { return capacity; }
  uint32_t FreeSlots() const { return capacity - count; }
  int64_t TotalBytes() const { return totalBytes; }
  bool IsEmpty() const { return count == 0; }
  void Clear();
  // The input memory moved from `oldStart` to `newStart`, or was compacted by `n` bytes.
  void Rebase(const uint8_t* oldStart, const uint8_t* newStart);
  void Shift(uint32_t n);

 private:
  uint32_t Slot(uint32_t offset) const {
    const uint64_t at = uint64_t(readIndex) + offset;
    return uint32_t(at >= capacity ? at - capacity : at);
  }

  uint32_t readIndex = 0;
  uint32_t writeIndex = 0;
  uint32_t capacity = 0;
  uint32_t count = 0;
  int64_t totalBytes = 0;
  std::unique_ptr<PacketEntry[]> entries;
};

}  // namespace m2mux
