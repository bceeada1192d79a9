// Encode speed of zandumpgaout beside twolame and ffmpeg's mp2 encoder on the same signal
// (20 s of stereo 48 kHz multi-tone, Layer II 192 kbps), printed as multiples of real time.
// Usage: mpgaout_bench [seconds]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpgaout.h"
#include "zandu_test/peers.h"

namespace {

std::vector<int16_t> multitone(int rate, int seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * seconds * 2);
  const double freqs[] = {220.0, 1000.0, 3150.0, 7300.0};
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    double t = static_cast<double>(i) / rate, l = 0, r = 0;
    for (int k = 0; k < 4; ++k) {
      l += 0.2 * std::sin(2 * M_PI * freqs[k] * t);
      r += 0.2 * std::sin(2 * M_PI * freqs[k] * 1.01 * t + k);
    }
    pcm[2 * i] = static_cast<int16_t>(l * 32767);
    pcm[2 * i + 1] = static_cast<int16_t>(r * 32767);
  }
  return pcm;
}

void put_le(std::vector<uint8_t>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> wav(const std::vector<int16_t>& pcm, int rate) {
  std::vector<uint8_t> f;
  uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  put_le(f, 36 + bytes, 4);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(f, 16, 4);
  put_le(f, 1, 2);
  put_le(f, 2, 2);
  put_le(f, static_cast<uint32_t>(rate), 4);
  put_le(f, static_cast<uint32_t>(rate) * 4, 4);
  put_le(f, 4, 2);
  put_le(f, 16, 2);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put_le(f, bytes, 4);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
  f.insert(f.end(), p, p + bytes);
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = 48000;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<int16_t> pcm = multitone(rate, seconds);
  zandu_test::TempDir dir;

  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 0);
  s.audioBitrate = 10;  // 192 kbps
  mpeg_audio_encoder* enc = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
  bufstream* out = open_bufstream_write_file(dir.file("ours.mp2").c_str(), 65536, nullptr);
  if (!enc || !out || mpegOutAudioInit(enc, out) != 0) {
    std::fprintf(stderr, "encoder set-up failed\n");
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const size_t total = pcm.size() * 2, piece = 4608 * 4;
  for (size_t at = 0; at < total; at += piece)
    mpegOutAudioPutBytes(enc, bytes + at, static_cast<uint32_t>(std::min(piece, total - at)));
  mpegOutAudioDone(enc, 0);
  double ours = seconds_since(t0);
  mpegOutAudioFree(enc);
  close_bufstream(&out, 0);
  std::printf("%-28s %8.1fx real time (%.3f s for %d s)\n", "zandumpgaout Layer II", seconds / ours, ours, seconds);

  std::string in = dir.file("in.wav");
  zandu_test::write_file(in, wav(pcm, rate));
  if (zandu_test::peer_available("twolame")) {
    t0 = std::chrono::steady_clock::now();
    auto r = zandu_test::run({"twolame", "--quiet", "-b", "192", "-m", "s", in, dir.file("twolame.mp2")});
    double t = seconds_since(t0);
    if (r.ok()) std::printf("%-28s %8.1fx real time (%.3f s, process included)\n", "twolame", seconds / t, t);
  } else {
    std::printf("twolame: not installed\n");
  }
  if (zandu_test::peer_available("ffmpeg")) {
    t0 = std::chrono::steady_clock::now();
    auto r = zandu_test::ffmpeg({"-i", in, "-c:a", "mp2", "-b:a", "192k", dir.file("ffmpeg.mp2")});
    double t = seconds_since(t0);
    if (r.ok()) std::printf("%-28s %8.1fx real time (%.3f s, process included)\n", "ffmpeg mp2", seconds / t, t);
  } else {
    std::printf("ffmpeg: not installed\n");
  }
  return 0;
}
