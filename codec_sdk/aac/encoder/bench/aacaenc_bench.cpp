// The AAC engine beside `ffmpeg -c:a aac` on the same 20 s of 48 kHz stereo (a moving tone
// mix with noise): times real time for each.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aacaenc.h"
#include "zandu_test/bench.h"
#include "zandu_test/peers.h"

namespace {

// Times one aacOutAudioPutBytes call over 20 seconds of generated stereo PCM, then ffmpeg coding
// the same samples, and reports both as multiples of real time. The three callbacks act as a sink:
// each requested piece lands at the start of the same buffer and overwrites the one before, so no
// output is kept.
uint8_t g_out[16384];
uint32_t Chunk(bufstream*) { return 4096; }
uint8_t* Request(bufstream*, uint32_t n) { return n <= sizeof g_out ? g_out : nullptr; }
uint32_t Confirm(bufstream*, uint32_t n) { return n; }

}  // namespace

int main() {
  const int rate = 48000, ch = 2, seconds = 20;
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * seconds * ch);
  uint32_t noise = 1;
  for (size_t i = 0; i < pcm.size() / ch; ++i) {
    const double t = double(i) / rate;
    for (int c = 0; c < ch; ++c) {
      // Unsigned wrap-around is the generator's modulus, so the noise is the same on each run.
      noise = noise * 1664525u + 1013904223u;
      const double f = 300 + 200 * std::sin(t * 0.7 + c);
      // The tone peaks at 8000 and the noise spans -1000 to 1000, so a sample stays within 9000
      // and fits 16 bits.
      pcm[i * ch + c] = int16_t(8000 * std::sin(2 * M_PI * f * t) + ((noise >> 16) % 2001) - 1000.0);
    }
  }
  int32_t w[AACAENC_SETTINGS_WORDS];
  aacOutAudioDefaults(w, 0);
  w[AACAENC_BITRATE] = 19;  // 128 kbit/s
  aac_audio_encoder* e = aacOutAudioNew(nullptr, w, 0, -1, rate);
  if (!e) return 1;
  // Zeroed callbacks matter: the encoder tests copy_bytes and auxinfo for null before it uses
  // them.
  bufstream bs{};
  bs.chunk_size = Chunk;
  bs.request = Request;
  bs.confirm = Confirm;
  aacOutAudioInit(e, &bs);
  const auto t0 = std::chrono::steady_clock::now();
  aacOutAudioPutBytes(e, reinterpret_cast<const uint8_t*>(pcm.data()), uint32_t(pcm.size() * 2));
  const double ours = seconds / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  aacOutAudioFree(e);

  // Stays -1 when ffmpeg is absent or its run fails.
  double peer = -1;
  if (zandu_test::peer_available("ffmpeg")) {
    zandu_test::TempDir dir;
    const std::string raw = dir.file("in.s16");
    zandu_test::write_file(raw, pcm.data(), pcm.size() * 2);
    // This clock covers the whole ffmpeg process, start-up and file reading included; ours starts
    // after the encoder is set up.
    const auto t1 = std::chrono::steady_clock::now();
    const auto r = zandu_test::ffmpeg({"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", raw, "-c:a", "aac", "-b:a",
                                       "128k", "-threads", "1", "-f", "adts", "-y", "/dev/null"});
    if (r.ok()) peer = seconds / std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  }
  zandu_test::bench_figure("AAC LC encode 48 kHz stereo 128 kbit/s", ours, peer, "x real time");
  return 0;
}
