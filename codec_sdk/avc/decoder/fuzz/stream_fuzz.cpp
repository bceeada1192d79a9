// Fuzz target over the engine: any bytes are fed in pieces of a size the first byte chooses
// (its top bits choose the deblocking mode and output at once), every unit is decoded and
// every picture taken out. Damage is flagged on pictures; nothing may crash, hang or read
// outside what it owns.
#include <cstddef>
#include <cstdint>

#include "engine.h"

using namespace zandu::avcdec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + (data[0] & 31) * 8;
  const int32_t deblock = (data[0] >> 5) % 3, at_once = data[0] >> 7, one = 1;
  avcdec_engine e(1024);  // pictures up to 1,024 macroblocks keep damaged sizes cheap
  e.init();
  e.set_option(&one, kOptDecodePictures);
  e.set_option(&deblock, kOptDeblocking);
  e.set_option(&at_once, kOptOutputAtOnce);
  uint64_t sum = 0;
  auto drain = [&]() {
    avcdec_picture* p = nullptr;
    while (e.get_info(&p, kInfoTakePicture)) {
      sum += p->planes.y[0] + p->planes.cb[0] + p->planes.cr[0];
      avcdec_engine::release(p);
    }
  };
  size_t at = 1;
  while (at < size) {
    const size_t n = piece < size - at ? piece : size - at;
    size_t taken = 0;
    if (e.feed(data + at, n, &taken)) e.decode();
    at += taken;
    drain();
  }
  e.flush();
  drain();
  e.reset();
  return sum == 1 ? 1 : 0;
}
