// The sample description box and its codec boxes: the elementary stream descriptor box
// (esds), the H.263, AMR and AVC configuration boxes (d263, damr, avcC) and the Motion
// JPEG 2000 boxes (jP, jp2h with its ihdr).
#pragma once

#include <memory>

#include "mp4_atom.h"

// One sample entry: the fields written to the file, and what entry building and parsing
// derive for the track (rate, picture rectangle, aspect numbers, stream type, ...).
struct MP4SampleEntry {
  uint32_t entrySize = 0;
  uint32_t format = 0;
  uint16_t dataReferenceIndex = 0;
  uint16_t preDefined1 = 0, reserved1 = 0;
  uint32_t preDefined2 = 0, preDefined3 = 0, preDefined4 = 0;
  uint16_t width = 0, height = 0;
  float horizResolution = 0, vertResolution = 0;
  uint32_t reserved2 = 0;
  uint16_t frameCount = 0;
  uint8_t compressorName[32] = {};
  uint16_t depth = 0, preDefined5 = 0;
  uint16_t channelCount = 0, sampleSize = 0, preDefined6 = 0, reserved3 = 0;
  uint16_t soundVersion = 0;  // the QuickTime sound description version of a read entry
  float rate = 0;        // the track's time scale source; audio: the sample rate
  float secondRate = 0;  // kept in the PSP profile
  uint8_t profile = 0, compatibility = 0, level = 0;
  int32_t rect[4] = {};  // left, top, right, bottom
  uint16_t aspectX = 0, aspectY = 0;
  uint8_t objectTypeIndication = 0;
  uint32_t streamType = 0;
  // Read entries: where the codec box's configuration bytes lie within the box body.
  uint32_t configOffset = 0, configSize = 0;
};

class CMP4ESDAtom : public CMP4FullAtom {
 public:
  explicit CMP4ESDAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("esds"), std::move(profile)) {}
  CMP4ESDAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;

  // Stores the configuration (padded with one to four zero bytes) and derives the stream
  // properties from it.
  int SetConfig(const uint8_t* config, uint32_t size, uint32_t mediaType, uint8_t objectTypeIndication,
                uint32_t audioKind, uint32_t unused = 0);
  uint32_t GetDecoderConfig(const uint8_t** out) const;
  void GetRect(int32_t out[4]) const { for (int i = 0; i < 4; ++i) out[i] = rect[i]; }

  // A descriptor length of one to four bytes, seven bits each; the bytes count as read.
  static int ReadExpandableLength(CMP4BaseAtom* box, CMP4BaseStream* stream, uint32_t* length);
  // The four-byte form; each byte counts as written.
  static int WriteExpandableLength(CMP4BaseAtom* box, CMP4BaseStream* stream, uint32_t length);

  std::vector<uint8_t> dsi;
  uint32_t mediaType = 0;
  uint16_t esId = 0, ocrEsId = 0, dependsOnEsId = 0;
  uint32_t streamPriority = 0;
  uint8_t objectTypeIndication = 0;
  uint32_t streamType = 0, upStream = 0;
  uint32_t bufferSizeDB = 0, maxBitrate = 0, avgBitrate = 0;
  uint8_t profileCode = 0, levelCode = 0;
  uint32_t width = 0, height = 0;
  uint16_t aspectX = 0, aspectY = 0;
  uint8_t interlaced = 0;
  int32_t rect[4] = {};
  uint32_t sampleRate = 0, channelCount = 0, bitsPerSample = 0;

 private:
  int ParseVisual();
  int ParseMpeg2Video();
  void ParsePcm(uint32_t audioKind);
  void ParseMpegAudio();
  int ParseAac();
  int ParseAudioSpecific();
};

// d263 and damr: the configuration bytes as the body.
class CMP4PayloadAtom : public CMP4BaseAtom {
 public:
  using CMP4BaseAtom::CMP4BaseAtom;
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  uint32_t GetDecoderConfig(const uint8_t** out) const;
  const std::vector<uint8_t>& Payload() const { return payload; }
  // The bytes written as the body.
  virtual const std::vector<uint8_t>& Body() const { return payload; }

  std::vector<uint8_t> payload;
  uint32_t timeScale = 0;

 protected:
  // The given bytes followed by one to four zero bytes; -29 for a null input.
  int StorePadded(const uint8_t* config, uint32_t size);
};

class CH263SpecificBoxAtom : public CMP4PayloadAtom {
 public:
  explicit CH263SpecificBoxAtom(MP4ProfileRef profile = nullptr) : CMP4PayloadAtom(MP4FourCC("d263"), std::move(profile)) {}
  CH263SpecificBoxAtom(const CMP4BaseAtom& header, int) : CMP4PayloadAtom(header, 0) {}
  // The 20-byte record "Main", level, 0, width, height (big-endian words).
  int SetConfig(const uint8_t* config, uint32_t size);
  uint32_t width = 0, height = 0, level = 0;
};

class CAMRSpecificBoxAtom : public CMP4PayloadAtom {
 public:
  explicit CAMRSpecificBoxAtom(MP4ProfileRef profile = nullptr) : CMP4PayloadAtom(MP4FourCC("damr"), std::move(profile)) {}
  CAMRSpecificBoxAtom(const CMP4BaseAtom& header, int) : CMP4PayloadAtom(header, 0) {}
  int SetConfig(const uint8_t* config, uint32_t size) { return StorePadded(config, size); }
};

class CH264SpecificBoxAtom : public CMP4PayloadAtom {
 public:
  explicit CH264SpecificBoxAtom(MP4ProfileRef profile = nullptr) : CMP4PayloadAtom(MP4FourCC("avcC"), std::move(profile)) {}
  CH264SpecificBoxAtom(const CMP4BaseAtom& header, int) : CMP4PayloadAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  // codec 'avc ': [16-bit SPS length, SPS, 16-bit PPS length, PPS]; 'h264': 00 00 00 01,
  // SPS, 00 00 00 01, PPS. Lengths that do not fit the data give -28.
  int SetConfig(uint32_t codec, const uint8_t* config, uint32_t size);
  void GetCropRect(int32_t out[4]) const { out[0] = cropLeft; out[1] = cropTop; out[2] = cropRight; out[3] = cropBottom; }
  // The decoder configuration record, as built or as read.
  const std::vector<uint8_t>& Body() const override { return record_; }

  uint8_t configurationVersion = 0, profile = 0, level = 0, lengthSizeMinusOne = 0;
  uint8_t compatibility = 0;
  uint8_t constraintFlags[3] = {};
  int32_t cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
  uint16_t aspectX = 0, aspectY = 0;

 private:
  int ParseSps(const uint8_t* annexB, uint32_t size);
  std::vector<uint8_t> record_;
};

class CMJ2SignatureAtom : public CMP4BaseAtom {
 public:
  explicit CMJ2SignatureAtom(MP4ProfileRef profile = nullptr) : CMP4BaseAtom(MP4FourCC("jP  "), std::move(profile)) {}
  CMJ2SignatureAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream*) override { return 0; }
  int Write(CMP4BaseStream* stream) override { return CMP4BaseAtom::Write(stream); }
};

class CMJ2ImageHeaderAtom : public CMP4BaseAtom {
 public:
  CMJ2ImageHeaderAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  // The six values of the body as read: two 16-bit, two 32-bit and two 8-bit values.
  uint16_t value16[2] = {};
  uint32_t value32[2] = {};
  uint8_t value8[2] = {};
};

class CMJ2SpecificBoxAtom : public CMP4BaseAtom {
 public:
  explicit CMJ2SpecificBoxAtom(MP4ProfileRef profile = nullptr) : CMP4BaseAtom(MP4FourCC("jp2h"), std::move(profile)) {}
  CMJ2SpecificBoxAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override { return CMP4BaseAtom::Write(stream); }
  std::unique_ptr<CMJ2ImageHeaderAtom> imageHeader;
};

class CMP4SampleDescriptionAtom : public CMP4FullAtom {
 public:
  explicit CMP4SampleDescriptionAtom(MP4ProfileRef profile = nullptr) : CMP4FullAtom(MP4FourCC("stsd"), std::move(profile)) {}
  CMP4SampleDescriptionAtom(const CMP4BaseAtom& header, int) : CMP4FullAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;

  MP4SampleEntry* GetEntry(uint32_t n);
  uint32_t GetTimeScale() const;
  void SetRates(uint32_t rate, uint32_t secondRate);
  void SetDimensions(uint16_t width, uint16_t height);
  uint32_t GetDecoderConfig(const uint8_t** out) const;
  void SetBufferSize(uint32_t value) { if (esds) esds->bufferSizeDB = value; }
  void SetBitrates(uint32_t average, uint32_t maximum) {
    if (esds) { esds->maxBitrate = maximum; esds->avgBitrate = average; }
  }

  // Replaces the entries with one entry for the codec, its codec box filled from config.
  int SetEntry(uint32_t codec, const uint8_t* config, uint32_t configSize, uint32_t mode);
  int BuildEntry();
  // Parses the entries of a box read from a file.
  int ParseEntries(uint32_t mediaType);

  uint32_t EntryCount() const { return entryCount_; }
  const std::vector<MP4SampleEntry>& Entries() const { return entries_; }
  const std::vector<uint8_t>& Body() const { return body_; }

  uint32_t mediaType = 0;
  uint32_t entryType = 0;
  std::unique_ptr<CMP4ESDAtom> esds;
  std::unique_ptr<CH263SpecificBoxAtom> d263;
  std::unique_ptr<CAMRSpecificBoxAtom> damr;
  std::unique_ptr<CH264SpecificBoxAtom> avcC;
  std::unique_ptr<CMJ2SpecificBoxAtom> jp2h;

 private:
  int ParseEntry(const uint8_t* data, uint32_t size, uint32_t base, MP4SampleEntry* e);
  int ParseCodecBox(const uint8_t* data, uint32_t size, uint32_t base, MP4SampleEntry* e);
  CMP4BaseAtom* CodecBox() const;
  uint32_t entryCount_ = 0;
  std::vector<uint8_t> body_;
  std::vector<MP4SampleEntry> entries_;
};
