// AAC in ADTS framing: frame header, sync parser, consumer and stream.
#pragma once

#include <cstdint>

#include "spl/audio_frame_stream.h"

namespace SPL_AAC {

// Holds the fields of the last parsed header. Parse fills them step by step and sets valid at the
// end, so after a failure some fields may already be new; test IsValid before using them.
class AACHdr : public SPL::BaseHeaderSimple {
 public:
  bool Parse(const uint8_t* data, uint32_t size);
  static uint32_t SamplingRateFromIndex(uint32_t index);
  // Either header invalid, or sampling rate or channel count differ.
  bool IsChanged(const AACHdr& other) const;
  void Assign(const AACHdr& other) { *this = other; }
  uint32_t GetFrameLength() const { return aac_frame_length; }

  uint32_t ID = 0;  // 0 MPEG-4, 1 MPEG-2
  uint8_t layer = 0;
  uint8_t protection_absent = 0;
  uint32_t profile = 0;
  uint8_t sampling_frequency_index = 0;
  uint8_t private_bit = 0;
  uint8_t channel_configuration = 0;
  uint8_t original_copy = 0;
  uint8_t home = 0;
  uint8_t copyright_identification_bit = 0;
  uint8_t copyright_identification_start = 0;
  // Counts the whole frame in bytes, header included, so a stream can skip from one sync to the
  // next.
  uint16_t aac_frame_length = 0;
  uint16_t adts_buffer_fullness = 0;
  // Stored as the count minus one: 0 means one block.
  uint8_t number_of_raw_data_blocks_in_frame = 0;
  uint32_t samplingRate = 0;
  uint8_t channels = 0;
  int64_t frameDuration = 0;  // 100 ns
};

class AACParser : public SPL::BaseParserSimple {
 public:
  AACParser() : BaseParserSimple(4, 10) { SetSyncFirstBytes(0xFF); }
  // Tests the 12 sync bits: FF F1 passes, FF E3 does not.
  bool IsSync(const uint8_t* p) override { return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0; }
};

using AACParserConsumer = SPL::AudioParserConsumer<AACHdr>;

// The base stream signals E{}, which is this zero value.
enum E_AACStreamState { AAC_FRAME_HEADER = 0 };

class AACStream : public SPL::AudioFrameStream<AACHdr, E_AACStreamState> {
 public:
  AACStream() = default;
  explicit AACStream(const SPL::StreamID& id) : AudioFrameStream(id) {}
};

}  // namespace SPL_AAC
