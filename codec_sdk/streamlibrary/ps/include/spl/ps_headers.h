// The headers of the three start-code containers: the MPEG-2 pack header, system header,
// program stream map and PES packet header; the MPEG-1 pack and packet headers; the PVA
// packet header.
#pragma once

#include <cstdint>
#include <vector>

#include "spl/parser_base.h"

namespace SPL_PS {

class PSPackHeader : public SPL::BaseHeaderSimple {
 public:
  // 00 00 01 BA with the MPEG-2 '01' marker; needs 5 bytes.
  static bool IsPackHeader(const uint8_t* data);
  // The MPEG-2 form only; needs 14 bytes.
  bool Parse(const uint8_t* data, uint32_t size);

  uint64_t scrBase = 0;
  uint16_t scrExtension = 0;
  uint32_t programMuxRate = 0;
};

class PSHdrSysPack : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kMaxStreams = 32;
  static bool IsSystemHeader(const uint8_t* data);
  // Refused before any field is touched for fewer than 12 bytes or another start code.
  bool Parse(const uint8_t* data, uint32_t size);

  uint16_t headerLength = 0;
  uint32_t rateBound = 0;
  uint32_t rate = 0;  // bits per second
  uint8_t audioBound = 0;
  uint8_t fixedFlag = 0;
  uint8_t cspsFlag = 0;
  uint8_t systemAudioLockFlag = 0;
  uint8_t systemVideoLockFlag = 0;
  uint8_t videoBound = 0;
  uint8_t packetRateRestrictionFlag = 0;
  uint16_t streamIds[kMaxStreams] = {};
  uint8_t streamCount = 0;
};

// One elementary stream of a map; owns a copy of its descriptor bytes.
class PSMapEntry {
 public:
  PSMapEntry() = default;
  PSMapEntry(uint8_t type, uint8_t id, const uint8_t* info, uint16_t length);
  PSMapEntry(const PSMapEntry& other) { *this = other; }
  PSMapEntry& operator=(const PSMapEntry& other);
  ~PSMapEntry() { delete[] info; }
  // Frees the old block; an empty source leaves none.
  void SetInfo(const uint8_t* bytes, uint16_t length);

  uint8_t streamType = 0;
  uint8_t streamId = 0;
  uint16_t infoLength = 0;
  uint8_t* info = nullptr;
};

class PSMap : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kMaxLength = 1018;
  PSMap() { Reset(); }
  static bool IsProgramStreamMap(const uint8_t* data);
  void Reset() override;
  bool Parse(const uint8_t* data, uint32_t size);

  uint16_t mapLength = 0;
  uint8_t currentNext = 0;
  uint8_t version = 0;
  uint16_t infoLength = 0;
  uint16_t esMapLength = 0;
  uint8_t programDescriptors[kMaxLength] = {};
  std::vector<PSMapEntry> entries;
};

enum E_PSMapDescriptorKind : uint32_t {
  PSMAP_REG_AC3 = 0,
  PSMAP_REG_DTS = 1,
  PSMAP_REG_BSSD = 2,
  PSMAP_REG_VC1 = 3,
  PSMAP_MPEG4_AUDIO = 4,
  PSMAP_DVB_SUBTITLING = 5,
  PSMAP_DVB_AC3 = 6,
};

// The descriptor kinds of one descriptor loop that stream-type decisions need.
class PSMapDescriptors {
 public:
  virtual ~PSMapDescriptors() = default;
  // Appends the kinds found; false for a null loop or a malformed descriptor (the kinds
  // before it stay).
  bool Parse(const uint8_t* data, uint32_t length);
  bool Has(uint32_t kind) const;
  std::vector<uint32_t> kinds;
};

class PSPesPacket : public SPL::BaseHeaderSimple {
 public:
  // 00 00 01 and a stream id 0xBC..0xFE.
  static bool IsPESStartCode(const uint8_t* data);
  void Reset() override;
  // `mpeg2Only`: refuse a header without the '10' marker (private stream 2 and padding have
  // no header to test).
  bool Parse(const uint8_t* data, uint32_t size, uint8_t mpeg2Only);

  uint32_t GetHeaderSize() const;
  uint32_t GetPacketSize() const { return packetLength ? uint32_t(packetLength) + 6 : 0; }
  bool HasPTS() const;
  bool HasDTS() const;
  int64_t GetPTS() const { return StampValue(pts); }
  int64_t GetDTS() const { return StampValue(dts); }
  static int64_t StampValue(const uint8_t* b);

  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
  uint8_t headerDataLength = 0;
  uint8_t pts[5] = {};
  uint8_t dts[5] = {};
  uint8_t streamId = 0;
  uint16_t packetLength = 0;
  uint8_t subStreamId = 0;
};

}  // namespace SPL_PS

namespace SPL_SS {

class SSHdrPack : public SPL::BaseHeaderSimple {
 public:
  // 00 00 01 BA with the MPEG-1 '0010' marker; needs 5 bytes.
  static bool IsPackHeader(const uint8_t* data);
  bool Parse(const uint8_t* data, uint32_t size);

  uint64_t scr = 0;
  uint32_t muxRate = 0;
};

class SSHdrPacket : public SPL::BaseHeaderSimple {
 public:
  SSHdrPacket() { Reset(); }
  static bool IsPacketStartCode(const uint8_t* data) { return SPL_PS::PSPesPacket::IsPESStartCode(data); }
  void Reset() override;
  bool Parse(const uint8_t* data, uint32_t size);
  uint32_t GetPacketSize() const { return packetLength ? uint32_t(packetLength) + 6 : 0; }

  uint8_t streamId = 0;
  uint16_t packetLength = 0;
  uint8_t timeStampCode = 0;
  uint64_t pts = 0;
  uint64_t dts = 0;
  uint8_t hasPTS = 0;
  uint8_t hasDTS = 0;
  uint32_t payloadOffset = 0;
};

}  // namespace SPL_SS

namespace SPL_PVA {

class PVAHdr : public SPL::BaseHeaderSimple {
 public:
  static bool IsPVAHeader(const uint8_t* data) { return data[0] == 0x41 && data[1] == 0x56; }
  bool Parse(const uint8_t* data, uint32_t size);

  uint32_t streamId = 0;
  uint8_t counter = 0;
  uint16_t length = 0;
  uint64_t pts = 0;
  uint8_t ptsFlag = 0;
  uint8_t preBytes = 0;
  uint8_t postBytes = 0;
  uint32_t payloadSize = 0;
  uint32_t headerSize = 0;
  uint32_t packetSize = 0;
};

}  // namespace SPL_PVA
