// AAC in LATM/LOAS: the parts of the AudioMuxElement syntax the parser needs to recognise a
// stream and set up a decoder: StreamMuxConfig with the AudioSpecificConfig of each layer,
// GASpecificConfig (read past only) and PayloadLengthInfo. Field widths and conditions are
// those of the MPEG-4 audio syntax; what is skipped is read past and not kept.
#pragma once

#include <cstdint>

#include "spl/bitstream.h"
#include "spl/parser_base.h"

namespace SPL_AAC {

class AACAudioSpecificConfig : public SPL::BaseHeaderSimple {
 public:
  // Always completes; reads the GASpecificConfig or error-protection fields of the object
  // type where it has them.
  bool Parse(SPL::BitstreamReader& reader);
  bool Parse(const uint8_t* data, uint32_t size);
  void Assign(const AACAudioSpecificConfig& other) { *this = other; }
  // Hz for indices 0..12, 0 for 13 to 15 (15 means an explicit frequency follows).
  static uint32_t SamplingFrequencyFromIndex(uint32_t index);

  uint8_t audioObjectType = 0;
  uint32_t samplingFrequency = 0;
  uint8_t channelConfiguration = 0;
};

// Keeps nothing: moves the reader past a GASpecificConfig (no program_config_element).
class AACGASpecificConfig : public SPL::BaseHeaderSimple {
 public:
  bool Parse(SPL::BitstreamReader& reader, uint8_t channelConfiguration, uint8_t audioObjectType);
  bool Parse(const uint8_t* data, uint32_t size, uint8_t channelConfiguration, uint8_t audioObjectType);
};

class AACLATMStreamMuxConfig : public SPL::BaseHeaderSimple {
 public:
  // False for audioMuxVersion 1 and for a frameLengthType of 2.
  bool Parse(SPL::BitstreamReader& reader);
  bool Parse(const uint8_t* data, uint32_t size);

  uint8_t numSubFrames = 0;
  uint8_t numProgram = 0;  // programs 0..numProgram
  uint8_t allStreamsSameTimeFraming = 0;
  uint8_t numLayer[16] = {};  // layers 0..numLayer of each program
  uint8_t streamID[16][16] = {};
  uint8_t frameLengthType[256] = {};
  uint8_t progSIndx[256] = {};
  uint8_t laySIndx[256] = {};
  AACAudioSpecificConfig config[256];
};

class AACPayloadLengthInfo : public SPL::BaseHeaderSimple {
 public:
  // Reads as the (parsed) mux configuration says; always true.
  bool Parse(SPL::BitstreamReader& reader, const AACLATMStreamMuxConfig& mux);
  bool Parse(const uint8_t* data, uint32_t size, const AACLATMStreamMuxConfig& mux);

  uint16_t MuxSlotLengthBytes[256] = {};
  uint8_t MuxSlotLengthCoded[256] = {};
  uint8_t AuEndFlag[256] = {};
  uint8_t progCIndx[16] = {};
  uint8_t layCIndx[16] = {};
};

}  // namespace SPL_AAC
