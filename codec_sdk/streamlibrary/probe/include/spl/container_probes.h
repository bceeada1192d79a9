// Container probes: from a block of a file's first bytes, whether it is a PVA stream, an
// MPEG-1 system stream (by pack headers or by chained packets), an MPEG-2 program stream,
// a PES stream, or a transport stream of 188, 192 or 204-byte packets.
#pragma once

#include <cstdint>

#include "spl/ps_headers.h"
#include "spl/relations.h"
#include "spl/ts_headers.h"

namespace SPL_PVA {

class PVAStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  PVAStreamDescriptor() = default;
  PVAStreamDescriptor(const PVAStreamDescriptor& other) : BaseStreamDetector(other), header(other.header) {}
  PVAStreamDescriptor& operator=(const PVAStreamDescriptor& other) {
    BaseStreamDetector::operator=(other);
    header = other.header;
    return *this;
  }
  // Packets chained exactly by their sizes: more than five, or the block ends within two.
  bool Detect(const uint8_t* data, uint32_t size);

  PVAHdr header;
};

}  // namespace SPL_PVA

namespace SPL_SS {

class SSSystemStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  // More than five MPEG-1 pack headers anywhere in the block.
  bool DetectPacks(const uint8_t* data, uint32_t size);
  // More than three MPEG-1 packets after the first, chained by their lengths (a packet of
  // length 0 runs to the next packet header).
  bool DetectPackets(const uint8_t* data, uint32_t size);
};

}  // namespace SPL_SS

namespace SPL_PS {

class DetectPES {
 public:
  virtual ~DetectPES() = default;
  // A pack header and a PES packet, in either order (the PES chained to what follows it).
  static bool DetectProgramStream(const uint8_t* data, uint32_t size);
  // More than three PES packets after the first (not a padding packet), chained.
  static bool DetectPESStream(const uint8_t* data, uint32_t size);
};

}  // namespace SPL_PS

namespace SPL_TS {

class TSStreamDescriptor : public SPL::BaseStreamDetector {
 public:
  TSStreamDescriptor() = default;
  TSStreamDescriptor(const TSStreamDescriptor& other) : BaseStreamDetector(other), header(other.header) {}
  TSStreamDescriptor& operator=(const TSStreamDescriptor& other) {
    BaseStreamDetector::operator=(other);
    header = other.header;
    return *this;
  }
  // Six packet headers in a row whose distances are each 188, 192 or 204 bytes; the last
  // distance becomes the header's packet size.
  bool Detect(const uint8_t* data, uint32_t size);
  uint8_t GetPacketSize() const { return header.packetSize; }

  TSPacketHdr header;
};

}  // namespace SPL_TS
