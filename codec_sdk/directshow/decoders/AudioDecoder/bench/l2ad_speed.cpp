// Speeds of the decoder filter's stages, each beside a peer on the same processor (the
// process and the peers it starts confined to one, as taskset would; then on all):
// - the AC-3 stage beside `ffmpeg -threads 1 -benchmark` decoding the same 30 s stream to
//   nothing, by ffmpeg's own decode time (5.1 at 448 kbit/s, 2.0 at 192 kbit/s; noisy moving
//   tones), in frames per second (and times real time, printed);
// - mixing 2->2, 6->2 and 2->6 at 16 and 24 bits beside memcpy of the same input, in MB/s of input;
// - LPCM unpacking, 302M unpacking and burst building beside memcpy, in MB/s of input.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "L2DecAc3Decoder.h"
#include "L2DecAc3Framing.h"
#include "L2DecPcmStages.h"
#include "zandu_test/affinity.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Frames {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> at;
};

Frames split(const std::vector<uint8_t>& s) {
  Frames f;
  f.bytes = s;
  L2DecAc3Decoder d;
  for (size_t pos = 0; pos + 20 <= s.size();) {
    uint16_t w[10];
    for (int i = 0; i < 10; ++i) w[i] = static_cast<uint16_t>(s[pos + 2 * i] << 8 | s[pos + 2 * i + 1]);
    if (d.Command(1, w, 10) != 0) {
      ++pos;
      continue;
    }
    const size_t len = d.HeaderInfo().frame_words * 2u;
    if (pos + len > s.size()) break;
    f.at.push_back({pos, len});
    pos += len;
  }
  return f;
}

// Our frames per second over the whole stream, best of three.
double ac3_ours(const Frames& f, int channels) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    L2DecAc3Decoder dec;
    L2DecAc3Config c;
    c.output_channels = channels;
    if (channels == 2) {
      c.output_mode = 2;
      c.lfe_output = 0;
      const int r[6] = {0, -1, 1, -1, -1, -1};
      std::memcpy(c.routing, r, sizeof(r));
    }
    dec.Configure(c);
    std::vector<uint8_t> copy = f.bytes, out(dec.FrameOutputBytes());
    const auto t0 = Clock::now();
    for (const auto& [pos, len] : f.at) dec.DecodeFrame(&copy[pos], len, out.data(), out.size());
    best = std::max(best, f.at.size() / since(t0));
  }
  return best;
}

// ffmpeg's frames per second by its own decode time (the -benchmark rtime: no process start,
// no probing), best of three.
double ac3_peer(const std::string& file, size_t frames) {
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    const auto r = zandu_test::ffmpeg(
        {"-v", "info", "-threads", "1", "-benchmark", "-c:a", "ac3", "-i", file, "-f", "null", "-"});
    const double rtime = zandu_test::ffmpeg_benchmark_seconds(r.out + r.err);
    if (!r.ok() || rtime <= 0) return -1;
    best = std::max(best, frames / rtime);
  }
  return best;
}

double mb_per_s(size_t bytes, const std::function<void()>& f) {
  const double calls = zandu_test::calls_per_second([&](size_t) { f(); }, 0.5);
  return calls * bytes / 1e6;
}

}  // namespace

int main() {
  using namespace zandu_test;
  ProcessorAffinity affinity;
  TempDir dir;
  for (int confine : {1, 0}) {
    affinity.confine(confine);
    std::printf("--- %s\n", confine ? "one processor" : "all processors");
    if (peer_available("ffmpeg")) {
      struct Case {
        const char* name;
        const char* layout;
        int channels;
        const char* rate;
      } cases[] = {{"5.1 448 kbit/s", "5.1", 6, "448k"}, {"2.0 192 kbit/s", "stereo", 2, "192k"}};
      for (const Case& c : cases) {
        std::string exprs;
        for (int ch = 0; ch < c.channels; ++ch)
          exprs += (ch ? "|" : "") + std::string("0.3*sin(2*PI*(") + std::to_string(200 + 150 * ch) +
                   "+80*sin(2*PI*0.5*t))*t)+0.1*(random(" + std::to_string(ch) + ")-0.5)";
        const std::string file = dir.file(std::string(c.layout) + ".ac3");
        if (!ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs=" + exprs + ":c=" + c.layout + ":s=48000:d=30", "-c:a", "ac3",
                     "-b:a", c.rate, file})
                 .ok())
          continue;
        const Frames f = split(read_file(file));
        const double ours = ac3_ours(f, c.channels), peer = ac3_peer(file, f.at.size());
        std::printf("AC-3 %s: %.0f frames/s (%.0fx real time), ffmpeg %.0f frames/s\n", c.name, ours,
                    ours * 1536 / 48000, peer);
        bench_figure(std::string("AC-3 decoding, ") + c.name, ours, peer, "frames/s");
      }
    }
    // Mixing and unpacking on 1 s of noise.
    std::mt19937 rng(3);
    std::vector<uint8_t> in(48000 * 8 * 4), out(48000 * 8 * 4 * 4);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    struct Mix {
      const char* name;
      int a, o, n;
    } mixes[] = {{"2->2", 1, 1, 2}, {"6->2", 7, 1, 6}, {"2->6", 1, 7, 2}};
    for (int bits : {16, 24}) {
      for (const Mix& m : mixes) {
        const size_t frames = 48000;
        const size_t bytes = frames * m.n * bits / 8;
        const double ours = mb_per_s(bytes, [&] { L2DecMix(in.data(), bits, m.a, m.o, frames, 0, out.data(), out.size()); });
        const double peer = mb_per_s(bytes, [&] { std::memcpy(out.data(), in.data(), bytes); });
        bench_figure(std::string("mixing ") + m.name + " " + std::to_string(bits) + " bits (beside memcpy)", ours, peer,
                     "MB/s");
      }
    }
    {
      L2DecLpcmState s{24, 16, 6};
      const size_t bytes = (in.size() / L2DecLpcmGroupBytes(s)) * L2DecLpcmGroupBytes(s);
      size_t used = 0;
      const double ours = mb_per_s(bytes, [&] { L2DecLpcmUnpack(s, in.data(), bytes, out.data(), out.size(), &used); });
      const double peer = mb_per_s(bytes, [&] { std::memcpy(out.data(), in.data(), bytes); });
      bench_figure("LPCM unpacking 24-bit 6 channels (beside memcpy)", ours, peer, "MB/s");
    }
    {
      // 302M packets of 24-bit stereo: headers, then 7 bytes per sample time.
      std::vector<uint8_t> aes;
      for (int p = 0; p < 100; ++p) {
        const size_t n = 7 * 1000;
        aes.insert(aes.end(), {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x00, 0x20});
        aes.insert(aes.end(), in.begin(), in.begin() + n);
      }
      const double ours = mb_per_s(aes.size(), [&] {
        L2DecAes3State st;
        size_t used = 0;
        L2DecAes3Unpack(st, 2, 24, 16, aes.data(), aes.size(), out.data(), out.size(), &used);
      });
      const double peer = mb_per_s(aes.size(), [&] { std::memcpy(out.data(), aes.data(), aes.size()); });
      bench_figure("302M unpacking 24-bit stereo (beside memcpy)", ours, peer, "MB/s");
    }
    {
      const double ours = mb_per_s(1792, [&] { L2DecBuildBurst(in.data(), 1792, out.data()); });
      const double peer = mb_per_s(1792, [&] { std::memcpy(out.data(), in.data(), 1792); });
      bench_figure("S/PDIF burst of a 1792-byte frame (beside memcpy)", ours, peer, "MB/s");
    }
  }
  return 0;
}
