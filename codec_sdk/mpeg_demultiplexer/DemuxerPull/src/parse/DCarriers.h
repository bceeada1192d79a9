// Container and carrier adapters: the demultiplexer's subclasses of the stream parser library's
// containers (program stream, MPEG-1 system stream) and carriers (PES, PES with an MPEG-4 sync
// layer, MPEG-1 system packets, PVA packets). The containers create the demultiplexer's
// stream detector for every new elementary stream once they have a dispatcher; the program
// stream also keeps the pack-header anchors. The carriers hand every packet's payload, with
// its input position, start flag and presentation time, to DataDispatcher::OnData for the
// stream's output pin. The codec adapters derive from the carriers.
#pragma once

#include <cstdint>

#include "spl/buffers.h"
#include "spl/carriers.h"
#include "spl/containers.h"
#include "spl/mpeg4_systems.h"

namespace DMX {

class DataDispatcher;
class DemuxerPinOutput;

constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFF;

// What every carrier adds to its library base: the dispatcher and pin it delivers to, the
// current packet's presentation time, the bytes dropped from the front of each packet's payload
// (the private-stream-1 sub-stream header: 4 AC-3, 7 LPCM, 1 subpicture, else 0) and the
// running time the codec adapters keep.
template <class Base>
class DCarrier : public Base {
 public:
  DCarrier(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
           DemuxerPinOutput* pin, uint32_t payloadSkip)
      : Base(id, descriptor), m_pDispatcher(dispatcher), m_pPin(pin), m_dwSkip(payloadSkip) {}

  // Codec hooks: the payload of a packet (start 1) or of its continuation (start 0), and a
  // packet's PTS before its payload. Only the PES carrier calls them.
  virtual void OnPayload(int64_t /*position*/, const uint8_t* /*data*/, uint32_t /*size*/, uint8_t /*start*/) {}
  virtual void OnPTS() {}

  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }
  DemuxerPinOutput* GetPin() const { return m_pPin; }
  uint32_t GetPayloadSkip() const { return m_dwSkip; }
  int64_t GetPresentationTime() const { return m_rtPTS; }
  int64_t GetCalculatedTime() const { return m_rtCalculated; }

 protected:
  DataDispatcher* m_pDispatcher;
  DemuxerPinOutput* m_pPin;
  int64_t m_rtPTS = kNoTime;
  uint32_t m_dwSkip;
  int64_t m_rtCalculated = 0;
};

// PES packets of a program stream or a transport-stream PID.
class DPSPESStream : public DCarrier<SPL_PS::PSPESStream> {
 public:
  DPSPESStream(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
               DemuxerPinOutput* pin, uint32_t payloadSkip)
      : DCarrier(id, descriptor, dispatcher, pin, payloadSkip) {}

  bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
  // Presentation time none, calculated time 0, and the base's packet state (expected position,
  // bytes owed to the current packet), so no payload after a seek continues a packet from before it.
  int Reset() override;
};

// PES packets that carry MPEG-4 sync-layer packets (transport-stream SL PIDs).
class DPSPESStreamSL : public DPSPESStream {
 public:
  DPSPESStreamSL(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
                 DemuxerPinOutput* pin, uint32_t payloadSkip, const SPL_MPEG4::MPEG4DescriptorSLConfig& config)
      : DPSPESStream(id, descriptor, dispatcher, pin, payloadSkip), m_SLConfig(config) {}

  bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  const SPL_MPEG4::MPEG4DescriptorSLConfig& GetSLConfig() const { return m_SLConfig; }

 private:
  SPL_MPEG4::MPEG4DescriptorSLConfig m_SLConfig;
};

// MPEG-1 system-stream packets (the payload skip is accepted and not used).
class DSSESStream : public DCarrier<SPL_SS::SSESStream> {
 public:
  DSSESStream(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
              DemuxerPinOutput* pin, uint32_t payloadSkip)
      : DCarrier(id, descriptor, dispatcher, pin, payloadSkip) {}

  bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
};

// PVA packets (the payload skip is accepted and not used).
class DStreamEPVA : public DCarrier<SPL_PVA::PVAEStream> {
 public:
  DStreamEPVA(const SPL::StreamID& id, SPL::BaseStreamDetector* descriptor, DataDispatcher* dispatcher,
              DemuxerPinOutput* pin, uint32_t payloadSkip)
      : DCarrier(id, descriptor, dispatcher, pin, payloadSkip) {}

  bool OnPacket(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t position, const uint8_t* data, uint32_t size, SPL::ConsumeResult* r, uint8_t flag) override;
};

// The MPEG-2 program-stream container. Transport-stream PID streams derive from it too.
class DPSProgramStream : public SPL_PS::PSProgramStream {
 public:
  void SetDispatcher(DataDispatcher* dispatcher) { m_pDispatcher = dispatcher; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }

  // Widens the anchors (lowest and highest pack-header position with its SCR time), then the
  // base's handling.
  bool OnPackHeader(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  // The demultiplexer's detector (offering the PES type copies); null without a dispatcher.
  Detector* CreateStreamDetector(const SPL::StreamID& id, int32_t kind) override;

  const SPL::PairTimePosition& GetFirstAnchor() const { return m_First; }
  const SPL::PairTimePosition& GetLastAnchor() const { return m_Last; }

 protected:
  SPL::PairTimePosition m_First;
  SPL::PairTimePosition m_Last;
  DataDispatcher* m_pDispatcher = nullptr;
};

// The MPEG-1 system-stream container.
class DSSSystemStream : public SPL_SS::SSSystemStream {
 public:
  void SetDispatcher(DataDispatcher* dispatcher) { m_pDispatcher = dispatcher; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }

  Detector* CreateStreamDetector(const SPL::StreamID& id, int32_t kind) override;
  // Plain library streams mirroring the detected MPEG video and audio streams, into `target`.
  void CopyStreamsTo(SPL_SS::SSSystemStream* target);

 private:
  DataDispatcher* m_pDispatcher = nullptr;
};

}  // namespace DMX
