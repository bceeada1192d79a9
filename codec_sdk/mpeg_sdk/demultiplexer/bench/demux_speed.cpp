// Demultiplexing speed beside ffmpeg on the same files (not a test): ffmpeg makes a large
// program stream (-f vob, MPEG-2 video and AC-3) and a large transport stream (MPEG-2 video
// and MP2). We push every stream through one parser, pull the video through its own parser,
// and build the transport stream's index with picture analysis; ffmpeg copies every stream
// into the null muxer (-map 0 -c copy -f null -) and ffprobe lists every packet
// (-show_packets). Prints MB/s and seconds (wall clock, best of three; the peers' figures
// include starting their processes).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mpgdmux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A sink that accepts everything and only counts it, so push timing has no cost of storing the
// data. bs.state points back at the object itself: a copied or moved Sink would still count into
// the old one, so a Sink must stay where it was constructed.
struct Sink {
  bufstream bs{};
  uint64_t bytes = 0;
  Sink() {
    bs.state = this;
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1 << 20; };
    // Returns n to report the whole piece as taken; the data pointer is ignored.
    bs.copy_bytes = [](bufstream* b, uint8_t*, uint32_t n) {
      static_cast<Sink*>(b->state)->bytes += n;
      return n;
    };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
  }
};

// Returns null when creating or opening fails, with the demuxer already freed; otherwise the
// caller owns it and must call mpegDemuxFree.
mpgdmux* open(const std::string& path) {
  mpgdmux_settings s{};
  mpgdmux* d = mpegDemuxNew(nullptr, nullptr, &s);
  if (d && mpegDemuxOpen(d, 0, path.c_str()) != 0) {
    mpegDemuxFree(d);
    return nullptr;
  }
  return d;
}

uint32_t stream_count(mpgdmux* d) {
  program_info_struct pi{};
  return mpegDemuxGetProgramInfo(d, &pi, 0) ? 0 : pi.streams;
}

// The clock starts after the file is open and stops before the demuxer is freed, so parser setup
// and stream lookup count but opening does not. Returns -1 if the file can't be opened.
double push_seconds(const std::string& path) {
  mpgdmux* d = open(path);
  if (!d) return -1;
  auto t0 = Clock::now();
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(d, &ps);
  // Sized once and never grown, because the parser is given pointers into these elements.
  std::vector<Sink> sinks(stream_count(d));
  for (uint32_t i = 0; i < sinks.size(); ++i) {
    mpgdmux_stream_settings ss{0, i, &sinks[i].bs};
    mpegDemuxAddStream(d, parser, &ss);
  }
  // Zero and negative results both end the loop, so a push that fails midway still yields a time.
  while (mpegDemuxPush(d, parser) > 0) {}
  double t = since(t0);
  mpegDemuxFree(d);
  return t;
}

double pull_seconds(const std::string& path) {
  mpgdmux* d = open(path);
  if (!d) return -1;
  auto t0 = Clock::now();
  mpgdmux_parser_settings ps{};
  int parser = mpegDemuxNewParser(d, &ps);
  // Only chunk_size is set here. The loop calls out.auxinfo, which mpegDemuxAddStream has to fill
  // in first, so the stream must be added before the first pull.
  bufstream out{};
  out.chunk_size = [](bufstream*) -> uint32_t { return 0; };
  mpgdmux_stream_settings ss{0, 0, &out};
  mpegDemuxAddStream(d, parser, &ss);
  // Volatile keeps the compiler from dropping the sum, which nothing reads afterwards.
  volatile uint64_t bytes = 0;
  for (;;) {
    demux_packet_info r{};
    if (out.auxinfo(&out, 0, MPGDMUX_AUX_PACKET, &r, sizeof r) != 0 || r.end_of_data) break;
    bytes = bytes + r.length;
  }
  double t = since(t0);
  mpegDemuxFree(d);
  return t;
}

double index_seconds(const std::string& path) {
  mpgdmux* d = open(path);
  if (!d) return -1;
  auto t0 = Clock::now();
  int r = mpegDemuxCreateIndex(d, 1);
  double t = since(t0);
  mpegDemuxFree(d);
  return r ? -1 : t;
}

// Takes the smallest time, so a failure's -1 beats every real one: 0.8, -1 and 0.9 give -1, and
// the rate computed from it prints as negative.
template <class F>
double best_of_three(F f) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, f());
  return best;
}

double run_seconds(const std::vector<std::string>& argv) {
  auto t0 = Clock::now();
  auto r = zandu_test::run(argv, 600);
  return r.ok() ? since(t0) : -1;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed; nothing to compare\n");
    return 0;
  }
  zandu_test::TempDir dir;
  // Both lavfi sources are endless; -t 60 after the last input limits the output to 60 seconds,
  // 1500 frames at 25 a second. The per-file codec options and the path must follow, since ffmpeg
  // applies options to the next file named.
  const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                                        "sine=sample_rate=48000", "-t", "60", "-q:v", "2"};
  struct File { const char* name; std::vector<std::string> args; } files[] = {
      {"big.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}},
      {"big.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
  };
  std::printf("%-8s %8s %12s %12s %14s %12s %14s\n", "file", "MB", "push MB/s", "pull MB/s", "ffmpeg MB/s",
              "index s", "ffprobe pkt s");
  for (auto& f : files) {
    std::string path = dir.file(f.name);
    std::vector<std::string> a = src;
    a.insert(a.end(), f.args.begin(), f.args.end());
    a.push_back(path);
    if (!zandu_test::ffmpeg(a, 900).ok()) {
      std::printf("%s: ffmpeg could not make it\n", f.name);
      continue;
    }
    // Divides by 1048576, so the figures are in MiB.
    const double mb = double(zandu_test::read_file(path).size()) / 1048576.0;
    const double push = best_of_three([&] { return push_seconds(path); });
    const double pull = best_of_three([&] { return pull_seconds(path); });
    const double peer = best_of_three([&] {
      return run_seconds({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"});
    });
    // Index and ffprobe times are taken for the transport stream only; the other row shows -1 in
    // both columns.
    const bool ts = std::string(f.name).find(".ts") != std::string::npos;
    const double index = ts ? best_of_three([&] { return index_seconds(path); }) : -1;
    const double probe = ts ? best_of_three([&] {
      return run_seconds({"ffprobe", "-v", "error", "-show_packets", "-o", "/dev/null", path});
    }) : -1;
    std::printf("%-8s %8.1f %12.0f %12.0f %14.0f %12.3f %14.3f\n", f.name, mb, mb / push, mb / pull, mb / peer, index,
                probe);
    zandu_test::bench_figure(std::string("MPEG demultiplexing (push), ") + f.name, mb / push, mb / peer, "MiB/s");
  }
  return 0;
}
