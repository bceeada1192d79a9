// The multiplexing engine: its clock, packet time T, slot counter, padding count and
// multiplexer time, the programs with their tables and PCR times, the program-stream state,
// and the packet scheduler with its two entry points. It writes through the owner's output
// interface and knows no pins, threads or media types.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Descriptors.h"
#include "EngineConfig.h"
#include "EngineIO.h"
#include "PSITables.h"
#include "PSPacketiser.h"
#include "StreamSender.h"

namespace m2mux {

class CR35Engine;

// What the engine asks of the filter that owns it.
class IEngineOwner {
 public:
  virtual ~IEngineOwner() = default;
  // The end of the clock set-up: the owner restarts the clock (CR35Engine::RestartClock);
  // zero for output types 1 and 2.
  virtual void ResetClockStart(CR35Engine& engine) = 0;
  virtual bool ProducerMustStop() const = 0;
};

// One program as the engine sees it: numbers, streams, PCR stream and table images.
struct EngineProgram {
  int32_t programBitrate = 0;  // "Program Bitrate"
  int32_t programId = 0;       // "Program ID": the PMT PID
  int32_t programNumber = 0;   // "Program #"
  int32_t pcrPid = 0;          // "PCR PID"
  std::vector<CStreamSender*> streams;
  CStreamSender* pcrStream = nullptr;
  NS_TS::CPMT pmt;
  NS_TS::CTSPacketHdr pmtWriter{0};
  NS_TS::CSIT sit;
  NS_TS::CTSPacketHdr sitWriter{0x001F};
  NS_DESCR::CDescriptorList programInfo;
  NS_DESCR::CDescriptorList transmissionInfo;
  int64_t nextPCR = 0;
  int64_t pcrSlot = -1;  // slot counter just after the last PCR was written
  bool HasActiveStream() const;
};

class CR35Engine : public ISenderOwner, public IPacketSink {
 public:
  CR35Engine(ConfigBrMux& settings, IEngineOutput& output, IEngineReport& report, IEngineOwner& owner);

  void AddStream(CStreamSender* s) { streams.push_back(s); }
  void AddProgram(EngineProgram* p) { programs.push_back(p); }
  // The owner lists its streams and programs again before each run.
  void ClearTopology() {
    streams.clear();
    programs.clear();
  }
  const std::vector<CStreamSender*>& Streams() const { return streams; }

  // Start of streaming (pause): clock, table and PCR times at `start`, one-shot IG flag set,
  // statistics cleared; then the tables and program-stream templates are built. E_FAIL (and
  // a report) when a section would not fit.
  HRESULT Start(double start = 0);
  void SetUpClock();
  std::vector<CPSPacketiser::SystemStream> SystemStreams() const;
  void RestartClock(double start);
  // Output type 3: the packet time the owner's rate estimate found.
  void SetTicksPerUnit(double t) { clk.T = t; }
  int ScheduleNextPacket();
  int ScheduleNextTransportPacket();
  // Every stream ended and written.
  bool AllDone() const;
  // The program end code after a program stream.
  void Finish();

  // ISenderOwner
  const ConfigBrMux& Settings() const override { return settings; }
  double Clock() const override { return clk.clock; }
  int64_t SlotCounter() const override { return slots; }
  double TicksPerUnit() const override { return clk.T; }
  void StreamDescribed() override {
    if (describing > 0) --describing;
  }
  void SetProducerBlocked(bool b) override { producerBlocked = b; }
  int RunSchedulerStep() override {
    return settings.output == BrMuxer::kProgramStream ? ScheduleNextPacket() : ScheduleNextTransportPacket();
  }
  bool ProducerMustStop() const override { return owner.ProducerMustStop(); }
  IPacketSink& Sink() override { return *this; }
  IEngineReport& Report() override { return report; }
  // IPacketSink: stamps and writes one transport packet, advancing clock and slot counter.
  void SendPacket(const uint8_t* packet188) override;

  int32_t describing = 0;  // streams still being described
  bool ClockIsSetUp() const { return clockSetUp; }
  int64_t NextPAT() const { return nextPAT; }
  CPSPacketiser& PS() { return ps; }
  PSStream& PSState(size_t streamIndex) { return psStreams[streamIndex]; }
  const NS_DESCR::CDMBContext* DMB() const { return dmb.get(); }

 private:
  // The program's descriptors and PMT section from its streams' current values.
  HRESULT BuildPMT(EngineProgram& program);
  bool RepeatTables();
  int InsertDuePCRs();
  CStreamSender* ChooseTransportStream(bool& mayAdvance, int64_t& earliest27);
  void Publish() { settings.muxerTime = int64_t(clk.clock * 10.0 / 27.0); }
  int WriteProgramStreamPacket(size_t index, int32_t n);

  ConfigBrMux& settings;
  IEngineOutput& output;
  IEngineReport& report;
  IEngineOwner& owner;
  std::vector<CStreamSender*> streams;
  std::vector<EngineProgram*> programs;
  PSClock clk;  // 27 MHz clock and the ticks per unit T
  int64_t slots = 0;
  int64_t nextPAT = 0, nextPMT = 0;
  bool igFlag = true;
  bool producerBlocked = false;
  bool clockSetUp = false;
  NS_TS::CPAT pat;
  NS_TS::CTSPacketHdr patWriter{0};
  CPSPacketiser ps;
  std::vector<PSStream> psStreams;
  std::unique_ptr<NS_DESCR::CDMBContext> dmb;  // the DMB form's descriptors, for one run
  uint8_t stamped[192] = {};
};

}  // namespace m2mux
