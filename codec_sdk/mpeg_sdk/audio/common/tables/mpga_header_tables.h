// Bit rates and sampling rates of the MPEG audio frame header: the one copy read by the
// audio codecs, the demultiplexer's and the multiplexer's frame scans, the stream parser
// library and the MXF parsers.
#pragma once

#include <cstdint>

namespace mpga_header {

// kbit/s of MPEG-1 audio by layer (0 Layer I, 1 Layer II, 2 Layer III) and bit-rate index;
// index 0 is free format and 15 is forbidden, both 0 here.
inline constexpr uint16_t kMpeg1Kbps[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};

// kbit/s at the lower sampling frequencies: Layer I, then Layers II and III (one table).
inline constexpr uint16_t kLsfKbps[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz by the header's version field (0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1) and
// sampling-frequency index 0..2 (index 3 is reserved and never looked up).
inline constexpr uint32_t kSampleRateHz[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// kbit/s for a layer number (1..3) and bit-rate index; `mpeg1` picks the table. Out-of-range
// arguments give 0.
constexpr uint32_t kbps(bool mpeg1, uint32_t layer, uint32_t index) {
  if (layer < 1 || layer > 3 || index > 15) return 0;
  return mpeg1 ? kMpeg1Kbps[layer - 1][index] : kLsfKbps[layer == 1 ? 0 : 1][index];
}

// Hz of the MPEG-1 sampling-frequency index (44100, 48000, 32000); 0 for index 3 and up.
constexpr uint32_t mpeg1_sample_rate(uint32_t index) { return index < 3 ? kSampleRateHz[3][index] : 0; }

}  // namespace mpga_header
