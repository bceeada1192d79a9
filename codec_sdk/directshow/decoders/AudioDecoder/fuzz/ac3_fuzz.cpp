// The A/52 decoder over arbitrary frame contents behind a valid header: the first two bytes
// choose the sample rate, frame size and output configuration, the rest fills the frame
// after the sync word (the CRCs are whatever the bytes say, so damaged blocks are concealed).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "L2DecAc3Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int fscod = data[0] % 3;
  const int frmsizecod = (data[0] >> 2) % 38;
  const int sel = data[1];
  // Large enough for any size; the decoder reads only its frame length.
  std::vector<uint8_t> frame(3840 + 8, 0);
  frame[0] = 0x0B;
  frame[1] = 0x77;
  const size_t n = std::min(size - 2, frame.size() - 2);
  std::memcpy(&frame[2], data + 2, n);
  frame[4] = static_cast<uint8_t>(fscod << 6 | frmsizecod);
  frame[5] = static_cast<uint8_t>((frame[5] & 0x07) | ((sel & 7) << 3));  // bsid 0..7
  L2DecAc3Decoder dec;
  L2DecAc3Config cfg;
  const int bits[4] = {16, 32, 24, 8};
  cfg.output_bits = bits[(sel >> 3) & 3];
  cfg.output_mode = 1 + ((sel >> 5) % 7);
  cfg.output_channels = 6;
  cfg.compression_mode = sel & 3;
  cfg.stereo_mode = (sel >> 2) % 3;
  cfg.dual_mono_mode = (sel >> 4) & 3;
  cfg.karaoke_mode = (sel >> 6) & 3;
  dec.Configure(cfg);
  std::vector<uint8_t> out(dec.FrameOutputBytes());
  // Two frames: the second runs over the state the first left.
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> copy = frame;
    dec.DecodeFrame(copy.data(), copy.size(), out.data(), out.size());
  }
  return 0;
}
