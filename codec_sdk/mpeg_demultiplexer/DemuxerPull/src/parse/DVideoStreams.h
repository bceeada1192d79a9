// Video stream adapters. Inside a container the codec templates derive from the stream's
// carrier (DPSPESStream, DSSESStream, DStreamEPVA), deliver like it and, on the PES carrier,
// run an embedded parser over the payload to keep a running time per picture that goes out as
// the calculated time with every PTS (MPEG-1/2 video: DStreamVES; H.264: DStreamH264). Bare
// elementary streams go through a plain library processor over one of the raw adapters, which
// make their own output pin (CreatePin / Attach) and hand the bytes from the first header
// after a reset on to the dispatcher: DVESStream (MPEG-1/2), DVC1Stream, DH264Stream,
// DMPEG4Stream and DStreamH263.
#pragma once

#include <cstdint>

#include "DCarriers.h"
#include "spl/descriptors.h"
#include "spl/h263.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/processors.h"
#include "spl/vc1.h"
#include "spl/ves.h"
#include "win32/types.h"

namespace DMX {

// ---- MPEG-1/2 video in a carrier ----

// The embedded parser's stream: the four timing headers go to the notification target.
class DStreamVESHelper : public SPL_VES::VESStream {
 public:
  class DStreamVESHelperNotify {
   public:
    virtual ~DStreamVESHelperNotify() = default;
    virtual void OnSequenceHeader(SPL::BaseEvent*) {}
    virtual void OnSequenceExtension(SPL::BaseEvent*) {}
    virtual void OnPictureHeader(SPL::BaseEvent*) {}
    virtual void OnPictureCodingExtension(SPL::BaseEvent*) {}
  };

  void SetNotify(DStreamVESHelperNotify* target) { m_pNotify = target; }
  bool OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

 private:
  DStreamVESHelperNotify* m_pNotify = nullptr;
};

using DStreamVESProcessor = SPL::ParserProcessorInPlace<SPL_VES::VESParser, SPL_VES::VESParserConsumer, DStreamVESHelper>;

// MPEG-1/2 video over carrier C. The running time between PTS values advances by the
// pictures of each packet (temporal references, repeat_first_field).
template <class C>
class DStreamVES : public C, public DStreamVESProcessor, public DStreamVESHelper::DStreamVESHelperNotify {
 public:
  DStreamVES(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
             DemuxerPinOutput* pin, uint32_t payloadSkip);

  // The payload into the embedded parser (the PES carrier's payload hook).
  virtual void ParsePayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start);
  virtual void ResetTiming();
  // Before a packet with a PTS: the running time takes the pictures of the packet before.
  virtual void AdvanceTime();
  void OnPayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start) override {
    ParsePayload(position, data, size, start);
  }
  void OnPTS() override { AdvanceTime(); }

  // Carrier and embedded processor alike: timing, the carrier, then the parser.
  int Reset() override;
  // The end of the data: the embedded parser's buffered tail is parsed.
  void EndOfData() override { DStreamVESProcessor::End(); }

  void OnSequenceHeader(SPL::BaseEvent* e) override;
  void OnSequenceExtension(SPL::BaseEvent* e) override;
  void OnPictureHeader(SPL::BaseEvent* e) override;
  void OnPictureCodingExtension(SPL::BaseEvent* e) override;

  int64_t GetRunningTime() const { return this->m_rtCalculated; }
  int64_t GetFrameDuration() const { return m_llFrameDuration; }

 private:
  uint8_t m_bProgressiveSequence = 0;
  int64_t m_llFrameDuration = 333333;
  uint32_t m_dwNewPacket = 0;
  int32_t m_lUnused = -1;
  int32_t m_lTemporalReference = 0;
  int32_t m_lFirstTemporalReference = 0;
  int64_t m_llAccumulated = 0;
};

// ---- H.264 in a carrier ----

class DStreamH264Helper : public SPL_H264::H264Stream {
 public:
  class DStreamH264HelperNotify {
   public:
    virtual ~DStreamH264HelperNotify() = default;
    virtual void OnSeqParSet(SPL::BaseEvent*) {}
    virtual void OnPictParSet(SPL::BaseEvent*) {}
    virtual void OnSlice(SPL::BaseEvent*) {}
    virtual void OnSEI(SPL::BaseEvent*) {}
  };

  void SetNotify(DStreamH264HelperNotify* target) { m_pNotify = target; }
  bool OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;

 private:
  DStreamH264HelperNotify* m_pNotify = nullptr;
};

// The embedded parser tests positions while 1 KB follows (the library's 4 KB would hold the
// pictures of a low-rate stream back by a second and more, and the running time must keep pace
// with the packets' time stamps); the headers timing needs are shorter.
class DH264PayloadParser : public SPL_H264::H264Parser {
 public:
  static constexpr uint32_t kMinHeaderSize = 1024;
  DH264PayloadParser() { minHeaderSize = kMinHeaderSize; }
};

using DStreamH264Processor = SPL::ParserProcessorInPlace<DH264PayloadParser, SPL_H264::H264ParserConsumer, DStreamH264Helper>;

// H.264 over carrier C: a running time per picture (the SPS frame duration, the picture-timing
// SEI's factor for the next one).
template <class C>
class DStreamH264 : public C, public DStreamH264Processor, public DStreamH264Helper::DStreamH264HelperNotify {
 public:
  // `descriptor` (an SPL_H264::H264StreamDescriptor, owned by the carrier) is also copied.
  DStreamH264(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
              DemuxerPinOutput* pin, uint32_t payloadSkip);

  virtual void ParsePayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start);
  virtual void ResetTiming();
  void OnPayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start) override {
    ParsePayload(position, data, size, start);
  }
  int Reset() override;
  // The end of the data: the embedded parser's buffered tail is parsed.
  void EndOfData() override { DStreamH264Processor::End(); }

  void OnSeqParSet(SPL::BaseEvent* e) override;
  void OnPictParSet(SPL::BaseEvent*) override {}
  void OnSlice(SPL::BaseEvent* e) override;
  void OnSEI(SPL::BaseEvent* e) override;

  int64_t GetRunningTime() const { return m_rtRunning; }
  int64_t GetFrameDuration() const { return m_llFrameDuration; }
  int64_t GetNextIncrement() const { return m_llNextIncrement; }

 private:
  int64_t m_llFrameDuration = 333333;
  int64_t m_llNextIncrement = 333333;
  SPL_H264::H264StreamDescriptor m_Descriptor;
  SPL_H264::H264StateSlices m_Slices;
  int64_t m_rtRunning = 0;
};

// ---- raw elementary streams ----

// What the raw video adapters share: the pin and the dispatcher they deliver to.
struct DRawOutput {
  DemuxerPinOutput* m_pPin = nullptr;
  DataDispatcher* m_pDispatcher = nullptr;
  DemuxerPinOutput* GetPin() const { return m_pPin; }
};

// MPEG-1/2 video elementary stream: the bytes from each sequence or picture header on,
// stamped with the running time of its picture.
class DVESStream : public SPL_VES::VESStream, public DRawOutput {
 public:
  HRESULT Attach(DataDispatcher* dispatcher, const SPL_VES::VESStreamDetector& descriptor);

  bool OnSeqHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSeqExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnGop(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureCodingExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSeqDisplayExt(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnUserData(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  // Continuation bytes up to the next header the parser reports.
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override;

  int64_t GetRunningTime() const { return m_rtRunning; }

 private:
  bool Deliver(SPL::BaseEvent* e, SPL::ConsumeResult* r);

  int64_t m_rtPending = 0;
  int64_t m_rtRunning = 0;
  uint8_t m_bStart = 1;
  int64_t m_llAccumulated = 0;
  uint32_t m_dwCurrentDuration = 333333;
  uint32_t m_dwFrameDuration = 333333;
  uint8_t m_bProgressiveSequence = 0;
};

// VC-1 elementary stream (advanced profile): sequence layer, entry point and picture bytes,
// each picture one frame duration after the one before.
class DVC1Stream : public SPL_VC1::VC1Stream, public DRawOutput {
 public:
  HRESULT Attach(DataDispatcher* dispatcher, const SPL_VC1::VC1StreamDescriptor& descriptor);

  bool OnEntryPoint(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictureLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSequenceLayer(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override;

 private:
  bool Deliver(SPL::BaseEvent* e, SPL::ConsumeResult* r);

  int64_t m_rtPending = 0;
  int64_t m_rtRunning = 0;
  uint32_t m_dwFrameDuration = 333333;
  SPL_VC1::VC1HdrSequenceLayer m_SequenceLayer;
};

// H.264 byte stream: every byte from the first header after a reset on.
class DH264Stream : public SPL_H264::H264Stream, public DRawOutput {
 public:
  HRESULT CreatePin(DataDispatcher* dispatcher, const SPL_H264::H264StreamDescriptor& descriptor);

  bool OnSeqParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnPictParSet(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSEI(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnSlice(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnAccessUD(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool OnFiller(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override;

 private:
  bool Take(SPL::BaseEvent* e, SPL::ConsumeResult* r) {
    return AddData(e->GetPosition(), e->GetData(), e->GetSize(), r, e->GetFlag());
  }

  int64_t m_rtPTS = 0;
  int64_t m_rtBase = 0;
  int64_t m_llOffset = 0;
  uint8_t m_bStart = 1;
  uint8_t m_bSeenB = 0;
  int64_t m_llFrameDuration = 333333;
  SPL_H264::H264StateSlices m_Slices;
  SPL_H264::H264HdrSeqParSet m_SeqParSet;
  SPL_H264::H264HdrPictParSet m_PictParSet;
};

// MPEG-4 Part 2 visual: blocks that end before each video object layer start code.
class DMPEG4Stream : public SPL_MPEG4::MPEG4Stream, public DRawOutput {
 public:
  HRESULT CreatePin(DataDispatcher* dispatcher, const SPL_MPEG4::MPEG4StreamDescriptor& descriptor);

  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  bool OnUnparsed(int64_t, const uint8_t*, uint32_t) override { return true; }
  int Reset() override;

 private:
  int64_t m_rtPTS = 0;
};

// H.263: every byte from the first picture header after a reset on.
class DStreamH263 : public SPL_H263::H263Stream, public DRawOutput {
 public:
  HRESULT CreatePin(DataDispatcher* dispatcher, const SPL_H263::H263StreamDescriptor& descriptor);

  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override;

 private:
  int64_t m_rtPTS = 0;
};

// The processors the data parser builds over the raw adapters.
using DVESProcessor = SPL::ParserProcessor<SPL_VES::VESParser, SPL_VES::VESParserConsumer, DVESStream>;
using DVC1Processor = SPL::ParserProcessor<SPL_VES::VESParser, SPL_VC1::VC1ParserConsumer, DVC1Stream>;
using DH264Processor = SPL::ParserProcessor<SPL_H264::H264Parser, SPL_H264::H264ParserConsumer, DH264Stream>;
using DMPEG4Processor = SPL::ParserProcessor<SPL_MPEG4::MPEG4Parser, SPL_MPEG4::MPEG4ParserConsumer, DMPEG4Stream>;
using DH263Processor = SPL::ParserProcessor<SPL_H263::H263Parser, SPL_H263::H263ParserConsumer, DStreamH263>;

extern template class DStreamVES<DPSPESStream>;
extern template class DStreamVES<DSSESStream>;
extern template class DStreamVES<DStreamEPVA>;
extern template class DStreamH264<DPSPESStream>;
extern template class DStreamH264<DSSESStream>;
extern template class DStreamH264<DStreamEPVA>;

}  // namespace DMX
