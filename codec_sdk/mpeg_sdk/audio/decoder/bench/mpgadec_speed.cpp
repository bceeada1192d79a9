// Decode speed of the Layer I/II decoder beside ffmpeg's and mpg123's on the same stream:
// 60-second Layer II streams made by ffmpeg (stereo 48 kHz 192 kbps, mono 44.1 kHz 96 kbps),
// decoded by each on one processor (the process and the peers it starts confined to the same
// one, as taskset would), in turns, best of three. Prints times real time (stream duration
// over wall-clock decode time) and our speed over each peer's. The peers' figures include
// starting their process; mpg123 decodes without output (-t), ffmpeg writes s16le to /dev/null.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mpgadec.h"
#include "zandu_test/affinity.h"
#include "zandu_test/bench.h"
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
  ProcessorAffinity affinity;
  affinity.confine(1);
  const std::vector<Case> cases = {
      {"L2 stereo 48 kHz 192 kbps", {"-ac", "2", "-ar", "48000", "-b:a", "192k"}, 60.0, 2, 48000},
      {"L2 mono 44.1 kHz 96 kbps", {"-ac", "1", "-ar", "44100", "-b:a", "96k"}, 60.0, 1, 44100},
  };
  std::printf("one processor (%d); times real time, best of three; ratio = our speed / the peer's\n",
              affinity.first());
  std::printf("%-28s %12s %10s %10s %8s %8s\n", "stream", "zandumpgadec", "ffmpeg", "mpg123", "/ffmpeg",
              "/mpg123");
  const bool have_mpg123 = peer_available("mpg123");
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

    // In turns, so every decoder sees the same load on a shared machine.
    double ours = 1e9, ff = 1e9, mp = 1e9;
    size_t samples = 0;
    bool ff_ok = true, mp_ok = have_mpg123;
    for (int i = 0; i < 3; i++) {
      auto t0 = Clock::now();
      samples = decode_ours(es);
      ours = std::min(ours, seconds_since(t0));
      t0 = Clock::now();
      ff_ok = ffmpeg({"-i", file, "-f", "s16le", "-y", "/dev/null"}).ok() && ff_ok;
      ff = std::min(ff, seconds_since(t0));
      if (have_mpg123) {
        t0 = Clock::now();
        mp_ok = run({"mpg123", "-q", "-t", file}).ok() && mp_ok;
        mp = std::min(mp, seconds_since(t0));
      }
    }
    const double duration = static_cast<double>(samples) / c.channels / c.rate;
    auto speed = [&](bool ok, double t) {
      char b[32];
      if (ok && t > 0) std::snprintf(b, sizeof b, "%.0fx", duration / t);
      else std::snprintf(b, sizeof b, "n/a");
      return std::string(b);
    };
    auto ratio = [&](bool ok, double t) {
      char b[32];
      if (ok && ours > 0) std::snprintf(b, sizeof b, "%.2f", t / ours);
      else std::snprintf(b, sizeof b, "n/a");
      return std::string(b);
    };
    std::printf("%-28s %12s %10s %10s %8s %8s\n", c.name, speed(true, ours).c_str(), speed(ff_ok, ff).c_str(),
                speed(mp_ok, mp).c_str(), ratio(ff_ok, ff).c_str(), ratio(mp_ok, mp).c_str());
    zandu_test::bench_figure(std::string("MPEG audio decoding, ") + c.name, ours > 0 ? duration / ours : -1,
                             ff_ok && ff > 0 ? duration / ff : -1, "x real time");
  }
  return 0;
}
