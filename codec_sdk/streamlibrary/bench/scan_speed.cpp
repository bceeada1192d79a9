// Scan speed of the MPEG audio frame chain on one large file, beside ffprobe -show_packets
// on the same file: the plain processor fed like the demultiplexer's data parser and the
// in-place processor fed in 64 KB chunks, each timed from reading the file to the last
// frame event. The file is a 30 s ffmpeg-made MP2 stream repeated to about 64 MB.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "spl/processors.h"
#include "spl_test/feed.h"
#include "spl_test/frames.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

std::vector<uint8_t> Load(const std::string& file) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  return bytes;
}

template <class Processor>
size_t Scan(const std::string& file, bool plain) {
  const auto bytes = Load(file);
  Processor proc;
  spl_test::FrameRecorder<SPL_AES::AESHdr> rec;
  proc.GetStream().Subscribe(&rec);
  if (plain)
    spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  else
    spl_test::FeedInChunks(proc, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), 0, 65536));
  return rec.frames.size();
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe")) {
    std::printf("ffmpeg/ffprobe not installed: nothing to compare\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string piece = dir.file("piece.mp2"), file = dir.file("large.mp2");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=30:c=pink:r=48000:a=0.3", "-ac", "2", "-c:a", "mp2",
                               "-b:a", "384k", piece});
  if (!r.ok()) {
    std::printf("ffmpeg failed: %s\n", r.err.c_str());
    return 1;
  }
  const auto one = zandu_test::read_file(piece);
  std::vector<uint8_t> all;
  while (all.size() < (64u << 20)) all.insert(all.end(), one.begin(), one.end());
  zandu_test::write_file(file, all);
  const double mb = double(all.size()) / (1 << 20);

  using Plain = SPL::ParserProcessor<SPL_AES::AESParser, SPL_AES::AESParserConsumer, SPL_AES::AESStream>;
  using InPlace = SPL::ParserProcessorInPlace<SPL_AES::AESParser, SPL_AES::AESParserConsumer, SPL_AES::AESStream>;
  Scan<Plain>(file, true);  // warm the file cache
  auto t = Clock::now();
  const size_t plainFrames = Scan<Plain>(file, true);
  const double plainSec = Seconds(t);
  t = Clock::now();
  const size_t inPlaceFrames = Scan<InPlace>(file, false);
  const double inPlaceSec = Seconds(t);
  // No frames at all: the sync search over 64 MB of noise (false syncs included).
  std::vector<uint8_t> noise(64u << 20);
  uint32_t k = 1;
  for (auto& b : noise) b = uint8_t((k = k * 1103515245u + 12345u) >> 24);
  t = Clock::now();
  {
    Plain proc;
    spl_test::FeedLikeDataParser(proc, noise.data(), noise.size());
  }
  const double noiseSec = Seconds(t);
  t = Clock::now();
  const auto probe = zandu_test::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_packets", file}, 600);
  const double probeSec = Seconds(t);
  size_t probeFrames = 0;
  for (size_t at = probe.out.find("[PACKET]"); at != std::string::npos; at = probe.out.find("[PACKET]", at + 1)) ++probeFrames;

  std::printf("file: %.1f MB MP2, 384 kbit/s 48 kHz\n", mb);
  std::printf("%-34s %10s %10s %12s\n", "scanner", "frames", "seconds", "MB/s");
  std::printf("%-34s %10zu %10.3f %12.1f\n", "plain processor (data-parser feed)", plainFrames, plainSec, mb / plainSec);
  std::printf("%-34s %10zu %10.3f %12.1f\n", "in-place processor (64 KB chunks)", inPlaceFrames, inPlaceSec, mb / inPlaceSec);
  std::printf("%-34s %10s %10.3f %12.1f\n", "plain processor on noise", "-", noiseSec, 64.0 / noiseSec);
  std::printf("%-34s %10zu %10.3f %12.1f\n", "ffprobe -show_packets", probeFrames, probeSec, mb / probeSec);
  zandu_test::bench_figure("MPEG audio frame scanning", mb / plainSec, mb / probeSec, "MB/s");
  return plainFrames == probeFrames && inPlaceFrames == probeFrames ? 0 : 1;
}
