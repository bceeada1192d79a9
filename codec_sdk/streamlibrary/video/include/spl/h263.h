// H.263: the picture header (plain and PLUSPTYPE), its sync parser, consumer and stream.
#pragma once

#include <cstdint>

#include "spl/parser_base.h"
#include "spl/processors.h"
#include "spl/relations.h"

namespace SPL_H263 {

// Finds H.263 picture headers in a byte stream and reports each one to subscribers. The parser
// tests positions for the start code, the consumer parses the header there and wraps it in an
// event, and the stream signals that event as its state. The header and event objects belong to
// the consumer and are reused, so a later picture overwrites them.
class H263HdrPicture : public SPL::BaseHeaderSimple {
 public:
  // The 22-bit picture start code 0000 0000 0000 0000 1000 00.
  static bool IsStartCode(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && (d[2] & 0xFC) == 0x80; }
  bool Parse(const uint8_t* data, uint32_t size);
  void Assign(const H263HdrPicture& other) { *this = other; }
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  uint32_t GetFrameDuration() const;  // 100 ns

  uint8_t temporalReference = 0;
  uint8_t splitScreen = 0, documentCamera = 0, freezePictureRelease = 0;
  uint8_t sourceFormat = 0;
  uint8_t pictureCodingType = 0;
  uint8_t unrestrictedMV = 0, sac = 0, advancedPrediction = 0, pbFrames = 0;
  // In the H.263 syntax, 1 means the optional part of PLUSPTYPE is sent with this picture, 0 that
  // only the mandatory part is.
  uint8_t ufep = 0;
  uint8_t extendedSourceFormat = 0;
  uint8_t customPCF = 0, umv = 0, sacMode = 0, apMode = 0, advancedIntra = 0, deblocking = 0, sliceStructured = 0,
          referencePictureSelection = 0, independentSegment = 0, alternativeInterVLC = 0, modifiedQuant = 0;
  uint8_t pictureTypeCode = 0;
  uint8_t referencePictureResampling = 0, reducedResolutionUpdate = 0, roundingType = 0;
  uint8_t pixelAspectRatioCode = 0;
  uint16_t pictureWidthIndication = 0, pictureHeightIndication = 0;
  uint8_t parWidth = 0, parHeight = 0;
  uint8_t clockConversionCode = 0, clockDivisor = 0;
  uint32_t pictureType = 0;  // 0 none, 1 I, 2 P, 3 improved PB, 4 B, 5 EI, 6 EP
};

// Positions are tested while more than 16 bytes follow: the longest picture header
// (PLUSPTYPE with a custom format, aspect ratio and clock) is then whole.
class H263Parser : public SPL::BaseParserSimple {
 public:
  static constexpr uint32_t kMinHeaderSize = 16;
  H263Parser() : BaseParserSimple(4, kMinHeaderSize) { SetSyncFirstBytes(0x00); }
  // Reads three bytes. The low two bits of the third already belong to the temporal reference, so
  // 00 00 80 to 00 00 83 all match.
  bool IsSync(const uint8_t* p) override { return H263HdrPicture::IsStartCode(p); }
};

class H263ParserConsumer : public SPL::BaseParserConsumer {
 public:
  // A failed parse yields no event, yet `picture` has been handed to Parse by then, so its earlier
  // contents must not be relied on.
  SPL::BaseEvent* ParseAtSync(int64_t position, const uint8_t* data, uint32_t size) override {
    if (!picture.Parse(data, size)) return nullptr;
    pictureEvent.Set(&picture, position, data, size, 0);
    return &pictureEvent;
  }
  H263HdrPicture picture;

 private:
  SPL::BaseEventParser<H263HdrPicture> pictureEvent;
};

enum E_H263StreamState { H263_PICTURE = 0 };

class H263Stream : public SPL::BaseStream, public SPL::BaseEventConsumer, public SPL::StreamState<E_H263StreamState> {
 public:
  H263Stream() = default;
  explicit H263Stream(const SPL::StreamID& id) : BaseStream(id, nullptr) {}
  virtual bool OnPicture(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    Signal(H263_PICTURE, e);
    // One byte is enough to avoid a second match: a byte further on, the 80 to 83 byte stands
    // where IsStartCode needs a zero.
    r->consumed = 1;
    return true;
  }
  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override {
    // An event of another type is refused with the result left untouched.
    if (!SPL::EventAs<H263HdrPicture>(e)) return false;
    return OnPicture(e, r);
  }
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override { return 0; }
};

using H263ParserProcessor = SPL::ParserProcessor<H263Parser, H263ParserConsumer, H263Stream>;
using H263ParserProcessorInPlace = SPL::ParserProcessorInPlace<H263Parser, H263ParserConsumer, H263Stream>;

}  // namespace SPL_H263
