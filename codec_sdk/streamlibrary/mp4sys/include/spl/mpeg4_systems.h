// MPEG-4 systems descriptors as they are carried in MPEG-2 transport streams: the initial
// object descriptor of a program map, object descriptors, ES descriptors with their decoder
// and sync-layer configurations, the walker they share, their serialisation, and the
// sync-layer packet header. Every descriptor has a one-byte tag and a one-byte length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spl/bitstream.h"
#include "spl/mpeg4_dsi.h"
#include "spl/parser_base.h"

namespace SPL_MPEG4 {

class MPEG4DescriptorIOD;
class MPEG4DescriptorOD;
class MPEG4DescriptorES;
class MPEG4DescriptorSLConfig;
class MPEG4DescriptorDecoderConfig;

// Walks a descriptor loop and hands every descriptor it knows to a callback. Walks nest
// (IOD -> ES -> configurations); they are bounded by `kMaxDepth`, and the descriptor being
// parsed is built on the heap, since an ES descriptor holds a whole decoder configuration.
class MPEG4DescriptorParser {
 public:
  static constexpr uint32_t kMaxDepth = 6;

  virtual ~MPEG4DescriptorParser() = default;
  virtual void OnIOD(const MPEG4DescriptorIOD&) {}
  virtual void OnOD(const MPEG4DescriptorOD&) {}
  virtual void OnES(const MPEG4DescriptorES&) {}
  virtual void OnSLConfig(const MPEG4DescriptorSLConfig&) {}
  virtual void OnDecoderConfig(const MPEG4DescriptorDecoderConfig&) {}

  // Descriptors of unknown tags, or that do not parse, are stepped over by their length; a
  // length past the bytes ends the walk.
  void ParseDescriptors(const uint8_t* data, uint32_t length, uint32_t depth = 0);
};

class MPEG4DescriptorSLConfig {
 public:
  static constexpr uint8_t kTag = 0x06;

  MPEG4DescriptorSLConfig() = default;
  MPEG4DescriptorSLConfig(const MPEG4DescriptorSLConfig&) = default;
  MPEG4DescriptorSLConfig& operator=(const MPEG4DescriptorSLConfig&) = default;
  virtual ~MPEG4DescriptorSLConfig() = default;
  virtual void Reset() { *this = MPEG4DescriptorSLConfig(); }
  virtual bool IsValid() const { return valid != 0; }

  // `taken` is the descriptor's length + 2 once the tag matched; fields that run past the
  // descriptor fail it. Fields wider than 64 bits keep their low 64 bits.
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* taken, uint32_t depth = 0);
  bool Write(SPL::BitstreamWriter& writer) const;
  bool operator==(const MPEG4DescriptorSLConfig&) const = default;

  uint8_t predefined = 0;
  uint8_t useAccessUnitStartFlag = 0;
  uint8_t useAccessUnitEndFlag = 0;
  uint8_t useRandomAccessPointFlag = 0;
  uint8_t hasRandomAccessUnitsOnlyFlag = 0;
  uint8_t usePaddingFlag = 0;
  uint8_t useTimeStampsFlag = 0;
  uint8_t useIdleFlag = 0;
  uint8_t durationFlag = 0;
  uint32_t timeStampResolution = 0;
  uint32_t OCRResolution = 0;
  uint8_t timeStampLength = 0;
  uint8_t OCRLength = 0;
  uint8_t AU_Length = 0;
  uint8_t instantBitrateLength = 0;
  uint8_t degradationPriorityLength = 0;
  uint8_t AU_seqNumLength = 0;
  uint8_t packetSeqNumLength = 0;
  uint32_t timeScale = 0;
  uint16_t accessUnitDuration = 0;
  uint16_t compositionUnitDuration = 0;
  uint64_t startDecodingTimeStamp = 0;
  uint64_t startCompositionTimeStamp = 0;
  uint8_t valid = 0;
};

class MPEG4DescriptorDecoderConfig : public MPEG4DescriptorParser {
 public:
  static constexpr uint8_t kTag = 0x04;

  // The six numbers and the validity; the decoder specific information stays.
  virtual void Reset() {
    objectTypeIndication = streamType = upStream = 0;
    bufferSizeDB = maxBitrate = avgBitrate = 0;
    valid = 0;
  }
  virtual bool IsValid() const { return valid != 0; }
  // A decoder specific information after the 13 fixed bytes is read too; its outcome does
  // not change the result.
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* taken, uint32_t depth = 0);
  bool Write(SPL::BitstreamWriter& writer) const;

  uint8_t objectTypeIndication = 0;
  uint8_t streamType = 0;  // 1 object descriptors, 3 scene description, 4 visual, 5 audio
  uint8_t upStream = 0;
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  MPEG4DescriptorDecoderSpecificInfo decoderSpecificInfo;
  uint8_t valid = 0;
};

class MPEG4DescriptorES : public MPEG4DescriptorParser {
 public:
  static constexpr uint8_t kTag = 0x03;

  void OnSLConfig(const MPEG4DescriptorSLConfig& c) override { slConfig = c; }
  void OnDecoderConfig(const MPEG4DescriptorDecoderConfig& c) override { decoderConfig = c; }
  virtual void Reset();
  virtual bool IsValid() const { return valid != 0; }
  // The nested descriptors land in the configurations (a later one of a kind wins).
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* taken, uint32_t depth = 0);
  bool Write(SPL::BitstreamWriter& writer) const;

  uint16_t ES_ID = 0;
  uint8_t streamDependenceFlag = 0;
  uint8_t URL_Flag = 0;
  uint8_t OCRstreamFlag = 0;
  uint8_t streamPriority = 0;
  uint16_t OCR_ES_Id = 0;
  MPEG4DescriptorSLConfig slConfig;
  MPEG4DescriptorDecoderConfig decoderConfig;
  uint8_t valid = 0;
};

// An owned list of ES descriptor copies (they are large: each its own heap object).
class ESDescriptorList {
 public:
  ESDescriptorList() = default;
  ESDescriptorList(const ESDescriptorList& other) { *this = other; }
  ESDescriptorList& operator=(const ESDescriptorList& other);
  ~ESDescriptorList() { Clear(); }
  void Clear();
  // A copy at the end; false when no memory was to be had.
  bool Append(const MPEG4DescriptorES& es);
  MPEG4DescriptorES* Find(uint16_t esId) const;
  size_t size() const { return items.size(); }
  MPEG4DescriptorES& operator[](size_t i) const { return *items[i]; }
  bool Write(SPL::BitstreamWriter& writer) const;

 private:
  std::vector<MPEG4DescriptorES*> items;
};

class MPEG4DescriptorOD : public MPEG4DescriptorParser {
 public:
  static constexpr uint8_t kTag = 0x01;

  MPEG4DescriptorOD() = default;
  MPEG4DescriptorOD(const MPEG4DescriptorOD&) = default;
  MPEG4DescriptorOD& operator=(const MPEG4DescriptorOD&) = default;

  void OnES(const MPEG4DescriptorES& es) override { esDescriptors.Append(es); }
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* taken, uint32_t depth = 0);
  bool Write(SPL::BitstreamWriter& writer) const;
  virtual void Reset() {
    id = URL_Flag = 0;
    esDescriptors.Clear();
    valid = 0;
  }
  virtual bool IsValid() const { return valid != 0; }
  // Each ES descriptor of the other replaces the one of its ES id here, or is appended.
  void Merge(const MPEG4DescriptorOD& other);

  uint8_t id = 0;  // low 8 bits of the 10-bit ObjectDescriptorID
  uint8_t URL_Flag = 0;
  ESDescriptorList esDescriptors;
  uint8_t valid = 0;
};

// The MPEG-2 IOD_descriptor (tag 0x1D) holding an InitialObjectDescriptor.
class MPEG4DescriptorIOD : public MPEG4DescriptorParser {
 public:
  static constexpr uint8_t kTag = 0x1D;

  void OnES(const MPEG4DescriptorES& es) override { esDescriptors.Append(es); }
  bool Parse(const uint8_t* data, uint32_t size, uint32_t* taken, uint32_t depth = 0);
  bool Write(SPL::BitstreamWriter& writer) const;
  virtual void Reset() { valid = 0; }
  virtual bool IsValid() const { return valid != 0; }
  MPEG4DescriptorES* FindESDescriptor(uint16_t esId) const { return esDescriptors.Find(esId); }
  void ClearESDescriptors() { esDescriptors.Clear(); }

  uint8_t Scope_of_IOD_label = 0;
  uint8_t IOD_label = 0;
  uint8_t id = 0;
  uint8_t URL_Flag = 0;
  uint8_t includeInlineProfileLevelFlag = 0;
  uint8_t ODProfileLevelIndication = 0;
  uint8_t sceneProfileLevelIndication = 0;
  uint8_t audioProfileLevelIndication = 0;
  uint8_t visualProfileLevelIndication = 0;
  uint8_t graphicsProfileLevelIndication = 0;
  ESDescriptorList esDescriptors;
  uint8_t valid = 0;
};

// The sync-layer packet header; its layout comes from the stream's SL configuration.
class MPEG4HdrSyncLayer : public SPL::BaseHeaderSimple {
 public:
  void Reset() override { *this = MPEG4HdrSyncLayer(); }
  // Cannot be read without its configuration.
  virtual bool Parse(const uint8_t*, uint32_t) {
    Reset();
    return false;
  }
  // Fields wider than 64 bits keep their low 64 bits. False when the header runs past `size`;
  // `headerSize` then says where the payload starts.
  virtual bool ParseWithConfig(const uint8_t* data, uint32_t size, const MPEG4DescriptorSLConfig& config);

  uint8_t accessUnitStartFlag = 0;
  uint8_t accessUnitEndFlag = 0;
  uint8_t OCRflag = 0;
  uint8_t idleFlag = 0;
  uint8_t paddingFlag = 0;
  uint8_t paddingBits = 0;
  uint16_t packetSequenceNumber = 0;
  uint8_t DegPrioflag = 0;
  uint16_t degradationPriority = 0;
  uint64_t objectClockReference = 0;
  uint8_t randomAccessPointFlag = 0;
  uint16_t AU_sequenceNumber = 0;
  uint8_t decodingTimeStampFlag = 0;
  uint8_t compositionTimeStampFlag = 0;
  uint8_t instantBitrateFlag = 0;
  uint64_t decodingTimeStamp = 0;
  uint64_t compositionTimeStamp = 0;
  uint8_t accessUnitLength = 0;  // low 8 bits of the field
  uint32_t instantBitrate = 0;
  uint32_t headerSize = 0;
};

}  // namespace SPL_MPEG4
