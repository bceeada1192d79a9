// AAC test streams made by ffmpeg and cut into their ADTS frames; shared by the engine's and
// the decoder filter's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace aac_test {

// An LC stream of `seconds` at `rate` Hz with `channels` channels (a different tone and noise
// in each), ADTS-framed, written to `path`; empty when ffmpeg fails.
inline std::vector<uint8_t> MakeAdts(const std::string& path, int rate, int channels, double seconds = 0.5) {
  std::string exprs;
  for (int c = 0; c < channels; ++c) {
    if (c) exprs += "|";
    exprs += "0.25*sin(2*PI*" + std::to_string(220 + 130 * c) + "*t)+0.05*(random(" + std::to_string(c) + ")-0.5)";
  }
  // Layouts the encoder writes as channel configurations 1 to 6 (others get a PCE).
  static const char* const kLayouts[] = {"mono", "stereo", "3.0", "4.0", "0x37", "0x3F"};
  const std::string src = "aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
                          ":c=" + kLayouts[channels - 1];
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", src, "-c:a", "aac", "-b:a", std::to_string(32 * channels) + "k", "-f",
                           "adts", path})
           .ok())
    return {};
  return zandu_test::read_file(path);
}

// The frames of an ADTS stream: each whole frame (header included), in order.
inline std::vector<std::vector<uint8_t>> AdtsFrames(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (at + 7 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF0) == 0xF0) {
    const size_t len = (static_cast<size_t>(s[at + 3] & 3) << 11) | (static_cast<size_t>(s[at + 4]) << 3) | (s[at + 5] >> 5);
    if (len < 7 || at + len > s.size()) break;
    frames.emplace_back(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + len));
    at += len;
  }
  return frames;
}

// The raw access unit of an ADTS frame (its header, and the CRC when present, removed).
inline std::vector<uint8_t> RawUnit(const std::vector<uint8_t>& frame) {
  const size_t header = (frame[1] & 1) ? 7 : 9;
  return std::vector<uint8_t>(frame.begin() + static_cast<long>(header), frame.end());
}

// The AudioSpecificConfig an ADTS header stands for.
inline std::vector<uint8_t> ConfigOf(const std::vector<uint8_t>& frame) {
  const uint32_t object_type = ((frame[2] >> 6) & 3) + 1;
  const uint32_t rate_index = (frame[2] >> 2) & 15;
  const uint32_t channels = ((frame[2] & 1) << 2) | (frame[3] >> 6);
  const uint32_t bits = (object_type << 11) | (rate_index << 7) | (channels << 3);
  return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

inline const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

}  // namespace aac_test
