// Encode speed of zandumpgaout beside twolame and ffmpeg's mp2 encoder on the same signal
// (60 s of stereo 48 kHz multi-tone, Layer II 192 kbps), each on one processor (the process
// and the peers it starts confined to the same one, as taskset would), in turns, best of
// three. Prints multiples of real time and our speed over each peer's (the peers' figures
// include starting their process and reading the WAV file).
// Usage: mpgaout_bench [seconds]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpgaout.h"
#include "zandu_test/affinity.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

// Times this encoder, twolame and ffmpeg on one generated stereo signal and prints how many times
// faster than real time each runs. The signal goes to our encoder straight from memory and to the
// peers as a WAV file in a temporary directory. Three rounds run every candidate in turn, so a
// change in machine load falls on all of them, and the shortest time of each is kept. The
// processor is confined before anything is timed or started.
std::vector<int16_t> multitone(int rate, int seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * seconds * 2);
  const double freqs[] = {220.0, 1000.0, 3150.0, 7300.0};
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    double t = static_cast<double>(i) / rate, l = 0, r = 0;
    for (int k = 0; k < 4; ++k) {
      l += 0.2 * std::sin(2 * M_PI * freqs[k] * t);
      r += 0.2 * std::sin(2 * M_PI * freqs[k] * 1.01 * t + k);
    }
    // Four tones of 0.2 peak at 0.8 at most, so the scaled value stays within about 26214 and the
    // cast cannot overflow.
    pcm[2 * i] = static_cast<int16_t>(l * 32767);
    pcm[2 * i + 1] = static_cast<int16_t>(r * 32767);
  }
  return pcm;
}

// Writes the low n bytes, lowest first. n must not exceed 4, because shifting a 32-bit value by 32
// or more is undefined.
void put_le(std::vector<uint8_t>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> wav(const std::vector<int16_t>& pcm, int rate) {
  std::vector<uint8_t> f;
  uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the data.
  put_le(f, 36 + bytes, 4);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(f, 16, 4);
  put_le(f, 1, 2);
  put_le(f, 2, 2);
  put_le(f, static_cast<uint32_t>(rate), 4);
  // Bytes per second: 4 bytes per stereo sample pair, so 192000 at 48 kHz.
  put_le(f, static_cast<uint32_t>(rate) * 4, 4);
  put_le(f, 4, 2);
  put_le(f, 16, 2);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put_le(f, bytes, 4);
  // The samples are copied as they lie in memory, which matches the WAV byte order only on a
  // little-endian machine.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
  f.insert(f.end(), p, p + bytes);
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Encodes the whole signal once; the wall-clock seconds, or a negative value on failure.
double encode_ours(const std::vector<int16_t>& pcm, int rate, const std::string& file, int model) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 0);
  s.audioBitrate = 10;  // 192 kbps
  s.psychModel = model;
  mpeg_audio_encoder* enc = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
  bufstream* out = open_bufstream_write_file(file.c_str(), 65536, nullptr);
  // Any of the three steps may fail, so the clean-up releases just what was created.
  if (!enc || !out || mpegOutAudioInit(enc, out) != 0) {
    if (enc) mpegOutAudioFree(enc);
    if (out) close_bufstream(&out, 0);
    return -1;
  }
  // The clock starts after set-up, so creating the encoder and opening the file are not counted.
  const auto t0 = std::chrono::steady_clock::now();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  // A piece is 18432 bytes, or 4608 stereo sample pairs: four Layer II frames of 1152. The last
  // piece may be shorter.
  const size_t total = pcm.size() * 2, piece = 4608 * 4;
  for (size_t at = 0; at < total; at += piece)
    mpegOutAudioPutBytes(enc, bytes + at, static_cast<uint32_t>(std::min(piece, total - at)));
  // Done codes the samples still staged, so it belongs inside the timed part.
  mpegOutAudioDone(enc, 0);
  const double t = seconds_since(t0);
  mpegOutAudioFree(enc);
  close_bufstream(&out, 0);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = 48000;
  // Text that is not a number gives 0 from atoi and is raised to 1, which keeps the signal from
  // being empty.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  std::vector<int16_t> pcm = multitone(rate, seconds);
  zandu_test::TempDir dir;
  zandu_test::ProcessorAffinity affinity;
  affinity.confine(1);
  const std::string in = dir.file("in.wav");
  zandu_test::write_file(in, wav(pcm, rate));
  const bool have_twolame = zandu_test::peer_available("twolame"), have_ffmpeg = zandu_test::peer_available("ffmpeg");

  // Our two models (2 is the default) beside twolame's default model and its models 1 and 2.
  double ours[3] = {0, 1e9, 1e9}, twolame[3] = {1e9, 1e9, 1e9}, ffmpeg = 1e9;
  bool twolame_ok = have_twolame, ffmpeg_ok = have_ffmpeg;
  const char* twolame_model[3] = {nullptr, "1", "2"};
  for (int i = 0; i < 3; ++i) {
    for (int model = 1; model <= 2; ++model) {
      const double t = encode_ours(pcm, rate, dir.file("ours.mp2"), model);
      if (t < 0) {
        std::fprintf(stderr, "encoder set-up failed\n");
        return 1;
      }
      ours[model] = std::min(ours[model], t);
    }
    for (int m = 0; m < 3 && have_twolame; ++m) {
      std::vector<std::string> args = {"twolame", "--quiet", "-b", "192", "-m", "s"};
      if (twolame_model[m]) args.insert(args.end(), {"-P", twolame_model[m]});
      args.insert(args.end(), {in, dir.file("twolame.mp2")});
      const auto t0 = std::chrono::steady_clock::now();
      // run stands left of && so that it is still called after an earlier failure. One failed run
      // marks all three twolame rows as failed.
      twolame_ok = zandu_test::run(args).ok() && twolame_ok;
      twolame[m] = std::min(twolame[m], seconds_since(t0));
    }
    if (have_ffmpeg) {
      const auto t0 = std::chrono::steady_clock::now();
      ffmpeg_ok = zandu_test::ffmpeg({"-i", in, "-c:a", "mp2", "-b:a", "192k", dir.file("ffmpeg.mp2")}).ok() && ffmpeg_ok;
      ffmpeg = std::min(ffmpeg, seconds_since(t0));
    }
  }
  std::printf("Layer II 192 kbps, %d s stereo 48 kHz, one processor (%d), best of three\n", seconds, affinity.first());
  std::printf("%-28s %8.1fx real time (%.3f s)\n", "zandumpgaout (model 2)", seconds / ours[2], ours[2]);
  std::printf("%-28s %8.1fx real time (%.3f s)\n", "zandumpgaout (model 1)", seconds / ours[1], ours[1]);
  // The last ratio is peer time over our time: 0.6 s against 0.3 s prints 2.00, and above 1 means
  // ours is faster. A peer that is not ok returns early, so its 1e9 placeholder is not printed.
  auto peer = [&](const char* name, bool ok, double t, double mine, const char* against) {
    if (!ok) {
      std::printf("%-28s not installed or failed\n", name);
      return;
    }
    std::printf("%-28s %8.1fx real time (%.3f s, process included)   ours (%s) / peer: %.2f\n", name, seconds / t, t,
                against, t / mine);
    zandu_test::bench_figure(std::string("Layer II encoding, ours (") + against + ") beside " + name, seconds / mine,
                             seconds / t, "x real time");
  };
  // Each peer is set against one of our models: model 2 faces twolame's default and -P 2, model 1
  // faces -P 1 and ffmpeg.
  peer("twolame (its default, -P 3)", twolame_ok, twolame[0], ours[2], "model 2");
  peer("twolame -P 2", twolame_ok, twolame[2], ours[2], "model 2");
  peer("twolame -P 1", twolame_ok, twolame[1], ours[1], "model 1");
  peer("ffmpeg mp2", ffmpeg_ok, ffmpeg, ours[1], "model 1");
  return 0;
}
