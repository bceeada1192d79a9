// Transport stream speed on one large ffmpeg-made transport stream (MPEG-2 video and MP2 in
// one program, H.264 and AC-3 in another), beside `ffmpeg -i x -map 0 -c copy -f null -` on
// the same file: the transport stream with detecting PID streams (the first pass), then
// with the typed payload streams that parse every picture and audio frame, both fed like
// the demultiplexer's data parser.
#include <cstdio>
#include <string>
#include <vector>

#include "spl/ts_streams.h"
#include "spl_test/bench.h"
#include "spl_test/feed.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

using spl_test::Clock;
using spl_test::Seconds;
using Count = spl_test::CountStates;

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg not installed: nothing to compare\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string file = dir.file("large.ts");
  auto r = zandu_test::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=rate=25:duration=60:size=720x576", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=60:sample_rate=48000", "-map", "0:v", "-map", "1:a", "-map", "0:v", "-map", "1:a",
       "-pix_fmt", "yuv420p", "-c:v:0", "mpeg2video", "-b:v:0", "6M", "-c:v:1", "libx264", "-preset", "ultrafast",
       "-b:v:1", "4M", "-c:a:0", "mp2", "-c:a:1", "ac3", "-program", "program_num=1:st=0:st=2", "-program",
       "program_num=2:st=1:st=3", "-f", "mpegts", file},
      900);
  if (!r.ok()) {
    std::printf("ffmpeg failed: %s\n", r.err.c_str());
    return 1;
  }
  const auto bytes = zandu_test::read_file(file);
  const double mb = double(bytes.size()) / (1 << 20);

  SPL_TS::TSTransportStreamProcessor proc;
  SPL_TS::SetPacketSize(proc, 188);
  Count packets;
  proc.GetStream().Subscribe(&packets);
  auto t = Clock::now();
  spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  const double detectSec = Seconds(t);
  auto& ts = proc.GetStream();
  ts.FinishDetection();
  proc.Reset();
  std::vector<Count> payload(16);
  size_t i = 0, streams = 0;
  for (uint16_t pid = 16; pid < 0x1FFF; ++pid) {
    auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(ts.FindPIDStream(pid));
    if (!s) continue;
    for (auto& [id, typed] : s->GetProgramStream().GetStreams()) {
      ++streams;
      if (auto* p = typed->GetPayloadStream(); p && i < payload.size())
        dynamic_cast<SPL::StreamStateHelper*>(p)->Subscribe(&payload[i++]);
    }
  }
  t = Clock::now();
  spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  const double typedSec = Seconds(t);
  size_t headers = 0;
  for (const Count& c : payload) headers += c.n;

  t = Clock::now();
  const auto copy = zandu_test::run({"ffmpeg", "-v", "error", "-i", file, "-map", "0", "-c", "copy", "-f", "null", "-"}, 600);
  const double ffmpegSec = Seconds(t);

  std::printf("file: %.1f MB transport stream, two programs (MPEG-2 6 Mbit/s + MP2, H.264 4 Mbit/s + AC-3), "
              "%zu typed streams\n",
              mb, streams);
  std::printf("%-40s %12s %10s %10s\n", "parser", "states", "seconds", "MB/s");
  std::printf("%-40s %12zu %10.3f %10.1f\n", "transport, detecting PID streams", packets.n, detectSec, mb / detectSec);
  std::printf("%-40s %12zu %10.3f %10.1f\n", "transport, typed payload streams", headers, typedSec, mb / typedSec);
  std::printf("%-40s %12s %10.3f %10.1f\n", "ffmpeg -map 0 -c copy -f null", copy.ok() ? "-" : "failed", ffmpegSec,
              mb / ffmpegSec);
  zandu_test::bench_figure("transport stream parsing, typed payload streams", mb / typedSec, copy.ok() ? mb / ffmpegSec : -1, "MB/s");
  return copy.ok() ? 0 : 1;
}
