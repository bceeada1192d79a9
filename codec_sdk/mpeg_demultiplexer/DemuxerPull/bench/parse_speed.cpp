// Speed of the parse stage: connection (detection, the initial scan, pin creation) over an ffmpeg
// DVD program stream and a transport stream of noisy moving 720x576 MPEG-2 video with AC-3, and a
// transport stream of H.264 with AAC (20 s each), then the data path (the data parser, the container, carrier and codec adapters, the
// dispatcher's window and time supervision) over the file repeated to some 400 MB in memory,
// fed as the pull thread feeds it (64 KB reads, unconsumed bytes offered again) into a
// dispatcher that counts what it would hand to the pins; beside `ffmpeg -i f -map 0 -c copy -f
// null -` over the same repeated bytes in a file. Run it pinned with taskset to compare with one
// processor.
#include <chrono>
#include <cstdio>

#include "file_source.h"
#include "parse_core_support.h"
#include "spl_test/made_files.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using Clock = std::chrono::steady_clock;

namespace {

class CountingDispatcher : public DMX::DataDispatcher {
 public:
  explicit CountingDispatcher(parse_test::TestOwner* owner) : DataDispatcher(owner, &owner->config.ptsJumpThreshold) {}
  uint64_t bytes = 0, blocks = 0;

 protected:
  bool PinEnded(DMX::DemuxerPinOutput*) override { return false; }
  void EndPin(DMX::DemuxerPinOutput*) override {}
  void HandToPin(DMX::DemuxerPinOutput*, int64_t, const uint8_t*, uint32_t length, int64_t, bool, double) override {
    bytes += length;
    ++blocks;
  }
};

struct Figures {
  double connectMs = 0;
  double mbps = 0;
  uint64_t delivered = 0;
  size_t pins = 0;
};

Figures Measure(const spl_test::MadeFile& f, const std::vector<uint8_t>& data) {
  Figures out;
  for (int pass = 0; pass < 3; ++pass) {  // the best of three
    parse_test::TestOwner owner;
    CountingDispatcher d(&owner);
    mpgdmx_test::Source source(f.path);
    const auto t0 = Clock::now();
    if (d.Init(source.reader, 0x400000) != S_OK) return out;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    d.Reset();
    d.bytes = 0;
    const auto t1 = Clock::now();
    size_t pos = 0, end = 0;
    while (end < data.size()) {
      end = std::min(data.size(), end + 65536);
      uint32_t length = uint32_t(end - pos);
      if (end == data.size()) {
        d.ProcessLast(int64_t(pos), data.data() + pos, length);
        break;
      }
      d.ProcessData(int64_t(pos), data.data() + pos, &length);
      pos += length;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t1).count();
    out.connectMs = pass == 0 ? ms : std::min(out.connectMs, ms);
    out.mbps = std::max(out.mbps, double(data.size()) / 1e6 / seconds);
    out.delivered = d.bytes;
    out.pins = owner.pins.size();
  }
  return out;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed; nothing to measure\n");
    return 0;
  }
  const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t",
                                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "20"};
  const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-b:v", "8M", "-g", "12", "-c:a", "ac3"};
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-c:a", "aac"};
  struct Kind {
    const char* name;
    const char* file;
    const char* format;
    const std::vector<std::string>* codecs;
  };
  for (const Kind& k : {Kind{"DVD program stream", "speed.vob", "dvd", &mpeg2},
                        Kind{"transport stream", "speed.ts", "mpegts", &mpeg2},
                        Kind{"transport stream, H.264 and AAC", "speed264.ts", "mpegts", &h264}}) {
    std::vector<std::string> args = input;
    args.insert(args.end(), k.codecs->begin(), k.codecs->end());
    args.insert(args.end(), {"-f", k.format});
    const auto& f = spl_test::MakeOnce(k.file, args);
    if (f.path.empty()) return 1;
    std::vector<uint8_t> data;
    while (data.size() < 400u << 20) data.insert(data.end(), f.bytes.begin(), f.bytes.end());
    const Figures fig = Measure(f, data);
    // The peer over the same repeated bytes from a file (in the page cache once written).
    zandu_test::TempDir dir;
    const std::string big = dir.file(k.file);
    if (!zandu_test::write_file(big, data)) return 1;
    double peer = -1;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      if (!zandu_test::ffmpeg({"-i", big, "-map", "0", "-c", "copy", "-f", "null", "-"}).ok()) break;
      peer = std::max(peer, double(data.size()) / 1e6 / std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::printf("%s: %zu bytes a copy, %zu bytes fed, %zu pins, %llu payload bytes, connection %.1f ms\n", k.name,
                f.bytes.size(), data.size(), fig.pins, static_cast<unsigned long long>(fig.delivered), fig.connectMs);
    zandu_test::bench_figure(std::string("parse stage data path, ") + k.name, fig.mbps, peer, "MB/s");
  }
  return 0;
}
