// Streams made by the toolkit's own encoders for tests, each encoder library of the build
// loaded by name: MPEG-1/2 video (a moving pattern), MPEG audio Layer I/II and the PCM family
// (a sine). `lookup` is the resource lookup handed to the encoder (null: its defaults).
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "zandu_test/peers.h"

namespace zandu_test {

// A library of the build loaded by name, with its entry points looked up as needed.
struct library {
  void* handle;
  explicit library(const char* file) : handle(dlopen((zandu_test::bin_dir() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~library() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

inline std::vector<uint8_t> sine_pcm(int rate, int channels, double seconds, int bytes_per_sample = 2) {
  const int n = static_cast<int>(rate * seconds);
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    const int v = static_cast<int>(8000 * std::sin(i * 0.05));
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < bytes_per_sample; ++b)
        out.push_back(static_cast<uint8_t>((v << (8 * (bytes_per_sample - 2))) >> (8 * b)));
  }
  return out;
}

// Encodes the interleaved little-endian samples `pcm` with our PCM encoder in the given layout
// (4 DVD LPCM, 10 AES3, 13 HDMV LPCM) into a stream, handed over in pieces of `piece` bytes
// (0: at once); false when the library is absent or refuses, or a call fails.
inline bool encode_pcm_bytes_into(bufstream* out, int32_t layer, int32_t channels_minus1, int32_t quantization,
                                  int32_t sample_rate, const std::vector<uint8_t>& pcm, size_t piece = 0,
                                  void* (*lookup)(const char*) = nullptr) {
  library lib("zandupcmaout.so");
  if (!lib.handle) return false;
  using new_fn = void* (*)(void*, const int32_t*, int32_t, int32_t, int32_t);
  using init_fn = int32_t (*)(void*, bufstream*);
  using put_fn = int32_t (*)(void*, const uint8_t*, uint32_t);
  using done_fn = int32_t (*)(void*, int32_t);
  using free_fn = void (*)(void*);
  const int32_t s[6] = {channels_minus1, layer, 0, 0, quantization, 128};
  void* e = lib.get<new_fn>("pcmOutAudioNew")(reinterpret_cast<void*>(lookup), s, 0, 3, sample_rate);
  if (!e) return false;
  bool ok = out && lib.get<init_fn>("pcmOutAudioInit")(e, out) == 0;
  const size_t step = piece ? piece : std::max<size_t>(pcm.size(), 1);
  for (size_t at = 0; ok && at < pcm.size(); at += step) {
    const size_t n = std::min(step, pcm.size() - at);
    ok = lib.get<put_fn>("pcmOutAudioPutBytes")(e, pcm.data() + at, static_cast<uint32_t>(n)) == 0;
  }
  ok = lib.get<done_fn>("pcmOutAudioDone")(e, 0) == 0 && ok;
  lib.get<free_fn>("pcmOutAudioFree")(e);
  return ok;
}

// Encodes `seconds` of a sine with our PCM encoder in the given layout into a stream.
inline bool encode_pcm_into(bufstream* out, int32_t layer, int32_t channels_minus1, int32_t quantization,
                            int32_t sample_rate, double seconds, void* (*lookup)(const char*) = nullptr) {
  return encode_pcm_bytes_into(out, layer, channels_minus1, quantization, sample_rate,
                               sine_pcm(sample_rate, channels_minus1 + 1, seconds, quantization ? 3 : 2), 0, lookup);
}

// Encodes `seconds` of a 48 kHz stereo sine with our Layer I/II encoder into a stream; false when
// the library is absent.
inline bool encode_layer_into(bufstream* out, int layer, int bitrate_index, double seconds) {
  library lib("zandumpgaout.so");
  if (!lib.handle) return false;
  struct settings {
    int32_t words[9];
  } s{};
  using defaults_fn = const char* (*)(void*, int32_t);
  using new_fn = void* (*)(void*, void*, int32_t, int32_t, int32_t);
  using init_fn = int32_t (*)(void*, bufstream*);
  using put_fn = int32_t (*)(void*, const uint8_t*, uint32_t);
  using done_fn = int32_t (*)(void*, int32_t);
  using free_fn = void (*)(void*);
  lib.get<defaults_fn>("mpegOutAudioDefaults")(&s, 0);
  s.words[1] = layer;
  s.words[3] = bitrate_index;
  void* e = lib.get<new_fn>("mpegOutAudioNew")(nullptr, &s, 0, 0, 48000);
  if (!e) return false;
  lib.get<init_fn>("mpegOutAudioInit")(e, out);
  const std::vector<uint8_t> pcm = sine_pcm(48000, 2, seconds);
  lib.get<put_fn>("mpegOutAudioPutBytes")(e, pcm.data(), static_cast<uint32_t>(pcm.size()));
  lib.get<done_fn>("mpegOutAudioDone")(e, 0);
  lib.get<free_fn>("mpegOutAudioFree")(e);
  return true;
}

// Encodes a moving pattern with our video encoder, loaded by name, into a stream; false when it
// is absent or refuses the settings.
inline bool encode_mpeg_video_into(bufstream* out, int32_t type, void (*adjust)(mpeg_v_settings&), int frames,
                                   void* (*lookup)(const char*) = nullptr) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgvout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  using defaults_fn = const char* (*)(mpeg_v_settings*, int32_t, int32_t);
  using new_fn = void* (*)(void*, mpeg_v_settings*, int32_t, int32_t, int32_t, int32_t);
  using init_fn = int32_t (*)(void*, bufstream*, uint32_t, void**);
  using put_fn = int32_t (*)(void*, uint8_t*, int32_t, int32_t, int32_t, uint32_t, uint32_t, void**);
  using done_fn = int32_t (*)(void*, int32_t);
  using free_fn = void (*)(void*);
  mpeg_v_settings s;
  reinterpret_cast<defaults_fn>(dlsym(lib, "mpegOutVideoDefaults"))(&s, type, 0);
  s.horizontal_size = 352;
  s.vertical_size = 240;
  s.i_frame_distance = 12;
  s.p_frame_distance = 3;
  if (adjust) adjust(s);
  void* e = reinterpret_cast<new_fn>(dlsym(lib, "mpegOutVideoNew"))(reinterpret_cast<void*>(lookup), &s, 0, -1, 0, 0);
  if (e) {
    reinterpret_cast<init_fn>(dlsym(lib, "mpegOutVideoInit"))(e, out, 0, nullptr);
    std::vector<uint8_t> frame(352 * 240 * 3 / 2);
    for (int t = 0; t < frames; ++t) {
      for (int j = 0; j < 240; ++j)
        for (int i = 0; i < 352; ++i) frame[j * 352 + i] = static_cast<uint8_t>((i + 3 * t) ^ (j * 2));
      std::fill(frame.begin() + 352 * 240, frame.end(), static_cast<uint8_t>(128 + t));
      reinterpret_cast<put_fn>(dlsym(lib, "mpegOutVideoPutFrame"))(e, frame.data(), 352, 352, 240,
                                                                  MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr);
    }
    reinterpret_cast<done_fn>(dlsym(lib, "mpegOutVideoDone"))(e, 0);
    reinterpret_cast<free_fn>(dlsym(lib, "mpegOutVideoFree"))(e);
  }
  dlclose(lib);
  return e != nullptr;
}

}  // namespace zandu_test
