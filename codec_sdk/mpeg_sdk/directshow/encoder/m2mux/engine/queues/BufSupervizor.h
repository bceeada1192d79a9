// The buffer models of the transport stream system target decoder that the schedulers consult:
// the elementary buffer (EB), whose units leave at their decoding time, and the 512-byte
// transport buffer (TB), drained at a constant rate per packet slot.
#pragma once

#include <cstdint>

#include "PacketQueue.h"

namespace m2mux {

// Status codes of the model operations.
enum : int {
  kBufNormal = 0,
  kBufNothingToRemove = 1,  // also: the last unit is only partly delivered
  kBufOverflow = 2,
  kBufEmpty = 3,
  kBufFailure = 5,
};

class CBufSupervizor {
 public:
  static constexpr uint32_t kUnitListCapacity = 10000;

  CBufSupervizor(double leakRate, int32_t size) : leakRate(leakRate), size(size) {}
  virtual ~CBufSupervizor() = default;

  int Push(const PacketEntry& entry) { return units.Push(entry); }
  int AddDelivered(int32_t n);
  int RemoveHead(int32_t unitSize, int32_t unitDelivered);
  // `now` in 27 MHz ticks: every unit whose DTS has been reached leaves the buffer.
  int Update(int64_t now);
  int64_t HeadTime() const;
  int32_t Free() const { return Clamp32(int64_t(size) - fullness); }
  int32_t Size() const { return size; }
  void SetSize(int32_t n) { size = n; }
  int32_t Fullness() const { return fullness; }
  double LeakRate() const { return leakRate; }
  void Reset();
  const CPacketQueue& Units() const { return units; }

 protected:
  static int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
  int Status() const;

  CPacketQueue units{kUnitListCapacity};
  double leakRate;
  int32_t fullness = 0;
  int32_t size;
};

class CEBSupervizor : public CBufSupervizor {
 public:
  explicit CEBSupervizor(int32_t size) : CBufSupervizor(0.0, size) {}
};

class CTBSupervizor : public CBufSupervizor {
 public:
  static constexpr int32_t kSize = 512;
  explicit CTBSupervizor(double leakPerSlot) : CBufSupervizor(leakPerSlot, kSize) {}

  // `now` in packet slots. 2 when there is no room for one more transport packet, else 0.
  int Leak(int64_t now);
  // 2 without change when the n bytes do not fit after the drain since the last Leak.
  int Add(int32_t n, int64_t now);
  void Reset() {
    CBufSupervizor::Reset();
    last = 0;
  }

 private:
  int64_t Drained(int64_t now) const;
  int64_t last = 0;
};

}  // namespace m2mux
