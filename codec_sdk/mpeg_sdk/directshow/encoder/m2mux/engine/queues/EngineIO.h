// What the engine hands its owner: the output bytes, and the fatal errors it meets (the filter
// sends those to its fatal-error log).
#pragma once

#include <cstdint>

namespace m2mux {

class IEngineOutput {
 public:
  virtual ~IEngineOutput() = default;
  // One whole unit of output: a program stream pack (with the packets it holds) or one
  // 188-byte transport packet.
  virtual void Write(const uint8_t* data, uint32_t size) = 0;
};

class IEngineReport {
 public:
  virtual ~IEngineReport() = default;
  virtual void ReportFatal(const char* text) = 0;
};

}  // namespace m2mux

namespace m2mux {

// Where every transport packet goes: the scheduler stamps it with the clock, advances the
// clock by one packet time and writes it.
class IPacketSink {
 public:
  virtual ~IPacketSink() = default;
  virtual void SendPacket(const uint8_t* packet188) = 0;
};

}  // namespace m2mux
