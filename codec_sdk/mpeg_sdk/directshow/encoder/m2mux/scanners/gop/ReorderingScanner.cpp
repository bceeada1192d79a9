/*
 * Collects coded units in decoding order until a group is complete, then stamps them in one pass.
 * CutPending queues the bytes from unitStart to the cut, and FlushGroup takes display times from
 * the group and passes the units on. nextGroupTime carries the end of one group into the start of
 * the next, as prevAnchorPts does for decoding times.
 */
#include "ReorderingScanner.h"

namespace m2mux {

int CReorderingScanner::Reset() {
  CScannerBase::Reset();
  group.Reset();
  pending.clear();
  nextGroupTime = 0;
  decode.Reset();
  return 0;
}

void CReorderingScanner::CutPending(uint8_t* cut, int32_t kind) {
  PacketEntry u{};
  u.data = unitStart;
  u.kind = kind;
  u.size = int32_t(cut - unitStart);
  pending.push_back(u);
  unitStart = cut;
}

void CReorderingScanner::FlushGroup(bool needPictures) {
  if (pending.empty() || (needPictures && group.Count() == 0)) return;
  const int64_t d = owner.FrameDuration();
  int64_t t = TakeTime(pending.front().data);
  t = t == kNoTime ? nextGroupTime : t + timeOffset;
  nextGroupTime = t;
  group.AssignTimes(group.MinOrder(), t);
  // The next group starts where the latest picture ends, unless its first unit brings an upstream
  // time.
  if (const PictureBase* latest = group.Latest()) nextGroupTime = latest->displayTime + latest->duration;
  int64_t pts = t;
  for (size_t i = 0; i < pending.size(); ++i) {
    PacketEntry u = pending[i];
    // A group holding a repeated order has more units than pictures: each extra unit is
    // timed one frame after its predecessor.
    const PictureBase* p = group.GetItem(i);
    pts = p ? p->displayTime : pts + d;
    u.pts = pts;
    if (u.kind == 0 || u.kind == 1) {
      // An anchor decodes when the previous anchor is displayed; the first has none, so pts 0 gets
      // dts -2d.
      if (prevAnchorPts == kNoTime) prevAnchorPts = pts - 2 * d;
      u.dts = prevAnchorPts;
      prevAnchorPts = pts;
    } else {
      u.dts = pts;
    }
    TimeDecoding(u, ReferenceB(p));
    u.hasPTS = u.hasTime = 1;
    u.continuation = 0;
    lastPts = pts;
    lastDts = u.dts;
    HandOn(u);
    TakeTime(u.data + u.size);
  }
  pending.clear();
  group.Reset();
}

void CReorderingScanner::TimeDecoding(PacketEntry& unit, bool referenceB) {
  decode.Picture(referenceB);
  if (decode.Active()) {
    unit.dts = decode.Next(unit.pts, owner.FrameDuration());
    unit.hasTime = 1;
  } else {
    decode.Observe(unit.pts, unit.dts);
  }
}

void CReorderingScanner::MovePointers(int64_t delta) {
  CScannerBase::MovePointers(delta);
  // Pending units point into the held data, so they must shift with it.
  MovePending(pending, delta);
}

}  // namespace m2mux
