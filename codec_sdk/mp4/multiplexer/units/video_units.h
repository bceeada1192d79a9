// Access units of the older video inputs: MPEG-2 pictures with the headers before them (times
// from the temporal references), MPEG-4 visual VOPs without the configuration headers (times
// from the VOP time increments), H.263 pictures (one fixed frame duration), JPEG 2000
// codestreams and DV frames.
#pragma once

#include <vector>

#include "spl/h263.h"
#include "spl/mpeg4.h"
#include "spl/ves.h"
#include "units.h"

namespace mp4mux {

// The frame duration of an MPEG-2 frame_rate_code in 100 ns units; 0 for codes outside 1 to 8.
int64_t Mpeg2FrameDuration(uint32_t frameRateCode);

class CMP4StreamParserVMPEG2 : public CMP4StreamParserVideo {
 public:
  int Parse(bool flush) override;
  void Reset() override;

 private:
  struct HeaderRecord {
    const uint8_t* position;
    uint32_t kind;  // 1 sequence header, 2 sequence extension, 3 group of pictures, 4 picture, 5 user data
    uint32_t pictureType;
    uint32_t temporalReference;
  };
  int EmitUpTo(const uint8_t* p, bool includeEndCode);
  int EmitPicture(const uint8_t* data, uint32_t size, bool last);
  int OrderAndFlush();

  SPL_VES::VESSeqHdr seqHdr_;
  bool haveSequence_ = false;
  std::vector<HeaderRecord> records_;
  int64_t groupBase_ = 0;
  int64_t picturesEmitted_ = 0;
};

class CMP4StreamParserVMPEG4 : public CMP4StreamParserVideo {
 public:
  int Parse(bool flush) override;
  void Reset() override;

 private:
  int EmitVop(const uint8_t* data, uint32_t size, const SPL_MPEG4::MPEG4HdrVidObjPlane& h, bool last);

  SPL_MPEG4::MPEG4HdrVidObjLayer vol_;
  SPL_MPEG4::MPEG4TimeState time_;
  SPL_MPEG4::MPEG4HdrVidObjPlane latest_;
  int64_t duration_ = 0;
};

class CMP4StreamParserVH263 : public CMP4StreamParserBase {
 public:
  // `frameDuration`: 100 ns units per picture (0 without a format record).
  explicit CMP4StreamParserVH263(int64_t frameDuration) : frameDuration_(frameDuration) {}
  int Parse(bool flush) override;

 private:
  int DeliverPicture(const uint8_t* data, uint32_t size, const SPL_H263::H263HdrPicture& h);
  int64_t frameDuration_;
  int64_t runningTime_ = 0;
};

// DV frames (the 'AVd1' codec): the frame size read once from the first frame's header (the
// DV stream descriptor of the MXF parsers, the one home of that header), then one frame per
// sample, each lasting `frameDuration` (100 ns units) and each a sync sample. Bytes that do not
// begin with a DV frame header fail with -27; a cut last frame is dropped.
class CMP4StreamParserDV : public CMP4StreamParserBase {
 public:
  explicit CMP4StreamParserDV(int64_t frameDuration) : frameDuration_(frameDuration) {}
  int Parse(bool flush) override;
  void Reset() override {
    runningTime_ = 0;
    CMP4StreamParserBase::Reset();
  }

 private:
  int64_t frameDuration_;
  int64_t runningTime_ = 0;
  uint32_t frameSize_ = 0;
};

// The size header (SIZ) of a JPEG 2000 codestream.
struct JPEG2000HdrSIZ {
  bool Parse(const uint8_t* marker, uint32_t available);
  bool valid = false;
  uint16_t length = 0;
  uint16_t capabilities = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// JPEG 2000 codestreams, one per sample, each lasting `frameDuration` (100 ns units); every
// codestream decodes alone and is a sync sample.
class CMP4StreamParserJPEG2000 : public CMP4StreamParserVideo {
 public:
  explicit CMP4StreamParserJPEG2000(int64_t frameDuration) : frameDuration_(frameDuration) {}
  // True when the bytes begin a codestream: SOC, then SIZ, then two of SOT, SOD or EOC.
  static bool Probe(JPEG2000HdrSIZ* header, const uint8_t* data, uint32_t size);
  int Parse(bool flush) override;

 private:
  int AddCodestream(const uint8_t* data, uint32_t size);
  int64_t frameDuration_;
  int64_t runningTime_ = 0;
};

}  // namespace mp4mux
