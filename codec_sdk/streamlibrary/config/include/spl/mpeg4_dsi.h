// The DecoderSpecificInfo descriptor (tag 5) of MPEG-4 systems: the MPEG-4 audio
// AudioSpecificConfig and the AVC decoder configuration record are read into fields, any
// other configuration is kept as bytes; all three write back through the bit writer.
#pragma once

#include <cstdint>

#include "spl/bitstream.h"

namespace SPL_MPEG4 {

class MPEG4DescriptorDecoderSpecificInfo {
 public:
  class BaseConfig {
   public:
    BaseConfig() = default;
    BaseConfig(const BaseConfig& other) { *this = other; }
    BaseConfig& operator=(const BaseConfig& other);
    virtual ~BaseConfig() { delete[] bytes; }
    // Replaces the bytes by a copy; false (and none kept) when no memory was to be had.
    bool SetBytes(const uint8_t* data, uint32_t size);
    const uint8_t* GetBytes() const { return bytes; }
    uint32_t GetLength() const { return length; }
    bool IsValid() const { return valid != 0; }
    void Clear();

    uint8_t valid = 0;

   private:
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
  };

  class MPEG4ConfigAudioSpecific : public BaseConfig {
   public:
    static constexpr uint32_t kMaxBytes = 1024;
    // Returns the bytes kept (at most 1024); fewer than 2 bytes cannot hold the fields and
    // leave the configuration invalid.
    uint32_t Parse(const uint8_t* data, uint32_t size);
    bool Write(SPL::BitstreamWriter& writer) const;

    uint8_t audioObjectType = 0;
    uint8_t samplingFrequencyIndex = 0;
    uint32_t samplingFrequency = 0;
    uint8_t channelConfiguration = 0;
    uint8_t config[kMaxBytes] = {};
    uint32_t configLength = 0;
  };

  class MPEG4ConfigAVCSpecific : public BaseConfig {
   public:
    static constexpr uint32_t kMaxSets = 3;       // sets kept of each kind
    static constexpr uint32_t kEntryBytes = 256;  // bytes of one kept set
    struct Entry {
      uint32_t length = 0;
      uint8_t data[kEntryBytes] = {};
    };

    // Valid when the record is whole. Of each kind the first three sets that fit their
    // entry are kept; the counts then say how many were kept, so the record written back
    // holds exactly those sets.
    bool Parse(const uint8_t* data, uint32_t size);
    bool Write(SPL::BitstreamWriter& writer) const;

    uint8_t configurationVersion = 0;
    uint8_t AVCProfileIndication = 0;
    uint8_t profile_compatibility = 0;
    uint8_t AVCLevelIndication = 0;
    uint8_t lengthSizeMinusOne = 0;
    uint8_t numOfSequenceParameterSets = 0;
    uint8_t numOfPictureParameterSets = 0;
    Entry sequenceParameterSets[32];
    Entry pictureParameterSets[32];
    // Bytes of the record after the last picture parameter set (the high-profile fields),
    // written back as they came.
    uint32_t trailerOffset = 0;
  };

  MPEG4DescriptorDecoderSpecificInfo() = default;
  MPEG4DescriptorDecoderSpecificInfo(const MPEG4DescriptorDecoderSpecificInfo&) = default;
  MPEG4DescriptorDecoderSpecificInfo& operator=(const MPEG4DescriptorDecoderSpecificInfo&) = default;
  virtual ~MPEG4DescriptorDecoderSpecificInfo() = default;

  virtual void Reset() { present = 0; }
  virtual bool IsPresent() const { return present != 0; }

  // The descriptor at data (tag 5, one length byte, the configuration): audio for stream
  // type 5 with object type 0x40, AVC for stream type 4 with 0x21, otherwise raw bytes.
  // False for fewer than 4 bytes, another tag or a length beyond the data (nothing
  // consumed); otherwise `consumed` = length + 2 and true, whatever the configuration gave.
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* consumed, uint8_t objectTypeIndication,
             uint8_t streamType);
  // Tag, length and the valid configurations; false when they do not fit the one length
  // byte or the writer's buffer.
  bool Write(SPL::BitstreamWriter& writer) const;

  uint8_t GetTag() const { return tag; }
  void SetTag(uint8_t value) { tag = value; }

  MPEG4ConfigAudioSpecific audio;
  MPEG4ConfigAVCSpecific avc;
  BaseConfig raw;

 private:
  uint8_t present = 0;
  uint8_t tag = 5;
};

}  // namespace SPL_MPEG4
