#include "mxf/identifiers.h"

#include <atomic>
#include <mutex>

#include "win32/system.h"

namespace QRT_MXF {
namespace {

// One base value and a 16-bit counter for the whole process: consecutive UIDs share their
// first 14 bytes. The counter is taken under a lock so two writers on two threads never
// make the same UID, and a new base is drawn each time the counter wraps to 0.
struct UidSource {
  std::mutex mutex;
  uint8_t base[16] = {};
  uint16_t counter = 0;
};

UidSource& uid_source() {
  static UidSource source;
  return source;
}

void new_guid(uint8_t out[16]) {
  GUID g{};
  if (CoCreateGuid(&g) != S_OK) {
    // The random source failed: fall back on the clock so the value still differs per call.
    static std::atomic<uint64_t> n{0};
    uint64_t t = static_cast<uint64_t>(platform_wall_clock_ms()), c = ++n;
    std::memcpy(&g, &t, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(&g) + 8, &c, 8);
  }
  std::memcpy(out, &g, 16);
}

}  // namespace

UUID::UUID() {
  UidSource& src = uid_source();
  std::lock_guard<std::mutex> lock(src.mutex);
  if (src.counter == 0) new_guid(src.base);
  std::memcpy(bytes_, src.base, 16);
  ++src.counter;
  bytes_[14] = static_cast<uint8_t>(src.counter);
  bytes_[15] = static_cast<uint8_t>(src.counter >> 8);
}

void restart_uid_source() {
  UidSource& src = uid_source();
  std::lock_guard<std::mutex> lock(src.mutex);
  src.counter = 0;
}

UMID make_umid_from_uuid(const UUID* uuid, int kind) {
  static const uint8_t kLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                     0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00};
  UUID fresh = uuid ? *uuid : UUID();
  UMID m;
  if (kind == 0 || kind == 3) std::memcpy(m.bytes(), kLabel, 16);
  std::memcpy(m.bytes() + 16, fresh.data(), 16);
  return m;
}

UMID make_umid(uint8_t a, uint8_t b, uint8_t method) {
  const uint8_t label[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, a, 0x01, 0x01, b,
                             static_cast<uint8_t>(method * 16 + 3), 0x13, 0x00, 0x00, 0x00};
  UMID m;
  std::memcpy(m.bytes(), label, 16);
  if (method == 2) new_guid(m.bytes() + 16);
  return m;
}

void mxf_timestamp(uint8_t target[8]) {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  target[0] = static_cast<uint8_t>(t.wYear >> 8);
  target[1] = static_cast<uint8_t>(t.wYear);
  target[2] = static_cast<uint8_t>(t.wMonth);
  target[3] = static_cast<uint8_t>(t.wDay);
  target[4] = static_cast<uint8_t>(t.wHour);
  target[5] = static_cast<uint8_t>(t.wMinute);
  target[6] = static_cast<uint8_t>(t.wSecond);
  target[7] = static_cast<uint8_t>(t.wMilliseconds / 4);
}

int equal_bytes(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return 0;
  }
  return 1;
}

}  // namespace QRT_MXF
