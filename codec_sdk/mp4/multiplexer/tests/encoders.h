// Our encoders as producers of the MP4 multiplexer's tests, through the shared loaders of
// testsupport: the MPEG-2 video encoder (with or without pull-down), the Layer II encoder and
// the PCM encoder's DVD LPCM, writing into any stream.
#pragma once

#include <cstdint>
#include <vector>

#include "mpegvout.h"
#include "mux_test_util.h"
#include "zandu_test/encoders.h"

namespace mp4mux_test {

// `frames` frames of a moving pattern at 352x240 into `out` (with its 0xF0001 picture
// messages); false when the encoder is absent or refuses.
inline bool EncodeMpeg2(bufstream* out, int32_t pulldown, int frames) {
  auto plain = [](mpeg_v_settings& s) { s.pulldown_flag = 0; };
  // 23.976 frames per second coded progressive, shown at 29.97 through repeated fields.
  auto pulled = [](mpeg_v_settings& s) {
    s.pulldown_flag = 1;
    s.frame_rate_code = 1;
    s.progressive_frame = 1;
    s.progressive_sequence = 0;
    for (int32_t& v : s.frame_pred_dct_tab) v = 1;
  };
  if (!out) return false;
  return zandu_test::encode_mpeg_video_into(out, MPEG_TYPE_MPEG2, pulldown ? +pulled : +plain, frames,
                                            CollectingLookup);
}

// `seconds` of a 48 kHz stereo tone in Layer II at 384 kbit/s into `out` (with its 0xF0002
// frame messages); false when the encoder is absent.
inline bool EncodeLayerTwo(bufstream* out, double seconds) { return zandu_test::encode_layer_into(out, 2, 12, seconds); }

// DVD LPCM of the interleaved 16-bit samples (1 or 2 channels, 48 or 96 kHz) into `out` behind
// its 8-byte stream header, with its 0xF0002 packet messages; the samples go in pieces that do
// not match the packets. False when the encoder is absent or refuses.
inline bool EncodeLpcm(bufstream* out, const std::vector<int16_t>& samples, int channels, int rate) {
  std::vector<uint8_t> pcm;
  pcm.reserve(samples.size() * 2);
  for (int16_t v : samples) pcm.insert(pcm.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  return zandu_test::encode_pcm_bytes_into(out, 4, channels - 1, 0, rate, pcm, 1000, CollectingLookup);
}

}  // namespace mp4mux_test
