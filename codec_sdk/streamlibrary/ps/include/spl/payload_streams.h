// Streams over carriers: the typed payload stream (a carrier with the processor of its
// payload format inside), the detecting stream a container makes for a stream id it does
// not know yet, and the detection part of a container that turns detecting streams into
// typed ones.
#pragma once

#include <cstdint>
#include <map>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"
#include "spl/carriers.h"
#include "spl/descriptors.h"
#include "spl/detect_streams.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/pcm.h"
#include "spl/processors.h"
#include "spl/vc1.h"
#include "spl/ves.h"

namespace SPL {

namespace detail {
template <class P>
BaseStream* PayloadOf(P& processor) {
  return &processor.GetStream();
}
inline BaseStream* PayloadOf(SPL_LPCM::LPCMStream& lpcm) { return &lpcm; }
}  // namespace detail

// A carrier whose packets' payload also goes through `Processor` (an in-place processor or
// the LPCM stream); the processor's stream raises the payload's header events.
template <class Processor, class Carrier>
class BaseStreamTemplate : public Carrier {
 public:
  // Takes ownership of the descriptor; `skip` bytes are dropped from each packet's payload
  // (when it is longer than that) before it reaches the processor.
  BaseStreamTemplate(const StreamID& id, BaseStreamDetector* descriptor, uint32_t skip)
      : Carrier(id, descriptor), skipBytes(skip) {
    detail::PayloadOf(processor)->SetStreamID(id);
  }

  BaseStream* GetPayloadStream() override { return detail::PayloadOf(processor); }
  void Reserved() override {}
  void EndOfData() override { processor.End(); }

  bool OnPacket(BaseEvent* e, ConsumeResult* r) override {
    if (!Carrier::OnPacket(e, r)) return false;
    const BaseEvent& p = this->GetPayloadEvent();
    const uint32_t k = p.GetSize() > skipBytes ? skipBytes : 0;
    processor.Process(p.GetPosition() + k, p.GetData() + k, p.GetSize() - k, p.GetFlag(), 1);
    return true;
  }
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, ConsumeResult* r, uint8_t flag) override {
    if (!Carrier::AddData(position, data, size, r, flag)) return false;
    const BaseEvent& p = this->GetPayloadEvent();
    processor.Process(p.GetPosition(), p.GetData(), p.GetSize(), p.GetFlag(), 0);
    return true;
  }
  int Reset() override {
    processor.Reset();
    return Carrier::Reset();
  }

  Processor& GetProcessor() { return processor; }
  uint32_t GetSkipBytes() const { return skipBytes; }

 private:
  Processor processor;
  uint32_t skipBytes;
};

// The payload stream families, by carrier.
template <class Carrier>
struct PayloadStreams {
  using Video = BaseStreamTemplate<SPL_VES::VESParserProcessorInPlace, Carrier>;
  using MpegAudio = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_AES::AESParser, AudioParserConsumer<SPL_AES::AESHdr>, SPL_AES::AESStream>, Carrier>;
  using AAC = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_AAC::AACParser, AudioParserConsumer<SPL_AAC::AACHdr>, SPL_AAC::AACStream>, Carrier>;
  using AC3 = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_AC3::AC3Parser, AudioParserConsumer<SPL_AC3::AC3Hdr>, SPL_AC3::AC3Stream>, Carrier>;
  using H264 = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_H264::H264Parser, SPL_H264::H264ParserConsumer, SPL_H264::H264Stream>, Carrier>;
  using MPEG4 = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_MPEG4::MPEG4Parser, SPL_MPEG4::MPEG4ParserConsumer, SPL_MPEG4::MPEG4Stream>, Carrier>;
  using VC1 = BaseStreamTemplate<
      ParserProcessorInPlace<SPL_VES::VESParser, SPL_VC1::VC1ParserConsumer, SPL_VC1::VC1Stream>, Carrier>;
  using LPCM = BaseStreamTemplate<SPL_LPCM::LPCMStream, Carrier>;
};

// The detection part of a container: detecting streams filed by stream id (sub-stream id
// 0, so one detector serves every sub-stream of its stream id).
template <class Detector, class Carrier>
class BaseDetect {
 public:
  virtual ~BaseDetect() = default;

  // Runs every detector's check: with `any` true when one of them knows its format, else
  // true only when all do (none: false).
  virtual bool IsDetectionDone(uint8_t any) {
    if (detectors.empty()) return false;
    bool one = false, all = true;
    for (auto& [id, d] : detectors) {
      const bool known = d->CheckDetected(any);
      one = one || known;
      all = all && known;
    }
    return any ? one : all;
  }
  // Every detector creates its typed stream, then all of them leave the graph.
  virtual void FinishDetection() {
    for (auto& [id, d] : detectors) d->CreatePayloadStream();
    std::map<StreamID, Detector*> done;
    done.swap(detectors);
    for (auto& [id, d] : done) d->Release();
  }
  virtual Carrier* FindStream(const StreamID& id) {
    StreamID key = id;
    key.subStreamId = 0;
    auto it = detectors.find(key);
    return it == detectors.end() ? nullptr : it->second;
  }
  virtual void AddStream(Carrier* stream) = 0;
  virtual void RegisterDetector(Detector* d) {
    StreamID key = *d->BaseStream::GetStreamID();
    key.subStreamId = 0;
    detectors[key] = d;
  }

  const std::map<StreamID, Detector*>& GetDetectors() const { return detectors; }

 protected:
  // A detector leaving the graph before detection ends is dropped from the map.
  void ForgetDetector(const BaseRelation* child) {
    for (auto it = detectors.begin(); it != detectors.end();) {
      if (static_cast<const BaseRelation*>(it->second) == child) it = detectors.erase(it);
      else ++it;
    }
  }

  std::map<StreamID, Detector*> detectors;
};

// A carrier of the container's kind whose payload feeds elementary-stream detection; at
// the end of detection it makes the typed payload stream and hands it to the container.
template <class Container, class Carrier>
class CommonStreamDetector : public Carrier, public DetectStreams {
 public:
  CommonStreamDetector(const StreamID& id, Container* container, int32_t kind)
      : Carrier(id, nullptr), DetectStreams(id, kind), container(container) {}

  bool OnPacket(BaseEvent* e, ConsumeResult* r) override {
    if (!Carrier::OnPacket(e, r)) return false;
    const BaseEvent& p = this->GetPayloadEvent();
    DetectStreams::AddData(p.GetData(), p.GetSize(), 1);
    return true;
  }
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, ConsumeResult* r, uint8_t flag) override {
    if (!Carrier::AddData(position, data, size, r, flag)) return false;
    const BaseEvent& p = this->GetPayloadEvent();
    DetectStreams::AddData(p.GetData(), p.GetSize(), 0);
    return true;
  }
  bool CheckDetected(uint8_t force) override { return DetectStreams::CheckDetected(force); }

  // Completes detection and adds the typed stream(s) to the container; false when the
  // format is still unknown.
  virtual bool CreatePayloadStream() {
    CheckDetected(1);
    using S = PayloadStreams<Carrier>;
    const StreamID& id = *BaseStream::GetStreamID();
    switch (GetDetectedKind()) {
      case KIND_UNKNOWN:
        return false;
      case KIND_VIDEO:
        return Add<typename S::Video>(id, new SPL_VES::VESStreamDetector(GetVES()), 0);
      case KIND_MPEG_AUDIO:
        return Add<typename S::MpegAudio>(id, new SPL_AES::AESStreamDescriptor(GetAES()), 0);
      case KIND_AAC_ADTS:
        return Add<typename S::AAC>(id, new SPL_AAC::AACStreamDescriptor(GetAAC()), 0);
      case KIND_AC3:
        return Add<typename S::AC3>(id, new SPL_AC3::AC3StreamDescriptor(GetAC3()), 0);
      case KIND_H264:
        return Add<typename S::H264>(id, new SPL_H264::H264StreamDescriptor(GetH264()), 0);
      case KIND_MPEG4_VISUAL:
        return Add<typename S::MPEG4>(id, new SPL_MPEG4::MPEG4StreamDescriptor(GetMPEG4()), 0);
      case KIND_VC1:
        return Add<typename S::VC1>(id, new SPL_VC1::VC1StreamDescriptor(GetVC1()), 0);
      case KIND_PRIVATE_STREAM_1:
        for (auto& [sub, d] : GetSubStreams()) {
          if (d->GetDetectedType() == DetectStreamsSub::TYPE_AC3)
            Add<typename S::AC3>(d->GetStreamID(), new SPL_AC3::AC3StreamDescriptor(d->GetAC3()), 4);
          else if (d->GetDetectedType() == DetectStreamsSub::TYPE_LPCM)
            Add<typename S::LPCM>(d->GetStreamID(), new SPL_LPCM::LPCMStreamDescriptor(d->GetLPCM()), 0);
        }
        return true;
      case KIND_PRIVATE_STREAM_2:
        container->AddStream(new Carrier(id, nullptr));
        return true;
      default:
        return true;
    }
  }

  Container* GetContainer() const { return container; }

 private:
  // A stream that could not be allocated is not added; the copy of its descriptor goes.
  template <class T>
  bool Add(const StreamID& id, BaseStreamDetector* descriptor, uint32_t skip) {
    if (!descriptor) return true;
    T* s = new T(id, descriptor, skip);
    if (!s) delete descriptor;
    container->AddStream(s);
    return true;
  }

  Container* container;
};

}  // namespace SPL
