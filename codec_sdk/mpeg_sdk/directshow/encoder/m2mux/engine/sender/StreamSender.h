// One stream as a sender (the input pin owns it): its rates and buffer sizes, the cutting of
// an access unit into PES packets for its packet queue, its transport packets, its buffer
// models and the readiness answers the schedulers ask for. Its bytes lie in the pin's memory,
// released through the interface that memory implements.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "BufSupervizor.h"
#include "EngineConfig.h"
#include "EngineIO.h"
#include "PESPacketHdr.h"
#include "PacketQueue.h"
#include "TSPacketHdr.h"
#include "spl/sync.h"

namespace m2mux {

class IStreamMemory {
 public:
  virtual ~IStreamMemory() = default;
  // The first n bytes have been sent.
  virtual void Release(uint32_t n) = 0;
  virtual bool IsEmpty() const = 0;
  // The bounds every queued entry must lie in.
  virtual const uint8_t* Start() const = 0;
  virtual uint64_t Size() const = 0;
};

// What a sender asks of the engine that schedules it.
class ISenderOwner {
 public:
  virtual ~ISenderOwner() = default;
  virtual const ConfigBrMux& Settings() const = 0;
  virtual double Clock() const = 0;
  virtual int64_t SlotCounter() const = 0;
  virtual double TicksPerUnit() const = 0;
  // A stream's description is complete (the count of streams still being described drops).
  virtual void StreamDescribed() = 0;
  // A producer whose packet queue is full drives one scheduling step itself.
  virtual void SetProducerBlocked(bool blocked) = 0;
  virtual int RunSchedulerStep() = 0;
  // Stop, flush or inactivity: a producer waiting on a full queue gives up.
  virtual bool ProducerMustStop() const = 0;
  virtual IPacketSink& Sink() = 0;
  virtual IEngineReport& Report() = 0;
};

class CStreamSender {
 public:
  static constexpr uint32_t kPacketQueueCapacity = 20000;
  enum Readiness : int32_t { kReady = 0, kEBFull = 1, kTooEarly = 2, kNothing = 3, kEnded = 4, kTBFull = 7 };
  enum Flags : int32_t { kFlagEBFull = 0x02, kFlagTooEarly = 0x04, kFlagEmpty = 0x08, kFlagEnded = 0x10, kFlagAbsent = 0x40 };

  CStreamSender(ConfigStream& cfg, IStreamMemory& memory, ISenderOwner& owner);

  // Run set-up: PES size, PES writer, maximum lead, EB size, rates; queues emptied, models
  // dropped, the transport writer's counter restarted with the current PID.
  void PrepareRun();
  int32_t SetFrameDuration(int64_t duration);
  int StreamInfoComplete(int64_t duration);
  // One access unit (data, kind, size, PTS-carried, DTS-valid, PTS, DTS) into PES packets
  // (transport output); program stream output queues the unit whole.
  int PacketiseUnit(const PacketEntry& unit);
  // One transport packet of the head PES packet, with the PCR when `pcr` >= 0 and this is the
  // program's PCR stream; null when nothing is queued.
  const uint8_t* SendTransportPacket(int64_t pcr);
  int SendPCRPacket(int64_t pcr);
  HRESULT CanDeliver(int64_t* ebTime);
  void EvaluateFlags(int32_t requested, int64_t* ebTime);
  void CreateBufferModels();
  // `bytes` of the queued unit `entry` enter the EB: a unit's start adds it to the EB's units
  // (it leaves at its own decoding time), a continuation adds to the unit it continues.
  int FeedElementaryBuffer(const PacketEntry& entry, int64_t bytes);

  ConfigStream& Config() { return cfg; }
  const ConfigStream& Config() const { return cfg; }
  int32_t Type() const { return cfg.streamType; }
  CPacketQueue& Queue() { return queue; }
  SPL::CriticalSection& Lock() { return lock; }
  CEBSupervizor* EB() { return eb.get(); }
  CTBSupervizor* TB() { return tb.get(); }
  IStreamMemory& Memory() { return memory; }
  NS_TS::CTSPacketHdr& Writer() { return writer; }

  int32_t ReadinessCode() const { return readiness; }
  int32_t ReadinessFlags() const { return flags; }
  int64_t FrameDuration() const { return frameDuration; }
  void SetStoredFrameDuration(int64_t d) { frameDuration = d; }
  int64_t MaxLead() const { return maxLead; }
  int32_t StreamByteRate() const { return byteRate; }
  int32_t PacketsPerSecond() const { return packetsPerSecond; }
  int32_t EBSize() const { return ebSize; }
  void SetEBSize(int32_t n) { ebSize = n; }
  double TBLeakRate() const { return tbLeakRate; }
  void SetTBLeakRate(double r) { tbLeakRate = r; }
  int64_t LastPTSSent() const { return lastPTSSent; }
  const uint8_t* PESTemplate() const { return pesTemplate; }
  void FillPESTemplate();

  // Stream state the pin keeps (set on the upstream threads, read by the scheduler).
  std::atomic<bool> ended{false};
  std::atomic<bool> flushing{false};
  bool pcrStream = false;
  bool pstdPending = false;   // program stream: the P-STD extension still to be written
  bool busy = false;
  bool reported = false;
  bool Connected() const { return cfg.isConnected != 0; }
  bool Present() const { return cfg.isConnected != 0 || cfg.autoCreated != 0; }
  bool Finished() const { return (ended && memory.IsEmpty()) || flushing; }

 private:
  bool InMemory(const uint8_t* p, int64_t n) const;
  // Pushes one entry; on a full queue drives the scheduler until there is room, or gives up
  // (false) when the owner signals stop, flush or inactivity.
  bool Enqueue(const PacketEntry& e);

  ConfigStream& cfg;
  IStreamMemory& memory;
  ISenderOwner& owner;
  SPL::CriticalSection lock;
  CPacketQueue queue{kPacketQueueCapacity};
  std::unique_ptr<NS_PES::CPESPacketHdr> pes;
  NS_TS::CTSPacketHdr writer{0};
  std::unique_ptr<CEBSupervizor> eb;
  std::unique_ptr<CTBSupervizor> tb;
  int64_t frameDuration = 0;
  int64_t maxLead = 0;
  int32_t byteRate = 0;
  int32_t packetsPerSecond = 0;
  int32_t ebSize = 0;
  double tbLeakRate = 0;
  int32_t readiness = kNothing;
  int32_t flags = 0;
  int64_t lastPTSSent = 0;
  uint8_t pesTemplate[188] = {};
};

}  // namespace m2mux
