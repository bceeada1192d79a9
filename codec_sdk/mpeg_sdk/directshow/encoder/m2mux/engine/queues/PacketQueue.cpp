/*
 * A ring of packet entries with a running byte total. Push writes at one end and PopHead frees the
 * other, while Slot turns an offset from the head into an array position. The peeks copy entries
 * out, so a caller changes a queued entry through SetDelivered or ReplaceHead. Entries do not own
 * the bytes they point to, so the pointers must be corrected when that memory moves.
 */
#include "PacketQueue.h"

#include <cstring>
#include <new>

namespace m2mux {

CPacketQueue::CPacketQueue(uint32_t cap) {
  entries.reset(new (std::nothrow) PacketEntry[cap]);
  capacity = entries ? cap : 0;
}

int CPacketQueue::Push(const PacketEntry& entry) {
  if (count >= capacity) return 1;
  entries[writeIndex] = entry;
  // The index wraps by comparison: with capacity 4 it runs 0, 1, 2, 3, 0.
  writeIndex = writeIndex + 1 == capacity ? 0 : writeIndex + 1;
  ++count;
  totalBytes += entry.size;
  return 0;
}

int CPacketQueue::PeekHead(PacketEntry& out) const {
  if (count == 0) return 1;
  out = entries[readIndex];
  return 0;
}

void CPacketQueue::PeekHeadOrZero(PacketEntry& out) const {
  if (PeekHead(out) != 0) std::memset(&out, 0, sizeof out);
}

void CPacketQueue::PeekSecond(PacketEntry& out) const {
  if (count < 2)
    std::memset(&out, 0, sizeof out);
  else
    out = entries[Slot(1)];
}

int CPacketQueue::PeekLast(PacketEntry& out) const {
  if (count == 0) return 1;
  out = entries[Slot(count - 1)];
  return 0;
}

HRESULT CPacketQueue::GetAt(uint32_t offset, PacketEntry& out) const {
  if (offset >= count) return E_FAIL;
  out = entries[Slot(offset)];
  return S_OK;
}

int CPacketQueue::SetDelivered(uint32_t offset, int32_t value) {
  if (offset >= count) return 1;
  entries[Slot(offset)].delivered = value;
  return 0;
}

int CPacketQueue::ReplaceHead(const PacketEntry& entry) {
  if (count == 0) return 1;
  // Only the difference leaves the total: replacing a 4000-byte head by its last 2500 bytes takes
  // off 1500.
  totalBytes -= int64_t(entries[readIndex].size) - entry.size;
  entries[readIndex] = entry;
  return 0;
}

int CPacketQueue::PopHead() {
  if (count == 0) return 1;
  // The size must be read before readIndex moves on to the next entry.
  totalBytes -= entries[readIndex].size;
  --count;
  readIndex = readIndex + 1 == capacity ? 0 : readIndex + 1;
  return 0;
}

int64_t CPacketQueue::HeadTime() const {
  if (count == 0 || !entries[readIndex].hasTime) return -1;
  return entries[readIndex].dts;
}

// The index returned is a position in the array, not an offset from the head as GetAt expects. On
// false both outputs are left untouched.
bool CPacketQueue::FirstTimed(int64_t& time, uint32_t& index) const {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = Slot(i);
    if (entries[at].hasTime) {
      time = entries[at].dts;
      index = at;
      return true;
    }
  }
  return false;
}

int CPacketQueue::LastTimed(int64_t& time) const {
  // The decrement sits inside the test so that the unsigned counter stops at zero without
  // wrapping.
  for (uint32_t i = count; i-- > 0;) {
    const PacketEntry& e = entries[Slot(i)];
    if (e.hasTime) {
      time = e.dts;
      return 0;
    }
  }
  return 1;
}

void CPacketQueue::Clear() {
  readIndex = writeIndex = count = 0;
  totalBytes = 0;
}

// Pointer moves are done on addresses: the entries point into memory that has itself moved,
// so the old pointers are never dereferenced.
void CPacketQueue::Rebase(const uint8_t* oldStart, const uint8_t* newStart) {
  // One delta serves all entries, since each keeps its distance from the start of the memory.
  const intptr_t delta = reinterpret_cast<intptr_t>(newStart) - reinterpret_cast<intptr_t>(oldStart);
  for (uint32_t i = 0; i < count; ++i) {
    PacketEntry& e = entries[Slot(i)];
    e.data = reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(e.data) + delta);
  }
}

void CPacketQueue::Shift(uint32_t n) {
  for (uint32_t i = 0; i < count; ++i) {
    PacketEntry& e = entries[Slot(i)];
    e.data = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(e.data) - n);
  }
}

}  // namespace m2mux
