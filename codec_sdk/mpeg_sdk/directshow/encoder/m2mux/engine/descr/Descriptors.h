// The descriptors of the engine's PMT and SIT (program_info, ES_info and transmission-info
// loops), each serialised once into its own bytes, and the MPEG-4 systems descriptors of the
// terrestrial mobile broadcast (DMB) form: the IOD through the parser library's writers and
// the SL descriptor entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "com/unknown.h"
#include "spl/bitstream.h"
#include "spl/mpeg4_systems.h"

namespace NS_DESCR {

class CSubdescriptorBase {
 public:
  static constexpr uint8_t kCapacity = 16;
  explicit CSubdescriptorBase(uint8_t tag) : tag(tag) {}
  virtual ~CSubdescriptorBase() = default;
  virtual void Serialise() = 0;
  const uint8_t* Bytes() const { return bytes; }
  uint8_t Count() const { return count; }

 protected:
  void Begin() { writer.Init(bytes, kCapacity); }
  void End() { count = uint8_t(writer.GetPosition()); }
  uint8_t tag;
  uint8_t bytes[kCapacity] = {};
  uint8_t count = 0;
  SPL::BitstreamWriter writer;
};

// VC-1 profile and level: 0x01 and the profile_level byte of the sequence header's profile
// and level.
class CVC1_SD_profile_level : public CSubdescriptorBase {
 public:
  CVC1_SD_profile_level(int profile, int level) : CSubdescriptorBase(0x01), value(ProfileLevel(profile, level)) {}
  static uint8_t ProfileLevel(int profile, int level);
  void Serialise() override;

 private:
  uint8_t value;
};

class CVC1_SD_buffer_size : public CSubdescriptorBase {
 public:
  CVC1_SD_buffer_size(uint8_t exponent, uint16_t size) : CSubdescriptorBase(0x03), exponent(exponent), size(size) {}
  void Serialise() override;

 private:
  uint8_t exponent;
  uint16_t size;
};

class CDescriptorBase {
 public:
  static constexpr uint8_t kCapacity = 64;
  CDescriptorBase(uint8_t tag, uint8_t length) : tag(tag), length(length) {}
  virtual ~CDescriptorBase() = default;
  // Tag, length, then the contents; the serialised size becomes length + 2.
  virtual void Serialise();
  const uint8_t* Bytes() const { return bytes; }
  uint8_t SerialisedSize() const { return serialisedSize; }
  uint8_t Tag() const { return tag; }
  uint8_t Length() const { return length; }

 protected:
  virtual void WriteContents(SPL::BitstreamWriter&) {}
  uint8_t tag;
  uint8_t length;
  uint8_t serialisedSize = 0;
  uint8_t bytes[kCapacity] = {};
  SPL::BitstreamWriter writer;
};

class CRegistration_descriptor : public CDescriptorBase {
 public:
  CRegistration_descriptor(uint8_t tag, const char formatIdentifier[4]);
  // False (nothing added) when the descriptor would pass its 64 bytes.
  bool AddSubdescriptor(std::unique_ptr<CSubdescriptorBase> sub);

 protected:
  void WriteContents(SPL::BitstreamWriter& w) override;

 private:
  uint8_t format[4];
  std::vector<std::unique_ptr<CSubdescriptorBase>> subs;
};

class CHDMV_registrator_descriptor : public CRegistration_descriptor {
 public:
  CHDMV_registrator_descriptor() : CRegistration_descriptor(0x05, "HDMV") {}
};

class CHDMV_CC_Descriptor : public CDescriptorBase {
 public:
  CHDMV_CC_Descriptor() : CDescriptorBase(0x88, 2) {}

 protected:
  void WriteContents(SPL::BitstreamWriter& w) override;
};

class CPartial_transport_stream_descriptor : public CDescriptorBase {
 public:
  explicit CPartial_transport_stream_descriptor(uint32_t peakRate) : CDescriptorBase(0x63, 8), peakRate(peakRate) {}
  // The output rate in units of 50 bytes/s for T 27 MHz ticks per transport packet.
  static uint32_t PeakRate(double ticksPerPacket);

 protected:
  void WriteContents(SPL::BitstreamWriter& w) override;

 private:
  uint32_t peakRate;
};

// Bytes supplied whole (tag and length included), at most 63.
class CRaw_descriptor : public CDescriptorBase {
 public:
  static constexpr uint32_t kMaxBytes = 63;
  CRaw_descriptor() : CDescriptorBase(0, 0) {}
  // False, and nothing kept, for a null pointer or more than 63 bytes.
  bool Assign(const uint8_t* data, uint32_t count);
  void Serialise() override {}
};

class CSL_descriptor : public CDescriptorBase {
 public:
  explicit CSL_descriptor(uint16_t esId) : CDescriptorBase(0x1E, 2), esId(esId) {}

 protected:
  void WriteContents(SPL::BitstreamWriter& w) override { w.PutWord16(esId); }

 private:
  uint16_t esId;
};

// An ordered list whose members' bytes are concatenated into one loop.
class CDescriptorList {
 public:
  static constexpr uint32_t kCapacity = 1024;
  // Copies the descriptor's serialised bytes; false when the loop would pass its capacity.
  bool Add(const CDescriptorBase& d);
  void Serialise();
  void Clear();
  const uint8_t* Bytes() const { return bytes.data(); }
  uint32_t Length() const { return uint32_t(bytes.size()); }
  size_t Count() const { return members.size(); }

 private:
  std::vector<std::vector<uint8_t>> members;
  uint32_t total = 0;
  std::vector<uint8_t> bytes;
};

// One SL descriptor entry of the DMB form: the 4 descriptor bytes and the PID it describes.
class CSLDesc : public CUnknown {
 public:
  CSLDesc(uint16_t esId, uint16_t pid);
  const uint8_t* Bytes() const { return bytes; }
  uint16_t ESID() const { return uint16_t(bytes[2] << 8 | bytes[3]); }
  uint16_t PID() const { return pid; }

 private:
  uint8_t bytes[4];
  uint16_t pid;
};

class MPEG4DescriptorGenerator {
 public:
  static constexpr uint32_t kCapacity = 1024;
  MPEG4DescriptorGenerator();
  uint16_t NextH264ESID() { return ++h264ESID; }
  uint16_t NextAACESID() { return ++aacESID; }
  // Writes the IOD descriptor into the generator's buffer; its length, 0 when it failed.
  uint32_t Generate();
  const uint8_t* Bytes() const { return buffer; }
  uint32_t Length() const { return length; }

 private:
  SPL_MPEG4::MPEG4DescriptorIOD iod;
  uint16_t h264ESID = 200;
  uint16_t aacESID = 100;
  uint8_t buffer[kCapacity] = {};
  uint32_t length = 0;
};

// The DMB context of one run: the generator and the SL entries in stream order.
class CDMBContext {
 public:
  struct Stream {
    int32_t streamType;  // 10 H264 Video, 11 AAC; 0 none
    uint16_t pid;
  };
  CDMBContext() = default;
  CDMBContext(const CDMBContext&) = delete;
  CDMBContext& operator=(const CDMBContext&) = delete;
  ~CDMBContext() { Clear(); }
  // False (no context: no DMB descriptors) when a stream of another type is present or an
  // entry cannot be made.
  bool Setup(const std::vector<Stream>& streams);
  void Clear();
  MPEG4DescriptorGenerator& Generator() { return *generator; }
  const std::vector<CSLDesc*>& Entries() const { return entries; }

 private:
  bool AddEntry(uint16_t esId, uint16_t pid);
  std::unique_ptr<MPEG4DescriptorGenerator> generator;
  std::vector<CSLDesc*> entries;  // one reference each
};

}  // namespace NS_DESCR
