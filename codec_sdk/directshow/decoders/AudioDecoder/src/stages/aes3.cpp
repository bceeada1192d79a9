// SMPTE 302M: 4-byte packet headers, then per sample time pairs of channels, each pair a
// little-endian bit stream of bit-reversed bytes: sample, four status bits, sample, four bits.
#include <initializer_list>

#include "L2DecPcmStages.h"

namespace {

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t reverse_bits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

size_t L2DecAes3Unpack(L2DecAes3State& s, int channels, int bits, int out_bits, const uint8_t* in, size_t size,
                       uint8_t* out, size_t cap, size_t* consumed) {
  *consumed = 0;
  // The error is sticky: until Reset, each call reports its whole input as consumed and writes
  // nothing.
  if (!in || s.error) {
    *consumed = size;
    return 0;
  }
  const int bits_code = bits == 16 ? 0 : (bits == 20 ? 1 : (bits == 24 ? 2 : -1));
  const int channel_code = channels == 2 ? 0 : (channels == 4 ? 1 : (channels == 6 ? 2 : (channels == 8 ? 3 : -1)));
  // Two samples and two four-bit status fields: 40, 48 or 56 bits for 16, 20 or 24 bits per
  // sample.
  const size_t pair_bytes = bits == 16 ? 5 : (bits == 20 ? 6 : 7);
  const size_t frame_bytes = pair_bytes * static_cast<size_t>(channels / 2);
  const int ob = out_bits == 8 ? 1 : out_bits / 8;
  const size_t frame_out = static_cast<size_t>(channels) * ob;
  size_t pos = 0, written = 0;
  while (pos < size) {
    if (s.packet_left == 0) {
      // A header split between calls stays unconsumed, so the caller must offer these bytes again
      // with more data behind them.
      if (size - pos < 4) break;
      const uint8_t* h = in + pos;
      const size_t packet = static_cast<size_t>(h[0] << 8 | h[1]);
      const int ncode = h[2] >> 6;
      const int bcode = (h[3] >> 4) & 3;
      const int align = h[3] & 0x0F;
      // The format tests come before the modulo: a channel count of 0 or 1 makes frame_bytes zero,
      // but its channel_code of -1 ends the condition first.
      if (bits_code < 0 || channel_code < 0 || ncode != channel_code || bcode != bits_code || align != 0 ||
          packet % frame_bytes != 0) {
        s.error = true;
        *consumed = size;
        return written;
      }
      s.packet_left = packet;
      pos += 4;
      continue;
    }
    // Only whole frames are unpacked. Whichever runs out first, input, packet or output room, the
    // rest waits for the next call, and packet_left remembers the place in the packet.
    if (size - pos < frame_bytes || s.packet_left < frame_bytes || cap - written < frame_out) break;
    const uint8_t* p = in + pos;
    for (int pair = 0; pair < channels / 2; ++pair) {
      uint64_t v = 0;
      for (size_t i = 0; i < pair_bytes; ++i) v |= static_cast<uint64_t>(reverse_bits(p[pair * pair_bytes + i])) << (8 * i);
      const uint32_t mask = (1u << bits) - 1;
      const uint32_t a = static_cast<uint32_t>(v) & mask;
      // At 16 bits the first sample is bits 0 to 15, its status bits 16 to 19, and the second
      // sample starts at bit 20.
      const uint32_t b = static_cast<uint32_t>(v >> (bits + 4)) & mask;
      for (uint32_t sample : {a, b}) {
        const int16_t top = static_cast<int16_t>(static_cast<uint16_t>(sample >> (bits - 16)));
        written += L2DecWidenSample(top, out_bits, out + written);
      }
    }
    pos += frame_bytes;
    s.packet_left -= frame_bytes;
  }
  *consumed = pos;
  return written;
}
