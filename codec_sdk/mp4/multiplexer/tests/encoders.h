// Our encoders as producers of the multiplexer's tests, loaded by name from the build folder:
// the MPEG-2 video encoder, the Layer II encoder and the PCM encoder, writing into any stream.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mpegvout.h"
#include "mpgaout.h"
#include "pcmaout.h"
#include "mux_test_util.h"
#include "zandu_test/peers.h"

namespace mp4mux_test {

// Our MPEG-2 video encoder, loaded by name: `frames` frames of a moving pattern at 352x240
// into `out` (with its 0xF0001 picture messages); false when it is absent or refuses.
inline bool EncodeMpeg2(bufstream* out, int32_t pulldown, int frames) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgvout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  mpeg_v_settings s;
  reinterpret_cast<decltype(&mpegOutVideoDefaults)>(dlsym(lib, "mpegOutVideoDefaults"))(&s, MPEG_TYPE_MPEG2, 0);
  s.horizontal_size = 352;
  s.vertical_size = 240;
  s.i_frame_distance = 12;
  s.p_frame_distance = 3;
  s.pulldown_flag = pulldown;
  if (pulldown) {
    // 23.976 frames per second coded progressive, shown at 29.97 through repeated fields.
    s.frame_rate_code = 1;
    s.progressive_frame = 1;
    s.progressive_sequence = 0;
    for (int32_t& v : s.frame_pred_dct_tab) v = 1;
  }
  venc_encoder* e =
      reinterpret_cast<decltype(&mpegOutVideoNew)>(dlsym(lib, "mpegOutVideoNew"))(CollectingLookup, &s, 0, -1, 0, 0);
  bool ok = false;
  if (e) {
    ok = out && reinterpret_cast<decltype(&mpegOutVideoInit)>(dlsym(lib, "mpegOutVideoInit"))(e, out, 0, nullptr) == 0;
    std::vector<uint8_t> frame(352 * 240 * 3 / 2);
    for (int t = 0; ok && t < frames; ++t) {
      for (int j = 0; j < 240; ++j)
        for (int i = 0; i < 352; ++i) frame[size_t(j) * 352 + size_t(i)] = uint8_t((i + 3 * t) ^ (j * 2));
      std::fill(frame.begin() + 352 * 240, frame.end(), uint8_t(128 + t));
      reinterpret_cast<decltype(&mpegOutVideoPutFrame)>(dlsym(lib, "mpegOutVideoPutFrame"))(
          e, frame.data(), 352, 352, 240, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr);
    }
    reinterpret_cast<decltype(&mpegOutVideoDone)>(dlsym(lib, "mpegOutVideoDone"))(e, 0);
    reinterpret_cast<decltype(&mpegOutVideoFree)>(dlsym(lib, "mpegOutVideoFree"))(e);
  }
  dlclose(lib);
  return ok;
}

// Our Layer II encoder, loaded by name, writing `seconds` of a 48 kHz stereo tone into `out`
// (with its 0xF0002 frame messages); false when it is absent.
inline bool EncodeLayerTwo(bufstream* out, double seconds) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandumpgaout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  mpeg_a_settings s{};
  reinterpret_cast<decltype(&mpegOutAudioDefaults)>(dlsym(lib, "mpegOutAudioDefaults"))(&s, 0);
  s.audioLayer = 2;
  s.audioBitrate = 12;
  mpeg_audio_encoder* e =
      reinterpret_cast<decltype(&mpegOutAudioNew)>(dlsym(lib, "mpegOutAudioNew"))(nullptr, &s, 0, 0, 48000);
  if (e) {
    reinterpret_cast<decltype(&mpegOutAudioInit)>(dlsym(lib, "mpegOutAudioInit"))(e, out);
    std::vector<uint8_t> pcm;
    const int samples = int(48000 * seconds);
    pcm.reserve(size_t(samples) * 4);
    for (int i = 0; i < samples; ++i) {
      const int16_t v = int16_t(6000 * std::sin(i * 0.03));
      for (int c = 0; c < 2; ++c) pcm.insert(pcm.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    reinterpret_cast<decltype(&mpegOutAudioPutBytes)>(dlsym(lib, "mpegOutAudioPutBytes"))(e, pcm.data(),
                                                                                           uint32_t(pcm.size()));
    reinterpret_cast<decltype(&mpegOutAudioDone)>(dlsym(lib, "mpegOutAudioDone"))(e, 0);
    reinterpret_cast<decltype(&mpegOutAudioFree)>(dlsym(lib, "mpegOutAudioFree"))(e);
  }
  dlclose(lib);
  return e != nullptr;
}

// Our PCM encoder's DVD LPCM, loaded by name: the interleaved 16-bit samples (1 or 2 channels,
// 48 or 96 kHz) into `out` behind its 8-byte stream header, big-endian, with its 0xF0002 packet
// messages; the last packet is completed with zeros. False when it is absent or refuses.
inline bool EncodeLpcm(bufstream* out, const std::vector<int16_t>& samples, int channels, int rate) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandupcmaout.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  pcm_a_settings s{};
  s.channels = channels - 1;
  s.layer = PCM_LAYER_DVD_LPCM;
  s.dynamicRangeControl = 128;
  pcm_audio_encoder* e =
      reinterpret_cast<decltype(&pcmOutAudioNew)>(dlsym(lib, "pcmOutAudioNew"))(CollectingLookup, &s, 0, 3, rate);
  bool ok = false;
  if (e) {
    ok = out && reinterpret_cast<decltype(&pcmOutAudioInit)>(dlsym(lib, "pcmOutAudioInit"))(e, out) == 0;
    // Little-endian input, in pieces that do not match the packets.
    std::vector<uint8_t> pcm;
    for (int16_t v : samples) pcm.insert(pcm.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
    auto put = reinterpret_cast<decltype(&pcmOutAudioPutBytes)>(dlsym(lib, "pcmOutAudioPutBytes"));
    for (size_t at = 0; ok && at < pcm.size(); at += 1000)
      ok = put(e, pcm.data() + at, uint32_t(std::min<size_t>(1000, pcm.size() - at))) == 0;
    ok = reinterpret_cast<decltype(&pcmOutAudioDone)>(dlsym(lib, "pcmOutAudioDone"))(e, 0) == 0 && ok;
    reinterpret_cast<decltype(&pcmOutAudioFree)>(dlsym(lib, "pcmOutAudioFree"))(e);
  }
  dlclose(lib);
  return ok;
}

}  // namespace mp4mux_test
