// The data path with the codec adapters beside ffmpeg's stream copy: 30 s of noisy moving
// 720x576 content as a transport stream (MPEG-2 with AC-3, and H.264 with AAC) and a VOB
// (MPEG-2 with AC-3), each repeated in memory up to ZANDU_BENCH_CODEC_MB megabytes (512 by
// default). Ours: detection, then every byte through the dispatcher (blocks of 64 KB, unconsumed
// bytes offered again) into a dispatcher that counts what it would hand to the pins; the peer:
// `ffmpeg -stream_loop n -i f -map 0 -c copy -f null -` over the same number of copies.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DataParser.h"
#include "parse_codec_reader.h"
#include "parse_core_support.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingDispatcher : public DMX::DataDispatcher {
 public:
  explicit CountingDispatcher(parse_test::TestOwner* owner) : DataDispatcher(owner, &owner->config.ptsJumpThreshold) {}
  uint64_t bytes = 0;

 protected:
  bool PinEnded(DMX::DemuxerPinOutput*) override { return false; }
  void EndPin(DMX::DemuxerPinOutput*) override {}
  void HandToPin(DMX::DemuxerPinOutput*, int64_t, const uint8_t*, uint32_t length, int64_t, bool, double) override {
    bytes += length;
  }
};

void Run(const std::string& work, const std::string& piece, size_t target) {
  const std::vector<uint8_t> one = zandu_test::read_file(piece);
  if (one.empty()) return;
  const size_t copies = std::max<size_t>(1, target / one.size());
  std::vector<uint8_t> all;
  all.reserve(one.size() * copies);
  for (size_t i = 0; i < copies; ++i) all.insert(all.end(), one.begin(), one.end());

  parse_test::TestOwner owner;
  CountingDispatcher d(&owner);
  codec_test::BytesReader reader(all);
  if (d.Init(&reader, 0x400000) != S_OK) {
    std::printf("%s: detection failed\n", work.c_str());
    return;
  }
  d.Reset();
  const auto t0 = Clock::now();
  size_t pos = 0, end = 0;
  while (end < all.size()) {
    end = std::min(all.size(), end + 0x10000);
    uint32_t len = uint32_t(end - pos);
    if (end == all.size()) {
      d.ProcessLast(int64_t(pos), all.data() + pos, len);
      break;
    }
    d.ProcessData(int64_t(pos), all.data() + pos, &len);
    pos += len;
  }
  const double mb = double(all.size()) / 1048576.0;
  const double ours = mb / std::chrono::duration<double>(Clock::now() - t0).count();

  double peer = -1;
  if (zandu_test::peer_available("ffmpeg")) {
    const auto p0 = Clock::now();
    const auto r = zandu_test::ffmpeg(
        {"-stream_loop", std::to_string(copies - 1), "-i", piece, "-map", "0", "-c", "copy", "-f", "null", "-"});
    if (r.ok()) peer = mb / std::chrono::duration<double>(Clock::now() - p0).count();
  }
  std::printf("%s: %zu pins, %.0f MB in, %.0f MB to the pins\n", work.c_str(), owner.pins.size(), mb,
              double(d.bytes) / 1048576.0);
  zandu_test::bench_figure(work + " (ffmpeg: -c copy -f null)", ours, peer, "MB/s");
}

}  // namespace

int main() {
  zandu_test::TempDir dir;
  const char* env = std::getenv("ZANDU_BENCH_CODEC_MB");
  const size_t target = size_t(env ? std::atol(env) : 512) << 20;
  const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc2=rate=25:duration=30:size=720x576,noise=alls=20:allf=t",
                                        "-f", "lavfi", "-i", "sine=duration=30:sample_rate=48000"};
  struct File {
    const char* work;
    const char* name;
    std::vector<std::string> args;
  };
  const File files[] = {
      {"data path, MPEG-2 + AC-3 TS 720x576", "a.ts",
       {"-c:v", "mpeg2video", "-b:v", "8M", "-g", "12", "-bf", "2", "-c:a", "ac3", "-f", "mpegts"}},
      {"data path, H.264 + AAC TS 720x576", "b.ts",
       {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-c:a", "aac", "-f", "mpegts"}},
      {"data path, MPEG-2 + AC-3 VOB 720x576", "c.vob",
       {"-c:v", "mpeg2video", "-b:v", "8M", "-g", "12", "-bf", "2", "-c:a", "ac3", "-f", "vob"}},
  };
  for (const File& f : files) {
    std::vector<std::string> args = src;
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
    args.insert(args.end(), f.args.begin(), f.args.end());
    args.push_back(dir.file(f.name));
    if (!zandu_test::ffmpeg(args).ok()) {
      std::printf("ffmpeg could not make %s\n", f.name);
      continue;
    }
    Run(f.work, dir.file(f.name), target);
  }
  return 0;
}
