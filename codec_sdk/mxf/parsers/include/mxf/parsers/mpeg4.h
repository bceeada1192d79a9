// MPEG-4 Part 2 video: video object planes without their configuration headers, timed group
// by group in display order from vop_time_increment.
#pragma once

#include <cstdint>

#include "mxf/parsers/framework.h"
#include "spl/parser_base.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_MPEG4 {

class MPEG4HdrVidObjLayer : public SPL::BaseHeaderSimple {
 public:
  // 1 for a rectangular layer without sprites.
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t verid = 1, parWidth = 1, parHeight = 1, shape = 0, resolution = 0, incrementBits = 1;
  uint32_t fixedRate = 0, fixedIncrement = 0, width = 0, height = 0, interlaced = 0, quantPrecision = 5;
};

class MPEG4HdrVidObjPlane : public SPL::BaseHeaderSimple {
 public:
  // With the layer as context; without one only the coding type is read.
  int Parse(const uint8_t* data, uint32_t size, const MPEG4HdrVidObjLayer* layer);
  uint32_t codingType = 0;  // 0 I, 1 P, 2 B, 3 S, 4 not coded
  uint32_t moduloTimeBase = 0, increment = 0;
};

struct MPEG4TimeState {
  // The increment carried over its wraps: base + increment.
  int64_t Update(int64_t increment, int64_t resolution);
  int64_t last = kNoTime, base = 0, result = kNoTime;
};

// Start-code scanner: 00 00 01, 16 bytes behind a hit, four bytes on.
class MPEG4Parser : public SPL::BaseParserSimple {
 public:
  MPEG4Parser() : BaseParserSimple(4, 16) { SetSyncStartCode(); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
};

}  // namespace SPL_MPEG4

class CStreamParserMPEG4 : public CStreamParserVideo {
 public:
  explicit CStreamParserMPEG4(CSampleSink* owner) : CStreamParserVideo(owner), previous(owner) {}
  int32_t Parse(bool final) override;
  void Reset() override;

 private:
  int32_t DeliverPlane(const uint8_t* data, uint32_t size, const SPL_MPEG4::MPEG4HdrVidObjPlane& plane, bool final);

  SPL_MPEG4::MPEG4HdrVidObjLayer layer;
  SPL_MPEG4::MPEG4TimeState time;
  int64_t timeBase = 0;
  CFrameSequence previous;
  int64_t groupStart = kNoTime, earliest = kNoTime;
  uint32_t quiet = 0;  // unread bytes after the last scan that found nothing to do
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
