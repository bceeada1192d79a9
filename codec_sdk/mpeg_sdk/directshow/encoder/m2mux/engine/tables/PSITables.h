// The program-specific tables of the transport stream output (PAT, PMT and, for timestamped
// output, the SIT) built into 1,024-byte section buffers with their CRC, cut into transport
// packets; and the default numbering of programs, PIDs and PES stream ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineIO.h"
#include "TSPacketHdr.h"
#include "spl/ts_headers.h"

namespace NS_TS {

// Section bytes from the pointer_field to the end of the CRC; a section that would pass the
// buffer is refused when it is built.
class CSectionImage {
 public:
  static constexpr uint32_t kBufferSize = 1024;
  const uint8_t* Bytes() const { return image; }
  uint32_t Length() const { return length; }

 protected:
  // Puts the CRC behind the `at` bytes written (pointer_field included); false when the
  // section does not fit.
  bool Close(uint32_t at);
  uint8_t image[kBufferSize] = {};
  uint32_t length = 0;
};

class CPAT : public SPL_TS::TSTablePAT, public CSectionImage {
 public:
  // Every (program_number, PMT PID) entry in order; false when the section would not fit.
  bool Build(uint16_t transportStreamId, const std::vector<SPL_TS::TSProgramEntry>& entries);
};

class CPMT : public SPL_TS::TSTablePMT, public CSectionImage {
 public:
  struct Entry {
    uint8_t streamType;
    uint16_t pid;
    const uint8_t* info;
    uint16_t infoLength;
  };
  bool Build(uint16_t programNumber, uint16_t pcrPid, const uint8_t* programInfo, uint16_t programInfoLength,
             const std::vector<Entry>& entries);
};

class CSIT : public SPL_TS::TSTable, public CSectionImage {
 public:
  bool Build(uint16_t serviceId, const uint8_t* transmissionInfo, uint16_t transmissionInfoLength);
};

// Cuts a section into packets of `writer`'s PID (unit start on the first, the last one's rest
// 0xFF) and sends each; returns the packets sent.
int SendSection(CTSPacketHdr& writer, const CSectionImage& section, m2mux::IPacketSink& sink);

}  // namespace NS_TS

namespace m2mux {

// Program number: the current one (1 when 0), unless another program has it: then from 1 up,
// the first free one; at most 0xFFFF.
uint16_t ChooseProgramNumber(uint32_t current, const std::vector<uint32_t>& others);
// PMT or stream PID: the value (1000 when 0 or above 8190) unless it is taken: then from 1000
// up, the first free one; 8191 when none is left.
uint16_t ChoosePID(uint32_t value, const std::vector<uint32_t>& taken);

// The PES stream id and sub id of one stream of a program.
struct StreamIds {
  int32_t streamType;
  uint8_t pesId;
  uint8_t subId;
  uint8_t idExtension;  // stream_id_extension of stream id 0xFD
};
// Defaults for stream `index` of a program (it joined, changed type or was loaded); the
// numbered private-stream types are renumbered for the whole program in list order.
void DefaultStreamIds(std::vector<StreamIds>& program, size_t index, int32_t outputType);
// The PMT's stream_type byte of a stream type.
uint8_t StreamTypeByte(int32_t streamType, uint8_t aacStreamType);

}  // namespace m2mux
