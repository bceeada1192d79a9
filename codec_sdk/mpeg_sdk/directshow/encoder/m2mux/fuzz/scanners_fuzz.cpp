// Arbitrary bytes in arbitrary samples with arbitrary times through one scanner (its kind
// from the first byte), in both timing modes and every output kind, ended or flushed: every
// unit lies inside the held bytes and follows the previous one without a gap or overlap.
#include <cstdint>
#include <cstdlib>
#include <memory>


#include "ScannerFactory.h"
#include "scanner_pin.h"

namespace {

// The stream type of each scanner kind: MPEG-2 video, H.264, MPEG audio, AAC, AC-3, PES, PCM,
// MPEG-4 Part 2, VC-1.
constexpr int32_t kStreamTypes[] = {1, 10, 2, 11, 3, 20, 13, 5, 17};
constexpr int kKinds = int(sizeof kStreamTypes / sizeof kStreamTypes[0]);

void Check(const m2mux_test::StandInPin& pin) {
  const uint8_t* expected = nullptr;
  for (const m2mux::PacketEntry& u : pin.units) {
    if (u.size < 0 || u.data < pin.memory.data() || u.data + u.size > pin.memory.data() + pin.filled) std::abort();
    if (expected && u.data != expected) std::abort();
    expected = u.data + u.size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % kKinds;
  const uint8_t mode = data[1];
  const bool video = kind <= 1 || kind >= 7;
  m2mux_test::StandInPin pin(video, size + 16);
  pin.timingMode = mode & 1;
  pin.outputKind = 1 + (mode >> 1) % 3;
  pin.chunk = 1 + (mode >> 3) * 64;
  pin.channels = 1 + (mode >> 5);
  std::unique_ptr<m2mux::CScannerBase> s = m2mux::CreateScanner(kStreamTypes[kind], pin);
  if (!s) return 0;
  pin.Start();
  size_t at = 2;
  uint32_t state = mode * 2654435761u + uint32_t(size);
  while (at < size) {
    state = state * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(size - at, 1 + (state >> 16) % 700);
    const int t = int(state >> 8) & 3;
    pin.Feed(data + at, n, t != 0, t == 3 ? 0 : int64_t(state >> 4) * 37);
    at += n;
    pin.Scan(*s);
    Check(pin);
  }
  if (mode & 0x80) {
    pin.flushing = true;
    pin.Scan(*s);
    Check(pin);
    s->Reset();
  } else {
    pin.End(*s);
    Check(pin);
  }
  return 0;
}
