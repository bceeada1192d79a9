// H.264 Annex B streams cut into access units of length-prefixed NAL units, without their
// parameter sets, ordered and timed group by group by picture order count.
#pragma once

#include <cstdint>
#include <list>

#include "mxf/parsers/framework.h"
#include "spl/parser_base.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_H264 {

class H264HdrSeqParSet : public SPL::BaseHeaderSimple {
 public:
  // `data` at the start code (three or four bytes); 1 when the set parsed.
  int Parse(const uint8_t* data, uint32_t size);
  // 100-ns units: from the VUI timing, else by coded height.
  int64_t GetFrameDuration() const;
  uint32_t profileIdc = 0, spsId = 0, chromaFormatIdc = 1, separateColourPlane = 0;
  uint32_t log2MaxFrameNum = 4, pocType = 0, log2MaxPocLsb = 4, deltaPicOrderAlwaysZero = 0;
  int32_t offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
  uint32_t numRefFramesInPocCycle = 0;
  int32_t offsetForRefFrame[256] = {};
  uint32_t picWidthInMbsMinus1 = 0, picHeightInMapUnitsMinus1 = 0, frameMbsOnly = 1;
  uint32_t vuiPresent = 0, timingInfoPresent = 0, numUnitsInTick = 0, timeScale = 0;
  uint32_t nalHrd = 0, vclHrd = 0, cpbRemovalDelayLength = 24, dpbOutputDelayLength = 24, picStructPresent = 0;
};

class H264HdrPictParSet : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t ppsId = 0, spsId = 0, bottomFieldPicOrderInFramePresent = 0;
};

class H264HdrSlice : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps, const H264HdrPictParSet& pps);
  // 1 I, 2 P, 3 B.
  uint32_t Class() const;
  bool IsKey() const { return nalUnitType == 5 || Class() == 1; }
  uint32_t nalRefIdc = 0, nalUnitType = 0, firstMb = 0, sliceType = 0, ppsId = 0, frameNum = 0;
  uint32_t fieldPic = 0, bottomField = 0, idrPicId = 0, pocLsb = 0;
  int32_t deltaPocBottom = 0, deltaPoc[2] = {};
};

class H264HdrSEI : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size, const H264HdrSeqParSet& sps);
  bool hasPicTiming = false;
  uint32_t picStruct = 0;
  double durationFactor = 1;
};

// First slice of a new picture (the comparison of the standard's 7.4.1.2.4) and the picture
// order count of 8.2.1.
class H264StateSlices {
 public:
  // Feeds one slice (first_mb 0); true when it starts a new picture.
  bool ProcessSlice(const H264HdrSlice& slice, const H264HdrSeqParSet& sps);
  void Reset() { *this = H264StateSlices(); }
  int64_t GetPoc() const { return poc; }

 private:
  bool have = false;
  H264HdrSlice last;
  int64_t poc = 0;
  int64_t prevPocMsb = 0, prevPocLsb = 0, prevFrameNumOffset = 0, prevFrameNum = 0;
};

// NAL scanner: 00 00 00 01 or 00 00 01, 8 bytes behind a hit, four bytes on.
class H264Parser : public SPL::BaseParserSimple {
 public:
  H264Parser() : BaseParserSimple(4, 8) { SetSyncStartCode(true); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1)); }
};

}  // namespace SPL_H264

class CStreamParserH264 : public CStreamParserVideo {
 public:
  explicit CStreamParserH264(CSampleSink* owner) : CStreamParserVideo(owner) {}
  int32_t Parse(bool final) override;
  void Reset() override;

 private:
  struct Entry {
    int type;  // 0 slice, 1 SEI, 2 access unit delimiter, 3 other NAL unit
    uint32_t offset;
    uint32_t startCodeLength;
    SPL_H264::H264HdrSlice slice;
    SPL_H264::H264HdrSEI sei;
  };
  int32_t DeliverUnit(uint32_t from, uint32_t to, std::list<Entry>& unit, bool final);

  SPL_H264::H264HdrSeqParSet sps;
  SPL_H264::H264HdrPictParSet pps;
  SPL_H264::H264StateSlices state;
  uint32_t quiet = 0;  // unread bytes after the last scan that found nothing to do
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
