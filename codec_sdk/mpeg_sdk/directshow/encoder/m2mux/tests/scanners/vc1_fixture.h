// Hand-made VC-1 Advanced-profile elementary streams (no open encoder writes VC-1): a sequence
// layer header (1920x1080, 25 frames/s, optionally with HRD parameters) and an entry point in
// front of every group, then picture layers of the given types whose payload holds no start
// code. The offsets of the pictures' units (the headers in front joined to their picture) are
// kept with the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spl_test/bits.h"

namespace m2mux_test {

struct Vc1Hrd {
  bool present = false;
  uint8_t rateExponent = 0, bufferExponent = 0;
  uint16_t rate = 0, buffer = 0;
};

struct Vc1Stream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> unitStarts;  // one per picture, at the header in front of it if any
};

inline std::vector<uint8_t> Vc1SequenceHeader(uint8_t level, const Vc1Hrd& hrd) {
  spl_video_test::Bits b;
  b.bytes({0, 0, 1, 0x0F}).u(2, 3).u(3, level).u(2, 1).u(3, 0).u(5, 0).u(1, 0).u(12, 959).u(12, 539);
  b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(1, 0);   // pulldown, interlace, tfcntr, finterp, reserved, psf
  b.u(1, 1).u(14, 1919).u(14, 1079).u(1, 0);          // display extension, no aspect ratio
  b.u(1, 1).u(1, 0).u(8, 2).u(4, 1).u(1, 0);          // 25 / 1.000, no colour format
  b.u(1, hrd.present ? 1 : 0);
  if (hrd.present) b.u(5, 1).u(4, hrd.rateExponent).u(4, hrd.bufferExponent).u(16, hrd.rate).u(16, hrd.buffer);
  b.trailing();
  return b.get();
}

inline std::vector<uint8_t> Vc1EntryPoint(bool hrd) {
  spl_video_test::Bits b;
  b.bytes({0, 0, 1, 0x0E}).u(1, 0).u(1, 1).u(1, 0).u(1, 0).u(1, 1).u(1, 0).u(1, 0).u(2, 0).u(1, 0).u(1, 0).u(2, 0);
  if (hrd) b.u(8, 0x80);
  b.u(1, 0).u(1, 0).u(1, 0);  // coded size, range mapping
  b.trailing();
  return b.get();
}

// `types` per picture: 'I', 'P' or 'B'; a sequence layer and entry point before every I
// picture when `headersAtEachI`, else only before the first.
inline Vc1Stream MakeVc1(const std::string& types, uint8_t level = 2, const Vc1Hrd& hrd = {}, bool headersAtEachI = true,
                         size_t payload = 300) {
  Vc1Stream s;
  const std::vector<uint8_t> seq = Vc1SequenceHeader(level, hrd), entry = Vc1EntryPoint(hrd.present);
  for (size_t k = 0; k < types.size(); ++k) {
    const size_t start = s.bytes.size();
    if (k == 0 || (headersAtEachI && types[k] == 'I')) {
      s.bytes.insert(s.bytes.end(), seq.begin(), seq.end());
      s.bytes.insert(s.bytes.end(), entry.begin(), entry.end());
    }
    s.unitStarts.push_back(start);
    // Picture type codes of a progressive picture: P 0, B 10, I 110.
    const uint8_t code = types[k] == 'I' ? 0xC0 : types[k] == 'B' ? 0x80 : 0x00;
    s.bytes.insert(s.bytes.end(), {0, 0, 1, 0x0D, uint8_t(code | 0x15)});
    for (size_t i = 0; i < payload + k % 7; ++i) s.bytes.push_back(uint8_t(0x40 + (i * 7 + k * 13) % 0xB0));
  }
  return s;
}

}  // namespace m2mux_test
