// Hand-built Layer I/II streams for rule tests: frames of a given header word whose body is
// all zeros (every allocation 0: a valid silent frame) or any filler, with the CRC word
// computed where the header asks for one.
#pragma once

#include <cstdint>
#include <vector>

#include "frame.h"
#include "header.h"
#include "tables.h"

namespace mpgadec_test {

inline void put_be32(std::vector<uint8_t>& v, uint32_t w) {
  v.push_back(static_cast<uint8_t>(w >> 24));
  v.push_back(static_cast<uint8_t>(w >> 16));
  v.push_back(static_cast<uint8_t>(w >> 8));
  v.push_back(static_cast<uint8_t>(w));
}

// Frame length in bytes of a header word (parsed as a first header; 0 when refused).
inline uint32_t frame_length_of(uint32_t word) {
  mpegin_audio_header h{};
  mpgadec::FrameLayout l;
  return mpgadec::parse_first_header(word, h, l) ? static_cast<uint32_t>(h.frame_length) : 0;
}

// Appends one frame: header word, CRC word when protected, body filled with `fill`.
// `length` 0 takes the header's own frame length. Bodies of zeros get a valid CRC.
inline void append_frame(std::vector<uint8_t>& s, uint32_t word, uint32_t length = 0, uint8_t fill = 0) {
  if (length == 0) length = frame_length_of(word);
  if (length == 0) length = 576;
  const size_t start = s.size();
  put_be32(s, word);
  s.resize(start + length, fill);
  if (((word >> 16) & 1) == 0 && fill == 0) {
    // CRC over the header's last 16 bits and the side information (all zero bits here).
    mpegin_audio_header h{};
    mpgadec::FrameLayout l;
    if (mpgadec::parse_first_header(word, h, l)) {
      size_t side_bits;
      if (h.layer == 1) {
        side_bits = 4 * (h.channels == 2 ? 32 + l.jsbound : 32);
      } else {
        const mpgadec::AllocTable& t = mpgadec::alloc_table(l.alloc_table);
        side_bits = 0;
        for (int sb = 0; sb < l.sblimit; sb++) side_bits += t.nbal[sb] * ((h.channels == 2 && sb < l.jsbound) ? 2 : 1);
      }
      uint32_t crc = mpgadec::crc16_value(0xFFFF, word & 0xFFFF, 16);
      for (size_t i = 0; i < side_bits; i++) crc = mpgadec::crc16_value(crc, 0, 1);
      s[start + 4] = static_cast<uint8_t>(crc >> 8);
      s[start + 5] = static_cast<uint8_t>(crc);
    }
  }
}

inline std::vector<uint8_t> silent_stream(uint32_t word, int frames) {
  std::vector<uint8_t> s;
  for (int i = 0; i < frames; i++) append_frame(s, word);
  return s;
}

// Layer II, 48 kHz, 192 kbps, stereo, no CRC: 576-byte frames.
constexpr uint32_t kL2Stereo48k192 = 0xFFFDA400u;

}  // namespace mpgadec_test
