// MPEG-1/2 video: the header classes this library reads, the stream detector and the
// access-unit parser that cuts coded pictures and orders them group by group.
#pragma once

#include <cstdint>
#include <list>

#include "mxf/parsers/framework.h"
#include "spl/parser_base.h"
#include "spl/relations.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_VES {

// Header parse: 1 when the start code matches and the fields are valid, else 0.
class VESSeqHdr : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t horizontalSize = 0, verticalSize = 0, aspectRatioInformation = 0, frameRateCode = 0;
  uint32_t bitRateValue = 0, vbvBufferSize = 0, constrainedParameters = 0;
  double frameRate = 0;
  int64_t frameDuration = 0;
  double pelAspectRatio = 0;
  uint32_t bitRate = 0;
  uint32_t reserved = 0;
  uint32_t width = 0, height = 0;
};

class VESSeqExt : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t profileAndLevel = 0, profile = 0, level = 0, progressiveSequence = 0, chromaFormat = 0;
  uint32_t horizontalSizeExtension = 0, verticalSizeExtension = 0, vbvBufferSizeExtension = 0;
  uint32_t lowDelay = 0, frameRateExtensionN = 0, frameRateExtensionD = 0;
};

class VESPictureHdr : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t temporalReference = 0, pictureCodingType = 0, vbvDelay = 0;
};

class VESPictureCodingExt : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t intraDcPrecision = 0, pictureStructure = 0, topFieldFirst = 0, framePredFrameDct = 0;
  uint32_t concealmentMotionVectors = 0, qScaleType = 0, intraVlcFormat = 0, alternateScan = 0;
  uint32_t repeatFirstField = 0, chroma420Type = 0, progressiveFrame = 0, compositeDisplay = 0;
};

class VESGop : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t dropFrame = 0, hours = 0, minutes = 0, seconds = 0, pictures = 0, closedGop = 0, brokenLink = 0;
};

class VESHdrUserData : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
};

class VESHdrSeqDisplayExt : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
};

// Start-code scanner: 00 00 01, at least 10 bytes behind a hit, one byte on.
class VESParser : public SPL::BaseParserSimple {
 public:
  VESParser() : BaseParserSimple(1, 10) { SetSyncStartCode(); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
};

// Recognises MPEG video from a first data block and keeps what the descriptor needs.
class VESStreamDetector : public SPL::BaseStreamDetector {
 public:
  // 1 when the block starts an MPEG video stream (sequence header, then an I or P picture).
  int Detect(const uint8_t* data, uint32_t size);

  VESSeqHdr seqHdr;
  VESSeqExt seqExt;
  VESPictureCodingExt pictureCodingExt;
  uint32_t temporalReference = 0, pictureType = 0, vbvDelay = 0;
  const uint8_t* resume = nullptr;
};

}  // namespace SPL_VES

class CStreamParserMPEG2 : public CStreamParserVideo {
 public:
  explicit CStreamParserMPEG2(CSampleSink* owner) : CStreamParserVideo(owner) {}
  int32_t Parse(bool final) override;
  void Reset() override;

 private:
  struct Entry {
    int type;             // 0 picture, 1 picture coding extension, 2 sequence extension, 3 GOP, 4 sequence
    uint32_t offset;      // start code, from the read position
    uint32_t repeatFirstField, topFieldFirst, progressiveFrame;
  };
  int32_t DeliverPicture(const uint8_t* data, uint32_t size, const SPL_VES::VESPictureHdr& picture,
                         int64_t duration, bool final);

  SPL_VES::VESSeqHdr seqHdr;
  SPL_VES::VESSeqExt seqExt;
  SPL_VES::VESPictureHdr pictureHdr;
  SPL_VES::VESPictureHdr pendingPicture;  // the picture header of the unit being collected
  std::list<Entry> entries;
  uint32_t scanned = 0;  // bytes from the read position already scanned
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
