// bench_m2mux: MB/s of the multiplexing engine from pre-cut units (20 Mbit/s H.264 with B
// frames and two Layer II streams, then 8 and 32 streams) into a transport stream and a DVD
// program stream, beside `ffmpeg -c copy -f mpegts` and `-f vob` on the same elementary
// streams, side by side in one run, each the best of three. Then one row per stream scanner:
// MB/s of the scanner cutting a whole elementary stream held in memory, beside
// `ffprobe -show_packets` on the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ScannerAudio.h"
#include "ScannerH264.h"
#include "ScannerMPEG2.h"
#include "ScannerMPEG4.h"
#include "engine_driver.h"
#include "scanner_pin.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg not installed: nothing to compare\n");
    return 0;
  }
  zandu_test::TempDir dir;
  // The video is made in Matroska (ffmpeg's copy needs its time stamps) and copied out as the
  // elementary stream our engine takes.
  const std::string mkv = dir.file("v.mkv"), v = dir.file("v.h264"), a = dir.file("a.mp2");
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                               "nullsrc=size=1280x720:rate=25,geq=random(1)*255:128:128", "-filter_complex",
                               "[0:v][1:v]blend=all_mode=overlay:all_opacity=0.3", "-t", "10", "-c:v", "libx264",
                               "-preset", "ultrafast", "-bf", "2", "-b:v", "20M", "-x264-params", "aud=1", mkv},
                              900);
  if (r.ok()) r = zandu_test::ffmpeg({"-i", mkv, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", v});
  if (!r.ok()) {
    std::printf("ffmpeg failed: %s\n", r.err.c_str());
    return 1;
  }
  r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-ac", "2", "-c:a",
                          "mp2", "-b:a", "192k", "-f", "mp2", a});
  if (!r.ok()) return 1;
  const auto video = zandu_test::read_file(v), audio = zandu_test::read_file(a);
  const auto vu = m2mux_test::CutAVC(video, {}, 5000000);
  const auto au = m2mux_test::CutAudioFrames(audio, 576, 240000, 5000000);

  std::printf("%-34s %8s %10s %10s %10s %10s\n", "streams", "MB", "ours TS", "ffmpeg TS", "ours VOB", "ffmpeg VOB");
  for (int count : {3, 8, 32}) {
    // One video for every eight streams, the rest audio.
    const int videos = std::max(1, count / 8);
    std::vector<m2mux_test::DriverStream> list;
    double mb = 0;
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
      const bool isVideo = i < videos;
      list.push_back({isVideo ? 10 : 7, isVideo ? &video : &audio, isVideo ? vu : au, isVideo ? 400000 : 240000,
                      isVideo ? 20000000 : 192000});
      mb += double(isVideo ? video.size() : audio.size()) / (1 << 20);
      inputs.push_back("-i");
      inputs.push_back(isVideo ? mkv : a);
    }
    auto ours = [&](int32_t output, int32_t compat) {
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        m2mux_test::Driver d;
        d.settings.allowMissingInputs = 1;
        d.Build(output, compat, 1, list);
        const auto t = std::chrono::steady_clock::now();
        if (!d.Run()) return -1.0;
        best = std::min(best, Seconds(t));
      }
      return mb / best;
    };
    auto peer = [&](const std::string& format) {
      std::vector<std::string> args = inputs;
      for (int i = 0; i < count; ++i) {
        args.push_back("-map");
        args.push_back(std::to_string(i) + ":0");
      }
      args.insert(args.end(), {"-c", "copy", "-f", format, dir.file("peer." + format)});
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        const auto t = std::chrono::steady_clock::now();
        if (!zandu_test::ffmpeg(args, 900).ok()) return -1.0;
        best = std::min(best, Seconds(t));
      }
      return mb / best;
    };
    const double ts = ours(2, 0), fts = peer("mpegts"), vob = ours(1, 1), fvob = peer("vob");
    const std::string work = std::to_string(count) + " streams (" + std::to_string(videos) + " x 20 Mbit/s H.264)";
    std::printf("%-34s %8.1f %10.1f %10.1f %10.1f %10.1f\n", work.c_str(), mb, ts, fts, vob, fvob);
    zandu_test::bench_figure("m2mux engine, transport stream, " + work, ts, fts, "MB/s");
    zandu_test::bench_figure("m2mux engine, DVD program stream, " + work, vob, fvob, "MB/s");
  }

  // The scanners, over noisy moving content.
  struct ScannerRow {
    const char* name;
    std::vector<std::string> make;  // ffmpeg arguments after the input
    bool video;
    int kind;  // 0 MPEG-2, 1 H.264, 2 MPEG-4, 3 MPEG audio, 4 AC-3, 5 AAC, 6 PCM
  };
  const std::vector<std::string> noisyVideo = {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                                               "nullsrc=size=1280x720:rate=25,geq=random(1)*255:128:128", "-filter_complex",
                                               "[0:v][1:v]blend=all_mode=overlay:all_opacity=0.3", "-t", "10"};
  const std::vector<std::string> noisyAudio = {"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:amplitude=0.5", "-t", "60", "-ac", "2"};
  const ScannerRow rows[] = {
      {"MPEG-2 video 20 Mbit/s", {"-c:v", "mpeg2video", "-b:v", "20M", "-bf", "2", "-f", "mpeg2video"}, true, 0},
      {"H.264 20 Mbit/s", {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "20M", "-bf", "2", "-f", "h264"}, true, 1},
      {"MPEG-4 Part 2 20 Mbit/s", {"-c:v", "mpeg4", "-b:v", "20M", "-bf", "2", "-f", "m4v"}, true, 2},
      {"Layer II 384 kbit/s", {"-c:a", "mp2", "-b:a", "384k", "-f", "mp2"}, false, 3},
      {"AC-3 448 kbit/s", {"-c:a", "ac3", "-b:a", "448k", "-f", "ac3"}, false, 4},
      {"ADTS AAC 256 kbit/s", {"-c:a", "aac", "-b:a", "256k", "-f", "adts"}, false, 5},
      {"PCM s16le", {"-c:a", "pcm_s16le", "-f", "s16le"}, false, 6},
  };
  std::printf("%-34s %8s %10s %10s\n", "scanner", "MB", "ours", "ffprobe");
  for (const ScannerRow& row : rows) {
    const std::string file = dir.file(std::string("scan") + std::to_string(row.kind));
    std::vector<std::string> args = row.video ? noisyVideo : noisyAudio;
    args.insert(args.end(), row.make.begin(), row.make.end());
    args.push_back(file);
    if (!zandu_test::ffmpeg(args, 900).ok()) {
      std::printf("%-34s (ffmpeg could not make the stream)\n", row.name);
      continue;
    }
    const auto bytes = zandu_test::read_file(file);
    const double mb = double(bytes.size()) / (1 << 20);
    double best = 1e30;
    size_t units = 0;
    for (int rep = 0; rep < 3; ++rep) {
      m2mux_test::StandInPin pin(row.video, bytes.size() + 16);
      std::unique_ptr<m2mux::CScannerBase> s;
      switch (row.kind) {
        case 0: s = std::make_unique<m2mux::CScannerMPEG2>(pin); break;
        case 1: s = std::make_unique<m2mux::CScannerH264>(pin); break;
        case 2: s = std::make_unique<m2mux::CScannerMPEG4>(pin); break;
        case 3: s = std::make_unique<m2mux::CScannerAES>(pin); break;
        case 4: s = std::make_unique<m2mux::CScannerAC3>(pin); break;
        case 5: s = std::make_unique<m2mux::CScannerAAC>(pin); break;
        default: s = std::make_unique<m2mux::CScannerLPCM>(pin); break;
      }
      const auto t = std::chrono::steady_clock::now();
      pin.Start();
      pin.Feed(bytes.data(), bytes.size());
      pin.End(*s);
      best = std::min(best, Seconds(t));
      units = pin.units.size();
    }
    const double ours = mb / best;
    double peerBest = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      const auto t = std::chrono::steady_clock::now();
      std::vector<std::string> probe = {"ffprobe", "-v", "error", "-show_packets"};
      if (row.kind == 6) probe.insert(probe.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2"});
      probe.push_back(file);
      if (!zandu_test::run(probe, 900).ok()) break;
      peerBest = std::min(peerBest, Seconds(t));
    }
    const double peer = peerBest < 1e30 ? mb / peerBest : -1.0;
    std::printf("%-34s %8.1f %10.1f %10.1f   (%zu units)\n", row.name, mb, ours, peer, units);
    zandu_test::bench_figure(std::string("m2mux scanner, ") + row.name, ours, peer, "MB/s");
  }
  return 0;
}
