// The shifted buffer, the sample, the parser bases and the frame sequence.
#include "mxf/parsers/framework.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>

namespace QRT_COMMON {
namespace BUFFERS {

CBufferedSample::CBufferedSample(const uint8_t* bytes, int32_t count, int64_t startTime, int64_t endTime,
                                 CSampleMemory* from)
    : memory(from) {
  if (count > 0) {
    // Without bytes, a unit the parser fills in itself.
    data = Allocate(size_t(count));
    // The size is set only when the allocation worked. Callers recognise a failure by null data,
    // as nothing is thrown here.
    if (data) {
      if (bytes) std::memcpy(data, bytes, size_t(count));
      size = count;
    }
  }
  SetTimes(startTime, endTime);
}

CBufferedSample::CBufferedSample(const CBufferedSample& o)
    : CBufferedSample(o.data, o.size, o.start, o.end, o.memory) {
  // These follow the delegated constructor on purpose: it computes duration from the times, and
  // the stored value must win.
  kind = o.kind;
  duration = o.duration;
  flag = o.flag;
  temporalOffset = o.temporalOffset;
  keyFrameOffset = o.keyFrameOffset;
  indexFlags = o.indexFlags;
}

CBufferedSample::~CBufferedSample() { Free(data); }

uint8_t* CBufferedSample::Allocate(size_t count) {
  return memory ? memory->Take(count) : new (std::nothrow) uint8_t[count];
}

// Bytes must go back to where Allocate got them, so memory has to stay the same while data is
// held. Give is also called with null for a sample without data.
void CBufferedSample::Free(uint8_t* bytes) {
  if (memory) memory->Give(bytes);
  else delete[] bytes;
}

void CBufferedSample::SetTimes(int64_t s, int64_t e) {
  start = s;
  end = e;
  // The duration stays 0 unless both times are known.
  duration = (s != kNoTime && e != kNoTime) ? saturating_sub(e, s) : 0;
}

int32_t CBufferedSample::GetData(uint8_t** out) const {
  if (out) *out = data;
  return data ? size : 0;
}

// The copy is made before the old bytes are freed. A failed allocation thus leaves the sample
// unchanged, and the source may lie within the current data. Null bytes or a count of 0 or less
// empties the sample.
int32_t CBufferedSample::ReplaceData(const uint8_t* bytes, int32_t count) {
  uint8_t* copy = nullptr;
  if (bytes && count > 0) {
    copy = Allocate(size_t(count));
    if (!copy) return -29;
    std::memcpy(copy, bytes, size_t(count));
  }
  Free(data);
  data = copy;
  size = copy ? count : 0;
  return 0;
}

// The result always comes from new[], so the caller frees it with delete[]. Pool bytes are copied
// out and returned to the pool, even when the copy cannot be allocated and null is returned.
uint8_t* CBufferedSample::Detach() {
  uint8_t* d = data;
  if (memory && d) {
    d = new (std::nothrow) uint8_t[size_t(size)];
    if (d) std::memcpy(d, data, size_t(size));
    memory->Give(data);
  }
  data = nullptr;
  size = 0;
  return d;
}

// Hands over the bytes without copying. The caller must give them back to the pool returned in
// from, or use delete[] when that is null.
uint8_t* CBufferedSample::TakeBytes(CSampleMemory** from) {
  uint8_t* d = data;
  if (from) *from = memory;
  data = nullptr;
  size = 0;
  return d;
}

int32_t CShiftedBuffer::Append(const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  if (bytes.GetCapacity() == 0 && !bytes.Allocate(kInitialCapacity)) return -29;
  bytes.Compact();
  if (bytes.GetWriteSize() < size) {
    // Growth adds twice the new size: capacity 1000 and 500 new bytes give 2000. The sum is formed
    // in 64 bits so that passing the 32-bit limit is seen and reported as -29.
    const uint64_t grown = uint64_t(bytes.GetCapacity()) + 2 * uint64_t(size);
    if (grown > 0xFFFFFFFFull || !bytes.Grow(uint32_t(grown))) return -29;
  }
  // The mark takes the stream position of the first new byte, so it must be set before Commit
  // enlarges the unread size.
  marks.push_back({readOffset + bytes.GetReadSize(), start, stop});
  if (size) std::memcpy(bytes.GetWritePtr(), data, size);
  bytes.Commit(size);
  return 0;
}

// A count beyond the unread bytes is cut down to them. Positions count from the start of the
// stream, so the remaining marks need no adjustment, but the times of passed marks are gone:
// collect them first.
void CShiftedBuffer::Consume(uint32_t count) {
  const uint32_t n = count < bytes.GetReadSize() ? count : bytes.GetReadSize();
  bytes.Skip(int32_t(n));
  readOffset += n;
  if (bytes.GetReadSize() == 0) {
    marks.clear();
    return;
  }
  const uint64_t end = readOffset + bytes.GetReadSize();
  marks.remove_if([&](const Mark& m) { return m.position < readOffset || m.position >= end; });
}

void CShiftedBuffer::CollectMarks(const uint8_t* from, const uint8_t* to, std::vector<Mark>& out) const {
  const uint64_t a = OffsetOf(from), b = OffsetOf(to);
  for (const Mark& m : marks)
    if (m.position >= a && m.position < b) out.push_back(m);
}

// Looks at marks from the first position up to, but not including, the second, and takes the
// latest start and the latest stop independently. A block's time therefore belongs to the unit
// that contains the block's first byte.
void CShiftedBuffer::CollectTimes(const uint8_t* from, const uint8_t* to, int64_t* start, int64_t* stop) const {
  const uint64_t a = OffsetOf(from), b = OffsetOf(to);
  int64_t s = kNoTime, e = kNoTime;
  for (const Mark& m : marks) {
    if (m.position < a || m.position >= b) continue;
    if (m.start != kNoTime && (s == kNoTime || m.start > s)) s = m.start;
    if (m.stop != kNoTime && (e == kNoTime || m.stop > e)) e = m.stop;
  }
  *start = s;
  *stop = e;
}

// Removes bytes and keeps the times marked inside them by passing them to the first later marks
// that have none. Erasing 10 bytes at 100 moves a mark from 130 to 120; if it has no start, it
// inherits that of an erased mark at 105.
void CShiftedBuffer::EraseRange(const uint8_t* position, uint32_t count) {
  if (!bytes.Erase(position, count)) return;
  const uint64_t a = OffsetOf(position), b = a + count;
  int64_t s = kNoTime, e = kNoTime;
  for (auto it = marks.begin(); it != marks.end();) {
    if (it->position >= a && it->position < b) {
      if (it->start != kNoTime && (s == kNoTime || it->start > s)) s = it->start;
      if (it->stop != kNoTime && (e == kNoTime || it->stop > e)) e = it->stop;
      it = marks.erase(it);
    } else {
      ++it;
    }
  }
  // A time that does not exist counts as already carried, so the loop below cannot write kNoTime
  // over anything.
  bool startCarried = s == kNoTime, stopCarried = e == kNoTime, behind = false;
  for (Mark& m : marks) {
    if (m.position < b) continue;
    behind = true;
    if (!startCarried && m.start == kNoTime) {
      m.start = s;
      startCarried = true;
    }
    if (!stopCarried && m.stop == kNoTime) {
      m.stop = e;
      stopCarried = true;
    }
    m.position -= count;
  }
  // With no mark behind the gap, the times go to the position where the following bytes now begin.
  if (!behind) marks.push_back({a, s, e});
}

void CShiftedBuffer::Clear() {
  marks.clear();
  // Dropped bytes still count, so stream positions never run backwards.
  readOffset += bytes.GetReadSize();
  bytes.Clear();
}

}  // namespace BUFFERS

namespace PARSERS {

int32_t CStreamParserBase::AddData(const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  if (!data && size) return -30;
  int32_t r = shifted.Append(data, size, start, stop);
  if (r < 0) return r;
  r = Parse(false);
  pending = shifted.GetAvailable();
  return r < 0 ? r : 0;
}

// Failure has two forms: a null pointer when the sample itself could not be allocated, and null
// data when its bytes could not. Callers have to test both.
std::unique_ptr<BUFFERS::CBufferedSample> CStreamParserBase::NewSample(const uint8_t* data, int32_t size,
                                                                       int64_t start, int64_t end) const {
  return std::unique_ptr<BUFFERS::CBufferedSample>(
      new (std::nothrow) BUFFERS::CBufferedSample(data, size, start, end, owner ? owner->SampleMemory() : nullptr));
}

// Lets a parser skip a scan after a small append. quiet is the unread size at the last fruitless
// scan; 64 or more new bytes always call for a new one.
bool CStreamParserBase::NothingNew(uint32_t quiet) const {
  const uint32_t avail = shifted.GetAvailable();
  if (quiet == 0 || quiet > avail || avail - quiet >= 64) return false;
  const uint8_t* p = shifted.GetReadPtr();
  // Starting 3 bytes back finds a start code split across the old end, and also one that ended
  // exactly there and lacked its next byte. With quiet at 100 the search begins at 97.
  for (uint32_t i = quiet > 3 ? quiet - 3 : 0; i + 3 <= avail; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return false;
  return true;
}

void CStreamParserBase::EndOfStream() {
  Parse(true);
  Reset();
}

void CStreamParserBase::Reset() {
  shifted.Clear();
  pending = 0;
}

void CStreamParserVideo::Reset() {
  sequence.Clear();
  CStreamParserBase::Reset();
}

void CStreamParserAudio::Reset() {
  runningTime = 0;
  CStreamParserBase::Reset();
}

int32_t CStreamParserAudio::DeliverAccessUnit(const uint8_t* data, uint32_t size, int64_t duration, uint32_t skip) {
  if (skip > size) skip = size;
  int64_t start, stop;
  shifted.CollectTimes(data, data + size, &start, &stop);
  // A marked start anywhere in the unit, including its skipped bytes, resets the clock; otherwise
  // the unit continues where the last one ended. A start of 1000000 with duration 213333 makes the
  // next unit begin at 1213333.
  if (start != kNoTime) runningTime = start;
  const int64_t s = runningTime;
  runningTime += duration;
  auto sample = NewSample(data + skip, int32_t(size - skip), s, runningTime);
  if (!sample || (size > skip && !sample->data)) return -29;
  return owner ? owner->AddSample(std::move(sample)) : 0;
}

using Sequence = CStreamParserVideo::CFrameSequence;

int32_t Sequence::AddFrame(std::unique_ptr<CBufferedSample> sample, int64_t displayKey, int64_t start, int64_t duration) {
  frames.push_back({displayKey, start, duration, std::move(sample)});
  return 0;
}

// Completes one group whose frames were added in coded order. It needs the previous group's size,
// kept in previous, and must run before DeliverAll, which moves the samples out.
void Sequence::FinishSequence() {
  const int64_t P = previous;
  const uint32_t N = uint32_t(frames.size());
  std::multimap<int64_t, Frame*> display;
  std::map<int64_t, int64_t> offsets;
  bool pSeen = false;
  int64_t c = 0;
  for (Frame& f : frames) display.emplace(f.displayKey, &f);
  // Display positions are the ranks of the display keys, so keys that step by more than one
  // (picture order counts) or start above 0 still give positions 0 .. N-1.
  std::map<const Frame*, int64_t> rank;
  int64_t d = 0;
  for (auto& [key, f] : display) rank[f] = d++;
  for (Frame& f : frames) {
    CBufferedSample& s = *f.sample;
    if (s.kind == 2) pSeen = true;
    // A kind 3 frame among the first three coded points back to the start of the previous group:
    // with P = 12 and c = 1 the offset is -13. Other frames count back to the start of their own
    // group.
    s.keyFrameOffset = int32_t((s.kind == 3 && c < 3) ? -(P + c) : -c);
    // Stored by display position, not by frame. Coded ranks 0, 3, 1, 2 give offsets 0, 1, 1, -2
    // for positions 0 to 3: position 1 is shown from coded frame 2.
    offsets[rank[&f]] = c - rank[&f];
    const bool randomAccess = P == 0 && !pSeen;
    switch (s.kind) {
      case 1: s.indexFlags = randomAccess ? 0xC0 : 0x40; break;
      case 2: s.indexFlags = 0x22; break;
      case 3: s.indexFlags = randomAccess ? 0x13 : 0x33; break;
      default: s.indexFlags = 0x00; break;
    }
    ++c;
  }
  int64_t T = runningTime;
  for (auto& [key, f] : display) {
    // A frame's own start overrides the accumulated time, and later frames without one continue
    // from it.
    if (f->start != kNoTime && f->start != T) T = f->start;
    f->sample->start = T;
    f->sample->duration = f->duration;
    f->sample->end = T + f->duration;
    T += f->duration;
  }
  // Needs a second pass, because the entry for a position may come from a frame coded later.
  d = 0;
  for (Frame& f : frames) {
    auto it = offsets.find(d++);
    f.sample->temporalOffset = it == offsets.end() ? 0 : int32_t(it->second);
  }
  runningTime = T;
  if (P != 0 && N != 0 && firstRepeated == 0) firstRepeated = N;
  previous = N;
}

// Each frame ends where the next in display order starts, so the starts must be known. Without an
// end, the last frame repeats the duration before it: starts 0 and 400000 give a last end of
// 800000.
void Sequence::TimeFromDisplayOrder(int64_t end) {
  std::multimap<int64_t, Frame*> display;
  for (Frame& f : frames) display.emplace(f.displayKey, &f);
  int64_t lastDuration = 0;
  for (auto it = display.begin(); it != display.end(); ++it) {
    Frame* f = it->second;
    auto next = std::next(it);
    int64_t e;
    if (next != display.end()) e = next->second->start;
    else e = end != kNoTime ? end : saturating_add(f->start, lastDuration);
    f->sample->SetTimes(f->start, e);
    lastDuration = saturating_sub(e, f->start);
  }
  runningTime = end;
}

// An error does not stop delivery: the remaining samples still go out and the first error is
// returned.
int32_t Sequence::DeliverAll() {
  int32_t result = 0;
  for (Frame& f : frames) {
    const int32_t r = owner ? owner->AddSample(std::move(f.sample)) : 0;
    if (r < 0 && result == 0) result = r;
  }
  frames.clear();
  return result;
}

void Sequence::Clear() {
  frames.clear();
  runningTime = 0;
  previous = 0;
  firstRepeated = 0;
}

// Makes deep copies, so other must still hold its samples and be a different sequence, as this one
// is cleared first.
void Sequence::Copy(const CFrameSequence& other) {
  frames.clear();
  for (const Frame& f : other.frames)
    frames.push_back({f.displayKey, f.start, f.duration, std::make_unique<CBufferedSample>(*f.sample)});
  runningTime = other.runningTime;
  owner = other.owner;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
