// Fixed-size byte strings of MXF: labels, instance UIDs and UMIDs; the MXF timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QRT_MXF {

template <size_t N>
class Identifier {
 public:
  Identifier() { std::memset(bytes_, 0, N); }
  explicit Identifier(const void* p) { set(p); }
  virtual ~Identifier() = default;
  Identifier(const Identifier&) = default;
  Identifier& operator=(const Identifier&) = default;

  // An index of N or more is ignored.
  virtual void setByte(size_t index, uint8_t value) {
    if (index < N) bytes_[index] = value;
  }
  // Copies N bytes; null clears them.
  virtual void set(const void* p) {
    if (p) {
      std::memcpy(bytes_, p, N);
    } else {
      std::memset(bytes_, 0, N);
    }
  }
  virtual const uint8_t* data() const { return bytes_; }
  virtual size_t size() const { return N; }
  uint8_t* bytes() { return bytes_; }
  bool operator==(const Identifier& o) const { return std::memcmp(bytes_, o.bytes_, N) == 0; }

 protected:
  uint8_t bytes_[N];
};

class UL : public Identifier<16> {
 public:
  UL() = default;
  explicit UL(const void* p) : Identifier<16>(p) {}
};

// A default-constructed UUID is a new instance UID.
class UUID : public Identifier<16> {
 public:
  UUID();
  explicit UUID(const void* p) : Identifier<16>(p) {}
};

class UMID : public Identifier<32> {
 public:
  UMID() = default;
  explicit UMID(const void* p) : Identifier<32>(p) {}
};

// Starts the process-wide UID source afresh: the next UID draws a new base and carries the
// counter 1. With the platform's GUID generator fixed, the UIDs that follow are fixed too.
void restart_uid_source();

// The UMID label of kind 0 or 3 and the UUID's bytes as material number; a null UUID is
// replaced by a new one.
UMID make_umid_from_uuid(const UUID* uuid, int kind);
// 06 0E 2B 34 01 01 01 a 01 01 b (method x 16 + 3) 13 00 00 00, then (method 2) a new GUID.
UMID make_umid(uint8_t a, uint8_t b, uint8_t method);
// year (big-endian), month, day, hour, minute, second, milliseconds / 4; UTC.
void mxf_timestamp(uint8_t target[8]);
// 1 when the first n bytes are equal (also for n = 0), else 0.
int equal_bytes(const void* a, const void* b, size_t n);

}  // namespace QRT_MXF
