// Transport PID streams and the transport stream object. Each elementary PID gets a PID
// stream whose PES packets go through a one-PID program stream (`TSProgramStream`), so
// detection and the elementary parsers are those of program streams; MPEG-4 SL PIDs get
// their elementary stream from the stream's ES descriptor instead. The transport stream
// checks continuity, reports the PCR, gathers the tables (it is the table supervisor),
// creates the PID streams a program map announces and feeds them their packets.
#pragma once

#include <array>
#include <cstdint>

#include "spl/containers.h"
#include "spl/processors.h"
#include "spl/sl_streams.h"
#include "spl/ts_parsers.h"
#include "spl/ts_supervisor.h"

namespace SPL_TS {

// What the transport stream sees of a PID stream.
class TSStreamPIDBase {
 public:
  virtual ~TSStreamPIDBase() = default;
  virtual bool OnPacket(int64_t position, const uint8_t* data, uint32_t size, bool unitStart) { return true; }
  virtual bool OnPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity, bool unitStart) {
    return true;
  }
  // Payload that continues a PES packet, and payload whose first byte starts one.
  virtual bool AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) = 0;
  virtual bool AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) = 0;
  virtual bool IsDetected(bool force) = 0;
  virtual void FinishDetection() = 0;
  virtual void SetIdentity(const SPL::StreamID& id, uint8_t type, uint32_t hint) {
    pid = uint16_t(id.pid);
    programNumber = uint16_t(id.programNumber);
    streamType = type;
    formatHint = hint;
  }
  virtual void ResetParser() = 0;
  virtual void EndOfStream() {}

  uint16_t pid = 0;
  uint16_t programNumber = 0;
  uint8_t streamType = 0;
  uint32_t formatHint = 0;
};

// The program stream of one PID: identifiers carry its program, PID and the transport flag;
// the kind of a new stream comes from the PES stream id, the PMT stream type and the hint.
class TSProgramStream : public SPL_PS::PSProgramStream {
 public:
  uint32_t GetPID() override { return streamID.pid; }
  void ResolveStreamID(SPL::StreamID& id) override {
    id.programNumber = streamID.programNumber;
    id.pid = streamID.pid;
    id.transport = 1;
  }
  // The detector is attached, so it goes with this stream even when detection never ends.
  Detector* CreateStream(const SPL::StreamID& id) override { return Attach(CreateStreamDetector(id, KindFor(id))); }
  int32_t KindFor(const SPL::StreamID& id) const;

  void SetIdentity(const SPL::StreamID& id, uint8_t type, uint32_t hint) {
    streamID = id;
    streamType = type;
    formatHint = hint;
  }
  // A payload stream made outside detection (the SL streams) becomes this program's stream.
  void AddTypedStream(SPL_PS::PSPESStream* s) { AddStream(s); }

  uint8_t streamType = 0;
  SPL::StreamID streamID;
  uint32_t formatHint = 0;
};

class TSStreamPID : public SPL::BaseRelation, public TSStreamPIDBase {
 public:
  TSStreamPID(uint16_t pid, uint16_t program, uint8_t type, uint32_t hint);
  ~TSStreamPID() override { programStream.Release(); }

  bool AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override;
  bool AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override;
  bool IsDetected(bool force) override { return programStream.IsDetectionDone(force ? 1 : 0); }
  void FinishDetection() override {
    programStream.FinishDetection();
    record = SPL::ConsumeResult{};
  }
  void SetIdentity(const SPL::StreamID& id, uint8_t type, uint32_t hint) override {
    programStream.SetIdentity(id, type, hint);
  }
  void ResetParser() override {
    programStream.Reset();
    record = SPL::ConsumeResult{};
  }
  void EndOfStream() override { programStream.NotifyAllStreams(); }

  TSProgramStream& GetProgramStream() { return programStream; }

 protected:
  TSProgramStream programStream;
  SPL_PS::PSPesPacket pes;
  SPL::BaseEventParser<SPL_PS::PSPesPacket> pesEvent;
  SPL::ConsumeResult record;
};

// An MPEG-4 SL PID: no detection; its elementary stream (H.264 or AAC over the SL carrier)
// is built from its ES descriptor when detection finishes.
class TSStreamPIDSL : public TSStreamPID {
 public:
  TSStreamPIDSL(uint16_t pid, uint16_t program, uint8_t type, const SPL_MPEG4::MPEG4DescriptorES& es);
  bool IsDetected(bool) override { return true; }
  void FinishDetection() override;
  // Nothing to detect: payload before the stream is settled is not looked at.
  bool AddPayload(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override {
    return !settled || TSStreamPID::AddPayload(position, data, size, discontinuity);
  }
  bool AddPayloadStart(int64_t position, const uint8_t* data, uint32_t size, bool discontinuity) override {
    return !settled || TSStreamPID::AddPayloadStart(position, data, size, discontinuity);
  }
  const SPL_MPEG4::MPEG4DescriptorES& GetESDescriptor() const { return *esDescriptor; }

 private:
  std::unique_ptr<SPL_MPEG4::MPEG4DescriptorES> esDescriptor;
  bool settled = false;
};

enum E_TransportStreamState : int32_t {
  TS_PACKET = 0,
  TS_PID_STREAM_ADDED = 4,
  TS_PAT = 5,
  TS_PMT = 6,
};

class TSTransportStream : public SPL::BaseStream,
                          public SPL::BaseEventConsumer,
                          public SPL::StreamState<E_TransportStreamState>,
                          public TSTableSupervisor {
 public:
  TSTransportStream();
  ~TSTransportStream() override = default;

  void RemoveChild(SPL::BaseRelation* child) override;
  void EndOfData() override;
  virtual bool IsReady(bool force);
  virtual void FinishDetection();
  virtual void AddPIDStream(TSStreamPIDBase* s);
  virtual bool OnPacket(SPL::BaseEventParser<TSPacketHdr>* e, SPL::ConsumeResult* r);
  virtual void OnPCR(uint64_t pcr) {}
  virtual TSStreamPIDBase* CreatePIDStream(uint16_t pid, uint16_t program, uint8_t type, uint32_t hint);
  virtual bool IsSupportedStreamType(uint8_t type, const TSTablePMTDescriptors& kinds);

  bool OnEvent(SPL::BaseEvent* e, SPL::ConsumeResult* r) override;
  bool AddData(int64_t, const uint8_t*, uint32_t, SPL::ConsumeResult*, uint8_t) override { return true; }
  int Reset() override;

  void OnPAT(const TSTablePAT& pat) override;
  void OnPMT(const TSTablePMT& pmt) override;

  TSStreamPIDBase* CreateStreamForPID(uint16_t pid);
  // 0 in sequence (or not tested), 1 discontinuity, 2 repeated packet.
  int CheckContinuity(const TSPacketHdr& h);
  TSStreamPIDBase* FindPIDStream(uint16_t pid) const { return pidStreams[pid & 0x1FFF]; }
  TSStreamPIDBase* GetLastAddedStream() const { return lastAdded; }
  // The format hint (a detection kind) the descriptors of an entry give.
  static uint32_t HintFor(uint8_t type, const TSTablePMTDescriptors& kinds);

 private:
  template <class F>
  void ForEachPIDStream(F&& f) {
    for (uint16_t pid : pidOrder)
      if (pidStreams[pid]) f(*pidStreams[pid]);
  }

  // Flat per-PID tables walked in PID order; `pidOrder` lists the PIDs holding a stream.
  std::array<TSStreamPIDBase*, kPIDs> pidStreams{};
  std::array<int8_t, kPIDs> counters;
  std::vector<uint16_t> pidOrder;
  TSStreamPIDBase* lastAdded = nullptr;
};

using TSTransportStreamProcessor =
    SPL::ParserProcessor<TSTransportStreamParser, TSTransportStreamParserConsumer, TSTransportStream>;

// The packet size (188, 192 or 204) into the parser's guard and the consumer's header.
inline void SetPacketSize(TSTransportStreamProcessor& p, uint8_t size) {
  p.GetParser().packetSize = size;
  p.GetConsumer().SetPacketSize(size);
}

}  // namespace SPL_TS
