// Transport stream headers: the packet header with its adaptation field, the PSI long
// section header with the gathering of one section across packets and the MPEG-2 CRC-32,
// the program association and program map tables, and the descriptor kinds of a program
// map's descriptor loop.
#pragma once

#include <cstdint>
#include <vector>

#include "spl/parser_base.h"
#include "spl/ps_headers.h"

namespace SPL_TS {

enum E_PIDClass : int32_t {
  PID_CLASS_PAT = 0,
  PID_CLASS_CAT = 1,
  PID_CLASS_RESERVED = 7,
  PID_CLASS_ORDINARY = 8,
  PID_CLASS_NULL = 9,
};

class TSAdaptationField : public SPL::BaseHeaderSimple {
 public:
  TSAdaptationField() = default;
  TSAdaptationField(const TSAdaptationField&) = default;
  TSAdaptationField& operator=(const TSAdaptationField&) = default;

  // `data` at the adaptation_field_length byte. False when the length is above 183 or the
  // field runs past `size`. The PCR keeps the low 32 bits of its 33-bit base (90 kHz); the
  // OPCR is base * 300 + extension (27 MHz). A flag whose field does not fit the length
  // reads as clear.
  virtual bool Parse(const uint8_t* data, uint32_t size);

  bool HasPCR() const { return (flags & 0x10) != 0; }
  bool HasOPCR() const { return (flags & 0x08) != 0; }
  bool IsDiscontinuity() const { return (flags & 0x80) != 0; }
  bool IsRandomAccess() const { return (flags & 0x40) != 0; }

  uint8_t length = 0;
  uint8_t flags = 0;
  uint64_t PCR = 0;
  uint64_t OPCR = 0;
};

class TSPacketHdr : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint8_t kSyncByte = 0x47;

  TSPacketHdr() = default;
  TSPacketHdr(const TSPacketHdr& other);
  TSPacketHdr& operator=(const TSPacketHdr& other);
  ~TSPacketHdr() override { ReleaseAdaptationField(); }

  void Reset() override {
    ReleaseAdaptationField();
    valid = 0;
  }
  virtual void ReleaseAdaptationField();
  // The four header bytes and, when announced, an adaptation field of its own (a heap copy).
  virtual bool Parse(const uint8_t* data, uint32_t size);
  // The same, the adaptation field parsed into the caller's object (lent, never deleted).
  bool ParseWithAdaptationField(const uint8_t* data, uint32_t size, TSAdaptationField* field);

  static bool IsSyncByte(const uint8_t* p) { return *p == kSyncByte; }

  uint16_t GetPID() const { return uint16_t((byte1 & 0x1F) << 8 | byte2); }
  bool IsUnitStart() const { return (byte1 & 0x40) != 0; }
  bool IsTransportError() const { return (byte1 & 0x80) != 0; }
  uint8_t GetScrambling() const { return byte3 >> 6; }
  uint8_t GetAdaptationFieldControl() const { return (byte3 >> 4) & 3; }
  uint8_t GetContinuityCounter() const { return byte3 & 0x0F; }
  bool HasAdaptationField() const {
    return (GetAdaptationFieldControl() & 2) && adaptationField && adaptationField->IsValid();
  }
  bool HasPayload() const { return (GetAdaptationFieldControl() & 1) != 0; }
  bool HasPCR() const { return HasAdaptationField() && adaptationField->HasPCR(); }
  // Bytes from the sync byte to the payload, and the payload bytes within the 188 bytes
  // from the sync byte (never the time code or parity bytes of 192- and 204-byte packets).
  uint8_t GetPayloadOffset() const {
    return (GetAdaptationFieldControl() & 2) && adaptationField ? uint8_t(adaptationField->length + 5) : 4;
  }
  uint8_t GetPayloadSize() const { return uint8_t(188 - GetPayloadOffset()); }
  E_PIDClass GetPIDClass() const {
    const uint16_t pid = GetPID();
    if (pid == 0) return PID_CLASS_PAT;
    if (pid == 1) return PID_CLASS_CAT;
    if (pid < 16) return PID_CLASS_RESERVED;
    if (pid == 0x1FFF) return PID_CLASS_NULL;
    return PID_CLASS_ORDINARY;
  }
  const TSAdaptationField* GetAdaptationField() const { return adaptationField; }

  TSAdaptationField* adaptationField = nullptr;
  uint8_t packetSize = 188;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  uint8_t byte3 = 0;
  bool ownsAdaptationField = false;

 private:
  bool ParseBytes(const uint8_t* data, uint32_t size);
};

// The long section header and the gathering of one section. The buffer holds the section
// from table_id on; it is complete when `collected` equals `total`.
class TSTable : public SPL::BaseHeaderSimple {
 public:
  static constexpr uint32_t kHeaderSize = 8;

  TSTable() = default;
  TSTable(const TSTable& other) : BaseHeaderSimple() { *this = other; }
  TSTable& operator=(const TSTable& other);
  ~TSTable() override { FreeBuffer(); }

  // One packet's section bytes; `size` in: bytes available, out: bytes taken. A start
  // (the pointer field already stepped over) needs the 8 header bytes in this payload and
  // begins a new section; a continuation needs a section begun and not complete.
  virtual bool AddData(const uint8_t* data, uint32_t& size, bool start);
  // The 8 header bytes; false for fewer.
  virtual bool Parse(const uint8_t* data, uint32_t size);

  void FreeBuffer();
  bool ReserveBuffer(uint32_t size);
  bool IsComplete() const { return total != 0 && collected == total; }
  const uint8_t* GetBuffer() const { return buffer; }
  uint32_t GetCollected() const { return collected; }
  uint32_t GetTotal() const { return total; }

  // CRC-32 of MPEG-2 systems over bytes that end with the section's own CRC: true when the
  // remainder is 0; a length of 0 is false.
  static bool CheckCRC(const uint8_t* data, uint32_t length);
  static uint32_t CRC32(const uint8_t* data, uint32_t length);
  static uint8_t GetPointerField(const uint8_t* payload, uint32_t) { return payload[0]; }

  uint8_t tableId = 0;
  uint8_t sectionSyntaxIndicator = 0;
  uint8_t privateIndicator = 0;
  uint16_t sectionLength = 0;
  uint16_t tableIdExtension = 0;
  uint8_t versionNumber = 0;
  uint8_t currentNextIndicator = 0;
  uint8_t sectionNumber = 0;
  uint8_t lastSectionNumber = 0;

 protected:
  bool ParseHeader(const uint8_t* data, uint32_t size);

 private:
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t collected = 0;
  uint32_t total = 0;
};

struct TSProgramEntry {
  uint16_t programNumber = 0;  // 0: the network PID entry
  uint16_t pid = 0;
  bool operator==(const TSProgramEntry&) const = default;
};

class TSTablePAT : public TSTable {
 public:
  TSTablePAT() = default;
  TSTablePAT(const TSTablePAT&) = default;
  TSTablePAT& operator=(const TSTablePAT&) = default;
  // table_id 0, at least one entry, a good CRC; one section only.
  bool Parse(const uint8_t* data, uint32_t size) override;

  std::vector<TSProgramEntry> programs;
};

struct TSTablePMTStream {
  uint8_t streamType = 0;
  uint16_t elementaryPID = 0;
  uint16_t esInfoLength = 0;
  std::vector<uint8_t> descriptors;
  const uint8_t* GetDescriptors() const { return descriptors.empty() ? nullptr : descriptors.data(); }
};

class TSTablePMT : public TSTable {
 public:
  static constexpr uint32_t kProgramInfoSize = 4096;

  TSTablePMT() = default;
  TSTablePMT(const TSTablePMT& other) : TSTable(other) { CopyFields(other); }
  TSTablePMT& operator=(const TSTablePMT& other) {
    TSTable::operator=(other);
    CopyFields(other);
    return *this;
  }
  void Reset() override {
    streams.clear();
    programInfoLength = 0;
    valid = 0;
  }
  // table_id 2; program info and every descriptor loop inside the section. The CRC is not
  // tested. Entries read before a failure stay until the next parse.
  bool Parse(const uint8_t* data, uint32_t size) override;

  uint16_t pid = 0;
  uint16_t programNumber = 0;
  uint16_t pcrPID = 0;
  uint16_t programInfoLength = 0;
  uint8_t programInfo[kProgramInfoSize] = {};
  std::vector<TSTablePMTStream> streams;

 private:
  void CopyFields(const TSTablePMT& other);
};

enum E_PMTDescriptorKind : uint32_t {
  PMT_REG_AC3 = SPL_PS::PSMAP_REG_AC3,
  PMT_REG_DTS = SPL_PS::PSMAP_REG_DTS,
  PMT_REG_BSSD = SPL_PS::PSMAP_REG_BSSD,
  PMT_REG_VC1 = SPL_PS::PSMAP_REG_VC1,
  PMT_MPEG4_AUDIO = SPL_PS::PSMAP_MPEG4_AUDIO,
  PMT_DVB_SUBTITLING = SPL_PS::PSMAP_DVB_SUBTITLING,
  PMT_DVB_AC3 = SPL_PS::PSMAP_DVB_AC3,
};

// The descriptor kinds of one descriptor loop, in the order found: the same walk as a
// program stream map's entries.
class TSTablePMTDescriptors : public SPL_PS::PSMapDescriptors {
 public:
  bool Contains(E_PMTDescriptorKind kind) const { return Has(kind); }
};

}  // namespace SPL_TS
