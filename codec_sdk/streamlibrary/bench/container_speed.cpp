// Program stream speed on one large ffmpeg-made DVD VOB, beside
// `ffmpeg -i x -map 0 -c copy -f null -` on the same file: the container with detecting
// streams (the first pass), then with the typed payload streams that parse every picture
// and audio frame, both fed like the demultiplexer's data parser.
#include <cstdio>
#include <string>
#include <vector>

#include "spl/containers.h"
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
  const std::string file = dir.file("large.vob");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:duration=60:size=720x576", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=60:sample_rate=48000", "-target", "pal-dvd", "-b:v", "6M",
                               file},
                              600);
  if (!r.ok()) {
    std::printf("ffmpeg failed: %s\n", r.err.c_str());
    return 1;
  }
  // Loaded before any timer starts, so the two parser timings exclude disk reads, while the ffmpeg
  // timing includes starting the process and reading the file.
  const auto bytes = zandu_test::read_file(file);
  const double mb = double(bytes.size()) / (1 << 20);

  SPL_PS::PSProgramStreamProcessor proc;
  Count packets;
  proc.GetStream().Subscribe(&packets);
  auto t = Clock::now();
  spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  const double detectSec = Seconds(t);
  // Ends the detecting pass before the payload streams are looked up below. The reset then readies
  // the processor to take the same bytes from the start again.
  proc.GetStream().FinishDetection();
  proc.Reset();
  // Sized once for the streams found in the first pass. Subscribe is given the address of an
  // element, so the vector must not grow or move while the processor is in use.
  std::vector<Count> payload(proc.GetStream().GetStreams().size());
  size_t i = 0;
  for (auto& [id, s] : proc.GetStream().GetStreams()) {
    if (auto* p = s->GetPayloadStream()) dynamic_cast<SPL::StreamStateHelper*>(p)->Subscribe(&payload[i]);
    // Advances for streams without a payload stream too, so a counter's index matches its stream
    // and skipped ones stay at 0.
    ++i;
  }
  // Restarted here so that the subscription work above is not timed.
  t = Clock::now();
  spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  const double typedSec = Seconds(t);
  size_t headers = 0;
  for (const Count& c : payload) headers += c.n;

  t = Clock::now();
  const auto copy = zandu_test::run({"ffmpeg", "-v", "error", "-i", file, "-map", "0", "-c", "copy", "-f", "null", "-"}, 600);
  const double ffmpegSec = Seconds(t);

  std::printf("file: %.1f MB DVD program stream (MPEG-2 video 6 Mbit/s, MP2), %zu streams\n", mb,
              proc.GetStream().GetStreams().size());
  std::printf("%-40s %12s %10s %10s\n", "parser", "states", "seconds", "MB/s");
  std::printf("%-40s %12zu %10.3f %10.1f\n", "container, detecting streams", packets.n, detectSec, mb / detectSec);
  std::printf("%-40s %12zu %10.3f %10.1f\n", "container, typed payload streams", headers, typedSec, mb / typedSec);
  std::printf("%-40s %12s %10.3f %10.1f\n", "ffmpeg -map 0 -c copy -f null", copy.ok() ? "-" : "failed", ffmpegSec,
              mb / ffmpegSec);
  // A rate of -1 stands in for ffmpeg's figure when its run failed, and the exit code is then 1
  // although the parser figures were printed.
  zandu_test::bench_figure("program stream parsing, typed payload streams", mb / typedSec, copy.ok() ? mb / ffmpegSec : -1, "MB/s");
  return copy.ok() ? 0 : 1;
}
