// The transport stream's sync parser (the sync byte, with a guard that waits for a whole
// packet) and its consumer (the packet header with its adaptation field, one event).
#pragma once

#include <cstdint>

#include "spl/events.h"
#include "spl/parser_base.h"
#include "spl/ts_headers.h"

namespace SPL_TS {

// A sync is reported only while more than 204 bytes remain from it (so a packet is parsed
// whole whatever the packet size); at the end of the data, while a whole packet remains.
class TSTransportStreamParser : public SPL::BaseParserSimple {
 public:
  TSTransportStreamParser() : BaseParserSimple(1, 204) { SetSyncFirstBytes(TSPacketHdr::kSyncByte); }
  bool IsSync(const uint8_t* p) override { return TSPacketHdr::IsSyncByte(p); }
  const uint8_t* FindNext() override {
    // At the end of the data the consumer's packet size decides; 188 is the smallest.
    if (GetRemaining() < (IsEndOfData() ? 188u : packetSize)) return nullptr;
    return BaseParserSimple::FindNext();
  }
  uint8_t packetSize = 204;
};

class TSTransportStreamParserConsumer : public SPL::BaseParserConsumer {
 public:
  // The packet at the sync, when its bytes are all in the block.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (size < header.packetSize || !header.ParseWithAdaptationField(data, size, &adaptationField)) return nullptr;
    event.Set(&header, position, data, header.packetSize, 0);
    return &event;
  }
  void SetPacketSize(uint8_t size) { header.packetSize = size; }

  TSPacketHdr header;
  SPL::BaseEventParser<TSPacketHdr> event;
  TSAdaptationField adaptationField;
};

}  // namespace SPL_TS
