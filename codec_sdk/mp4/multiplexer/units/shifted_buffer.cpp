// The parsers' input: a linear byte buffer with time-stamp entries tied to byte positions.
#include <algorithm>
#include <cstring>
#include <new>

#include "units.h"

namespace mp4mux {

// Keeps unread stream bytes in one block of memory, together with a list of time stamps that hold
// raw pointers into it. Whatever moves the bytes (compacting, growing, cutting a range out) must
// therefore adjust the entries in the same call. Pointers a parser took from GetData go stale in
// the same way.
void CShiftedBuffer::Move(const uint8_t* oldBase, const uint8_t* newBase) {
  if (oldBase == newBase) return;
  for (TimeStampEntry& e : entries_) e.position = newBase + (e.position - oldBase);
}

int CShiftedBuffer::AddData(const uint8_t* data, uint32_t size, int64_t first, int64_t second) {
  if (!bytes_.GetCapacity() && !bytes_.Allocate(std::max(kInitialCapacity, size))) return kNoMemory;
  const uint8_t* before = bytes_.GetReadPtr();
  bytes_.Compact();
  Move(before, bytes_.GetReadPtr());
  if (bytes_.GetWriteSize() < size) {
    // Computed in 64 bits so the limit check sees the real sum: a capacity of 1,048,576 and a
    // block of 2,000,000 ask for 5,048,576.
    const uint64_t grown = uint64_t(bytes_.GetCapacity()) + 2ull * size;
    if (grown > 0xFFFFFFFFull) return kNoMemory;
    before = bytes_.GetReadPtr();
    if (!bytes_.Grow(uint32_t(grown))) {
      Move(before, bytes_.GetReadPtr());
      return kNoMemory;
    }
    Move(before, bytes_.GetReadPtr());
  }
  // The entry is added before Commit, while the write pointer still marks the block's first byte.
  entries_.push_back({bytes_.GetWritePtr(), first, second});
  if (size) std::memcpy(bytes_.GetWritePtr(), data, size);
  bytes_.Commit(size);
  return 0;
}

void CShiftedBuffer::Consume(uint32_t n) {
  bytes_.Skip(int32_t(std::min(n, GetSize())));
  if (!GetSize()) {
    entries_.clear();
    return;
  }
  const uint8_t* begin = GetData();
  const uint8_t* end = begin + GetSize();
  // An entry goes once its first byte is consumed, even if later bytes of that block remain.
  entries_.remove_if([&](const TimeStampEntry& e) { return e.position < begin || e.position >= end; });
}

bool CShiftedBuffer::EraseRange(const uint8_t* position, uint32_t length) {
  if (!length || !bytes_.Erase(position, length)) return false;
  int64_t collected[2] = {kNoTime, kNoTime};
  for (TimeStampEntry& e : entries_) {
    if (e.position < position) continue;
    int64_t* times[2] = {&e.first, &e.second};
    if (e.position < position + length) {
      for (int i = 0; i < 2; ++i)
        if (*times[i] != kNoTime) collected[i] = collected[i] == kNoTime ? *times[i] : std::max(collected[i], *times[i]);
      continue;
    }
    for (int i = 0; i < 2; ++i)
      if (collected[i] != kNoTime && *times[i] == kNoTime) {
        *times[i] = collected[i];
        collected[i] = kNoTime;
      }
    e.position -= length;
  }
  return true;
}

void CShiftedBuffer::ExtractRange(const uint8_t* start, const uint8_t* end, std::vector<TimeStampEntry>* out) const {
  for (const TimeStampEntry& e : entries_)
    if (e.position >= start && e.position < end) out->push_back(e);
}

void CShiftedBuffer::Reset() {
  entries_.clear();
  bytes_.Clear();
}

}  // namespace mp4mux
