// The carrier of sync-layer packetised PES (stream type 0x12): each PES packet's payload
// begins with an SL packet header whose layout the stream's SL configuration gives; the
// payload event starts after it. Its payload streams: length-prefixed H.264 and AAC.
#pragma once

#include <cstdint>

#include "spl/carriers.h"
#include "spl/mpeg4_systems.h"
#include "spl/payload_streams.h"

namespace SPL_PS {

class PSPESStreamSL : public PSPESStream {
 public:
  static constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFF;

  PSPESStreamSL(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor) : PSPESStream(id, descriptor) {}

  // The PES header, then the SL header over the payload: when it parses, state 0 with the
  // packet and state 1 with the payload after the SL header (the composition time stamp,
  // in 90 kHz ticks, becomes 100 ns units). False for a packet without payload. A packet
  // whose SL header does not parse signals nothing and leaves an empty payload event.
  bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  // Plain payload chunks; a chunk with a non-zero flag sets the access-unit mark.
  bool AddData(int64_t p, const uint8_t* d, uint32_t n, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override {
    accessUnitMark = 1;
    return PSPESStream::Reset();
  }

  void SetSLConfig(const SPL_MPEG4::MPEG4DescriptorSLConfig& config) { slConfig = config; }
  const SPL_MPEG4::MPEG4DescriptorSLConfig& GetSLConfig() const { return slConfig; }
  const SPL_MPEG4::MPEG4HdrSyncLayer& GetSLHeader() const { return slHeader; }
  int64_t GetCompositionTime() const { return compositionTime; }
  uint8_t GetAccessUnitMark() const { return accessUnitMark; }

 protected:
  SPL_MPEG4::MPEG4DescriptorSLConfig slConfig;
  SPL_MPEG4::MPEG4HdrSyncLayer slHeader;
  uint8_t accessUnitMark = 1;
  int64_t compositionTime = kNoTime;
};

// The payload streams over the SL carrier.
using PSPESStreamSLH264 = SPL::BaseStreamTemplate<SPL_H264::H264ParserProcessorNALU, PSPESStreamSL>;
using PSPESStreamSLAAC = SPL::PayloadStreams<PSPESStreamSL>::AAC;

}  // namespace SPL_PS
