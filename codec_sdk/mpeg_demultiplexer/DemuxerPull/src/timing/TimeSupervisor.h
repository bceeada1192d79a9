// Time supervision: continuous output times from the presentation time stamps of the input.
// Every elementary stream keeps an offset (output = PTS time - offset), re-derived after a jump
// against the "PTS jump threshold" setting; after each update the offsets of a program's
// streams are aligned on one synchronisation stream. No lock of its own: the data path's
// thread calls it, and resets and clears it while streaming is stopped.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "com/unknown.h"
#include "spl/stream_id.h"

namespace DMX {

constexpr int64_t kTimeNone = 0x7FFFFFFFFFFFFFFFLL;

// A 90 kHz time stamp in 100 ns units: value x 1000 / 9, remainder dropped (wide intermediate).
int64_t PtsToRefTime(int64_t pts90k);

class TimeSupervisorProgram;

class TimeSupervisorStream {
 public:
  TimeSupervisorStream(TimeSupervisorProgram* program, const SPL::StreamID& id, uintptr_t key,
                       const int64_t* threshold);
  virtual ~TimeSupervisorStream() = default;

  const SPL::StreamID& GetStreamID() const { return m_StreamID; }
  uintptr_t GetKey() const { return m_Key; }
  void Reset();
  void SetSynchroBase(int64_t basePTS, int64_t baseTime);
  // The output time of a payload with PTS time `pts` and the carrier's running time `calculated`.
  int64_t UpdateTime(int64_t pts, int64_t calculated);

  int64_t PrevTS() const { return m_rtPrevTS; }
  int64_t TimeDelta() const { return m_rtTimeDelta; }
  int64_t CurTime() const { return m_rtCurTime; }
  bool Recalculated() const { return m_bRecalculated != 0; }

 private:
  friend class TimeSupervisorProgram;
  void Prefix(char* text, size_t size) const;

  SPL::StreamID m_StreamID;
  uintptr_t m_Key;
  TimeSupervisorProgram* m_pProgram;
  int64_t m_rtPrevTS = kTimeNone;
  int64_t m_rtPrevCalculated = kTimeNone;
  int64_t m_rtPtsOnPrevCalculated = kTimeNone;
  int64_t m_rtTimeOnPrevCalculated = kTimeNone;
  int64_t m_rtTimeDelta = 0;
  int64_t m_rtCurTime = 0;
  uint8_t m_bRecalculated = 1;
  int64_t m_rtBasePTS = kTimeNone;
  int64_t m_rtBaseTime = kTimeNone;
  const int64_t* m_pThreshold;
};

class TimeSupervisorProgram : public std::list<std::unique_ptr<TimeSupervisorStream>> {
 public:
  TimeSupervisorProgram(uint32_t programNumber, const int64_t* threshold)
      : m_dwProgramNumber(programNumber), m_pThreshold(threshold) {}
  virtual ~TimeSupervisorProgram() = default;

  uint32_t GetProgramNumber() const { return m_dwProgramNumber; }
  TimeSupervisorStream* FindStream(const SPL::StreamID& id) const;
  TimeSupervisorStream* FindStreamByKey(uintptr_t key) const;
  // S_FALSE when a stream of an equal identity exists; E_OUTOFMEMORY.
  HRESULT AddStream(const SPL::StreamID& id, uintptr_t key);
  int64_t UpdateTime(const SPL::StreamID& id, int64_t pts, int64_t calculated, uintptr_t key);
  HRESULT SetSynchroBase(const SPL::StreamID& id, int64_t basePTS, int64_t baseTime);
  void Reset();
  void SynchronizeTimes();

 private:
  uint32_t m_dwProgramNumber;
  const int64_t* m_pThreshold;
};

class TimeSupervisorCommon : public std::list<std::unique_ptr<TimeSupervisorProgram>> {
 public:
  // `threshold`: the committed "PTS jump threshold" (100 ns), read at every update.
  explicit TimeSupervisorCommon(const int64_t* threshold) : m_pThreshold(threshold) {}
  virtual ~TimeSupervisorCommon() = default;

  void Clear() { clear(); }
  void Reset();
  // The output time; kTimeNone when the stream cannot be added.
  int64_t UpdateTime(const SPL::StreamID& id, int64_t pts, int64_t calculated, uintptr_t key);
  HRESULT AddStream(const SPL::StreamID& id, uintptr_t key);
  HRESULT SetSynchroBase(const SPL::StreamID& id, int64_t basePTS, int64_t baseTime);

 private:
  TimeSupervisorProgram* FindProgram(uint32_t number) const;
  TimeSupervisorProgram* FindProgramByKey(uintptr_t key) const;
  const int64_t* m_pThreshold;
};

}  // namespace DMX
