// Layer I/II test streams made by the peer encoders (ffmpeg, twolame) from a short test
// signal, and the peers' own decodes of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace mpgadec_test {

// Two tones and a little noise per channel, so every subband range carries signal.
inline std::string test_signal(int rate, int channels, double seconds) {
  const std::string left = "0.35*sin(2*PI*440*t)+0.2*sin(2*PI*3150*t)+0.05*sin(2*PI*12000*t)+0.05*(random(0)-0.5)";
  const std::string right = "0.3*sin(2*PI*660*t)+0.15*sin(2*PI*7000*t)+0.08*(random(1)-0.5)";
  return "aevalsrc=exprs='" + left + (channels == 2 ? "|" + right : "") + "':s=" + std::to_string(rate) +
         ":d=" + std::to_string(seconds);
}

inline std::optional<std::string> make_wav(const zandu_test::TempDir& dir, const std::string& name, int rate,
                                           int channels, double seconds) {
  const std::string wav = dir.file(name + ".wav");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", test_signal(rate, channels, seconds), "-c:a", "pcm_s16le", wav}).ok())
    return std::nullopt;
  return wav;
}

// ffmpeg's Layer II encoder.
inline std::optional<std::string> make_ffmpeg_mp2(const zandu_test::TempDir& dir, const std::string& name, int rate,
                                                  int channels, int kbps, double seconds = 1.0) {
  const std::string out = dir.file(name + ".mp2");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", test_signal(rate, channels, seconds), "-c:a", "mp2", "-b:a",
                           std::to_string(kbps) + "k", "-f", "mp2", out})
           .ok())
    return std::nullopt;
  return out;
}

// twolame's Layer II encoder; mode 's' stereo, 'j' joint stereo, 'd' dual, 'm' mono.
inline std::optional<std::string> make_twolame(const zandu_test::TempDir& dir, const std::string& name, int rate,
                                               int channels, int kbps, char mode, bool crc, double seconds = 1.0) {
  auto wav = make_wav(dir, name, rate, channels, seconds);
  if (!wav) return std::nullopt;
  const std::string out = dir.file(name + ".mp2");
  std::vector<std::string> argv = {"twolame", "--quiet", "-b", std::to_string(kbps), "-m", std::string(1, mode)};
  if (crc) argv.push_back("-p");
  argv.push_back(*wav);
  argv.push_back(out);
  if (!zandu_test::run(argv).ok()) return std::nullopt;
  return out;
}

// mpg123's decode as interleaved signed 16-bit samples.
inline std::optional<std::vector<int16_t>> mpg123_decode(const std::string& file) {
  auto r = zandu_test::run({"mpg123", "-q", "-s", file});
  if (!r.ok()) return std::nullopt;
  std::vector<int16_t> pcm(r.out.size() / 2);
  std::memcpy(pcm.data(), r.out.data(), pcm.size() * 2);
  return pcm;
}

}  // namespace mpgadec_test
