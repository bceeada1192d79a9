/*
 * Reads MPEG-4 audio configurations and the LATM multiplex around them, bit by bit from one shared
 * reader. The mux configuration comes first: it numbers the layers of all programs as streams and
 * records how the frame lengths of each are coded. The payload length parser needs that mux object
 * to know which lengths to read. Fields are not byte aligned, so a parser must take exactly the
 * bits of its element or what follows is misread. The byte-buffer overloads set up a reader and
 * call the reader ones.
 */
#include "spl/aac_latm.h"

namespace SPL_AAC {

namespace {

bool IsGAObjectType(uint32_t t) { return t == 1 || t == 2 || t == 3 || t == 4 || t == 6 || t == 7; }
bool IsErrorResilient(uint32_t t) { return t == 17 || (t >= 19 && t <= 27); }

// The 8-bit values of a LATM length: summed until one is not 255 (that one included).
uint16_t ReadSlotLength(SPL::BitstreamReader& r) {
  // Bytes 255, 255, 10 give 520, and 255, 0 gives 255: a length that is a multiple of 255 needs
  // the closing 0.
  uint32_t sum = 0, v;
  do {
    v = r.Read(8);
    sum += v;
  } while (v == 255);
  return uint16_t(sum);
}

}  // namespace

uint32_t AACAudioSpecificConfig::SamplingFrequencyFromIndex(uint32_t index) {
  static const uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
  // Indices 13 and 14 give 0. So does 15, which is why callers test for it first and read an
  // explicit 24-bit rate instead.
  return index < 13 ? kRates[index] : 0;
}

// The bytes 0x12 0x10 are 00010 0100 0010 000: type 2, index 4 for 44100 Hz, channel configuration
// 2, and three zero bits left for the GA part.
bool AACAudioSpecificConfig::Parse(SPL::BitstreamReader& r) {
  Reset();
  audioObjectType = uint8_t(r.Read(5));
  const uint32_t index = r.Read(4);
  samplingFrequency = index == 15 ? r.Read(24) : SamplingFrequencyFromIndex(index);
  channelConfiguration = uint8_t(r.Read(4));
  if (IsGAObjectType(audioObjectType)) {
    // The object is dropped; the call matters for the bits it takes, since the mux parser goes
    // straight on to frameLengthType with no length to skip by.
    AACGASpecificConfig ga;
    ga.Parse(r, channelConfiguration, audioObjectType);
  }
  if (IsErrorResilient(audioObjectType)) {
    if (r.Read(2) == 3) r.Skip(1);  // epConfig, directMapping
  }
  valid = 1;
  return true;
}

bool AACAudioSpecificConfig::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader r;
  r.Init(data, size);
  return Parse(r);
}

bool AACGASpecificConfig::Parse(SPL::BitstreamReader& r, uint8_t, uint8_t aot) {
  Reset();
  r.Skip(1);                   // frameLengthFlag
  if (r.ReadFlag()) r.Skip(14);  // dependsOnCoreCoder: coreCoderDelay
  // Read here but acted on below, because layerNr lies between the flag and the fields it
  // announces.
  const uint32_t extensionFlag = r.ReadFlag();
  if (aot == 6 || aot == 20) r.Skip(3);  // layerNr
  if (extensionFlag) {
    if (aot == 22) r.Skip(5 + 11);  // numOfSubFrame, layer_length
    if (aot == 17 || aot == 19 || aot == 20 || aot == 23) r.Skip(3);  // resilience flags
    r.Skip(1);                                                        // extensionFlag3
  }
  valid = 1;
  return true;
}

bool AACGASpecificConfig::Parse(const uint8_t* data, uint32_t size, uint8_t channelConfiguration,
                                uint8_t audioObjectType) {
  Reset();
  SPL::BitstreamReader r;
  r.Init(data, size);
  return Parse(r, channelConfiguration, audioObjectType);
}

bool AACLATMStreamMuxConfig::Parse(SPL::BitstreamReader& r) {
  Reset();
  if (r.ReadFlag()) return false;  // audioMuxVersion 1
  allStreamsSameTimeFraming = uint8_t(r.Read(1));
  numSubFrames = uint8_t(r.Read(6));
  numProgram = uint8_t(r.Read(4));
  // Streams are numbered in reading order: two layers in program 0 and one in program 1 get 0, 1
  // and 2. progSIndx and laySIndx lead from the number to the pair, streamID from the pair to the
  // number.
  uint32_t count = 0;
  // numProgram and numLayer hold counts less one, hence the <= in both loops: 0 still means one.
  for (uint32_t prog = 0; prog <= numProgram; ++prog) {
    numLayer[prog] = uint8_t(r.Read(3));
    for (uint32_t lay = 0; lay <= numLayer[prog]; ++lay) {
      const uint32_t i = count++;
      progSIndx[i] = uint8_t(prog);
      laySIndx[i] = uint8_t(lay);
      streamID[prog][lay] = uint8_t(i);
      const bool first = prog == 0 && lay == 0;
      // The first stream has no useSameConfig bit, so the short circuit must keep ReadFlag from
      // taking one.
      if (first || r.ReadFlag() == 0) config[i].Parse(r);  // useSameConfig 0
      frameLengthType[i] = uint8_t(r.Read(3));
      switch (frameLengthType[i]) {
        case 0: r.Skip(8); break;  // latmBufferFullness
        case 1: r.Skip(9); break;  // frameLength
        case 2: return false;
        case 3: case 4: case 5: r.Skip(6); break;  // CELPframeLengthTableIndex
        default: r.Skip(1); break;                 // HVXCframeLengthTableIndex
      }
    }
  }
  if (r.ReadFlag()) {  // otherDataPresent: the escaped length is read past
    uint32_t esc;
    do {
      esc = r.ReadFlag();
      r.Skip(8);
    } while (esc && !r.HasRunOut());
  }
  if (r.ReadFlag()) r.Skip(8);  // crcCheckPresent: crcCheckSum
  valid = 1;
  return true;
}

bool AACLATMStreamMuxConfig::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  SPL::BitstreamReader r;
  r.Init(data, size);
  return Parse(r);
}

bool AACPayloadLengthInfo::Parse(SPL::BitstreamReader& r, const AACLATMStreamMuxConfig& mux) {
  Reset();
  if (mux.allStreamsSameTimeFraming) {
    for (uint32_t prog = 0; prog <= mux.numProgram && prog < 16; ++prog) {
      for (uint32_t lay = 0; lay <= mux.numLayer[prog] && lay < 16; ++lay) {
        const uint8_t i = mux.streamID[prog][lay];
        const uint8_t type = mux.frameLengthType[i];
        if (type == 0)
          MuxSlotLengthBytes[i] = ReadSlotLength(r);
        else if (type == 3 || type == 5 || type == 7)
          MuxSlotLengthCoded[i] = uint8_t(r.Read(2));
      }
    }
  } else {
    // Here a chunk names its stream by a 4-bit number, and the mux tables turn that into program
    // and layer. numChunk is again one less than the count.
    const uint32_t numChunk = r.Read(4);
    for (uint32_t chunk = 0; chunk <= numChunk; ++chunk) {
      const uint32_t streamIndx = r.Read(4);
      const uint8_t prog = mux.progSIndx[streamIndx] & 15, lay = mux.laySIndx[streamIndx] & 15;
      progCIndx[chunk] = prog;
      layCIndx[chunk] = lay;
      const uint8_t i = mux.streamID[prog][lay];
      const uint8_t type = mux.frameLengthType[i];
      if (type == 0) {
        MuxSlotLengthBytes[i] = ReadSlotLength(r);
        AuEndFlag[i] = uint8_t(r.Read(1));
      } else if (type == 3 || type == 5 || type == 7) {
        MuxSlotLengthCoded[i] = uint8_t(r.Read(2));
      }
    }
  }
  valid = 1;
  return true;
}

bool AACPayloadLengthInfo::Parse(const uint8_t* data, uint32_t size, const AACLATMStreamMuxConfig& mux) {
  Reset();
  SPL::BitstreamReader r;
  r.Init(data, size);
  return Parse(r, mux);
}

}  // namespace SPL_AAC
