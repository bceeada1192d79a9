// Hand-made audio frames for the probe and detection tests: a valid header followed by
// zero bytes up to the frame length.
#pragma once

#include <cstdint>
#include <vector>

#include "spl_test/bits.h"

namespace spl_detect_test {

// MPEG-1 audio at 48 kHz, stereo, no CRC: Layer II at 192 kbit/s (576 bytes) or Layer III
// at 160 kbit/s (480 bytes).
inline std::vector<uint8_t> MpegAudioFrame(bool layer3 = false) {
  std::vector<uint8_t> f(layer3 ? 480 : 576, 0);
  f[0] = 0xFF;
  f[1] = layer3 ? 0xFB : 0xFD;
  f[2] = 0xA4;
  f[3] = 0x00;
  return f;
}

// ADTS AAC LC, stereo, at a sampling index, `length` bytes.
inline std::vector<uint8_t> AdtsFrame(uint32_t index = 3, uint32_t length = 300) {
  spl_video_test::Bits b;
  b.u(12, 0xFFF).u(1, 0).u(2, 0).u(1, 1).u(2, 1).u(4, index).u(1, 0).u(3, 2).u(4, 0).u(13, length).u(11, 0x7FF).u(2, 0);
  std::vector<uint8_t> f = b.get();
  f.resize(length, 0);
  return f;
}

// AC-3 at 48 kHz, 2/0 stereo, 128 kbit/s (512 bytes).
inline std::vector<uint8_t> Ac3Frame() {
  spl_video_test::Bits b;
  b.u(16, 0x0B77).u(16, 0).u(2, 0).u(6, 16);           // sync, crc1, fscod 48 kHz, 128 kbit/s
  b.u(5, 8).u(3, 0).u(3, 2).u(2, 0).u(1, 0).u(5, 27);  // bsid, bsmod, acmod 2/0, dsurmod, lfeon, dialnorm
  b.u(1, 0).u(1, 0).u(8, 0);                            // compre, langcode
  std::vector<uint8_t> f = b.get();
  f.resize(512, 0);
  return f;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& frame, int times = 1) {
  for (int i = 0; i < times; ++i) to.insert(to.end(), frame.begin(), frame.end());
}

}  // namespace spl_detect_test
