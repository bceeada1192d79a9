// The PES header writer of the transport stream path: each input stream owns one, built with
// its stream id, its fixed PES size (0 = free) and its sub id; the header it builds is stored
// in every queued PacketEntry and sent at the start of the PES packet's first transport packet.
#pragma once

#include <cstdint>

#include "spl/bitstream.h"
#include "spl/ps_headers.h"

namespace NS_PES {

// Writes a 33-bit time stamp (given in 100 ns, coded in 90 kHz as value * 9 / 1000) behind a
// 4-bit prefix, with its three marker bits: 5 bytes.
void PutTimeStamp(SPL::BitstreamWriter& writer, uint8_t prefix, int64_t time100ns);

// True for the stream ids whose PES header is only the 6 bytes up to PES_packet_length.
bool HasShortHeader(uint8_t streamId);

class CPESPacketHdr : public SPL_PS::PSPesPacket {
 public:
  static constexpr uint32_t kBufferSize = 260;

  CPESPacketHdr(uint8_t streamId, uint16_t fixedSize, uint8_t subId);
  ~CPESPacketHdr() override = default;

  void Reset() override;

  void SetPTS(int64_t pts);
  void SetPTSDTS(int64_t pts, int64_t dts);
  void SetPSTD(uint16_t size);
  void ClearPSTD();
  void SetDataAlignment(bool on) { dataAlignment = on ? 1 : 0; }
  uint8_t HeaderDataLength() const;
  uint32_t HeaderSize() const;
  uint32_t SetPayload(uint32_t n);
  // Writes the header into `out` (kBufferSize bytes) and returns the PES_packet_length
  // written; the header's byte count is HeaderSize() as it was before the call. Then Reset.
  uint16_t Build(uint8_t* out);

  uint8_t StreamId() const { return id; }
  uint8_t SubId() const { return subId; }

 private:
  uint8_t id;
  uint16_t fixedSize;
  uint8_t fixedSwitch;
  uint8_t subId;
  uint8_t subHeaderSize;
  uint8_t ptsDtsFlags = 0;
  int64_t ptsValue = 0;
  int64_t dtsValue = 0;
  uint8_t extensionFlag = 0;
  uint8_t pstdFlag = 0;
  uint8_t pstdScale = 0;
  uint16_t pstdSize = 0;
  uint8_t dataAlignment = 0;
  uint32_t payloadLength = 0;
};

}  // namespace NS_PES
