// H.264 parameter sets, slice headers, SEI picture timing, picture order count, and the
// access-unit parser.
#include "mxf/parsers/h264.h"

#include <algorithm>
#include <new>
#include <vector>

#include "avc_profiles.h"
#include "spl/bitstream.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_H264 {
namespace {

// Turns an H.264 byte stream with start codes into one sample per picture, with a four-byte length
// before each NAL unit instead. The header parsers read only what is needed to split, order and
// time pictures. Parameter sets are lifted out of the buffered stream and kept, because slice
// headers cannot be read without them. After each such change the stream parser rescans its buffer
// from the front, cuts where a slice opens a new picture and passes the unit to DeliverUnit. A
// throwaway picture-order state finds the cuts; a lasting one advances only on delivery.
uint32_t StartCodeLength(const uint8_t* p, uint32_t size) {
  if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  if (size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  return 0;
}

// The reader after the NAL header byte, with emulation-prevention bytes dropped; the NAL
// unit type through `type`. False when there is no start code or forbidden_zero_bit is set.
bool Open(SPL::BitstreamReader& br, const uint8_t* data, uint32_t size, uint32_t* type, uint32_t* refIdc = nullptr) {
  const uint32_t sc = data ? StartCodeLength(data, size) : 0;
  // The size test comes first, so the header byte at data[sc] exists when its top bit is tested.
  if (!sc || size <= sc || (data[sc] & 0x80)) return false;
  *type = data[sc] & 31;
  if (refIdc) *refIdc = (data[sc] >> 5) & 3;
  br.Init(data + sc + 1, size - sc - 1);
  return true;
}

void SkipScalingList(SPL::BitstreamReader& br, int count) {
  // A delta that brings next to 0 ends the coded deltas: from last 8, a delta of -8 gives (8 - 8 +
  // 256) % 256 = 0. The remaining turns must read nothing, or they would eat the fields after the
  // list.
  int32_t last = 8, next = 8;
  for (int j = 0; j < count && !br.HasRunOut(); ++j) {
    if (next != 0) next = (last + br.ReadSE() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Keeps only the two delay lengths, which the SEI parse needs to step over the delays ahead of the
// picture structure. If NAL and VCL parameters are both present, the second call overwrites the
// lengths of the first.
void ReadHrd(SPL::BitstreamReader& br, H264HdrSeqParSet& s) {
  const uint32_t cpbCount = br.ReadUE() + 1;
  br.Skip(8);
  for (uint32_t i = 0; i < cpbCount && i < 32 && !br.HasRunOut(); ++i) {
    br.ReadUE();
    br.ReadUE();
    br.Skip(1);
  }
  br.Skip(5);
  // Stored as length minus one, so five bits give 1 to 32; a coded 23 means 24 bits.
  s.cpbRemovalDelayLength = br.Read(5) + 1;
  s.dpbOutputDelayLength = br.Read(5) + 1;
  br.Skip(5);
}

}  // namespace

// Fields that are not kept must still be stepped over, or every later one would be read from the
// wrong bit. The flag valid is set last, after the range checks and the run-out check.
int H264HdrSeqParSet::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br(1);
  uint32_t type;
  if (!Open(br, data, size, &type) || type != 7) return 0;
  *this = H264HdrSeqParSet();
  profileIdc = br.Read(8);
  br.Skip(16);
  spsId = br.ReadUE();
  // These fields exist only for certain profiles, so a wrong answer here would misplace the rest
  // of the set.
  if (zandu::avc::profile_has_chroma_info(int(profileIdc))) {
    chromaFormatIdc = br.ReadUE();
    if (chromaFormatIdc == 3) separateColourPlane = br.Read(1);
    br.ReadUE();
    br.ReadUE();
    br.Skip(1);
    if (br.Read(1))
      for (int i = 0; i < (chromaFormatIdc != 3 ? 8 : 12); ++i)
        if (br.Read(1)) SkipScalingList(br, i < 6 ? 16 : 64);
  }
  log2MaxFrameNum = br.ReadUE() + 4;
  pocType = br.ReadUE();
  if (pocType == 0) {
    log2MaxPocLsb = br.ReadUE() + 4;
  } else if (pocType == 1) {
    deltaPicOrderAlwaysZero = br.Read(1);
    offsetForNonRefPic = br.ReadSE();
    offsetForTopToBottomField = br.ReadSE();
    numRefFramesInPocCycle = br.ReadUE();
    // Tested before the loop, which keeps the index into offsetForRefFrame at 254 or below.
    if (numRefFramesInPocCycle > 255) return 0;
    for (uint32_t i = 0; i < numRefFramesInPocCycle; ++i) offsetForRefFrame[i] = br.ReadSE();
  }
  // Later code leans on these ranges: both log2 values serve as bit counts in the slice parse and
  // as shift amounts in ProcessSlice.
  if (spsId > 31 || log2MaxFrameNum > 16 || log2MaxPocLsb > 16 || pocType > 2) return 0;
  br.ReadUE();
  br.Skip(1);
  picWidthInMbsMinus1 = br.ReadUE();
  picHeightInMapUnitsMinus1 = br.ReadUE();
  frameMbsOnly = br.Read(1);
  if (!frameMbsOnly) br.Skip(1);
  br.Skip(1);
  if (br.Read(1)) {
    br.ReadUE();
    br.ReadUE();
    br.ReadUE();
    br.ReadUE();
  }
  vuiPresent = br.Read(1);
  if (vuiPresent) {
    // Aspect code 255 announces an explicit ratio, two 16-bit numbers, hence the 32 bits.
    if (br.Read(1) && br.Read(8) == 255) br.Skip(32);
    if (br.Read(1)) br.Skip(1);
    if (br.Read(1)) {
      br.Skip(4);
      if (br.Read(1)) br.Skip(24);
    }
    if (br.Read(1)) {
      br.ReadUE();
      br.ReadUE();
    }
    timingInfoPresent = br.Read(1);
    if (timingInfoPresent) {
      numUnitsInTick = br.Read(16) << 16;
      numUnitsInTick |= br.Read(16);
      timeScale = br.Read(16) << 16;
      timeScale |= br.Read(16);
      br.Skip(1);
    }
    nalHrd = br.Read(1);
    if (nalHrd) ReadHrd(br, *this);
    vclHrd = br.Read(1);
    if (vclHrd) ReadHrd(br, *this);
    // This flag is in the stream only if at least one of the two HRD blocks was.
    if (nalHrd || vclHrd) br.Skip(1);
    picStructPresent = br.Read(1);
  }
  if (br.HasRunOut()) return 0;
  valid = 1;
  return 1;
}

// The result is in units of 100 ns. A tick is one field, so a frame takes two: 1001 units at a
// time scale of 60000 give 1001 * 20000000 / 60000 = 333666. The 64-bit product cannot overflow,
// and a zero time scale goes to the fallback instead of being divided by.
int64_t H264HdrSeqParSet::GetFrameDuration() const {
  if (timingInfoPresent && numUnitsInTick && timeScale) return int64_t(numUnitsInTick) * 20000000 / timeScale;
  // Without timing the height decides: 36 map units of 16 lines make 576, taken as 25 frames per
  // second; heights other than 576 and 288 get 30. Map units count double when field coding is
  // allowed.
  const uint32_t h = (picHeightInMapUnitsMinus1 + 1) * 16 * (frameMbsOnly ? 1 : 2);
  return (h == 576 || h == 288) ? 400000 : 333333;
}

// Stops after the one flag slice headers depend on; the rest of the set is not examined.
int H264HdrPictParSet::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader br(1);
  uint32_t type;
  if (!Open(br, data, size, &type) || type != 8) return 0;
  ppsId = br.ReadUE();
  spsId = br.ReadUE();
  br.Skip(1);
  bottomFieldPicOrderInFramePresent = br.Read(1);
  if (br.HasRunOut() || ppsId > 255 || spsId > 31) return 0;
  valid = 1;
  return 1;
}

// Both parameter sets must be valid, since they decide which fields are present and how wide they
// are. A slice naming a different picture parameter set than the one given is refused.
int H264HdrSlice::Parse(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps,
                        const H264HdrPictParSet& pps) {
  Reset();
  if (!sps.IsValid() || !pps.IsValid()) return 0;
  SPL::BitstreamReader br(1);
  if (!Open(br, data, size, &nalUnitType, &nalRefIdc) || (nalUnitType != 1 && nalUnitType != 5)) return 0;
  firstMb = br.ReadUE();
  sliceType = br.ReadUE();
  ppsId = br.ReadUE();
  if (sliceType > 9 || ppsId != pps.ppsId) return 0;
  if (sps.separateColourPlane) br.Skip(2);
  frameNum = br.Read(sps.log2MaxFrameNum);
  fieldPic = bottomField = 0;
  if (!sps.frameMbsOnly) {
    fieldPic = br.Read(1);
    if (fieldPic) bottomField = br.Read(1);
  }
  if (nalUnitType == 5) idrPicId = br.ReadUE();
  deltaPocBottom = deltaPoc[0] = deltaPoc[1] = 0;
  if (sps.pocType == 0) {
    pocLsb = br.Read(sps.log2MaxPocLsb);
    // The bottom delta is coded only for frames; a field slice leaves it at the 0 set above.
    if (pps.bottomFieldPicOrderInFramePresent && !fieldPic) deltaPocBottom = br.ReadSE();
  } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
    deltaPoc[0] = br.ReadSE();
    if (pps.bottomFieldPicOrderInFramePresent && !fieldPic) deltaPoc[1] = br.ReadSE();
  }
  if (br.HasRunOut()) return 0;
  valid = 1;
  return 1;
}

uint32_t H264HdrSlice::Class() const {
  switch (sliceType) {
    case 2: case 4: case 7: case 9: return 1;
    case 1: case 6: return 3;
    default: return 2;
  }
}

// Walks the messages looking for picture timing. It succeeds even if none is found, so callers
// must test hasPicTiming before using durationFactor. A valid sequence set is required because it
// tells whether the delays and the picture structure are coded.
int H264HdrSEI::Parse(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps) {
  Reset();
  hasPicTiming = false;
  picStruct = 0;
  durationFactor = 1;
  if (!sps.IsValid()) return 0;
  SPL::BitstreamReader br(1);
  uint32_t type;
  if (!Open(br, data, std::min<uint32_t>(size, 512 + 5), &type) || type != 6) return 0;
  // Indexed by picStruct: 5 and 6 show a third field (1.5 frames), 7 doubles the frame and 8
  // triples it.
  static const double kFactor[9] = {1, 1, 1, 1, 1, 1.5, 1.5, 2, 3};
  for (int messages = 0; messages < 64 && !br.HasRunOut(); ++messages) {
    if (br.Peek(8) == 0x80) break;  // rbsp trailing bits
    uint32_t payloadType = 0, payloadSize = 0, b;
    while ((b = br.Read(8)) == 0xFF && !br.HasRunOut()) payloadType += 255;
    payloadType += b;
    while ((b = br.Read(8)) == 0xFF && !br.HasRunOut()) payloadSize += 255;
    payloadSize += b;
    if (payloadType > 18 || br.HasRunOut()) break;
    // The end is fixed before the payload is read, so the next message is found however little of
    // this one was used.
    const uint64_t end = br.GetBitsConsumed() + uint64_t(payloadSize) * 8;
    if (payloadType == 1) {
      if (sps.nalHrd || sps.vclHrd) {
        br.Skip(sps.cpbRemovalDelayLength);
        br.Skip(sps.dpbOutputDelayLength);
      }
      if (sps.picStructPresent) {
        picStruct = br.Read(4);
        hasPicTiming = !br.HasRunOut();
        durationFactor = picStruct <= 8 ? kFactor[picStruct] : 1;
      }
    }
    // Without this test the unsigned subtraction below would wrap when a short payload was read
    // past its end.
    if (end <= br.GetBitsConsumed()) continue;
    uint64_t rest = end - br.GetBitsConsumed();
    while (rest > 0) {
      const uint32_t n = rest > 32 ? 32 : uint32_t(rest);
      br.Skip(n);
      rest -= n;
    }
  }
  valid = 1;
  return 1;
}

// Returns true when the slice opens a new picture, and only then updates the picture order count.
// Further slices of the same picture leave the state alone, so it can be called for each slice.
// Pictures must come in decoding order.
bool H264StateSlices::ProcessSlice(const H264HdrSlice& s, const H264HdrSeqParSet& sps) {
  bool isNew = !have || s.frameNum != last.frameNum || s.ppsId != last.ppsId || s.fieldPic != last.fieldPic ||
               s.bottomField != last.bottomField || (s.nalRefIdc == 0) != (last.nalRefIdc == 0) ||
               (s.nalUnitType == 5) != (last.nalUnitType == 5) ||
               (s.nalUnitType == 5 && last.nalUnitType == 5 && s.idrPicId != last.idrPicId);
  if (sps.pocType == 0) isNew |= have && (s.pocLsb != last.pocLsb || s.deltaPocBottom != last.deltaPocBottom);
  if (sps.pocType == 1) isNew |= have && (s.deltaPoc[0] != last.deltaPoc[0] || s.deltaPoc[1] != last.deltaPoc[1]);
  if (!isNew) return false;
  const bool idr = s.nalUnitType == 5;
  const int64_t maxFrameNum = int64_t(1) << sps.log2MaxFrameNum;
  if (sps.pocType == 0) {
    if (idr) prevPocMsb = prevPocLsb = 0;
    // The low bits wrap, so a jump of half the range or more counts as a wrap. With a range of 16,
    // previous 14 and current 2, the distance 12 is at least 8, so the high part grows by 16 and
    // the count is 18.
    const int64_t maxLsb = int64_t(1) << sps.log2MaxPocLsb, lsb = s.pocLsb;
    int64_t msb = prevPocMsb;
    if (lsb < prevPocLsb && prevPocLsb - lsb >= maxLsb / 2) msb += maxLsb;
    else if (lsb > prevPocLsb && lsb - prevPocLsb > maxLsb / 2) msb -= maxLsb;
    const int64_t top = msb + lsb;
    poc = s.fieldPic ? top : std::min(top, top + s.deltaPocBottom);
    // Only reference pictures become the base for the next wrap decision.
    if (s.nalRefIdc) {
      prevPocMsb = msb;
      prevPocLsb = lsb;
    }
  } else {
    int64_t frameNumOffset = 0;
    // A frame number lower than the previous one has wrapped, so the offset grows by the full
    // range; an IDR picture restarts it at 0.
    if (!idr) frameNumOffset = prevFrameNum > int64_t(s.frameNum) ? prevFrameNumOffset + maxFrameNum : prevFrameNumOffset;
    if (sps.pocType == 1) {
      const uint32_t n = sps.numRefFramesInPocCycle;
      int64_t abs = n ? frameNumOffset + s.frameNum : 0;
      if (s.nalRefIdc == 0 && abs > 0) --abs;
      int64_t expected = 0;
      if (abs > 0) {
        int64_t delta = 0;
        for (uint32_t i = 0; i < n; ++i) delta += sps.offsetForRefFrame[i];
        // Whole cycles first, then the part of the current one. With offsets 2 and 4 and abs 4,
        // one full cycle gives 6 and the loop adds 2 + 4, making 12. Here n is not zero, because
        // abs stays 0 without a cycle.
        expected = (abs - 1) / n * delta;
        for (uint32_t i = 0; i <= uint32_t((abs - 1) % n); ++i) expected += sps.offsetForRefFrame[i];
      }
      if (s.nalRefIdc == 0) expected += sps.offsetForNonRefPic;
      const int64_t top = expected + s.deltaPoc[0];
      const int64_t bottom = s.fieldPic ? expected + sps.offsetForTopToBottomField + s.deltaPoc[0]
                                        : top + sps.offsetForTopToBottomField + s.deltaPoc[1];
      poc = s.fieldPic ? (s.bottomField ? bottom : top) : std::min(top, bottom);
    } else {
      // Output order equals decoding order here: frame number 3 gives 6 for a reference picture
      // and 5 for a non-reference one, which puts it just before.
      poc = idr ? 0 : (s.nalRefIdc == 0 ? 2 * (frameNumOffset + s.frameNum) - 1 : 2 * (frameNumOffset + s.frameNum));
    }
    prevFrameNumOffset = frameNumOffset;
    prevFrameNum = s.frameNum;
  }
  last = s;
  have = true;
  return true;
}

}  // namespace SPL_H264

// The parameter sets are not cleared here.
void CStreamParserH264::Reset() {
  state.Reset();
  quiet = 0;
  CStreamParserVideo::Reset();
}

// Each pass starts again from the buffer's front, because EraseRange and Consume make the
// collected offsets stale. A picture is delivered once the next one begins, or when final is set.
// quiet remembers how much data was scanned in vain.
int32_t CStreamParserH264::Parse(bool final) {
  if (!final && NothingNew(quiet)) return 0;
  quiet = 0;
  for (;;) {
    const uint8_t* base = shifted.GetReadPtr();
    const uint32_t avail = shifted.GetAvailable();
    if (avail == 0) return 0;
    std::vector<uint32_t> starts;
    SPL_H264::H264Parser scan;
    scan.SetEndOfData(final);
    scan.SetData(base, avail);
    for (const uint8_t* p; (p = scan.FindNext()) != nullptr;) starts.push_back(uint32_t(p - base));
    std::list<Entry> entries;
    // Local on purpose: the same slices are scanned again on later passes, which would upset the
    // lasting state.
    SPL_H264::H264StateSlices boundary;
    bool firstPicture = true, restart = false;
    for (size_t i = 0; i < starts.size(); ++i) {
      const uint32_t o = starts[i];
      const bool last = i + 1 == starts.size();
      const uint32_t end = last ? avail : starts[i + 1];
      const uint32_t sc = base[o + 2] == 0 ? 4 : 3;
      // The start code is here but the header byte has not arrived.
      if (o + sc >= avail) break;
      const uint32_t type = base[o + sc] & 31;
      if (type == 7 || type == 8) {
        if (last && !final) {
          quiet = avail;
          return 0;  // its end is not known yet
        }
        if (type == 7) {
          SPL_H264::H264HdrSeqParSet s;
          if (s.Parse(base + o, end - o)) sps = s;
        } else {
          SPL_H264::H264HdrPictParSet s;
          if (s.Parse(base + o, end - o)) pps = s;
        }
        // Taken out even if the parse failed, in which case the earlier set stays in force.
        shifted.EraseRange(base + o, end - o);
        restart = true;
        break;
      }
      // Type 3 is the default: NAL units of other kinds, or with unreadable headers, still travel
      // with their picture.
      Entry e{3, o, sc, {}, {}};
      if (type == 6 && e.sei.Parse(base + o, end - o, sps)) e.type = 1;
      else if (type == 9) e.type = 2;
      else if ((type == 1 || type == 5) && e.slice.Parse(base + o, end - o, sps, pps)) e.type = 0;
      entries.push_back(e);
      // Only a slice starting at macroblock 0 is considered as a picture start.
      if (e.type != 0 || e.slice.firstMb != 0) continue;
      const bool isNew = boundary.ProcessSlice(e.slice, sps);
      if (firstPicture) {
        firstPicture = false;
        continue;
      }
      if (!isNew) continue;
      // The next unit begins with the SEI and delimiters right before this slice.
      auto cut = std::prev(entries.end());
      while (cut != entries.begin() && (std::prev(cut)->type == 1 || std::prev(cut)->type == 2)) --cut;
      std::list<Entry> unit;
      // The walk back stops at the first picture's slice at the latest, so the unit is not empty.
      // The splice leaves cut valid, now at the head of what remains.
      unit.splice(unit.begin(), entries, entries.begin(), cut);
      const uint32_t to = cut->offset;
      // Delivery must precede Consume, since it reads the bytes from the buffer. On an error the
      // unit stays there.
      const int32_t r = DeliverUnit(unit.front().offset, to, unit, false);
      if (r < 0) return r;
      shifted.Consume(to);
      restart = true;
      break;
    }
    if (restart) continue;
    if (final) {
      int32_t r = 0;
      if (!entries.empty()) r = DeliverUnit(entries.front().offset, avail, entries, true);
      else r = FlushSequence();
      shifted.Consume(avail);
      return r < 0 ? r : 0;
    }
    quiet = avail;
    return 0;
  }
}

// Copies the unit into a new sample with lengths in place of start codes, then queues it under its
// picture order count.
int32_t CStreamParserH264::DeliverUnit(uint32_t from, uint32_t to, std::list<Entry>& unit, bool final) {
  const uint8_t* base = shifted.GetReadPtr();
  uint64_t outSize = to - from;
  // Each unit swaps its start code for four bytes, so one with a three-byte code grows by one.
  for (const Entry& e : unit) outSize = outSize - e.startCodeLength + 4;
  // The size is passed on as a signed 32-bit number.
  if (outSize > 0x7FFFFFFF) return -29;
  int64_t start, stop;
  shifted.CollectTimes(base + from, base + to, &start, &stop);
  int64_t duration = sps.GetFrameDuration();
  // Camera format takes the measured time span when both ends are known, and ignores the repeat
  // factor below.
  if (profile == kProfileCameraFormat)
    duration = (start != kNoTime && stop != kNoTime) ? stop - start : duration;
  auto sample = NewSample(nullptr, int32_t(outSize), start, stop);
  if (!sample || (outSize && !sample->data)) return -29;
  uint8_t* out = sample->data;
  int32_t result = 0;
  bool flushed = false;
  double factor = 1;
  for (auto it = unit.begin(); it != unit.end(); ++it) {
    const uint32_t nalStart = it->offset + it->startCodeLength;
    const uint32_t nalEnd = std::next(it) == unit.end() ? to : std::next(it)->offset;
    if (it->type == 0) {
      sample->kind = it->slice.Class();
      // Earlier frames must leave before a key picture joins, as its order count may restart. The
      // flag limits this to once per unit, however many slices it has.
      if (it->slice.IsKey() && !flushed) {
        sample->flag = 1;
        flushed = true;
        const int32_t r = FlushSequence();
        if (result == 0) result = r;
      }
      // Must run before GetPoc below; repeated slices change nothing.
      state.ProcessSlice(it->slice, sps);
    } else if (it->type == 1 && it->sei.hasPicTiming) {
      factor = it->sei.durationFactor;
    }
    const uint32_t n = nalEnd - nalStart;
    out[0] = uint8_t(n >> 24);
    out[1] = uint8_t(n >> 16);
    out[2] = uint8_t(n >> 8);
    out[3] = uint8_t(n);
    std::copy(base + nalStart, base + nalEnd, out + 4);
    out += 4 + n;
  }
  // A 400000 frame with factor 1.5 lasts 600000.
  if (profile != kProfileCameraFormat) duration = int64_t(double(duration) * factor);
  if (final) sample->flag = 1;
  sequence.AddFrame(std::move(sample), state.GetPoc(), start, duration);
  if (final) {
    // Flushed after AddFrame so that the last picture goes out too.
    const int32_t r = FlushSequence();
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
