// Decode speed of the Layer I/II decoder beside ffmpeg's and mpg123's on the same stream:
// a 120-second stereo 48 kHz Layer II stream at 192 kbps made by ffmpeg (plus a mono
// 44.1 kHz one), decoded by each; the figures are times real time (stream duration divided
// by wall-clock decode time). The peers' figures include their process start.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mpgadec.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Decodes the whole stream once with our decoder; returns the samples produced.
size_t decode_ours(const std::vector<uint8_t>& es) {
  bufstream* d = open_MPEGin_Audio_stream();
  std::vector<uint8_t> data = es;
  size_t samples = 0;
  if (init_audio_decoder(d, data.data(), static_cast<uint32_t>(data.size())) == 0) {
    std::vector<int16_t> out(1152 * 2 * 8);
    uint32_t pos = 0;
    while (pos < data.size()) {
      uint32_t count = static_cast<uint32_t>(out.size() * 2);
      const uint32_t chunk = std::min<uint32_t>(65536, static_cast<uint32_t>(data.size()) - pos);
      pos += get_audio_samples(d, out.data(), &count, data.data() + pos, chunk);
      samples += count / 2;
    }
    for (;;) {
      uint32_t count = static_cast<uint32_t>(out.size() * 2);
      const uint32_t left = get_audio_samples(d, out.data(), &count, nullptr, 0);
      samples += count / 2;
      if (left == 0 && count == 0) break;
    }
  }
  free_audio_decoder(d);
  return samples;
}

struct Case {
  const char* name;
  std::vector<std::string> encode_args;
  double seconds;
  int channels;
  int rate;
};

}  // namespace

int main() {
  using namespace zandu_test;
  if (!peer_available("ffmpeg")) {
    std::fprintf(stderr, "ffmpeg is not installed: no stream to decode\n");
    return 1;
  }
  TempDir dir;
  const std::vector<Case> cases = {
      {"L2 stereo 48 kHz 192 kbps", {"-ac", "2", "-ar", "48000", "-b:a", "192k"}, 120.0, 2, 48000},
      {"L2 mono 44.1 kHz 96 kbps", {"-ac", "1", "-ar", "44100", "-b:a", "96k"}, 120.0, 1, 44100},
  };
  std::printf("%-28s %14s %14s %14s\n", "stream", "zandumpgadec", "ffmpeg", "mpg123");
  for (const Case& c : cases) {
    const std::string file = dir.file("bench.mp2");
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(c.rate) + ":duration=" +
                                         std::to_string(static_cast<int>(c.seconds)),
                                     "-f", "lavfi", "-i",
                                     "anoisesrc=color=pink:amplitude=0.2:sample_rate=" + std::to_string(c.rate) +
                                         ":duration=" + std::to_string(static_cast<int>(c.seconds)),
                                     "-filter_complex", "amix=inputs=2", "-c:a", "mp2"};
    args.insert(args.end(), c.encode_args.begin(), c.encode_args.end());
    args.push_back(file);
    if (!ffmpeg(args).ok()) {
      std::fprintf(stderr, "ffmpeg could not make the stream\n");
      return 1;
    }
    const std::vector<uint8_t> es = read_file(file);

    // Ours: best of three runs.
    double best = 1e9;
    size_t samples = 0;
    for (int i = 0; i < 3; i++) {
      const auto t0 = Clock::now();
      samples = decode_ours(es);
      best = std::min(best, seconds_since(t0));
    }
    const double duration = static_cast<double>(samples) / c.channels / c.rate;

    auto t0 = Clock::now();
    const bool ff_ok = ffmpeg({"-i", file, "-f", "s16le", "-y", "/dev/null"}).ok();
    const double ff = seconds_since(t0);
    double mp = 0;
    bool mp_ok = false;
    if (peer_available("mpg123")) {
      t0 = Clock::now();
      mp_ok = run({"mpg123", "-q", "-t", file}).ok();
      mp = seconds_since(t0);
    }
    auto fmt = [&](bool ok, double t) {
      char b[32];
      if (ok && t > 0) std::snprintf(b, sizeof b, "%.0fx", duration / t);
      else std::snprintf(b, sizeof b, "n/a");
      return std::string(b);
    };
    std::printf("%-28s %14s %14s %14s\n", c.name, fmt(true, best).c_str(), fmt(ff_ok, ff).c_str(),
                fmt(mp_ok, mp).c_str());
  }
  std::printf("(times real time; the peers' figures include starting their process)\n");
  return 0;
}
