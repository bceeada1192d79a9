/*
 * Unpacks big-endian LPCM groups through a sample writer that the AES3 unpacker shares. The two
 * size functions give the stride of a group on the input and output side, and the unpacker uses
 * them to work out how many whole groups fit before it writes anything.
 */
#include "L2DecPcmStages.h"

int L2DecWidenSample(int16_t v, int out_bits, uint8_t* out) {
  const uint16_t u = static_cast<uint16_t>(v);
  switch (out_bits) {
    case 8:
      // Turns signed into unsigned by wrapping in the byte: -32768 gives 0, and 0 gives 128.
      out[0] = static_cast<uint8_t>((u >> 8) + 128);
      return 1;
    case 24:
      out[0] = 0;
      out[1] = static_cast<uint8_t>(u);
      out[2] = static_cast<uint8_t>(u >> 8);
      return 3;
    case 32:
      out[0] = out[1] = 0;
      out[2] = static_cast<uint8_t>(u);
      out[3] = static_cast<uint8_t>(u >> 8);
      return 4;
    default:
      out[0] = static_cast<uint8_t>(u);
      out[1] = static_cast<uint8_t>(u >> 8);
      return 2;
  }
}

namespace {
bool valid(const L2DecLpcmState& s) {
  return (s.in_bits == 16 || s.in_bits == 20 || s.in_bits == 24) &&
         (s.out_bits == 8 || s.out_bits == 16 || s.out_bits == 24 || s.out_bits == 32) && s.channels >= 1 &&
         s.channels <= 8;
}
}  // namespace

size_t L2DecLpcmGroupBytes(const L2DecLpcmState& s) {
  // The extra bytes hold the low bits of both sample times of a channel, so a stereo 24-bit group
  // is 2 * (4 + 2) = 12 bytes.
  const size_t extra = s.in_bits == 20 ? 1 : (s.in_bits == 24 ? 2 : 0);
  return static_cast<size_t>(s.channels) * (4 + extra);
}

size_t L2DecLpcmGroupOutput(const L2DecLpcmState& s) { return static_cast<size_t>(s.channels) * 2 * (s.out_bits / 8); }

size_t L2DecLpcmUnpack(const L2DecLpcmState& s, const uint8_t* in, size_t size, uint8_t* out, size_t cap,
                       size_t* consumed) {
  *consumed = 0;
  // The check must precede the divisions below, as it rules out a zero group or output size.
  if (!valid(s) || !in) return 0;
  const size_t group = L2DecLpcmGroupBytes(s), produced = L2DecLpcmGroupOutput(s);
  size_t groups = size / group;
  if (groups > cap / produced) groups = cap / produced;
  const int ob = s.out_bits / 8;
  uint8_t* o = out;
  for (size_t g = 0; g < groups; ++g) {
    // Stepping by the full group size skips the low-order bytes at the group's end, which are not
    // read.
    const uint8_t* p = in + g * group;
    // The upper 16 bits of both sample times come first, channel by channel.
    for (int k = 0; k < 2 * s.channels; ++k) {
      const int16_t v = static_cast<int16_t>(p[2 * k] << 8 | p[2 * k + 1]);
      o += L2DecWidenSample(v, s.out_bits, o);
    }
    (void)ob;
  }
  *consumed = groups * group;
  return groups * produced;
}
