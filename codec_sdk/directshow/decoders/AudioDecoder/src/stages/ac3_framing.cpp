/*
 * Finds the next AC-3 frame in the accumulator and packs a frame into a fixed-size, zero-padded
 * burst. A found frame is only located by offset and length; its bytes stay in the accumulator.
 */
#include <cstring>

#include "L2DecAc3Framing.h"

L2DecAc3Frame L2DecAc3NextFrame(L2DecByteAccumulator& acc, L2DecAc3Decoder& decoder) {
  L2DecAc3Frame f;
  const uint8_t* p = acc.Data();
  const size_t n = acc.Fill();
  size_t sync = n;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (p[i] == 0x0B && p[i + 1] == 0x77) {
      sync = i;
      break;
    }
  }
  if (sync == n) {
    // The last byte is kept, since it may be the 0x0B of a sync word split between two inputs.
    if (n > 1) acc.Consume(n - 1);
    return f;
  }
  if (n - sync < 20) return f;
  uint16_t words[10];
  for (int i = 0; i < 10; ++i) words[i] = static_cast<uint16_t>(p[sync + 2 * i] << 8 | p[sync + 2 * i + 1]);
  if (decoder.Command(1, words, 10) != 0) {
    acc.Clear();
    f.status = L2DecAc3Frame::kBadHeader;
    return f;
  }
  f.info = decoder.HeaderInfo();
  f.offset = sync;
  f.length = static_cast<size_t>(f.info.frame_words) * 2;
  if (n - sync >= f.length) f.status = L2DecAc3Frame::kFrame;
  return f;
}

size_t L2DecBuildBurst(const uint8_t* frame, size_t length, uint8_t* out) {
  if (length + 8 > kL2DecBurstBytes) return 0;
  std::memset(out, 0, kL2DecBurstBytes);
  // Written low byte first, so 0xF872 goes out as 72 F8. The last word is the length in bits: 1536
  // bytes give 12288.
  const uint16_t pre[4] = {0xF872, 0x4E1F, 0x0001, static_cast<uint16_t>(length * 8)};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<uint8_t>(pre[i]);
    out[2 * i + 1] = static_cast<uint8_t>(pre[i] >> 8);
  }
  for (size_t i = 0; i + 1 < length; i += 2) {
    out[8 + i] = frame[i + 1];
    out[8 + i + 1] = frame[i];
  }
  if (length & 1) out[8 + length - 1 + 1] = frame[length - 1];
  return kL2DecBurstBytes;
}
