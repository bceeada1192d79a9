// Sync parsers and parser consumers of the start-code containers: the program stream
// (MPEG-2 packs, PES packets, system headers, maps), the MPEG-1 system stream (the same
// start-code sync with its own pack and packet headers) and PVA ('A' 'V' sync).
#pragma once

#include <cstdint>

#include "spl/events.h"
#include "spl/parser_base.h"
#include "spl/ps_headers.h"

namespace SPL_PS {

// 00 00 01 and any fourth byte. The processors build it with skip 1 and minimum 34, so a
// header cut by a block end waits for the next block.
class PSProgramStreamParser : public SPL::BaseParserSimple {
 public:
  PSProgramStreamParser(uint32_t syncSkip = 1, uint32_t minimum = 34) : BaseParserSimple(syncSkip, minimum) {
    SetSyncStartCode();
  }
  bool IsSync(const uint8_t* p) override { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
};

class PSProgramStreamParserConsumer : public SPL::BaseParserConsumer {
 public:
  // Pack header, PES packet (a map with the '10' bits parses as a PES of id 0xBC), system
  // header, map; the first that parses.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (packHeader.Parse(data, size)) return Fill(packEvent, &packHeader, position, data, size);
    if (pesPacket.Parse(data, size, 1)) return Fill(pesEvent, &pesPacket, position, data, size);
    if (systemHeader.Parse(data, size)) return Fill(systemEvent, &systemHeader, position, data, size);
    if (map.Parse(data, size)) return Fill(mapEvent, &map, position, data, size);
    return nullptr;
  }

  template <class H>
  static SPL::BaseEvent* Fill(SPL::BaseEventParser<H>& e, H* h, int64_t position, const uint8_t* data, uint32_t size) {
    e.Set(h, position, data, size, 0);
    return &e;
  }

  PSPackHeader packHeader;
  PSPesPacket pesPacket;
  PSHdrSysPack systemHeader;
  PSMap map;
  SPL::BaseEventParser<PSPackHeader> packEvent;
  SPL::BaseEventParser<PSPesPacket> pesEvent;
  SPL::BaseEventParser<PSHdrSysPack> systemEvent;
  SPL::BaseEventParser<PSMap> mapEvent;
};

}  // namespace SPL_PS

namespace SPL_SS {

class SSParserConsumer : public SPL::BaseParserConsumer {
 public:
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    using F = SPL_PS::PSProgramStreamParserConsumer;
    if (packHeader.Parse(data, size)) return F::Fill(packEvent, &packHeader, position, data, size);
    if (packet.Parse(data, size)) return F::Fill(packetEvent, &packet, position, data, size);
    if (systemHeader.Parse(data, size)) return F::Fill(systemEvent, &systemHeader, position, data, size);
    return nullptr;
  }

  SSHdrPack packHeader;
  SSHdrPacket packet;
  SPL_PS::PSHdrSysPack systemHeader;
  SPL::BaseEventParser<SSHdrPack> packEvent;
  SPL::BaseEventParser<SSHdrPacket> packetEvent;
  SPL::BaseEventParser<SPL_PS::PSHdrSysPack> systemEvent;
};

}  // namespace SPL_SS

namespace SPL_PVA {

class PVAParser : public SPL::BaseParserSimple {
 public:
  PVAParser() : BaseParserSimple(4, 48) { SetSyncFirstBytes(0x41); }
  bool IsSync(const uint8_t* p) override { return p[0] == 0x41 && p[1] == 0x56; }
};

class PVAParserConsumer : public SPL::BaseParserConsumer {
 public:
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (!header.Parse(data, size)) return nullptr;
    return SPL_PS::PSProgramStreamParserConsumer::Fill(event, &header, position, data, size);
  }
  PVAHdr header;
  SPL::BaseEventParser<PVAHdr> event;
};

}  // namespace SPL_PVA
