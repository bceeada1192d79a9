// Transport stream and PVA container adapters. The transport stream keeps its lowest- and
// highest-position PCR samples and makes the demultiplexer's PID streams: each elementary PID
// runs its PES packets through a one-PID program stream whose detector builds the pins
// (DTSStreamPID); an MPEG-4 SL PID builds its H.264 or AAC pin and SL carrier from its ES
// descriptor (DTSStreamPIDSL).
#pragma once

#include <cstdint>

#include "DCarriers.h"
#include "spl/buffers.h"
#include "spl/containers.h"
#include "spl/mpeg4_systems.h"
#include "spl/ts_streams.h"

namespace DMX {

class DataDispatcher;

// The program stream of one PID: identities carry program, PID and the transport flag, the
// kind of a new stream comes from its stream id, the PMT stream type and the format hint; its
// detectors are the demultiplexer's (offering the PES type copies).
class DTSProgramStream : public SPL_TS::TSProgramStream {
 public:
  void SetDispatcher(DataDispatcher* dispatcher) { m_pDispatcher = dispatcher; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }
  Detector* CreateStreamDetector(const SPL::StreamID& id, int32_t kind) override;
  // The kind a PES stream of this id starts detection with.
  int32_t CreateStreamFor(const SPL::StreamID& id) const { return KindFor(id); }

 private:
  DataDispatcher* m_pDispatcher = nullptr;
};

// An elementary PID: PES headers parsed from each unit start, packets routed through the
// PID's program stream.
class DTSStreamPID : public SPL::BaseRelation, public SPL_TS::TSStreamPIDBase {
 public:
  DTSStreamPID(DataDispatcher* dispatcher, uint16_t pid, uint16_t program, uint8_t streamType);
  ~DTSStreamPID() override { m_ProgramStream.Release(); }

  SPL::StreamID GetStreamID() const;
  bool AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override;
  bool AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override;
  bool IsDetected(bool force) override { return m_ProgramStream.IsDetectionDone(force ? 1 : 0); }
  void FinishDetection() override;
  void SetIdentity(const SPL::StreamID& id, uint8_t type, uint32_t hint) override;
  void ResetParser() override;
  void EndOfStream() override { m_ProgramStream.NotifyAllStreams(); }

  DTSProgramStream& GetProgramStream() { return m_ProgramStream; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }
  void SetFormatOverride(uint32_t format) { m_dwFormatOverride = format; }

 protected:
  DataDispatcher* m_pDispatcher;
  uint32_t m_dwFormatOverride = 0;
  DTSProgramStream m_ProgramStream;
  SPL_PS::PSPesPacket m_Pes;
  SPL::BaseEventParser<SPL_PS::PSPesPacket> m_PesEvent;
  SPL::ConsumeResult m_Record;
};

// An MPEG-4 SL PID (stream type 0x12 or 0x13): no detection; the pin and the SL carrier come
// from the ES descriptor when detection finishes.
class DTSStreamPIDSL : public DTSStreamPID {
 public:
  DTSStreamPIDSL(DataDispatcher* dispatcher, uint16_t pid, uint16_t program, uint8_t recordedType,
                 const SPL_MPEG4::MPEG4DescriptorES& es);

  bool IsDetected(bool) override { return true; }
  void FinishDetection() override;
  // Payload before the stream is settled is not looked at.
  bool AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override {
    return !m_bSettled || DTSStreamPID::AddPayload(position, data, size, discontinuity);
  }
  bool AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override {
    return !m_bSettled || DTSStreamPID::AddPayloadStart(position, data, size, discontinuity);
  }
  const SPL_MPEG4::MPEG4DescriptorES& GetESDescriptor() const { return m_ES; }

 private:
  void CreateH264(const SPL::StreamID& id);
  void CreateAAC(const SPL::StreamID& id);

  SPL_MPEG4::MPEG4DescriptorES m_ES;
  bool m_bSettled = false;
};

// The transport stream.
class DTSTransportStream : public SPL_TS::TSTransportStream {
 public:
  void SetDispatcher(DataDispatcher* dispatcher) { m_pDispatcher = dispatcher; }
  DataDispatcher* GetDispatcher() const { return m_pDispatcher; }

  // PCR samples, then the library's handling.
  bool OnPacket(SPL::BaseEventParser<SPL_TS::TSPacketHdr>* e, SPL::ConsumeResult* r) override;
  // The demultiplexer's PID streams; null without a dispatcher.
  SPL_TS::TSStreamPIDBase* CreatePIDStream(uint16_t pid, uint16_t program, uint8_t type, uint32_t hint) override;
  // Plain library PID streams with the detected streams of each PID into `target` (a parser
  // tree of the navigation's own); `notify`, when given, is subscribed to the target and to
  // every copied PID's program stream.
  void CopyStreamsTo(SPL_TS::TSTransportStream* target, SPL::BaseNotify* notify);

  const SPL::PairTimePosition& GetFirstPCR() const { return m_First; }
  const SPL::PairTimePosition& GetLastPCR() const { return m_Last; }

 private:
  SPL::PairTimePosition m_First;
  SPL::PairTimePosition m_Last;
  DataDispatcher* m_pDispatcher = nullptr;
};

using DTSTransportStreamProcessor =
    SPL::ParserProcessor<SPL_TS::TSTransportStreamParser, SPL_TS::TSTransportStreamParserConsumer, DTSTransportStream>;

// The packet size (188, 192 or 204) into the parser's guard and the consumer's header.
inline void SetPacketSize(DTSTransportStreamProcessor& p, uint8_t size) {
  p.GetParser().packetSize = size;
  p.GetConsumer().SetPacketSize(size);
}

}  // namespace DMX
