// The AC-3 sync information's tables: the nominal bit rate of each pair of frame-size codes,
// the frame size in 16-bit words by sample-rate code and frame-size code, and the sample
// rates. The one copy read by the stream parser library, the demultiplexer's detection, the
// multiplexer's stream tables and the audio decoder filter's AC-3 decoder.
#pragma once

#include <cstdint>

namespace ac3_header {

// kbit/s by frmsizecod / 2 (frmsizecod 0 .. 37).
inline constexpr uint16_t kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
// Hz by fscod 0 .. 2 (3 is reserved).
inline constexpr uint32_t kSampleRates[3] = {48000, 44100, 32000};

// 16-bit words of a frame: at 48 kHz two per kbit/s, at 32 kHz three; at 44.1 kHz the words of
// 48 kHz scaled by 48 / 44.1 and truncated, the odd code of each pair one word more. 0 for a
// reserved sample-rate code or a frame-size code past the table.
constexpr uint32_t frame_words(uint32_t fscod, uint32_t frmsizecod) {
  if (fscod > 2 || frmsizecod > 37) return 0;
  const uint32_t kbps = kKbps[frmsizecod / 2];
  if (fscod == 0) return kbps * 2;
  if (fscod == 2) return kbps * 3;
  return kbps * 2 * 48000 / 44100 + (frmsizecod & 1);
}

static_assert(frame_words(1, 0) == 69 && frame_words(1, 1) == 70 && frame_words(1, 37) == 1394 &&
              frame_words(0, 37) == 1280 && frame_words(2, 36) == 1920 && frame_words(3, 0) == 0 &&
              frame_words(0, 38) == 0);

}  // namespace ac3_header
