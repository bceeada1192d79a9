// bench_m2mux: MB/s of the multiplexing engine from pre-cut units (20 Mbit/s H.264 with B
// frames and two Layer II streams, then 8 and 32 streams) into a transport stream and a DVD
// program stream, beside `ffmpeg -c copy -f mpegts` and `-f vob` on the same elementary
// streams, side by side in one run, each the best of three. Then one row per stream scanner:
// MB/s of the scanner cutting a whole elementary stream held in memory, beside
// `ffprobe -show_packets` on the same file.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ScannerFactory.h"
#include "engine_driver.h"
#include "scanner_pin.h"
#include "vc1_fixture.h"
#include "R35.h"
#include "com/api.h"
#include "R35Ids.h"
#include "dshow/testsupport/file_writer.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "win32/text.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

// Wall time on the steady clock, so a change of the system time cannot distort a measurement.
double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// User plus system time of all threads of this process. Child processes are not in RUSAGE_SELF, so
// ffmpeg's work does not count. Only the difference of two calls is meaningful.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

// The bytes in 64 KiB samples, the first at time 0, then end of stream.
std::vector<PushItem> Pieces(const std::vector<uint8_t>& es) {
  std::vector<PushItem> items;
  // The last piece takes what is left: 150000 bytes become 65536, 65536 and 18928. An empty stream
  // yields the end of stream alone.
  for (size_t at = 0; at < es.size(); at += 65536) {
    PushItem it;
    it.bytes.assign(es.begin() + long(at), es.begin() + long(std::min(es.size(), at + 65536)));
    // Later pieces carry no times set here, so the filter has to find the timing of the rest in
    // the stream itself.
    if (at == 0) it.start = 0, it.stop = 1;
    items.push_back(std::move(it));
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

CMediaType VideoOrAudio(bool video) {
  CMediaType mt;
  if (video) {
    mt.SetType(&MEDIATYPE_Video);
    // The type for video carries no format block: neither size nor rate is announced, only that
    // this is H.264.
    mt.SetSubtype(&m2mux::MEDIASUBTYPE_H264_Demux);
    return mt;
  }
  mt.SetType(&MEDIATYPE_Audio);
  const GUID sub = FourCCGuid(0x50);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  w.wFormatTag = 0x50;
  w.nChannels = 2;
  w.nSamplesPerSec = 48000;
  // 24000 bytes per second is 192 kbit/s, the rate main encodes the Layer II file with.
  w.nAvgBytesPerSec = 24000;
  mt.SetFormat(reinterpret_cast<BYTE*>(&w), sizeof w);
  return mt;
}

// One graph run: push sources into the filter, its output through the File Writer. Seconds
// from Run to completion, and the CPU seconds and output bytes of the run; false on failure.
bool GraphRun(int output, const std::vector<const std::vector<uint8_t>*>& streams, const std::vector<bool>& video,
              const std::string& file, double& seconds, double& cpu, double& outMB) {
  // Builds a fresh graph for each run and takes it down on every path after the graph exists. The
  // steps after a failure are skipped through ok, so the cleanup at the end sees whatever was
  // built.
  GraphRegisterBuiltinClasses();
  IGraphBuilder* g = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&g))))
    return false;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT hr = S_OK;
  auto* mux = static_cast<m2mux::CR35*>(m2mux::CR35::CreateInstance(nullptr, &hr));
  mux->NonDelegatingAddRef();
  // One variant serves both settings. They are committed before anything is connected, so the
  // connections are made with the chosen output in force.
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = output;
  mux->SetValue(&m2mux::fp::Output, &v);
  v.lVal = 0;
  mux->SetValue(&m2mux::fp::InitialWaiting, &v);
  mux->ApplyPending(0);
  g->AddFilter(mux, u"Mux");
  std::vector<PushSource*> sources;
  bool ok = true;
  for (size_t k = 0; k < streams.size() && ok; ++k) {
    const CMediaType mt = VideoOrAudio(video[k]);
    auto* src = new PushSource(mt, 8, 65536);
    src->NonDelegatingAddRef();
    g->AddFilter(src, nullptr);
    // The pins are asked for again for each stream, so one that appears after a connection is
    // found. Without a break the last unconnected pin wins.
    m2mux::CPin_In* free = nullptr;
    for (m2mux::CPin_In* p : mux->InputPins())
      if (!p->IsConnected()) free = p;
    ok = free && SUCCEEDED(g->ConnectDirect(src->GetPin(0), free, &mt));
    // Stored even when the connection failed, so the cleanup removes and releases it too.
    sources.push_back(src);
  }
  IBaseFilter* writer = nullptr;
  IPin* in = nullptr;
  if (ok) ok = SUCCEEDED(zandu::dshowtest::AddFileWriter(g, file, &writer, &in));
  if (ok) ok = SUCCEEDED(g->ConnectDirect(mux->GetPin(0), in, nullptr));
  if (in) in->Release();
  if (ok) {
    // The samples are cut before the clock starts; copying the input is not part of the measured
    // time.
    std::vector<std::vector<PushItem>> feeds;
    for (const auto* s : streams) feeds.push_back(Pieces(*s));
    const double cpu0 = CpuSeconds();
    const auto t = std::chrono::steady_clock::now();
    control->Run();
    // Each source gets its own feed, which ends with an end of stream; completion depends on all
    // of them ending.
    for (size_t k = 0; k < sources.size(); ++k) sources[k]->Push(std::move(feeds[k]));
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    // Falls back to false, so running out of waits counts as a failure just like an abort.
    ok = false;
    // At most 6000 waits of 100 ms, ten minutes without events. Any other event uses up one turn
    // as well.
    for (int waited = 0; waited < 6000; ++waited) {
      if (events->GetEvent(&code, &a, &b, 100) != S_OK) continue;
      events->FreeEventParams(code, a, b);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) {
        ok = code == EC_COMPLETE;
        break;
      }
    }
    // Taken before Stop, so shutting the graph down is not measured.
    seconds = Seconds(t);
    cpu = CpuSeconds() - cpu0;
    control->Stop();
    // The file is read only after Stop, when the writer is no longer receiving data. A MB here is
    // 2^20 bytes, as for the input.
    outMB = double(zandu_test::read_file(file).size()) / (1 << 20);
  }
  // Repeated for the paths that never reached the run above; the filters must be stopped before
  // they are removed.
  control->Stop();
  for (PushSource* s : sources) {
    g->RemoveFilter(s);
    s->NonDelegatingRelease();
  }
  // Null when a source failed to connect, since the writer is then never added.
  if (writer) {
    g->RemoveFilter(writer);
    writer->Release();
  }
  g->RemoveFilter(mux);
  mux->NonDelegatingRelease();
  events->Release();
  control->Release();
  g->Release();
  return ok;
}

}  // namespace

int main() {
  // A missing peer is not an error, so the exit code stays 0.
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg not installed: nothing to compare\n");
    return 0;
  }
  zandu_test::TempDir dir;
  // The video is made in Matroska (ffmpeg's copy needs its time stamps) and copied out as the
  // elementary stream our engine takes.
  const std::string mkv = dir.file("v.mkv"), v = dir.file("v.h264"), a = dir.file("a.mp2");
  // Noise is blended in at 30 per cent because a plain test pattern compresses too well to fill 20
  // Mbit/s. The aud option puts a delimiter before each picture.
  auto r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                               "nullsrc=size=1280x720:rate=25,geq=random(1)*255:128:128", "-filter_complex",
                               "[0:v][1:v]blend=all_mode=overlay:all_opacity=0.3", "-t", "10", "-c:v", "libx264",
                               "-preset", "ultrafast", "-bf", "2", "-b:v", "20M", "-x264-params", "aud=1", mkv},
                              900);
  // Matroska stores H.264 units with length prefixes; the bitstream filter turns them into the
  // start codes an elementary stream needs.
  if (r.ok()) r = zandu_test::ffmpeg({"-i", mkv, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", v});
  if (!r.ok()) {
    std::printf("ffmpeg failed: %s\n", r.err.c_str());
    return 1;
  }
  r = zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-ac", "2", "-c:a",
                          "mp2", "-b:a", "192k", "-f", "mp2", a});
  if (!r.ok()) return 1;
  const auto video = zandu_test::read_file(v), audio = zandu_test::read_file(a);
  // Cutting is done once here, so the engine rows measure multiplexing without any scanning.
  const auto vu = m2mux_test::CutAVC(video, {}, 5000000);
  // A Layer II frame holds 1152 samples, 24 ms at 48 kHz or 240000 units of 100 ns. At 192 kbit/s
  // that is 576 bytes.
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
      // Stream kind, bytes, units, duration of a unit and bit rate. 400000 is one picture at 25
      // per second, and 240000 one audio frame.
      list.push_back({isVideo ? 10 : 7, isVideo ? &video : &audio, isVideo ? vu : au, isVideo ? 400000 : 240000,
                      isVideo ? 20000000 : 192000});
      // Input size, counting a stream again each time it is repeated; both sides' speeds are
      // divided out of this same figure.
      mb += double(isVideo ? video.size() : audio.size()) / (1 << 20);
      inputs.push_back("-i");
      // ffmpeg reads the video from Matroska, so its input differs in container but not in
      // pictures.
      inputs.push_back(isVideo ? mkv : a);
    }
    auto ours = [&](int32_t output, int32_t compat) {
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        // A new driver for each repetition, built before the clock starts, so only Run is timed.
        m2mux_test::Driver d;
        d.settings.allowMissingInputs = 1;
        d.Build(output, compat, 1, list);
        const auto t = std::chrono::steady_clock::now();
        // -1 marks a failure in the table; it is not a speed.
        if (!d.Run()) return -1.0;
        best = std::min(best, Seconds(t));
      }
      return mb / best;
    };
    auto peer = [&](const std::string& format) {
      std::vector<std::string> args = inputs;
      // Without the maps ffmpeg would pick one video and one audio stream by itself instead of
      // taking them all.
      for (int i = 0; i < count; ++i) {
        args.push_back("-map");
        args.push_back(std::to_string(i) + ":0");
      }
      args.insert(args.end(), {"-c", "copy", "-f", format, dir.file("peer." + format)});
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        // ffmpeg's time includes starting the process, reading the inputs and writing the file,
        // whereas the engine row above starts with everything in memory.
        const auto t = std::chrono::steady_clock::now();
        if (!zandu_test::ffmpeg(args, 900).ok()) return -1.0;
        best = std::min(best, Seconds(t));
      }
      return mb / best;
    };
    // Output 2 is the transport stream and 1 the program stream; the second argument is 1 only for
    // the DVD form.
    const double ts = ours(2, 0), fts = peer("mpegts"), vob = ours(1, 1), fvob = peer("vob");
    const std::string work = std::to_string(count) + " streams (" + std::to_string(videos) + " x 20 Mbit/s H.264)";
    std::printf("%-34s %8.1f %10.1f %10.1f %10.1f %10.1f\n", work.c_str(), mb, ts, fts, vob, fvob);
    zandu_test::bench_figure("m2mux engine, transport stream, " + work, ts, fts, "MB/s");
    zandu_test::bench_figure("m2mux engine, DVD program stream, " + work, vob, fvob, "MB/s");
  }

  // The whole filter in a graph: push sources (64 KiB samples) into it, its output through the
  // File Writer, beside ffmpeg's stream copy of the same streams; MB/s of input and CPU seconds
  // per output MB.
  std::printf("%-34s %8s %10s %10s %12s %10s %10s\n", "graph", "MB", "ours TS", "ffmpeg TS", "CPU s/MB TS", "ours VOB",
              "ffmpeg VOB");
  for (int count : {3, 8, 32}) {
    const int videos = std::max(1, count / 8);
    std::vector<const std::vector<uint8_t>*> streams;
    std::vector<bool> isVideo;
    std::vector<std::string> inputs;
    double mb = 0;
    for (int i = 0; i < count; ++i) {
      streams.push_back(i < videos ? &video : &audio);
      isVideo.push_back(i < videos);
      mb += double(streams.back()->size()) / (1 << 20);
      inputs.push_back("-i");
      inputs.push_back(i < videos ? mkv : a);
    }
    // The CPU figure belongs to the fastest run, not to the lowest CPU use, so both numbers
    // describe the same repetition. It stays -1 when a run fails before one succeeded or when
    // nothing was written.
    auto ours = [&](int output, double& cpuPerMB) {
      double best = 1e30;
      cpuPerMB = -1;
      for (int rep = 0; rep < 3; ++rep) {
        double secs = 0, cpu = 0, outMB = 0;
        // All repetitions write to the same name, so the size read afterwards is that of the run
        // just made.
        if (!GraphRun(output, streams, isVideo, dir.file("graph.out"), secs, cpu, outMB)) return -1.0;
        if (secs < best) {
          best = secs;
          cpuPerMB = outMB > 0 ? cpu / outMB : -1;
        }
      }
      return mb / best;
    };
    auto peer = [&](const std::string& format) {
      std::vector<std::string> args = inputs;
      for (int i = 0; i < count; ++i) args.insert(args.end(), {"-map", std::to_string(i) + ":0"});
      args.insert(args.end(), {"-c", "copy", "-f", format, dir.file("graphpeer." + format)});
      double best = 1e30;
      for (int rep = 0; rep < 3; ++rep) {
        const auto t = std::chrono::steady_clock::now();
        if (!zandu_test::ffmpeg(args, 900).ok()) return -1.0;
        best = std::min(best, Seconds(t));
      }
      return mb / best;
    };
    double cpuTS = 0, cpuPS = 0;
    const double ts = ours(2, cpuTS), fts = peer("mpegts"), ps = ours(1, cpuPS), fps = peer("vob");
    const std::string work = std::to_string(count) + " streams (" + std::to_string(videos) + " x 20 Mbit/s H.264)";
    std::printf("%-34s %8.1f %10.1f %10.1f %12.4f %10.1f %10.1f\n", work.c_str(), mb, ts, fts, cpuTS, ps, fps);
    zandu_test::bench_figure("m2mux graph, transport stream, " + work, ts, fts, "MB/s");
    zandu_test::bench_figure("m2mux graph, program stream, " + work, ps, fps, "MB/s");
  }

  // The scanners, over noisy moving content.
  struct ScannerRow {
    // One row of the scanner table: its label, how to make the stream, and which scanner is to cut
    // it. Rows that name no timing mode get 0; only the reconstruction row sets 1.
    const char* name;
    std::vector<std::string> make;  // ffmpeg arguments after the input
    bool video;
    int32_t streamType;
    int timingMode = 0;
  };
  const std::vector<std::string> noisyVideo = {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                                               "nullsrc=size=1280x720:rate=25,geq=random(1)*255:128:128", "-filter_complex",
                                               "[0:v][1:v]blend=all_mode=overlay:all_opacity=0.3", "-t", "10"};
  // Audio runs for 60 seconds against 10 for video, since its far lower rates would otherwise
  // leave little to measure.
  const std::vector<std::string> noisyAudio = {"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:amplitude=0.5", "-t", "60", "-ac", "2"};
  const ScannerRow rows[] = {
      {"MPEG-2 video 20 Mbit/s", {"-c:v", "mpeg2video", "-b:v", "20M", "-bf", "2", "-f", "mpeg2video"}, true, 1},
      {"H.264 20 Mbit/s", {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "20M", "-bf", "2", "-f", "h264"}, true, 10},
      {"H.264 20 Mbit/s, reconstruction", {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "20M", "-bf", "2", "-f", "h264"},
       true, 10, 1},
      {"MPEG-4 Part 2 20 Mbit/s", {"-c:v", "mpeg4", "-b:v", "20M", "-bf", "2", "-f", "m4v"}, true, 5},
      {"VC-1 hand-made, 100 KB pictures", {}, true, 17},
      {"Layer II 384 kbit/s", {"-c:a", "mp2", "-b:a", "384k", "-f", "mp2"}, false, 2},
      {"AC-3 448 kbit/s", {"-c:a", "ac3", "-b:a", "448k", "-f", "ac3"}, false, 3},
      {"ADTS AAC 256 kbit/s", {"-c:a", "aac", "-b:a", "256k", "-f", "adts"}, false, 11},
      {"PCM s16le", {"-c:a", "pcm_s16le", "-f", "s16le"}, false, 13},
  };
  std::printf("%-34s %8s %10s %10s\n", "scanner", "MB", "ours", "ffprobe");
  for (const ScannerRow& row : rows) {
    // Type and timing mode both go into the name, because the two H.264 rows share type 10.
    const std::string file = dir.file(std::string("scan") + std::to_string(row.streamType) + "_" + std::to_string(row.timingMode));
    // The command is the common noisy input, then the row's own codec arguments, then the file.
    // The VC-1 row has no codec arguments and does not use the command.
    std::vector<std::string> args = row.video ? noisyVideo : noisyAudio;
    args.insert(args.end(), row.make.begin(), row.make.end());
    args.push_back(file);
    // No open encoder writes VC-1: a hand-made stream of 250 pictures.
    const bool made = row.streamType == 17
                          ? zandu_test::write_file(file, m2mux_test::MakeVc1(std::string(25, 'I') + std::string(225, 'P'), 3, {}, true, 100000).bytes)
                          : zandu_test::ffmpeg(args, 900).ok();
    // One codec missing from the installed ffmpeg costs only its own row.
    if (!made) {
      std::printf("%-34s (ffmpeg could not make the stream)\n", row.name);
      continue;
    }
    const auto bytes = zandu_test::read_file(file);
    const double mb = double(bytes.size()) / (1 << 20);
    double best = 1e30;
    size_t units = 0;
    for (int rep = 0; rep < 3; ++rep) {
      // Pin and scanner are new for each repetition and made before the clock starts, so no state
      // or set-up cost carries over. The size leaves room for the whole stream plus 16 bytes.
      m2mux_test::StandInPin pin(row.video, bytes.size() + 16);
      pin.timingMode = row.timingMode;
      std::unique_ptr<m2mux::CScannerBase> s = m2mux::CreateScanner(row.streamType, pin);
      const auto t = std::chrono::steady_clock::now();
      pin.Start();
      pin.Feed(bytes.data(), bytes.size());
      // The end must be signalled after the feed: a scanner that finds a unit's end by the start
      // of the next can only then give out the last one. It belongs to the timed work.
      pin.End(*s);
      best = std::min(best, Seconds(t));
      // Taken from the last repetition; each one cuts the same bytes.
      units = pin.units.size();
    }
    const double ours = mb / best;
    double peerBest = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
      const auto t = std::chrono::steady_clock::now();
      std::vector<std::string> probe = {"ffprobe", "-v", "error", "-show_packets"};
      // Raw PCM has no header that ffprobe could recognise, so format, rate and channels are
      // spelled out. For VC-1 the format is named as well.
      if (row.streamType == 13) probe.insert(probe.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2"});
      if (row.streamType == 17) probe.insert(probe.end(), {"-f", "vc1"});
      probe.push_back(file);
      // A failure ends the repetitions but keeps the best time so far. If none succeeded, 1e30 is
      // still there and the peer's speed becomes -1.
      if (!zandu_test::run(probe, 900).ok()) break;
      peerBest = std::min(peerBest, Seconds(t));
    }
    const double peer = peerBest < 1e30 ? mb / peerBest : -1.0;
    std::printf("%-34s %8.1f %10.1f %10.1f   (%zu units)\n", row.name, mb, ours, peer, units);
    zandu_test::bench_figure(std::string("m2mux scanner, ") + row.name, ours, peer, "MB/s");
  }
  return 0;
}
