// Helpers of the encoder tests: test signals, encoding into memory or a file, and a parser
// of the frame headers we write.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bufstream.h"
#include "memory_stream.h"
#include "mpgaout.h"

namespace mpga_test {

// Multi-tone test signal: a few sines per channel at -14 dBFS each plus a slow sweep, so
// every part of the spectrum up to 12 kHz carries energy. Interleaved.
inline std::vector<int16_t> multitone(int rate, int channels, double seconds) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> pcm(frames * channels);
  const double freqs[] = {150.0, 440.0, 1250.0, 3100.0, 6400.0, 11000.0};
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 0.0;
      for (int k = 0; k < 6; ++k) {
        double f = freqs[k] * (c ? 1.03 : 1.0);
        if (f < rate * 0.45) v += 0.09 * std::sin(2 * M_PI * f * t + k + c);
      }
      v += 0.05 * std::sin(2 * M_PI * (300.0 + 2000.0 * t) * t);
      pcm[i * channels + c] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
  }
  return pcm;
}

inline mpeg_a_settings settings_of(int layer, int bitrate_index, int mode, int crc, int model) {
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, 0);
  s.audioLayer = layer;
  s.audioBitrate = bitrate_index;
  s.audioMode = mode;
  s.errorProtection = crc;
  s.psychModel = model;
  return s;
}

// Encodes all of `pcm` through the stream; false when a call fails.
inline bool encode(const mpeg_a_settings& s, int rate, const std::vector<int16_t>& pcm, bufstream* out,
                   resource_lookup lookup = nullptr, uint32_t piece = 3000) {
  mpeg_audio_encoder* e = mpegOutAudioNew(lookup, &s, 0, 0, rate);
  if (!e) return false;
  bool ok = mpegOutAudioInit(e, out) == 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
  const size_t total = pcm.size() * 2;
  for (size_t at = 0; ok && at < total; at += piece)
    ok = mpegOutAudioPutBytes(e, p + at, static_cast<uint32_t>(std::min<size_t>(piece, total - at))) == 0;
  if (ok) ok = mpegOutAudioDone(e, 0) == 0;
  mpegOutAudioFree(e);
  return ok;
}

inline bool encode_to_file(const mpeg_a_settings& s, int rate, const std::vector<int16_t>& pcm, const std::string& path) {
  bufstream* out = open_bufstream_write_file(path.c_str(), 32768, nullptr);
  if (!out) return false;
  bool ok = encode(s, rate, pcm, out);
  close_bufstream(&out, 0);
  return ok;
}

struct ParsedFrame {
  int layer, protection, bitrate_index, sf, padding, mode, mode_extension;
  size_t offset, length;
};

// Walks the frame headers of an MPEG-1 Layer I/II stream; stops at the first damage.
inline std::vector<ParsedFrame> parse_frames(const std::vector<uint8_t>& d, bool* clean = nullptr) {
  static const int kL1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
  static const int kL2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int kRates[3] = {44100, 48000, 32000};
  std::vector<ParsedFrame> out;
  size_t at = 0;
  if (clean) *clean = true;
  while (at + 4 <= d.size()) {
    uint32_t h = (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | d[at + 3];
    ParsedFrame f{};
    int layer_code = (h >> 17) & 3;
    f.layer = 4 - layer_code;
    f.protection = ((h >> 16) & 1) == 0;
    f.bitrate_index = (h >> 12) & 15;
    f.sf = (h >> 10) & 3;
    f.padding = (h >> 9) & 1;
    f.mode = (h >> 6) & 3;
    f.mode_extension = (h >> 4) & 3;
    if ((h >> 20) != 0xFFF || ((h >> 19) & 1) != 1 || layer_code == 0 || layer_code == 1 || f.bitrate_index == 0 ||
        f.bitrate_index == 15 || f.sf == 3) {
      if (clean) *clean = false;
      break;
    }
    int kbps = f.layer == 1 ? kL1[f.bitrate_index] : kL2[f.bitrate_index];
    int rate = kRates[f.sf];
    f.length = f.layer == 1 ? size_t(4 * (12 * kbps * 1000 / rate + f.padding)) : size_t(144 * kbps * 1000 / rate + f.padding);
    f.offset = at;
    out.push_back(f);
    at += f.length;
  }
  if (clean && at != d.size()) *clean = false;
  return out;
}

// SNR of `test` against `ref` (interleaved, same channel count) at the lag that matches
// best; the lag search runs on a short window.
inline double aligned_snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels,
                          int max_lag, int* lag_out = nullptr) {
  const size_t frames_ref = ref.size() / channels, frames_test = test.size() / channels;
  const size_t start = std::min<size_t>(4000, frames_ref / 4), window = std::min<size_t>(4096, frames_ref / 3);
  int best_lag = 0;
  double best = -1e300;
  for (int lag = 0; lag <= max_lag; ++lag) {
    if (start + lag + window > frames_test) break;
    double acc = 0;
    for (size_t i = 0; i < window; ++i) acc += double(ref[(start + i) * channels]) * test[(start + i + lag) * channels];
    if (acc > best) {
      best = acc;
      best_lag = lag;
    }
  }
  if (lag_out) *lag_out = best_lag;
  // Skip the first and last 1,200 frames (encoder start-up and flush).
  const size_t from = 1200, to = std::min(frames_ref, frames_test - best_lag) - 1200;
  double sig = 0, err = 0;
  for (size_t i = from; i < to; ++i)
    for (int c = 0; c < channels; ++c) {
      double r = ref[i * channels + c], t = test[(i + best_lag) * channels + c];
      sig += r * r;
      err += (r - t) * (r - t);
    }
  return err > 0 ? 10 * std::log10(sig / err) : 1000.0;
}

// A 16-bit PCM WAV file of the interleaved samples.
inline std::vector<uint8_t> wav_file(const std::vector<int16_t>& pcm, int rate, int channels) {
  std::vector<uint8_t> f;
  auto le = [&f](uint32_t x, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  le(36 + bytes, 4);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(16, 4);
  le(1, 2);
  le(static_cast<uint32_t>(channels), 2);
  le(static_cast<uint32_t>(rate), 4);
  le(static_cast<uint32_t>(rate * channels * 2), 4);
  le(static_cast<uint32_t>(channels * 2), 2);
  le(16, 2);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  le(bytes, 4);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
  f.insert(f.end(), p, p + bytes);
  return f;
}

// Samples of the data chunk of a 16-bit WAV file; empty when it has none.
inline std::vector<int16_t> wav_samples(const std::vector<uint8_t>& f) {
  size_t at = 12;
  while (at + 8 <= f.size()) {
    uint32_t size = f[at + 4] | (f[at + 5] << 8) | (f[at + 6] << 16) | (uint32_t(f[at + 7]) << 24);
    if (std::equal(f.begin() + at, f.begin() + at + 4, "data")) {
      size_t n = std::min<size_t>(size, f.size() - at - 8) / 2;
      std::vector<int16_t> out(n);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(f[at + 8 + 2 * i] | (f[at + 9 + 2 * i] << 8));
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace mpga_test
