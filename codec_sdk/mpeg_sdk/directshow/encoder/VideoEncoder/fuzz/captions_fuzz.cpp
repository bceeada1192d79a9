// Arbitrary caption samples and picture times through the queue and every format: a block never
// passes its bounds (256 bytes; ATSC 101, SCTE 104) and the queue only shrinks by what it took.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "M2VCaptions.h"

namespace {
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int64_t Time() {
    int64_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v - 0x40000000;  // negative times too
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  M2VCaptionQueue q;
  uint8_t out[kCaptionBlockBytes];
  while (r.n) {
    const uint8_t op = r.Byte();
    if (op & 1) {
      size_t len = r.Byte();
      if (op & 2) len += 256;  // longer than an entry
      const int64_t start = r.Time(), stop = r.Time();
      if (len > r.n) len = r.n;
      q.Append(r.p, len, start, stop);
      r.p += len;
      r.n -= len;
    } else {
      const auto mode = static_cast<M2VCaptionMode>((op >> 1) % 6);
      const int64_t s = r.Time(), e = r.Time();
      const size_t before = q.Size();
      const size_t n = q.Format(mode, s, e, out);
      if (n > kCaptionBlockBytes || q.Size() > before) std::abort();
      if (mode == kCaptionAtsc && n > 101) std::abort();
      if (mode == kCaptionScte && n > 104) std::abort();
    }
  }
  return 0;
}
