#include "ScannerH264.h"

#include <cmath>
#include <cstdlib>

namespace m2mux {

CScannerH264::CScannerH264(IScannerOwner& o) : CScannerBase(o) { CScannerH264::Reset(); }

int CScannerH264::Reset() {
  CScannerBase::Reset();
  tracker.Reset();
  prevPicture = SPL_H264::H264HdrSlice();
  lastSlice = SPL_H264::H264HdrSlice();
  havePicture = frameDurationKnown = pictureTimingSeen = false;
  lastFactor = 1.0;
  firstFieldIsTop = -1;
  maxPocLsbHalf = 128;
  return 0;
}

void CScannerH264::LevelLimits(uint8_t level, bool set3, uint32_t& maxBR, uint32_t& maxCPB) {
  struct Row {
    uint8_t level;
    uint32_t br, cpb;
  } static const rows[] = {{10, 64, 175},      {12, 384, 1000},    {13, 768, 2000},     {20, 2000, 2000},
                           {21, 4000, 4000},   {22, 4000, 4000},   {30, 10000, 10000},  {31, 14000, 14000},
                           {32, 20000, 20000}, {40, 20000, 25000}, {41, 50000, 62500},  {42, 50000, 62500},
                           {50, 135000, 135000}, {51, 240000, 240000}, {52, 240000, 240000}};
  maxBR = maxCPB = 0;
  if (level == 11 && set3) level = 9;  // level 1b
  if (level == 9) {
    maxBR = 128;
    maxCPB = 350;
    return;
  }
  if (level == 11) {
    maxBR = 192;
    maxCPB = 500;
    return;
  }
  for (const Row& r : rows)
    if (r.level == level) {
      maxBR = r.br;
      maxCPB = r.cpb;
    }
}

uint32_t CScannerH264::ProfileFactor(uint8_t profile) {
  switch (profile) {
    case 66:
    case 77:
    case 88: return 1200;
    case 100: return 1500;
    case 110: return 3600;
    case 122:
    case 144: return 4800;
    default: return 0;
  }
}

bool CScannerH264::Complete() const {
  if (!havePicture) return false;
  if (!lastSlice.field_pic_flag) return true;
  return firstFieldIsTop == 1 ? lastSlice.bottom_field_flag == 1 : lastSlice.bottom_field_flag == 0;
}

void CScannerH264::Close(int kind, uint8_t* pos, bool checkComplete, bool orNoPicture) {
  if (nalState < kind && (!checkComplete || Complete() || (orNoPicture && !havePicture))) {
    if (Capture()) {
      EmitUnit(pos, 1);
      resyncPos = pos;
    } else if (!reconstructPos) {
      reconstructPos = pos;
    }
  }
  nalState = kind;
  lastHeaderPos = pos;
}

void CScannerH264::LearnParity(const SPL_H264::H264HdrSlice& s) {
  if (firstFieldIsTop < 0 && s.field_pic_flag) firstFieldIsTop = s.bottom_field_flag ? 0 : 1;
}

void CScannerH264::StreamValues(const SPL_H264::H264HdrSeqParSet& sps) {
  maxPocLsbHalf = int32_t(1u << (std::min<uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4, 12) + 3));
  const auto& vui = sps.vui;
  const bool hasVui = sps.vui_parameters_present_flag != 0;
  // A zero tick or time scale gives no frame duration.
  if (hasVui && vui.timing_info_present_flag && vui.fixed_frame_rate_flag && vui.num_units_in_tick && vui.time_scale) {
    owner.SetFrameDuration(int64_t(1e7 / (double(vui.time_scale) / vui.num_units_in_tick * 0.5)));
    frameDurationKnown = true;
  }
  const int32_t configured = owner.CorrectEBSize();
  bool hrdUsed = false;
  if (hasVui && vui.nal_hrd_parameters_present_flag) {
    const auto& h = vui.nal_hrd;
    const int64_t rate = (int64_t(1) << (std::min<uint32_t>(h.bit_rate_scale, 15) + 6)) * (int64_t(h.bit_rate_value_minus1[0]) + 1);
    const int64_t cpb = (int64_t(1) << (std::min<uint32_t>(h.cpb_size_scale, 15) + 1)) * (int64_t(h.cpb_size_value_minus1[0]) + 1);
    // Values beyond 32-bit signed are damage and ignored.
    if (rate <= INT32_MAX && cpb <= INT32_MAX) {
      hrdUsed = true;
      if (rate > 1023) owner.SetAnnouncedBitrate(int32_t(rate));
      const int64_t announced = owner.AnnouncedBitrate();
      int64_t buffer = configured > 0 ? configured : cpb;
      const double fps = 1e7 / double(std::max<int64_t>(owner.FrameDuration(), 1));
      if (double(buffer) < double(announced) / 8.0 / fps) buffer = announced / 16;
      owner.SetEBSize(Clamp32(buffer));
      owner.SetLeakValue(double(announced) * 20.0);
    }
  }
  if (!frameDurationKnown) {
    owner.SetFrameDuration(400000);
    frameDurationKnown = true;
  }
  if (!hasVui || !hrdUsed) {
    uint32_t maxBR, maxCPB;
    LevelLimits(sps.level_idc, sps.constraint_set3_flag != 0, maxBR, maxCPB);
    const uint64_t factor = ProfileFactor(sps.profile_idc);
    owner.SetEBSize(configured >= 1 ? configured : Clamp32(int64_t(uint64_t(maxCPB) * factor / 8)));
    owner.SetLeakValue(double(uint64_t(maxBR) * factor / 8));
  }
}

bool CScannerH264::OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnSeqParSet(e, r);
  uint8_t* pos = At(e);
  descriptorPos = pos;
  StreamValues(consumer.seqParSet);
  if (Capture()) {
    if (nalState < kSps) EmitUnit(pos, 1);
    resyncPos = pos;
  } else if (!reconstructPos) {
    reconstructPos = pos;
  }
  lastHeaderPos = pos;
  nalState = kSps;
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  pictureDuration = owner.FrameDuration();
  return true;
}

bool CScannerH264::OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnPictParSet(e, r);
  Close(kPps, At(e), true);
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  return true;
}

bool CScannerH264::OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnSEI(e, r);
  const auto& sei = consumer.sei;
  const bool timing = sei.HasPayloadType(1), buffering = sei.HasPayloadType(0);
  if (!timing && !buffering) return true;
  Close(kSeiTiming, At(e), true);
  if (timing) {
    nalState = kSeiTiming;
    pictureTimingSeen = true;
    const auto& pt = sei.pictureTiming;
    if (firstFieldIsTop < 0 && (pt.pic_struct == 1 || pt.pic_struct == 2)) firstFieldIsTop = pt.pic_struct == 1 ? 1 : 0;
    if (pt.pic_struct != 0) {
      lastFactor = pt.frameFactor;
      pictureDuration = int64_t(double(owner.FrameDuration()) * pt.frameFactor);
      if (pt.frameFactor > 1.0) pulldownSeen = 1;
    }
  } else {
    nalState = kSeiBuffering;
  }
  return true;
}

bool CScannerH264::OnAccessUD(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnAccessUD(e, r);
  // Before any slice the delimiter begins the first unit.
  Close(kDelimiter, At(e), true, true);
  return true;
}

bool CScannerH264::OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnSlice(e, r);
  uint8_t* pos = At(e);
  const SPL_H264::H264HdrSlice& slice = consumer.slice;
  if (!consumer.seqParSet.IsValid() || !consumer.pictParSet.IsValid()) {
    nalState = kSlice;
    resyncPos = lastHeaderPos = pos;
    return true;
  }
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  if (descriptorPos && !descriptorLength && pos > descriptorPos) descriptorLength = Clamp32(pos - descriptorPos);
  tracker.ProcessSlice(slice, consumer.seqParSet);
  LearnParity(slice);
  if (!tracker.IsNewPicture() && havePicture) {
    nalState = kSlice;
    lastHeaderPos = resyncPos = pos;
    lastSlice = slice;
    return true;
  }
  if (nalState <= kSlice) {
    EmitUnit(pos, 1);
    resyncPos = pos;
  }
  nalState = kSlice;
  lastHeaderPos = pos;
  ++picturesSinceKey;
  if (havePicture && prevPicture.IsIDR() && prevPicture.slice_type == 7) {
    gopStartTime = lastDts;
    picturesSinceKey = 0;
    pulldownPhase = lastFactor == 1.5 ? 1 : 0;
  }
  prevPicture = lastSlice = slice;
  havePicture = true;
  previousOrder = currentOrder;
  // Without an order count in the slice (types 1 and 2) the tracker's order stands in, so
  // pictures still step.
  currentOrder = consumer.seqParSet.pic_order_cnt_type == 0 ? int32_t(slice.pic_order_cnt_lsb / 2)
                                                            : int32_t(tracker.GetPictureOrder() / 2);
  return true;
}

int CScannerH264::SetUnitKind(PacketEntry& entry) {
  if (!havePicture) return 1;
  switch (prevPicture.slice_type) {
    case 0: case 5: case 8: entry.kind = 1; break;
    case 1: case 6: entry.kind = 2; break;
    case 2: case 7: case 9: entry.kind = 0; break;
    default: entry.kind = 5; break;
  }
  if (entry.kind == 0 || entry.kind == 1) entry.hasTime = entry.hasPTS;
  return 0;
}

int CScannerH264::EstimateTime(int64_t& out) {
  const double d = double(owner.FrameDuration());
  const double o = double(timeOffset);
  const int64_t c = currentOrder, p = previousOrder, m = maxPocLsbHalf;
  double result;
  if (havePicture && prevPicture.IsIDR() && prevPicture.slice_type == 7) {
    result = double(int64_t(picturesSinceKey) + 1) * d + double(gopStartTime) - o;
    if (pictureTimingSeen && pulldownSeen) {
      int32_t h = picturesSinceKey / 2;
      if (pulldownPhase == 1) h += picturesSinceKey % 2;
      pulldownPhase = h;
      result += d * h * 0.5;
    }
  } else if (std::llabs(c - p) < 7) {
    const int64_t n = c - p;
    if (pictureTimingSeen && pulldownSeen) {
      const double k = lastFactor, l = k > 1.0 ? 1.0 : 1.5;
      const int64_t s = n < 0 ? -1 : (n > 0 ? 1 : 0), a = std::llabs(n);
      result = k * double(a / 2 + (s < 0 ? a % 2 : 0)) * double(s) * d +
               l * double(a / 2 + (s > 0 ? a % 2 : 0)) * double(s) * d + double(lastPts) - o;
    } else {
      result = double(n) * d + double(lastPts) - o;
    }
  } else if (m - p < 7) {
    result = double(m - p + c) * d + double(lastPts) - o;
  } else if (m - c >= 7) {
    result = double(lastPts) + d - o;
  } else {
    result = double(c - p - m) * d + double(lastPts) - o;
  }
  out = int64_t(std::llround(result));
  return 0;
}

uint8_t* CScannerH264::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  const bool found = ScanHeaders(parser, consumer, *this, scanPos, bytes, ending);
  if (!found && ending && !flushed) FlushRest(scanPos);
  return *scanPos;
}

}  // namespace m2mux
