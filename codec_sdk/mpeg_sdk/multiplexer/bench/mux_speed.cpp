// Side-by-side benchmark (not a test) of the multiplexer and ffmpeg's muxers: 20 seconds of
// MPEG-2 video at 8 Mbit/s with AC-3 and MPEG audio, written by ffmpeg once, multiplexed by us
// into an MPEG-2 program stream and a generic transport stream, in file mode (inputs by name)
// and in stream mode (a producer thread per input reading its file in 64 KiB pieces through the
// access-unit rebuilders of the multiplexer filter, which write into the input's fifo and send
// the messages an encoder would), both to a counting output, and by `ffmpeg -c copy -f vob` and
// `-f mpegts` (to a file in the same folder). Stream mode must give file mode's bytes, and
// ffprobe must read them. Prints the output size and MB/s of output per second of wall clock for
// each (ffmpeg's: of its own -benchmark time). Without ffmpeg it says so and stops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_frames.h"
#include "bufstream.h"
#include "mpeg_video_units.h"
#include "mpgmux.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

int quiet(const char*, ...) { return 0; }
void* lookup(const char* name) {
  if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf"))
    return reinterpret_cast<void*>(&quiet);
  return nullptr;
}

// The output: the null stream's slots, counting the bytes, or keeping them when asked (the check).
struct counting_output {
  bufstream stream{};
  bufstream* bs = &stream;
  uint64_t count = 0;
  std::vector<uint8_t>* kept = nullptr;
  counting_output() {
    init_bufstream_null(bs, nullptr);
    bs->done(bs, 0);
    bs->done = [](bufstream*, int32_t) {};
    bs->free = nullptr;
    bs->state = this;
    bs->copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      auto* self = static_cast<counting_output*>(b->state);
      self->count += n;
      if (self->kept) self->kept->insert(self->kept->end(), p, p + n);
      return n;
    };
  }
  counting_output(const counting_output&) = delete;
  counting_output& operator=(const counting_output&) = delete;
};

struct input_file {
  std::string name;
  uint32_t kind;              // MPGMUX_STREAM_VIDEO or MPGMUX_STREAM_AUDIO
  muxmpeg::audio_kind audio;  // of an audio input
};

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

// One file-mode run; seconds of wall clock, or -1.
double file_mode(int32_t preset, const std::vector<input_file>& inputs, counting_output& out) {
  mpeg_m_settings s;
  mpegOutMuxDefaults(&s, preset);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  if (!m) return -1;
  const auto start = clock_type::now();
  bool ok = mpegOutMuxInitFileBS(m, nullptr, out.bs) == 0;
  for (const input_file& in : inputs) {
    stream_settings set{};
    set.flags = in.kind;
    ok = ok && mpegOutMuxAddFile(m, &set, in.name.c_str(), 0) == 0;
  }
  ok = ok && mpegOutMux(m) == 0;
  ok = mpegOutMuxDone(m, 0) == 0 && ok;
  const double seconds = seconds_since(start);
  mpegOutMuxFree(m);
  return ok ? seconds : -1;
}

// The multiplexer filter's fifo sizes.
constexpr uint32_t kVideoFifo = 4 << 20, kAudioFifo = 2 << 20, kPiece = 65536;

// A producer's wait for room in its fifo: the other producers' units run the loop that empties
// it. Given up when the multiplexer refused a message or nothing moved for ten seconds.
struct room_wait {
  const std::atomic<bool>* failed;
  clock_type::time_point since{};
  uint64_t last = ~uint64_t{0};
  static bool wait(void* context, uint64_t written, uint64_t) {
    auto* self = static_cast<room_wait*>(context);
    if (*self->failed) return false;
    if (written != self->last)
      self->last = written, self->since = clock_type::now();
    else if (seconds_since(self->since) > 10)
      return false;
    std::this_thread::yield();
    return true;
  }
};

// Reads the file in pieces through its rebuilder into the fifo; false when the file could not
// be read, bytes could not be written or the multiplexer refused a message.
bool produce(bufstream* we, const input_file& in, int32_t pulldown, std::atomic<bool>& failed) {
  FILE* f = std::fopen(in.name.c_str(), "rb");
  if (!f) return false;
  muxmpeg::unit_output out(we);
  room_wait wait{&failed};
  out.set_wait(room_wait::wait, &wait);
  std::unique_ptr<muxmpeg::mpeg_video_units> video;
  std::unique_ptr<muxmpeg::audio_framer> audio;
  if (in.kind == MPGMUX_STREAM_VIDEO) {
    muxmpeg::mpeg_video_options o;
    o.pulldown = pulldown;
    video = std::make_unique<muxmpeg::mpeg_video_units>(out, o);
  } else {
    audio = std::make_unique<muxmpeg::audio_framer>(out, in.audio);
  }
  std::vector<uint8_t> piece(kPiece);
  bool ok = true;
  for (size_t n; ok && (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;) {
    if (video)
      video->push(piece.data(), n, 0);
    else
      ok = audio->push(piece.data(), n) == muxmpeg::audio_framer::result::ok;
    ok = ok && !out.refused() && out.lost() == 0;
  }
  std::fclose(f);
  if (video)
    video->end();
  else
    audio->end();
  out.send(MPGMUX_IN_END);
  return ok && !out.refused() && out.lost() == 0;
}

// One stream-mode run; seconds of wall clock, or -1.
double stream_mode(int32_t preset, const std::vector<input_file>& inputs, counting_output& out) {
  mpeg_m_settings s;
  mpegOutMuxDefaults(&s, preset);
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  if (!m) return -1;
  const auto start = clock_type::now();
  bool ok = mpegOutMuxInitStream(m, nullptr, out.bs) == 0;
  std::vector<fifo_bufstream*> fifos;
  for (const input_file& in : inputs) {
    const uint32_t bytes = in.kind == MPGMUX_STREAM_VIDEO ? kVideoFifo : kAudioFifo;
    fifos.push_back(open_bufstream_fifo(bytes, 4097));
    stream_settings set{};
    set.flags = in.kind;
    set.fifo_size = int32_t(bytes);
    ok = ok && fifos.back() && mpegOutMuxAddStream(m, &set, &fifos.back()->read_end) == 0;
  }
  std::atomic<bool> failed{false};
  if (ok) {
    std::vector<std::thread> threads;
    for (size_t k = 0; k < inputs.size(); ++k)
      threads.emplace_back([&, k] {
        if (!produce(&fifos[k]->write_end, inputs[k], s.muxPulldownFlag, failed)) failed = true;
      });
    for (std::thread& t : threads) t.join();
  }
  ok = mpegOutMuxDone(m, ok && !failed ? 0 : 1) == 0 && ok && !failed;
  const double seconds = seconds_since(start);
  mpegOutMuxFree(m);
  for (fifo_bufstream* f : fifos) close_bufstream_fifo(f);
  return ok ? seconds : -1;
}

// Best of `runs`; the output's size in *size. -1 when a run failed.
double best_of(int runs, const std::function<double(counting_output&)>& run, uint64_t* size) {
  double best = 1e9;
  for (int k = 0; k < runs; ++k) {
    counting_output out;
    const double t = run(out);
    if (t < 0) return -1;
    best = std::min(best, t);
    *size = out.count;
  }
  return best;
}

}  // namespace

int main() {
  if (!zandu_test::peer_available("ffmpeg")) {
    std::printf("ffmpeg is not installed: it writes the inputs, so there is nothing to measure\n");
    return 0;
  }
  zandu_test::TempDir dir;
  const std::string video = dir.file("v.m2v"), ac3 = dir.file("a.ac3"), mp2 = dir.file("a.mp2"), vob = dir.file("out.vob");
  const bool made =
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "20", "-c:v", "mpeg2video", "-b:v", "8000k",
                          "-maxrate", "8000k", "-minrate", "8000k", "-bufsize", "1835008", "-g", "12", "-bf", "2", video})
          .ok() &&
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=20", "-ac", "2", "-c:a", "ac3", "-b:a", "384k", ac3})
          .ok() &&
      zandu_test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=20", "-c:a", "mp2", "-b:a", "224k", mp2}).ok();
  if (!made) {
    std::printf("ffmpeg could not write the inputs\n");
    return 1;
  }
  const std::vector<input_file> inputs = {{video, MPGMUX_STREAM_VIDEO, muxmpeg::audio_kind::mpeg},
                                          {ac3, MPGMUX_STREAM_AUDIO, muxmpeg::audio_kind::ac3},
                                          {mp2, MPGMUX_STREAM_AUDIO, muxmpeg::audio_kind::mpeg}};
  struct row {
    const char* title;
    const char* short_title;
    int32_t preset;
    const char* format;
    const char* label;
    std::string file;
  };
  const row rows[] = {{"MPEG-2 program stream", "program stream", MPGMUX_TYPE_MPEG2, "vob", "ffmpeg -c copy -f vob", vob},
                      {"MPEG-2 transport stream", "transport stream", 0x10000, "mpegts", "ffmpeg -c copy -f mpegts",
                       dir.file("out.ts")}};
  constexpr int kRuns = 5;
  for (const row& r : rows) {
    // The check: stream mode gives file mode's bytes, and ffprobe reads all three streams.
    std::vector<uint8_t> filed, streamed;
    {
      counting_output a, b;
      a.kept = &filed;
      b.kept = &streamed;
      if (file_mode(r.preset, inputs, a) < 0 || stream_mode(r.preset, inputs, b) < 0) {
        std::printf("our multiplexer failed\n");
        return 1;
      }
    }
    if (streamed != filed) {
      size_t k = 0;
      while (k < std::min(streamed.size(), filed.size()) && streamed[k] == filed[k]) ++k;
      std::printf("%s: stream mode did not give the bytes of file mode (%zu and %zu bytes, first difference at %zu)\n",
                  r.title, streamed.size(), filed.size(), k);
      return 1;
    }
    const std::string check = dir.file(std::string("streamed.") + r.format);
    zandu_test::write_file(check, streamed);
    const auto probed = zandu_test::probe_streams(check);
    std::remove(check.c_str());
    if (probed.size() != 3) {
      std::printf("%s: ffprobe finds %zu streams in the stream-mode output, not 3\n", r.title, probed.size());
      return 1;
    }

    uint64_t size = 0, stream_size = 0;
    auto file_run = [&](counting_output& out) { return file_mode(r.preset, inputs, out); };
    auto stream_run = [&](counting_output& out) { return stream_mode(r.preset, inputs, out); };
    const double best = best_of(kRuns, file_run, &size), stream_best = best_of(kRuns, stream_run, &stream_size);
    if (best < 0 || stream_best < 0) {
      std::printf("our multiplexer failed\n");
      return 1;
    }
    double ff_best = 1e9;
    uint64_t ff_size = 0;
    for (int k = 0; k < kRuns; ++k) {
      // Raw elementary streams carry no time stamps: the transport muxer needs them made. Its
      // time is its own (-benchmark "rtime"): starting the program and probing the inputs took
      // more than half of its wall clock here, and would count as multiplexing.
      zandu_test::RunResult run;
      const double t = zandu_test::ffmpeg_own_seconds({"-fflags", "+genpts", "-i", video, "-fflags", "+genpts", "-i", ac3,
                                                       "-fflags", "+genpts", "-i", mp2, "-map", "0", "-map", "1", "-map",
                                                       "2", "-c", "copy", "-f", r.format, r.file},
                                                      300, &run);
      if (t <= 0) {
        std::printf("%s failed: %s\n", r.label, run.err.c_str());
        return 1;
      }
      ff_best = std::min(ff_best, t);
      ff_size = zandu_test::read_file(r.file).size();
    }
    const double file_rate = double(size) / best / 1e6, stream_rate = double(stream_size) / stream_best / 1e6;
    const double ff_rate = double(ff_size) / ff_best / 1e6;
    std::printf("%s, 20 s of 8 Mbit/s MPEG-2 video with AC-3 and MPEG audio (best of %d)\n", r.title, kRuns);
    std::printf("%-28s %12s %10s %10s\n", "", "bytes", "seconds", "MB/s");
    std::printf("%-28s %12llu %10.4f %10.1f\n", "zandu (file mode)", static_cast<unsigned long long>(size), best,
                file_rate);
    std::printf("%-28s %12llu %10.4f %10.1f\n", "zandu (stream mode)", static_cast<unsigned long long>(stream_size),
                stream_best, stream_rate);
    std::printf("%-28s %12llu %10.4f %10.1f\n", r.label, static_cast<unsigned long long>(ff_size), ff_best, ff_rate);
    zandu_test::bench_figure(std::string("MPEG multiplexing, ") + r.title, file_rate, ff_rate, "MB/s");
    zandu_test::bench_figure(std::string("MPEG multiplexing, ") + r.title + ", stream mode", stream_rate, ff_rate,
                             "MB/s");
    zandu_test::bench_figure(std::string("MPEG ") + r.short_title + " stream mode beside file mode", stream_rate,
                             file_rate, "MB/s");
  }
  std::printf("(ffmpeg's time is its own -benchmark time: starting the program and probing its inputs left out)\n");
  return 0;
}
