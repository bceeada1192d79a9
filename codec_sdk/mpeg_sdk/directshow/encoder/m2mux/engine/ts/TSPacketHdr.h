// The transport packet writer of the multiplexer-plus engine: one per PID (each input stream,
// each program's PMT and SIT, the PAT) and a fresh one per null packet. It gathers payload,
// lays out header, adaptation field and stuffing, and keeps its PID's continuity counter.
#pragma once

#include <cstdint>

#include "spl/ts_headers.h"

namespace NS_TS {

class CTSAdaptation : public SPL_TS::TSAdaptationField {
 public:
  CTSAdaptation() { Reset(); }
  ~CTSAdaptation() override = default;

  void Reset() override;
  void SetPCR(uint64_t value);
  void SetPriority();
  void AddStuffing(uint8_t n);
  // Writes the length byte, and when the size is above 1 the flags byte, the PCR and the
  // stuffing; returns the bytes written (the size).
  uint8_t Serialise(uint8_t* out) const;
  uint8_t Size() const { return size; }
  bool HasPCRSet() const { return pcrFlag != 0; }

 private:
  uint8_t size = 1;  // bytes including the length byte; 1 means none
  int discontinuity = 0, randomAccess = 0, esPriority = 0, pcrFlag = 0;
  int opcrFlag = 0, splicingPoint = 0, privateData = 0, extension = 0;
  uint64_t pcr = 0;
  uint8_t stuffing = 0;
};

class CTSPacketHdr : public SPL_TS::TSPacketHdr {
 public:
  static constexpr uint16_t kNullPID = 0x1FFF;
  enum : int { kTablePacket = 0, kTablePacket2 = 2, kStreamPacket = 8 };

  explicit CTSPacketHdr(uint16_t pid);
  ~CTSPacketHdr() override = default;

  // Clears what was gathered (payload, adaptation field, unit start); PID and counter stay.
  void Reset() override;

  void SetPID(uint16_t pid) { pidValue = pid & 0x1FFF; }
  uint16_t PID() const { return pidValue; }
  void SetContinuity(uint8_t cc) {
    if (cc <= 15) continuity = cc;
  }
  uint8_t Continuity() const { return continuity; }
  void SetPayloadStart() { unitStart = 1; }
  void ClearPayloadStart() { unitStart = 0; }
  CTSAdaptation& Adaptation() { return adaptation; }

  uint8_t FreePayload() const;
  // -1 when n (taken modulo 256) exceeds the free payload; else the new free payload.
  int AddPayload(const uint8_t* bytes, uint32_t n);
  // Lays out the packet and returns its 188 bytes (valid until the next Finish); then Reset.
  const uint8_t* Finish(int kind);

 private:
  uint16_t pidValue;
  uint8_t unitStart = 0;
  uint8_t continuity = 0;
  uint8_t gathered = 0;
  CTSAdaptation adaptation;
  uint8_t payload[184];
  uint8_t packet[188];
};

}  // namespace NS_TS
