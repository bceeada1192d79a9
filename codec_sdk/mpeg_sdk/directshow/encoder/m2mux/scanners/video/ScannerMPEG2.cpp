#include "ScannerMPEG2.h"

#include <cmath>
#include <limits>

namespace m2mux {

namespace {

// Kind of a coded picture: I 0, P 1, B 2; `other` for anything else.
int32_t KindOf(uint32_t codingType, int32_t other) {
  switch (codingType) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return other;
  }
}

}  // namespace

CScannerMPEG2::CScannerMPEG2(IScannerOwner& o) : CReorderingScanner(o) { CScannerMPEG2::Reset(); }

CScannerMPEG2::~CScannerMPEG2() = default;

int CScannerMPEG2::Reset() {
  CReorderingScanner::Reset();
  pendingPicture.reset();
  prevPicture = SPL_VES::VESPictureHdr();
  prevPictureParsed = false;
  lastPce = SPL_VES::VESPictureCodingExt();
  pceSeen = false;
  gopSincePicture = picturePending = groupBreak = 0;
  return 0;
}

int32_t CScannerMPEG2::RmaxMbps(uint8_t pli) {
  if (pli == 0x85) return 80;  // 4:2:2 profile at Main level
  const int level = pli & 15;
  if (pli & 0x80) {            // escape profiles: as the High profile
    switch (level) {
      case 8: return 20;
      case 6: return 80;
      case 4: return 100;
      default: return 120;
    }
  }
  switch ((pli >> 4) & 7) {
    case 5:  // Simple
      return level == 8 ? 15 : 60;
    case 4:  // Main
      switch (level) {
        case 10: return 4;
        case 8: return 15;
        case 6: return 60;
        case 4: return 80;
        default: return 120;
      }
    case 1:  // High
      switch (level) {
        case 8: return 20;
        case 6: return 80;
        case 4: return 100;
        default: return 120;
      }
    default:  // SNR, Spatial and unknown codes
      return 120;
  }
}

void CScannerMPEG2::ReportLeak(double value) {
  owner.SetLeakValue(value);
  // Only the first report counts. In MPEG-2 the sequence extension precedes the pictures and sets
  // this flag, so OnPictureHdr's MPEG-1 value is used only when no extension came first.
  onceFlag = 1;
}

bool CScannerMPEG2::OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  const auto& hdr = *static_cast<SPL::BaseEventParser<SPL_VES::VESSeqHdr>*>(e)->header;
  owner.SetFrameDuration(hdr.frameDuration);
  if (hdr.bitRate > 0) owner.SetAnnouncedBitrate(Clamp32(hdr.bitRate));
  const int32_t configured = owner.CorrectEBSize();
  // A configured size wins. Otherwise the header's value counts units of 2048 bytes, so 112 gives
  // 229376.
  owner.SetEBSize(configured >= 1 ? configured : Clamp32(int64_t(hdr.vbv_buffer_size_value) * 2048));
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  uint8_t* pos = At(e);
  if (Capture()) {
    EmitUnit(pos, picturePending);
    headerSincePicture = 1;
    picturePending = 0;
  } else {
    MarkCut(pos);
  }
  return true;
}

bool CScannerMPEG2::OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  const auto& ext = *static_cast<SPL::BaseEventParser<SPL_VES::VESSeqExt>*>(e)->header;
  // Example: 0x48 is Main profile with level code 8, so 15 Mbit/s and a leak value of 2250000.
  if (!onceFlag) ReportLeak(double(RmaxMbps(ext.profile_and_level_indication)) * 150000.0);
  return true;
}

bool CScannerMPEG2::OnGop(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  uint8_t* pos = At(e);
  if (Capture()) {
    gopSincePicture = 1;
    groupBreak = 1;
    // Directly behind a sequence header the picture's unit is already closed, so a time is taken
    // only if no such header came or a picture is still pending.
    EmitUnit(pos, headerSincePicture == 0 || picturePending == 1);
    picturePending = 0;
    headerSincePicture = 0;
  } else {
    MarkCut(pos);
  }
  return true;
}

void CScannerMPEG2::MarkCut(uint8_t* pos) {
  // Clearing picturePending below makes a second header leave the cut alone, so a sequence header
  // followed by a GOP header keeps the cut at the sequence header.
  if (!picturePending) return;
  if (!reconstructPos) reconstructPos = pos;
  groupBreak = 1;
  picturePending = 0;
}

bool CScannerMPEG2::OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  lastPce = *static_cast<SPL::BaseEventParser<SPL_VES::VESPictureCodingExt>*>(e)->header;
  pceSeen = true;
  const int64_t d = owner.FrameDuration();
  // A repeated first field adds half a frame: 400000 becomes 600000.
  pictureDuration = lastPce.repeat_first_field ? d + d / 2 : d;
  if (lastPce.repeat_first_field) pulldownSeen = 1;
  return true;
}

void CScannerMPEG2::CutPicture(uint8_t* cut) {
  // prevPicture must still describe the unit being cut, so OnPictureHdr calls this before it
  // stores the new header.
  CutPending(cut, KindOf(prevPicture.pictureType, 5));
  if (pendingPicture) {
    pendingPicture->duration = int32_t(pictureDuration);
    group.AddPicture(pendingPicture.release());
  }
}

bool CScannerMPEG2::OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  r->consumed = 1;
  const auto& hdr = *static_cast<SPL::BaseEventParser<SPL_VES::VESPictureHdr>*>(e)->header;
  uint8_t* pos = At(e);
  if (!onceFlag) ReportLeak(600000.0);  // no sequence extension: MPEG-1
  // Both fields of a frame carry the same temporal reference, so the second stays in the open
  // unit. After a group break the numbering may restart, and an equal number then means a new
  // frame.
  const bool secondField = prevPictureParsed && hdr.temporal_reference == prevPicture.temporal_reference && !groupBreak;
  if (Capture()) {
    if (secondField) return true;
    ++picturesSinceKey;
    EmitUnit(pos, gopSincePicture == 0 && headerSincePicture == 0);
    lastHeaderPos = pos;
    if (prevPictureParsed && prevPicture.pictureType == 1) {
      gopStartTime = lastDts;
      picturesSinceKey = hdr.pictureType == 1 ? 1 : -currentOrder;
      pulldownPhase = pceSeen ? lastPce.repeat_first_field : 0;
    }
    // EmitUnit above describes the previous picture, so the stored header and orders may change
    // only now.
    prevPicture = hdr;
    prevPictureParsed = true;
    previousOrder = currentOrder;
    currentOrder = hdr.temporal_reference;
    headerSincePicture = gopSincePicture = groupBreak = 0;
    picturePending = 1;
    return true;
  }
  if (firstUnit) SetUpGroups();
  if (pendingPicture) {
    if (secondField) return true;
    CutPicture(reconstructPos ? reconstructPos : pos);
    // The finished picture has already joined its group, so the flush covers it, while the new
    // picture opens the next group.
    if (groupBreak || hdr.pictureType == 1) FlushGroup(true);
  }
  prevPicture = hdr;
  prevPictureParsed = true;
  reconstructPos = nullptr;
  pendingPicture = std::make_unique<PictureMpeg>(hdr);
  groupBreak = 0;
  picturePending = 1;
  return true;
}

int CScannerMPEG2::SetUnitKind(PacketEntry& entry) {
  if (!prevPictureParsed) return 1;
  entry.kind = KindOf(prevPicture.pictureType, 3);
  if (entry.kind == 0 || entry.kind == 1) entry.hasTime = entry.hasPTS;
  return entry.kind == 3 ? 1 : 0;
}

// timeOffset is subtracted because lastPts and gopStartTime already contain it.
int CScannerMPEG2::EstimateTime(int64_t& out) {
  const double d = double(owner.FrameDuration());
  const double o = double(timeOffset);
  double wA = 1.0, wB = 1.0;
  if (pceSeen) {
    if (lastPce.repeat_first_field) {
      wA = 1.5;
    } else {
      wB = 1.5;
    }
  }
  double result;
  if (prevPicture.pictureType == 1) {
    if (!pulldownSeen) {
      result = double(int64_t(picturesSinceKey) + currentOrder) * d + double(gopStartTime) - o;
    } else {
      const int32_t k = picturesSinceKey;
      int32_t h = k / 2;
      if (pulldownPhase == 1) h += k % 2;
      pulldownPhase = h;
      // Pulldown alternates frames of 1 and 1.5 durations. Order 3 splits into two of weight wB
      // and one of wA: 3.5 frames if the last picture repeated a field, 4 if not.
      const int64_t g = std::llabs(int64_t(currentOrder));
      result = d * (wB * double((g + 1) / 2) + wA * double(g / 2) + k) + double(gopStartTime) - o + d * h * 0.5;
    }
  } else {
    const int64_t n = int64_t(currentOrder) - previousOrder;
    if (!pulldownSeen) {
      // The step is signed: order 5 followed by order 3 lands two frames before lastPts.
      result = double(n) * d + double(lastPts) - o;
    } else {
      const int64_t s = n < 0 ? -1 : (n > 0 ? 1 : 0);
      const int64_t m = std::llabs(n);
      // An odd distance gives its extra frame to wB going forward and to wA going back. With wA at
      // 1.5, a step of 3 is 3.5 frames and a step of -3 is -4.
      result = wA * double(m / 2 + (s < 0 ? m % 2 : 0)) * double(s) * d +
               wB * double(m / 2 + (s > 0 ? m % 2 : 0)) * double(s) * d + double(lastPts) - o;
    }
  }
  out = int64_t(std::llround(result));
  return 0;
}

void CScannerMPEG2::FinishStream(uint8_t** scanPos) {
  uint8_t* end = owner.HeldEnd();
  if (!Capture() && !flushed) {
    flushed = 1;
    // No further header will end the last picture, so it is cut at the end of the held data.
    if (pendingPicture && unitStart && end > unitStart) {
      CutPicture(end);
      FlushGroup(true);
    } else if (!pending.empty()) {
      FlushGroup(true);
    }
    DropTimes();
    *scanPos = end;
    return;
  }
  FlushRest(scanPos);
}

uint8_t* CScannerMPEG2::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  const bool found = ScanHeaders(parser, consumer, *this, scanPos, bytes, ending);
  if (!found && ending && !flushed) FinishStream(scanPos);
  return *scanPos;
}

}  // namespace m2mux
