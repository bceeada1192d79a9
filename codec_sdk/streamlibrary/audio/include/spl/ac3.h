// AC-3 (A/52) sync frames: header, sync parser, consumer and stream.
#pragma once

#include <cstdint>

#include "spl/audio_frame_stream.h"

namespace SPL_AC3 {

class AC3Hdr : public SPL::BaseHeaderSimple {
 public:
  // Sync information and bit stream information at data. Fields a frame does not carry
  // keep their earlier values.
  bool Parse(const uint8_t* data, uint32_t size);
  bool CheckSync(const uint8_t* data);
  // AC-3, or E-AC-3 (A/52 Annex E, bsid 11 to 16) when the bit stream id says so; an E-AC-3
  // frame fills the sync, rate, size, acmod, LFE and bsid fields and `blocks`.
  bool ParseAny(const uint8_t* data, uint32_t size);
  // Either header invalid, or sampling rate or frame size differ.
  bool IsChanged(const AC3Hdr& other) const;
  void Assign(const AC3Hdr& other) { *this = other; }
  uint32_t GetFrameLength() const { return frameSize; }

  uint8_t syncFound = 0;
  uint16_t crc1 = 0;
  uint8_t fscod = 0;
  uint8_t frmsizecod = 0;
  uint16_t samplingRate = 0;
  uint8_t channels = 0;  // channels of acmod plus the LFE channel
  uint16_t frameSize = 0;  // bytes
  uint32_t bitRate = 0;
  int64_t frameDuration = 0;  // 100 ns
  uint8_t bsid = 0;
  uint8_t bsmod = 0;
  uint8_t acmod = 0;
  uint8_t cmixlev = 0;
  uint8_t surmixlev = 0;
  uint8_t dsurmod = 0;
  uint8_t lfeon = 0;
  uint8_t dialnorm = 0;
  uint8_t compre = 0;
  uint8_t compr = 0;
  uint8_t langcode = 0;
  uint8_t langcod = 0;
  uint8_t enhanced = 0;  // E-AC-3
  uint8_t strmtyp = 0;
  uint8_t blocks = 6;    // audio blocks of 256 samples in the frame
};

// Reports the sync word in either byte order; the header refuses the swapped one.
class AC3Parser : public SPL::BaseParserSimple {
 public:
  AC3Parser() : BaseParserSimple(4, 10) { SetSyncFirstBytes(0x0B, 0x77); }
  bool IsSync(const uint8_t* p) override {
    return (p[0] == 0x0B && p[1] == 0x77) || (p[0] == 0x77 && p[1] == 0x0B);
  }
};

using AC3ParserConsumer = SPL::AudioParserConsumer<AC3Hdr>;

enum E_AC3StreamState { AC3_FRAME_HEADER = 0 };

class AC3Stream : public SPL::AudioFrameStream<AC3Hdr, E_AC3StreamState> {
 public:
  AC3Stream() = default;
  explicit AC3Stream(const SPL::StreamID& id) : AudioFrameStream(id) {}
};

}  // namespace SPL_AC3
