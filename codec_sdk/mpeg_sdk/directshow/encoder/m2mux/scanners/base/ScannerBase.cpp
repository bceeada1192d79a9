/*
 * Turns the bytes between unitStart and an end found by a derived scanner into a timed PacketEntry
 * and hands it to the owner. The first emission call only runs SetUp, which fixes the time offset
 * and the start, and emits nothing. Later calls draw upstream times from the timing queue, fall
 * back on EstimateTime, add the offset and move unitStart to the end, unless a video unit has to
 * wait. The end-of-stream calls emit what is left and empty the timing queue. Kept pointers are
 * raw addresses, so Shift or Rebase must follow when the input memory moves.
 */
#include "ScannerBase.h"

#include <cstring>
#include <limits>

namespace m2mux {

CScannerBase::CScannerBase(IScannerOwner& o) : owner(o) { CScannerBase::Reset(); }

// Runs from the constructor too, so the owner must already answer FrameDuration there. Setting
// firstUnit makes the next emission call SetUp again.
int CScannerBase::Reset() {
  resyncPos = lastHeaderPos = unitStart = reconstructPos = descriptorPos = nullptr;
  nalState = 0;
  takenTime = lastUsedTime = prevAnchorPts = kNoTime;
  firstAnchor = 1;
  onceFlag = 0;
  firstUnit = 1;
  infoReported = 0;
  flushed = 0;
  pulldownSeen = 0;
  headerSincePicture = 0;
  gopStartTime = lastPts = lastDts = 0;
  pulldownPhase = picturesSinceKey = 0;
  currentOrder = previousOrder = 0;
  pictureDuration = owner.FrameDuration();
  descriptorLength = 0;
  mediaTypeBuilt = 0;
  scanOffset = 0;
  timeOffset = 0;
  skipBytes = 0;
  return 0;
}

void CScannerBase::SetUp() {
  // Milliseconds become 100 ns units: a shift of 87 gives (87 + 213) * 10000 = 3000000, plus the
  // base time.
  timeOffset = (int64_t(owner.InitialShiftMs()) + 213) * 10000 + owner.BaseTime();
  unitStart = owner.HeldStart();
  lastPts = gopStartTime = timeOffset - owner.FrameDuration();
  firstUnit = 0;
}

int64_t CScannerBase::TakeTime(const uint8_t* start) {
  const uint8_t* limit = start;
  if (Capture() && lastHeaderPos && lastHeaderPos > start) limit = lastHeaderPos;
  CPacketQueue& times = owner.TimingQueue();
  int64_t t = kNoTime;
  while (const PacketEntry* head = times.Head()) {
    // Samples beyond the limit stay queued for a later unit. With the limit at byte 1000 and timed
    // samples at 400, 900 and 1200, the first two are popped and the time at 900 wins.
    if (head->data > limit) break;
    const bool timed = head->hasPTS != 0;
    const int64_t v = head->pts;
    const bool before = head->data < start;
    times.PopHead();
    if (!timed) continue;
    // A sample from before this unit that repeats the previous unit's time brings nothing new.
    if (v == lastUsedTime && before) continue;
    t = v;
  }
  takenTime = t;
  return t;
}

void CScannerBase::DropTimes() {
  CPacketQueue& times = owner.TimingQueue();
  while (!times.IsEmpty()) times.PopHead();
}

int CScannerBase::HandOn(const PacketEntry& e) {
  if (owner.OutputKind() == 1) return owner.PacketQueue().Push(e);
  return owner.PacketiseUnit(e);
}

int CScannerBase::SetUnitKind(PacketEntry&) { return 1; }

int CScannerBase::EstimateTime(int64_t&) { return 1; }

int CScannerBase::EmitUnit(uint8_t* end, int takeTime) {
  if (!end) return 1;
  if (firstUnit) {
    SetUp();
    return 0;
  }
  const bool video = owner.IsVideo();
  // A video unit without its time stays pending: the headers join the next picture's unit.
  if (!takeTime && video) return 0;
  const int64_t d = owner.FrameDuration();
  PacketEntry e{};
  e.kind = 3;
  int64_t taken = kNoTime;
  if (takeTime) {
    int64_t t = taken = TakeTime(unitStart);
    if (t == kNoTime) {
      int64_t est = kNoTime;
      if (EstimateTime(est) == 0) t = est;
    }
    if (t != kNoTime) {
      e.hasPTS = 1;
      e.pts = t + timeOffset;
    }
  }
  SetUnitKind(e);
  // SetUnitKind has set hasTime for an anchor. With d = 400000, anchors shown at 1000000 and
  // 2200000 are decoded at 600000 and 1000000.
  if (e.hasTime) {
    // An anchor is decoded at the previous anchor's presentation (the first one frame ahead of
    // its own), so it goes before the B pictures that refer to it and decoding times rise in
    // every output form.
    e.dts = firstAnchor ? e.pts - d : prevAnchorPts;
    firstAnchor = 0;
    prevAnchorPts = e.pts;
  } else {
    e.hasTime = e.hasPTS;
    e.dts = e.pts;
  }
  if (e.hasPTS) lastPts = lastDts = e.pts;
  lastUsedTime = taken;
  e.data = unitStart;
  e.size = int32_t(end - unitStart);
  if (video && e.hasPTS) {
    const int64_t relative = e.pts - timeOffset;
    if (relative > 0) {
      // 1000000 bytes over 20000000 units (2 s) give 4000000 bit/s. The check above keeps the
      // divisor positive, and the cap keeps the cast in range.
      const double rate = double(owner.BytesReceived()) * 8.0 / (double(relative) * 1e-7);
      owner.SetRealBitrate(rate >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                              : int32_t(rate));
    }
  }
  // Kind 3 means no picture is known yet; unitStart stays, so these bytes join the next unit.
  if (video && e.kind == 3) return 0;
  lastHeaderPos = unitStart = end;
  // Steps one frame on from the last time; lastDts moves along, so several untimed units in a row
  // still rise.
  if (!e.hasTime) {
    e.hasTime = 1;
    e.dts = lastDts + d;
    lastDts = e.dts;
    e.continuation = owner.OutputKind() == 1 ? 1 : 0;
  }
  if (video && e.hasPTS) DecodingTime(e);
  return HandOn(e);
}

int CScannerBase::EmitFrame(uint8_t* end) {
  if (!end) return 1;
  if (firstUnit) {
    SetUp();
    return 0;
  }
  int64_t t = TakeTime(unitStart);
  // The offset is taken off lastPts here because it is added back below.
  if (t == kNoTime) {
    int64_t est = kNoTime;
    t = EstimateTime(est) == 0 ? est : lastPts - timeOffset;
  }
  lastPts = t + timeOffset;
  PacketEntry e{};
  e.kind = 5;
  e.hasPTS = e.hasTime = 1;
  e.pts = e.dts = lastPts;
  e.data = unitStart;
  e.size = int32_t(end - unitStart);
  unitStart = end;
  return HandOn(e);
}

void CScannerBase::EndOfStreamFlush() {
  uint8_t* end = owner.HeldEnd();
  if (unitStart && end > unitStart) EmitFrame(end);
  DropTimes();
  flushed = 1;
}

int CScannerBase::Flush(uint8_t** scanPos, int32_t bytes) {
  if (bytes <= 0) return 1;
  flushed = 1;
  EmitUnit(*scanPos + bytes, 1);
  DropTimes();
  *scanPos += bytes;
  return 0;
}

void CScannerBase::FlushRest(uint8_t** scanPos) {
  uint8_t* end = owner.HeldEnd();
  flushed = 1;
  if (unitStart && end > unitStart) EmitUnit(end, 1);
  DropTimes();
  *scanPos = end;
}

void CScannerBase::Shift(uint32_t bytes) { MovePointers(-int64_t(bytes)); }

void CScannerBase::Rebase(const uint8_t* oldBase, const uint8_t* newBase) {
  MovePointers(int64_t(reinterpret_cast<uintptr_t>(newBase) - reinterpret_cast<uintptr_t>(oldBase)));
}

// A new pointer kept into the input memory must be moved here as well, or in a derived override
// that also calls this one.
void CScannerBase::MovePointers(int64_t delta) {
  Move(resyncPos, delta);
  Move(lastHeaderPos, delta);
  Move(unitStart, delta);
  Move(descriptorPos, delta);
  Move(reconstructPos, delta);
}

}  // namespace m2mux
