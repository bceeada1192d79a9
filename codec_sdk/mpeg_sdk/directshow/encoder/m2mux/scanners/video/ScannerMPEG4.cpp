/*
 * Ends the open unit at a layer or plane header and measures time from the planes' time
 * increments. The opening headers record configStart, which lets OnVidObjLayer cut in front of the
 * whole repeated configuration instead of at the layer. A plane directly behind a layer joins the
 * unit that layer began. Each later plane refreshes vopDelta, which EstimateTime adds to lastDts.
 */
#include "ScannerMPEG4.h"

#include <cmath>

namespace m2mux {

CScannerMPEG4::CScannerMPEG4(IScannerOwner& o) : CScannerBase(o) { CScannerMPEG4::Reset(); }

int CScannerMPEG4::Reset() {
  CScannerBase::Reset();
  prevVop = SPL_MPEG4::MPEG4HdrVidObjPlane();
  havePrevVop = false;
  volSincePicture = vopSinceVol = 0;
  configStart = nullptr;
  // One frame duration stands in until a second plane gives a measured distance.
  vopDelta = float(owner.FrameDuration());
  return 0;
}

double CScannerMPEG4::VopDelta(uint32_t previous, uint32_t current, uint32_t resolution, double frame) {
  if (resolution == 0) return frame;
  const int64_t d = int64_t(current) - int64_t(previous);
  double ticks;
  // A jump of more than half the resolution counts as a wrap. At resolution 30, going from 28 to 2
  // is 30 + 2 - 28 = 4 ticks forward, about 1333333 units of 100 ns; from 2 to 28 is 4 ticks back.
  if (std::llabs(d) > int64_t(resolution / 2)) {
    const int64_t larger = std::max<int64_t>(current, previous), smaller = std::min<int64_t>(current, previous);
    ticks = double(int64_t(resolution) + smaller - larger);
    if (current > previous) ticks = -ticks;
  } else {
    ticks = double(d);
  }
  return ticks / double(resolution) * 10000000.0;
}

bool CScannerMPEG4::OnVidObjLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // The unit ends where the repeated configuration opened, never before the unit began.
  uint8_t* at = const_cast<uint8_t*>(e->GetData());
  EmitUnit(configStart && configStart >= unitStart && configStart <= at ? configStart : at, vopSinceVol);
  configStart = nullptr;
  if (!infoReported) {
    infoReported = 1;
    owner.SetLeakValue(double(owner.AnnouncedBitrate()) * 20.0);
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  volSincePicture = 1;
  vopSinceVol = 0;
  return Taken(r);
}

bool CScannerMPEG4::OnVidObjPlane(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  // This comes before vopDelta changes, so an estimate made here uses the distance that led to the
  // plane being closed, not the one to the new plane.
  EmitUnit(const_cast<uint8_t*>(e->GetData()), volSincePicture == 0);
  configStart = nullptr;  // a configuration before this plane belongs to its unit
  volSincePicture = 0;
  vopSinceVol = 1;
  const SPL_MPEG4::MPEG4HdrVidObjPlane& vop = consumer.vidObjPlane;
  if (havePrevVop)
    vopDelta = float(VopDelta(prevVop.vop_time_increment, vop.vop_time_increment,
                              consumer.vidObjLayer.vop_time_increment_resolution, double(owner.FrameDuration())));
  prevVop = vop;
  havePrevVop = true;
  lastPts = lastDts;
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  return Taken(r);
}

int CScannerMPEG4::SetUnitKind(PacketEntry& entry) {
  if (!havePrevVop) return 1;
  switch (prevVop.codingType) {
    case 0: entry.kind = 0; break;
    case 1: entry.kind = 1; break;
    case 2: entry.kind = 2; break;
    default: entry.kind = 5; break;
  }
  if (entry.kind == 0 || entry.kind == 1) entry.hasTime = entry.hasPTS;
  return 0;
}

int CScannerMPEG4::EstimateTime(int64_t& out) {
  out = int64_t(std::llround(double(lastDts) + double(vopDelta) - double(timeOffset)));
  return 0;
}

uint8_t* CScannerMPEG4::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  const bool found = ScanHeaders(parser, consumer, *this, scanPos, bytes, ending);
  if (!found && ending && !flushed) FlushRest(scanPos);
  return *scanPos;
}

}  // namespace m2mux
