// Audio stream adapters. Inside a container the codec templates derive from the stream's
// carrier and run an embedded frame parser over the payload: the running duration (the sum of
// the durations of the frames seen since the last reset) becomes the carrier's calculated time,
// which the PES carrier delivers with every PTS (DStreamAAC: ADTS, DStreamAC3, DStreamAES: MPEG
// audio). DStreamLPCM carries DVD LPCM. Bare elementary streams (the stream parser filter) go
// through a plain library processor over one of the raw adapters DStreamAACOnly,
// DStreamAC3Only and DStreamAESOnly, which make their own output pin.
#pragma once

#include <cstdint>

#include "DCarriers.h"
#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"
#include "spl/audio_frame_stream.h"
#include "spl/descriptors.h"
#include "spl/pcm.h"
#include "spl/processors.h"
#include "win32/types.h"

namespace DMX {

// The embedded parser's stream of one audio format: every frame header goes to the
// notification target. The frame is taken as the library stream takes it, so no sync inside
// a frame is taken for a header.
template <class Base, class Header>
class DStreamAudioHelper : public Base {
 public:
  class Notify {
   public:
    virtual ~Notify() = default;
    virtual void OnFrame(const Header&) {}
  };

  void SetNotify(Notify* target) { m_pNotify = target; }
  bool OnFrameHdr(SPL::BaseEvent* e, SPL::ConsumeResult* r) override {
    auto* framed = SPL::EventAs<Header>(e);
    if (m_pNotify && framed && framed->header) m_pNotify->OnFrame(*framed->header);
    return Base::OnFrameHdr(e, r);
  }

 private:
  Notify* m_pNotify = nullptr;
};

using DStreamAACHelper = DStreamAudioHelper<SPL_AAC::AACStream, SPL_AAC::AACHdr>;
using DStreamAC3Helper = DStreamAudioHelper<SPL_AC3::AC3Stream, SPL_AC3::AC3Hdr>;
using DStreamAESHelper = DStreamAudioHelper<SPL_AES::AESStream, SPL_AES::AESHdr>;

// Carrier C with an embedded frame parser (Parser, its header, Helper).
template <class C, class Parser, class Header, class Helper>
class DStreamAudio : public C,
                     public SPL::ParserProcessorInPlace<Parser, SPL::AudioParserConsumer<Header>, Helper>,
                     public Helper::Notify {
  using Processor = SPL::ParserProcessorInPlace<Parser, SPL::AudioParserConsumer<Header>, Helper>;

 public:
  DStreamAudio(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
               DemuxerPinOutput* pin, uint32_t payloadSkip)
      : C(id, descriptor, dispatcher, pin, payloadSkip) {
    this->stream.SetNotify(this);
  }

  // The payload into the embedded parser (the PES carrier's payload hook).
  void OnPayload(int64_t position, const uint8_t* data, uint32_t size, uint8_t start) override {
    Processor::Process(position, data, size, start, start);
  }
  void OnFrame(const Header& h) override {
    m_llDuration += h.frameDuration;
    this->m_rtCalculated = m_llDuration;
  }
  virtual void ResetTiming() { m_llDuration = 0; }
  // Carrier and embedded processor alike: timing, the carrier, then the parser.
  int Reset() override {
    ResetTiming();
    C::Reset();
    return Processor::Reset();
  }
  // The end of the data: the embedded parser's buffered tail is parsed.
  void EndOfData() override { Processor::End(); }

  int64_t GetRunningDuration() const { return m_llDuration; }

 private:
  int64_t m_llDuration = 0;
};

template <class C>
using DStreamAAC = DStreamAudio<C, SPL_AAC::AACParser, SPL_AAC::AACHdr, DStreamAACHelper>;
template <class C>
using DStreamAC3 = DStreamAudio<C, SPL_AC3::AC3Parser, SPL_AC3::AC3Hdr, DStreamAC3Helper>;
template <class C>
using DStreamAES = DStreamAudio<C, SPL_AES::AESParser, SPL_AES::AESHdr, DStreamAESHelper>;

// DVD LPCM over carrier C: delivers like the carrier; its running duration follows the LPCM
// headers given to ParseLPCMHeader.
template <class C>
class DStreamLPCM : public C {
 public:
  DStreamLPCM(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
              DemuxerPinOutput* pin, uint32_t payloadSkip)
      : C(id, descriptor, dispatcher, pin, payloadSkip) {}

  virtual void ParseLPCMHeader(int64_t position, const uint8_t* data, uint32_t size);
  virtual void ResetTiming() { m_llDuration = 0; }
  int Reset() override {
    ResetTiming();
    return C::Reset();
  }
  int64_t GetRunningDuration() const { return m_llDuration; }

 private:
  int64_t m_llDuration = 0;
};

// ---- raw elementary streams (the stream parser filter) ----

// Raw audio over the library stream Base: every byte from the first frame header after a
// reset on, each block with start flag 1, the first with time 0.
template <class Base, class Descriptor>
class DStreamAudioOnly : public Base {
 public:
  HRESULT CreatePin(DataDispatcher* dispatcher, const Descriptor& descriptor);

  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override {
    return AddData(e->GetPosition(), e->GetData(), e->GetSize(), r, 0);
  }
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  int Reset() override {
    Base::Reset();
    m_rtPTS = 0;
    return 0;
  }
  DemuxerPinOutput* GetPin() const { return m_pPin; }

 private:
  DemuxerPinOutput* m_pPin = nullptr;
  DataDispatcher* m_pDispatcher = nullptr;
  int64_t m_rtPTS = 0;
};

using DStreamAACOnly = DStreamAudioOnly<SPL_AAC::AACStream, SPL_AAC::AACStreamDescriptor>;
using DStreamAC3Only = DStreamAudioOnly<SPL_AC3::AC3Stream, SPL_AC3::AC3StreamDescriptor>;
using DStreamAESOnly = DStreamAudioOnly<SPL_AES::AESStream, SPL_AES::AESStreamDescriptor>;

using DAACOnlyProcessor = SPL::ParserProcessor<SPL_AAC::AACParser, SPL::AudioParserConsumer<SPL_AAC::AACHdr>, DStreamAACOnly>;
using DAC3OnlyProcessor = SPL::ParserProcessor<SPL_AC3::AC3Parser, SPL::AudioParserConsumer<SPL_AC3::AC3Hdr>, DStreamAC3Only>;
using DAESOnlyProcessor = SPL::ParserProcessor<SPL_AES::AESParser, SPL::AudioParserConsumer<SPL_AES::AESHdr>, DStreamAESOnly>;

extern template class DStreamLPCM<DPSPESStream>;
extern template class DStreamLPCM<DSSESStream>;
extern template class DStreamLPCM<DStreamEPVA>;
extern template class DStreamAudioOnly<SPL_AAC::AACStream, SPL_AAC::AACStreamDescriptor>;
extern template class DStreamAudioOnly<SPL_AC3::AC3Stream, SPL_AC3::AC3StreamDescriptor>;
extern template class DStreamAudioOnly<SPL_AES::AESStream, SPL_AES::AESStreamDescriptor>;

}  // namespace DMX
