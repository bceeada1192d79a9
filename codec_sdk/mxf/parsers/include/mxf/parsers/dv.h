// DV: the stream descriptor read from the first frame, and the parser that cuts frames of
// the stream's frame size.
#pragma once

#include <cstdint>

#include "mxf/parsers/framework.h"
#include "spl/relations.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_DV {

class DVStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  // 1 when the block starts with a DV frame whose header is accepted; the fields are filled.
  int Detect(const uint8_t* data, uint32_t size);

  // Video words: width, height, aspect x, aspect y, rate byte, rate value, base rate byte,
  // edit rate numerator, denominator, pulldown kind, phase, rate-pack flag, layout code,
  // frame size, 14..18 zero, format code.
  uint32_t video[20] = {};
  // Audio words: 0 = 4, 4 sample rate, 5 bits, 6 channels, 9 bytes per sample frame.
  uint32_t audio[10] = {};
  bool timecodeFound = false, dropFrame = false, audioPresent = false;
  uint32_t startTimecode = 0;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_DV

class CStreamParserDV : public CStreamParserVideo {
 public:
  // `frameSize` points at the stream description's frame-size word.
  CStreamParserDV(CSampleSink* owner, const uint32_t* frameSize) : CStreamParserVideo(owner), frameSize(frameSize) {}
  int32_t Parse(bool final) override;

 private:
  const uint32_t* frameSize;
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
