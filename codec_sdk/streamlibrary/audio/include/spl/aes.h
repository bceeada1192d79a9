// MPEG audio (Layer I, II, III of MPEG-1, MPEG-2 and MPEG-2.5): frame header, sync parser,
// consumer and stream.
#pragma once

#include <cstdint>

#include "spl/audio_frame_stream.h"

namespace SPL_AES {

class AESHdr : public SPL::BaseHeaderSimple {
 public:
  // Parses a frame header at data; false (and invalid) when the bytes are not one.
  bool Parse(const uint8_t* data, uint32_t size);
  // Either header invalid, or the sampling index, protection or layer differ (bits that may change
  // from frame to frame, such as copyright, original, padding and private, are not asked).
  bool IsChanged(const AESHdr& other) const;
  void Assign(const AESHdr& other) { *this = other; }
  uint32_t GetFrameLength() const { return frameLength; }
  // Channels of the mode: 1 for single channel, 2 otherwise.
  uint32_t GetChannels() const { return mode == 3 ? 1 : 2; }

  uint32_t version = 0;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  uint32_t layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
  uint32_t mode = 0;
  uint8_t modeExtension = 0;
  uint8_t protectionBit = 0;
  uint8_t padding = 0;
  uint8_t copyright = 0;
  uint8_t original = 0;
  uint8_t emphasis = 0;
  uint8_t bitrateIndex = 0;
  uint8_t samplingFrequencyIndex = 0;
  uint32_t bitRate = 0;       // bits per second
  uint32_t samplingRate = 0;  // Hz
  uint32_t frameLength = 0;   // bytes, header included
  int64_t frameDuration = 0;  // 100 ns

 private:
  void UpdateDerived();
};

class AESParser : public SPL::BaseParserSimple {
 public:
  AESParser() : BaseParserSimple(2, 6) { SetSyncFirstBytes(0xFF); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0; }
};

using AESParserConsumer = SPL::AudioParserConsumer<AESHdr>;

enum E_AESStreamState { AES_FRAME_HEADER = 0 };

class AESStream : public SPL::AudioFrameStream<AESHdr, E_AESStreamState> {
 public:
  AESStream() = default;
  explicit AESStream(const SPL::StreamID& id) : AudioFrameStream(id) {}
};

}  // namespace SPL_AES
