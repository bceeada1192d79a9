// Audio access-unit parsers: AES3 PCM cut per video frame, MPEG audio frames and ADTS frames.
#pragma once

#include <cstdint>
#include <string>

#include "mxf/parsers/framework.h"
#include "spl/parser_base.h"

namespace QRT_COMMON {
namespace PARSERS {

namespace SPL_AES {
// MPEG-1/2/2.5 audio frame header; Parse gives 1 when it is a usable, fixed-rate frame.
class AESHdr : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t version = 0, layer = 0, protection = 0, bitrateIndex = 0, samplingIndex = 0, padding = 0;
  uint32_t mode = 0, modeExtension = 0, copyright = 0, original = 0, emphasis = 0;
  uint32_t sampleRate = 0, bitRate = 0, frameLength = 0;
  int64_t duration = 0;
};
// Sync scanner: 0xFF and a byte with its top three bits set; 48 bytes behind a hit.
class AESParser : public SPL::BaseParserSimple {
 public:
  AESParser() : BaseParserSimple(4, 48) { SetSyncFirstBytes(0xFF); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0; }
};
}  // namespace SPL_AES

namespace SPL_AAC {
// ADTS header.
class AACHdr : public SPL::BaseHeaderSimple {
 public:
  int Parse(const uint8_t* data, uint32_t size);
  uint32_t id = 0, layer = 0, protectionAbsent = 0, profile = 0, samplingIndex = 0, channelConfiguration = 0;
  uint32_t frameLength = 0, bufferFullness = 0, rawDataBlocks = 0;
  uint32_t sampleRate = 0, channels = 0;
  int64_t duration = 0;
  uint32_t HeaderLength() const { return protectionAbsent ? 7 : 9; }
};
// Sync scanner: 0xFF and a byte with its high nibble 0xF; 10 bytes behind a hit.
class AACParser : public SPL::BaseParserSimple {
 public:
  AACParser() : BaseParserSimple(4, 10) { SetSyncFirstBytes(0xFF); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0; }
};
}  // namespace SPL_AAC

// 48 kHz PCM cut into one unit per video frame. `rate` points at the stream description's
// rate word (video frames per second x 1000), which the buffers manager may change.
class CStreamParserAES3 : public CStreamParserAudio {
 public:
  CStreamParserAES3(CSampleSink* owner, const uint32_t* rate) : CStreamParserAudio(owner), rate(rate) {}
  // 0; -120 when the stream header names a layout this parser does not cut (GetMessage says
  // which).
  int32_t Parse(bool final) override;
  // Samples of the next unit at this rate word and five-frame counter (0: not cut).
  static uint32_t SamplesPerUnit(uint32_t rateWord, uint32_t counter);
  // Appends `units` units of silence in the cadence, the first completing the unit held in
  // part (if any), and parses: 0, or negative. Nothing for a rate that is not cut.
  int32_t AddSilence(uint32_t units);
  const std::string& GetMessage() const { return message; }
  uint8_t GetSampleSizeCode() const { return sampleSizeCode; }

 private:
  const uint32_t* rate;
  uint32_t counter = 1;
  uint8_t sampleSizeCode = 0;
  std::string message;
};

// MPEG audio frames, each confirmed by the header that follows it.
class CStreamParserMP3 : public CStreamParserAudio {
 public:
  explicit CStreamParserMP3(CSampleSink* owner) : CStreamParserAudio(owner) {}
  int32_t Parse(bool final) override;
};

// ADTS frames; framing mode 1 removes the headers from the delivered units.
class CStreamParserAAC : public CStreamParserAudio {
 public:
  CStreamParserAAC(CSampleSink* owner, uint32_t framing) : CStreamParserAudio(owner), framing(framing) {}
  int32_t Parse(bool final) override;
  // Framing mode 1: add data. Otherwise the block whole is one unit with the given times.
  virtual int32_t AddRawBlock(const uint8_t* data, uint32_t size, int64_t start, int64_t stop);

 private:
  uint32_t framing;
};

}  // namespace PARSERS
}  // namespace QRT_COMMON
