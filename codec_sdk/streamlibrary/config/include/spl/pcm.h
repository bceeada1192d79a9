// Uncompressed audio in PES packets: the DVD LPCM header of a private-stream-1 sub-stream,
// the 4-byte AES3 data header of SMPTE 302M payloads, and the LPCM stream, which needs no
// sync search and so is its own processor: each packet start gives one header event.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"

namespace SPL_LPCM {

class LPCMHdr : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kSize = 6;
  // `data` is the byte after the sub-stream id. False for fewer than 6 bytes or a reserved
  // bit of 1 after mute.
  bool Parse(const uint8_t* data, uint32_t size);
  // The 8-byte stream header that leads an LPCM elementary stream file: "LPCM", then a byte of
  // bit 0 96 kHz (else 48 kHz), bit 1 emphasis, bits 2-4 channels - 1, bits 5-6 the
  // quantization code and bit 7 mute, the dynamic range control byte and two zero bytes. The
  // frame-header fields stay 0. False for fewer than 8 bytes, another tag or quantization 3.
  static constexpr uint32_t kStreamHeaderSize = 8;
  bool ParseStreamHeader(const uint8_t* data, uint32_t size);
  void Assign(const LPCMHdr& other) { *this = other; }

  uint8_t numberOfFrameHeaders = 0;
  uint16_t firstAccessUnitPointer = 0;
  uint8_t emphasis = 0;
  uint8_t mute = 0;
  uint8_t frameNumber = 0;
  uint8_t quantizationWordLength = 0;  // code
  uint8_t samplingFrequency = 0;       // code
  uint8_t numberOfChannelsMinus1 = 0;
  uint8_t dynamicRangeControl = 0;
  uint8_t channels = 0;
  uint32_t samplingRate = 0;   // Hz
  uint32_t bitsPerSample = 0;
  uint32_t duration = 0;       // 100 ns: 1/600 s per audio frame
};

enum E_LPCMStreamState { LPCM_HEADER = 0 };

class LPCMStream : public SPL::BaseStream,
                   public SPL::BaseEventConsumer,
                   public SPL::StreamState<E_LPCMStreamState>,
                   public SPL::ParserProcessorBase {
 public:
  LPCMStream() = default;
  explicit LPCMStream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}

  void EndOfData() override {}
  // Stores the event as the last one with state 0 and notifies; the count is left alone.
  virtual bool OnLPCMHdr(SPL::BaseEvent* event, SPL::ConsumeResult* result);

  bool OnEvent(SPL::BaseEvent* event, SPL::ConsumeResult* result) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }

  // A packet start's block begins with the sub-stream id and holds the header after it; it
  // raises one header event (flag = firstEventFlag) for the whole block. Continuation bytes
  // raise nothing. True when an event was raised.
  bool Process(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
               uint8_t packetStart) override;
  bool ProcessLast(int64_t position, const uint8_t* data, uint32_t size, uint8_t firstEventFlag,
                   uint8_t packetStart) override {
    const bool raised = Process(position, data, size, firstEventFlag, packetStart);
    End();
    return raised;
  }
  void End() override { EndOfData(); }
  uint32_t GetConsumed() override { return 0; }
  uint32_t GetLeftover() override { return 0; }

  SPL::BaseStream* GetStream() { return this; }
};

}  // namespace SPL_LPCM

namespace SPL_AES3 {

class AES3Hdr : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kSize = 4;
  // `data` is the first byte of the PES payload. False for fewer than 4 bytes, alignment
  // bits not 0 or a sample-size code of 3.
  bool Parse(const uint8_t* data, uint32_t size);
  // Either header invalid, or the channel or sample-size codes differ.
  bool IsChanged(const AES3Hdr& other) const;
  void Assign(const AES3Hdr& other) { *this = other; }

  uint16_t audio_packet_size = 0;
  uint8_t number_channels = 0;
  uint8_t channel_identification = 0;
  uint8_t bits_per_sample = 0;
  uint8_t alignment_bits = 0;
  uint8_t channels = 0;
  uint8_t bitsPerSample = 0;
};

}  // namespace SPL_AES3

// The 44-byte header of a canonical WAV file: RIFF, WAVE, the format chunk and the data
// chunk header at their fixed places.
class WAVHdr : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kSize = 44;
  bool Parse(const uint8_t* data, uint32_t size);

  uint16_t channels = 0;
  uint32_t samplingRate = 0;
  uint32_t byteRate = 0;
  uint16_t bitsPerSample = 0;
  uint32_t dataSize = 0;
};
