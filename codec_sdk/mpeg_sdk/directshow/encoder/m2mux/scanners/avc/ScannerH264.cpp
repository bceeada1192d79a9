/*
 * Cuts an H.264 byte stream into one unit per picture, driven by the parser's callbacks for
 * parameter sets, SEI, delimiters and slices. While Capture() holds, a unit is emitted as soon as
 * the next one's first header or slice appears; otherwise pictures are collected in a group that
 * is flushed in front of an intra picture and at the end. nalState remembers the last kind of NAL
 * unit seen, so that several headers in front of a picture close the previous unit only once.
 * Sequence parameter sets supply the frame duration, buffer size and leak rate, and their copied
 * bytes go into the media type built at a slice.
 */
#include "ScannerH264.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "dshow/types.h"

namespace m2mux {

CScannerH264::CScannerH264(IScannerOwner& o) : CReorderingScanner(o) { CScannerH264::Reset(); }

int CScannerH264::Reset() {
  CReorderingScanner::Reset();
  spsCopy.clear();
  tracker.Reset();
  prevPicture = SPL_H264::H264HdrSlice();
  lastSlice = SPL_H264::H264HdrSlice();
  havePicture = frameDurationKnown = pictureTimingSeen = false;
  lastFactor = 1.0;
  // -1 means that no field has been seen yet; 1 is top first, 0 bottom first.
  firstFieldIsTop = -1;
  maxPocLsbHalf = 128;
  return 0;
}

// Looks up a level's bit rate and buffer limits in units that ProfileFactor turns into bits. An
// unknown level leaves both at 0.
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

// Bits per unit of the level table; an unknown profile gives 0 and so makes the derived limits 0.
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

// A frame is complete with its first slice, a field pair only once the last slice belongs to the
// second field: with the top field first, that is a bottom field slice.
bool CScannerH264::Complete() const {
  if (!havePicture) return false;
  if (!lastSlice.field_pic_flag) return true;
  return firstFieldIsTop == 1 ? lastSlice.bottom_field_flag == 1 : lastSlice.bottom_field_flag == 0;
}

// Ends the open unit at a header. The state must rank below the new kind, and taking on that kind
// afterwards keeps a repeated header from ending the unit again. With checkComplete, a header
// between two fields of a picture does not split the pair.
void CScannerH264::Close(int kind, uint8_t* pos, bool checkComplete, bool orNoPicture) {
  if (nalState < kind && (!checkComplete || Complete() || (orNoPicture && !havePicture))) {
    if (Capture()) {
      EmitUnit(pos, 1);
      resyncPos = pos;
    } else if (!reconstructPos) {
      // Only the first header behind a picture is kept, until NewGroupPicture uses and clears it,
      // so all headers in front of a picture land in that picture's unit.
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
  // Half the range of the order count's low bits, which is where currentOrder wraps: a field value
  // of 4 gives 256 low-bit values and so 128. The cap at 12 bounds the shift.
  maxPocLsbHalf = int32_t(1u << (std::min<uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4, 12) + 3));
  const auto& vui = sps.vui;
  const bool hasVui = sps.vui_parameters_present_flag != 0;
  // A zero tick or time scale gives no frame duration.
  if (hasVui && vui.timing_info_present_flag && vui.fixed_frame_rate_flag && vui.num_units_in_tick && vui.time_scale) {
    // Two ticks make a frame, hence the 0.5: a time scale of 50 with 1 unit per tick gives 25
    // frames/s, or 400,000 units of 100 ns.
    owner.SetFrameDuration(int64_t(1e7 / (double(vui.time_scale) / vui.num_units_in_tick * 0.5)));
    frameDurationKnown = true;
  }
  const int32_t configured = owner.CorrectEBSize();
  bool hrdUsed = false;
  if (hasVui && vui.nal_hrd_parameters_present_flag) {
    const auto& h = vui.nal_hrd;
    const int64_t rate = (int64_t(1) << (std::min<uint32_t>(h.bit_rate_scale, 15) + 6)) * (int64_t(h.bit_rate_value_minus1[0]) + 1);
    // The exponent is 1 and not the 4 of the bit count because the size is wanted in bytes. Only
    // the first delivery schedule is read, and the capped scales keep both products within 64
    // bits.
    const int64_t cpb = (int64_t(1) << (std::min<uint32_t>(h.cpb_size_scale, 15) + 1)) * (int64_t(h.cpb_size_value_minus1[0]) + 1);
    // Values beyond 32-bit signed are damage and ignored.
    if (rate <= INT32_MAX && cpb <= INT32_MAX) {
      hrdUsed = true;
      if (rate > 1023) owner.SetAnnouncedBitrate(int32_t(rate));
      const int64_t announced = owner.AnnouncedBitrate();
      int64_t buffer = configured > 0 ? configured : cpb;
      const double fps = 1e7 / double(std::max<int64_t>(owner.FrameDuration(), 1));
      // A buffer that cannot hold one average picture is replaced by half a second of the rate: at
      // 8,000,000 bit/s and 25 frames/s a picture averages 40,000 bytes, so 30,000 becomes
      // 500,000.
      if (double(buffer) < double(announced) / 8.0 / fps) buffer = announced / 16;
      owner.SetEBSize(Clamp32(buffer));
      owner.SetLeakValue(double(announced) * 20.0);
    }
  }
  // The depth the stream declares: decoding times stand that many pictures ahead from the start.
  if (hasVui && vui.bitstream_restriction_flag && vui.num_reorder_frames >= 2)
    decode.Need(int32_t(std::min<uint32_t>(vui.num_reorder_frames, DecodeClock::kMostDepth)));
  // Without timing, 25 frames/s is assumed. A duration learnt from an earlier parameter set stays
  // in force until Reset.
  if (!frameDurationKnown) {
    owner.SetFrameDuration(400000);
    frameDurationKnown = true;
  }
  if (!hasVui || !hrdUsed) {
    uint32_t maxBR, maxCPB;
    LevelLimits(sps.level_idc, sps.constraint_set3_flag != 0, maxBR, maxCPB);
    const uint64_t factor = ProfileFactor(sps.profile_idc);
    // A configured size wins over the level's. High profile (100) at level 4.0 gives 25,000 *
    // 1,500 / 8 = 4,687,500 bytes, and a leak value of 20,000 * 1,500 / 8 = 3,750,000.
    owner.SetEBSize(configured >= 1 ? configured : Clamp32(int64_t(uint64_t(maxCPB) * factor / 8)));
    owner.SetLeakValue(double(uint64_t(maxBR) * factor / 8));
  }
}

bool CScannerH264::OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
  SPL_H264::H264Stream::OnSeqParSet(e, r);
  uint8_t* pos = At(e);
  descriptorPos = pos;
  // The NAL unit runs to the next start code (its zero bytes in front of that belong to it),
  // within what the parser holds: copied now, as the pin's memory may move or drop it later.
  const uint32_t held = e->GetSize();
  uint32_t end = held;
  // The search starts behind the three bytes of a start code, so that the unit's own is not taken
  // for the next one. If none follows, the copy runs to the end of the held bytes.
  for (uint32_t i = 3; i + 3 <= held; ++i)
    if (pos[i] == 0 && pos[i + 1] == 0 && pos[i + 2] == 1) {
      end = i;
      break;
    }
  while (end > 4 && pos[end - 1] == 0) --end;
  spsCopy.assign(pos, pos + end);
  StreamValues(consumer.seqParSet);
  // Unlike Close with its check, this does not ask for completeness: a sequence parameter set ends
  // the open unit even after a single field.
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
  // Set after StreamValues, which may have changed the frame duration.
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
  // Messages other than picture timing and buffering period neither end a unit nor change the
  // state.
  if (!timing && !buffering) return true;
  Close(kSeiTiming, At(e), true);
  if (timing) {
    nalState = kSeiTiming;
    pictureTimingSeen = true;
    const auto& pt = sei.pictureTiming;
    // Picture structure 1 is a single top field and 2 a single bottom field, so the first one seen
    // settles the parity.
    if (firstFieldIsTop < 0 && (pt.pic_struct == 1 || pt.pic_struct == 2)) firstFieldIsTop = pt.pic_struct == 1 ? 1 : 0;
    if (pt.pic_struct != 0) {
      lastFactor = pt.frameFactor;
      // Applies to the next picture only; NewGroupPicture puts the plain duration back. A factor
      // of 1.5 turns 400,000 into 600,000.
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
  // Without both parameter sets the slice header cannot be relied on, so only the positions move
  // on and no picture is counted.
  if (!consumer.seqParSet.IsValid() || !consumer.pictParSet.IsValid()) {
    nalState = kSlice;
    resyncPos = lastHeaderPos = pos;
    return true;
  }
  if (!infoReported) {
    infoReported = 1;
    owner.StreamInfoComplete(owner.FrameDuration());
  }
  if (!descriptorLength) descriptorLength = int32_t(spsCopy.size());
  // A failed allocation leaves mediaTypeBuilt at 0, and the next slice tries again.
  if (!mediaTypeBuilt && !spsCopy.empty()) {
    if (void* block = BuildMediaType(consumer.seqParSet, spsCopy.data(), uint32_t(spsCopy.size()),
                                     slice.field_pic_flag != 0, owner.FrameDuration())) {
      owner.SetMediaTypeBlock(block);
      mediaTypeBuilt = 1;
    }
  }
  // The tracker has to see the slice before IsNewPicture is asked about it.
  tracker.ProcessSlice(slice, consumer.seqParSet);
  LearnParity(slice);
  // A further slice of the current picture only moves the positions. The havePicture test makes
  // the very first slice count as a new picture.
  if (!tracker.IsNewPicture() && havePicture) {
    nalState = kSlice;
    lastHeaderPos = resyncPos = pos;
    lastSlice = slice;
    return true;
  }
  if (!Capture()) {
    NewGroupPicture(pos, slice);
    nalState = kSlice;
    lastHeaderPos = pos;
    prevPicture = lastSlice = slice;
    havePicture = true;
    return true;
  }
  // If a header has already closed the previous unit, the state is above kSlice and nothing is
  // emitted a second time.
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

// Ends the previous picture's bytes, flushes the group if an intra picture follows, then adds the
// new picture. The order matters: the previous picture must have its bytes before its group is
// flushed, and the new one must not join the old group.
void CScannerH264::NewGroupPicture(uint8_t* pos, const SPL_H264::H264HdrSlice& slice) {
  // The bytes in front of the first picture stay in its unit: the pin's memory releases the
  // units' bytes from its first byte on, so none may be left out.
  if (firstUnit) SetUpGroups();
  uint8_t* cut = reconstructPos ? reconstructPos : pos;
  // The caller replaces prevPicture only after this call, so the kind is still that of the picture
  // being cut.
  if (havePicture) CutPending(cut, KindOfSlice(prevPicture.slice_type));
  reconstructPos = nullptr;
  if ((slice.IsIDR() || slice.IsIntra()) && group.Count() > 0) FlushGroup(false);
  const int64_t order = std::clamp<int64_t>(tracker.GetPictureOrder(), INT32_MIN, INT32_MAX);
  // If the allocation fails, the picture is left out of the group and scanning goes on.
  if (auto* picture = new (std::nothrow) PictureH264(slice, int32_t(order))) {
    picture->duration = Clamp32(pictureDuration);
    group.AddPicture(picture);
  }
  pictureDuration = owner.FrameDuration();
}

int32_t CScannerH264::KindOfSlice(uint8_t sliceType) {
  switch (sliceType) {
    case 0: case 5: case 8: return 1;
    case 1: case 6: return 2;
    case 2: case 7: case 9: return 0;
    default: return 5;
  }
}

// Builds the media type and its format in one zeroed allocation, with the parameter set's bytes as
// sequence header. pbFormat points into the same block, so it must not be freed on its own.
// Returns null when memory runs out.
void* CScannerH264::BuildMediaType(const SPL_H264::H264HdrSeqParSet& sps, const uint8_t* spsBytes, uint32_t n,
                                   bool fieldPicture, int64_t frameDuration) {
  const uint32_t formatSize = uint32_t(sizeof(MPEG2VIDEOINFO)) + n;
  auto* block = static_cast<uint8_t*>(std::calloc(1, sizeof(AM_MEDIA_TYPE) + formatSize));
  if (!block) return nullptr;
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
  mt.formattype = FORMAT_MPEG2Video;
  mt.cbFormat = formatSize;
  mt.pbFormat = block + sizeof(AM_MEDIA_TYPE);
  MPEG2VIDEOINFO info{};
  const int64_t width = (int64_t(sps.pic_width_in_mbs_minus1) + 1) * 16;
  // Map units cover two macroblock rows when field coding is allowed. For 1920 x 1080 in
  // frame-only coding, 68 units give 1,088 lines, and a bottom crop of 4 at 2 lines each leaves
  // 1,080 in the rectangle, while the bitmap header keeps 1,088.
  const int64_t height = (int64_t(sps.pic_height_in_map_units_minus1) + 1) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
  const LONG w = LONG(std::min<int64_t>(width, INT32_MAX)), h = LONG(std::min<int64_t>(height, INT32_MAX));
  RECT r{0, 0, w, h};
  if (sps.frame_cropping_flag) {
    // The crop unit of 4:2:0 is 2 x 2 samples (4 lines high in field-coded streams); 4:2:2 has
    // full-height chroma and 4:4:4 and monochrome full-size samples.
    const int64_t horizontal = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
    const int64_t vertical = (sps.chroma_format_idc == 1 ? 2 : 1) * (sps.frame_mbs_only_flag ? 1 : 2);
    r.left = LONG(std::min<int64_t>(horizontal * int64_t(sps.frame_crop_left_offset), INT32_MAX));
    r.top = LONG(std::min<int64_t>(int64_t(sps.frame_crop_top_offset) * vertical, INT32_MAX));
    r.right = LONG(std::clamp<int64_t>(width - horizontal * int64_t(sps.frame_crop_right_offset), INT32_MIN, INT32_MAX));
    r.bottom = LONG(std::clamp<int64_t>(height - int64_t(sps.frame_crop_bottom_offset) * vertical, INT32_MIN, INT32_MAX));
  }
  VIDEOINFOHEADER2& v = info.hdr;
  v.rcSource = v.rcTarget = r;
  v.AvgTimePerFrame = frameDuration;
  v.dwInterlaceFlags = fieldPicture ? 1 : 0;
  v.dwPictAspectRatioX = 4;
  v.dwPictAspectRatioY = 3;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biXPelsPerMeter = 2868;
  v.bmiHeader.biYPelsPerMeter = 3128;
  const auto& vui = sps.vui;
  // 255 announces an explicit sample aspect ratio, and other codes keep 4:3. For 720 x 576 with
  // samples of 16:15 the height becomes 540, and 720:540 reduces to 4:3. A zero in either term
  // gives 1:1.
  if (sps.vui_parameters_present_flag && vui.aspect_ratio_idc == 255) {
    uint64_t x = 1, y = 1;
    if (vui.sar_width && vui.sar_height) {
      x = uint64_t(width);
      y = uint64_t(height) * vui.sar_height / vui.sar_width;
      // A very flat ratio can round the height down to 0, which would put a zero into the
      // picture's ratio.
      if (y == 0) y = 1;
      const uint64_t g = std::gcd(x, y);
      x /= g;
      y /= g;
      v.bmiHeader.biYPelsPerMeter = LONG(std::min<uint64_t>(uint64_t(vui.sar_width) * 2868 / vui.sar_height, INT32_MAX));
    }
    v.dwPictAspectRatioX = DWORD(std::min<uint64_t>(x, UINT32_MAX));
    v.dwPictAspectRatioY = DWORD(std::min<uint64_t>(y, UINT32_MAX));
  }
  info.cbSequenceHeader = n;
  std::memcpy(block, &mt, sizeof mt);
  std::memcpy(mt.pbFormat, &info, sizeof info);
  std::memcpy(mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), spsBytes, n);
  return block;
}

int CScannerH264::SetUnitKind(PacketEntry& entry) {
  if (!havePicture) return 1;
  entry.kind = KindOfSlice(prevPicture.slice_type);
  if (entry.kind == 0 || entry.kind == 1) entry.hasTime = entry.hasPTS;
  return 0;
}

void CScannerH264::DecodingTime(PacketEntry& entry) {
  if (havePicture) TimeDecoding(entry, IsReferenceB(prevPicture));
}

bool CScannerH264::ReferenceB(const PictureBase* picture) const {
  // The cast yields null for a null pointer or another picture type, and both count as not a
  // reference.
  const auto* p = dynamic_cast<const PictureH264*>(picture);
  return p && IsReferenceB(*p);
}

// Estimates the next presentation time, without the offset, from the step between the last two
// order counts. The counts wrap at maxPocLsbHalf, so large steps are tested for a wrap in either
// direction.
int CScannerH264::EstimateTime(int64_t& out) {
  const double d = double(owner.FrameDuration());
  const double o = double(timeOffset);
  const int64_t c = currentOrder, p = previousOrder, m = maxPocLsbHalf;
  double result;
  if (havePicture && prevPicture.IsIDR() && prevPicture.slice_type == 7) {
    result = double(int64_t(picturesSinceKey) + 1) * d + double(gopStartTime) - o;
    if (pictureTimingSeen && pulldownSeen) {
      // Pulldown lengthens every second picture by half a duration, so 4 pictures add 2 halves,
      // which is one whole duration.
      int32_t h = picturesSinceKey / 2;
      if (pulldownPhase == 1) h += picturesSinceKey % 2;
      pulldownPhase = h;
      result += d * h * 0.5;
    }
  } else if (std::llabs(c - p) < 7) {
    const int64_t n = c - p;
    if (pictureTimingSeen && pulldownSeen) {
      // Long and short pictures alternate: k is the last factor and l the other one. A step of 3
      // after a factor of 1.5 is 1.5 * 1 + 1.0 * 2 = 3.5 durations.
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
    // The count went back across the wrap: with m = 128, p = 1 and c = 126 the step is -3
    // pictures.
    result = double(c - p - m) * d + double(lastPts) - o;
  }
  out = int64_t(std::llround(result));
  return 0;
}

uint8_t* CScannerH264::Scan(uint8_t** scanPos, uint32_t bytes) {
  const bool ending = owner.EndOfStream() || owner.Flushing();
  const bool found = ScanHeaders(parser, consumer, *this, scanPos, bytes, ending);
  // The stream is finished only by a pass that found nothing more, and only once.
  if (!found && ending && !flushed) FinishStream(scanPos);
  return *scanPos;
}

void CScannerH264::FinishStream(uint8_t** scanPos) {
  uint8_t* end = owner.HeldEnd();
  // In capture, or with no picture seen, there is no pending group picture to cut, so the
  // remaining bytes go out through FlushRest.
  if (Capture() || !havePicture) {
    FlushRest(scanPos);
    return;
  }
  flushed = 1;
  // The last picture has no successor to end it, so it is cut at the end of the held bytes before
  // its group is flushed.
  if (unitStart && end > unitStart) CutPending(end, KindOfSlice(prevPicture.slice_type));
  FlushGroup(false);
  DropTimes();
  *scanPos = end;
}

}  // namespace m2mux
