// The PVA container adapter: the demultiplexer's detector for the PVA video (id 1) and audio
// (id 2) streams, once a dispatcher is attached. The navigation copy of its streams is the
// library's CopyStreamsTo (MPEG video and audio streams with their descriptors).
#pragma once

#include <cstdint>

#include "DCarriers.h"
#include "spl/containers.h"

namespace DMX {

class DataDispatcher;

class DStreamPVA : public SPL_PVA::PVAStream {
 public:
  void SetDispatcher(DataDispatcher* dispatcher) { m_pDispatcher = dispatcher; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }
  // The demultiplexer's detector for the video (id 1) and audio (id 2) streams; null without a
  // dispatcher and for other ids.
  Detector* CreateStream(const SPL::StreamID& id) override;
  Detector* CreateStreamDetector(const SPL::StreamID& id, int32_t kind) override;

 private:
  DataDispatcher* m_pDispatcher = nullptr;
};

using DPVAProcessor = SPL::ParserProcessor<SPL_PVA::PVAParser, SPL_PVA::PVAParserConsumer, DStreamPVA>;

}  // namespace DMX
