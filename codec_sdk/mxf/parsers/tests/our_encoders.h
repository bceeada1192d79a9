// Our MPEG video and PCM encoders run through their exported interfaces into memory, with
// every announced unit (0xF0001 pictures, 0xF0002 audio packets) kept beside the bytes.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bufstream.h"
#include "mpeg_v_settings.h"
#include "mpegvout.h"
#include "pcmaout.h"

namespace mxf_test {

struct Encoded {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> announced;  // byte counts in announcement order
  std::string error;
};

// A writable stream that keeps what is written and the first word of every 0xF0001/0xF0002.
struct MemoryOut {
  bufstream bs{};
  std::vector<uint8_t> chunk = std::vector<uint8_t>(1 << 20);
  Encoded* out;

  explicit MemoryOut(Encoded* o) : out(o) {
    bs.bytes_available = [](bufstream*) -> uint32_t { return 1u << 20; };
    bs.chunk_size = [](bufstream*) -> uint32_t { return 1u << 20; };
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
      auto* m = static_cast<MemoryOut*>(b->state);
      return n <= m->chunk.size() ? m->chunk.data() : nullptr;
    };
    bs.confirm = [](bufstream* b, uint32_t n) -> uint32_t {
      auto* m = static_cast<MemoryOut*>(b->state);
      m->out->bytes.insert(m->out->bytes.end(), m->chunk.begin(), m->chunk.begin() + n);
      return n;
    };
    bs.copy_bytes = [](bufstream* b, uint8_t* p, uint32_t n) -> uint32_t {
      static_cast<MemoryOut*>(b->state)->out->bytes.insert(static_cast<MemoryOut*>(b->state)->out->bytes.end(), p, p + n);
      return n;
    };
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      if ((id == 0xF0001 || id == 0xF0002) && p && size >= 4) {
        uint32_t n;
        std::memcpy(&n, p, 4);
        static_cast<MemoryOut*>(b->state)->out->announced.push_back(n);
      }
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
};

inline void quiet_printer(const char*, ...) {}
inline void* quiet_lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf" || n == "wrn_printf" || n == "inf_printf" || n == "prg_printf")
    return reinterpret_cast<void*>(quiet_printer);
  return nullptr;
}

// A moving I420 picture.
inline void moving_picture(std::vector<uint8_t>& f, int w, int h, int t) {
  f.assign(size_t(w) * h * 3 / 2, 128);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) f[size_t(j) * w + i] = uint8_t(((i + 3 * t) ^ (j * 2)) & 0xFF);
}

// Settings of a preset of mpegOutVideoDefaults, changed by `adjust`.
inline mpeg_v_settings video_settings(int32_t preset, const std::function<void(mpeg_v_settings&)>& adjust = {}) {
  mpeg_v_settings s{};
  mpegOutVideoDefaults(&s, preset, 1);
  if (adjust) adjust(s);
  return s;
}

// Encodes `frames` moving pictures into `out` (a caller's stream) or into memory.
inline Encoded encode_video(const mpeg_v_settings& settings, int frames, bufstream* out = nullptr) {
  Encoded r;
  mpeg_v_settings s = settings;
  MemoryOut mem(&r);
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (!e) {
    r.error = "video encoder refused its settings";
    return r;
  }
  if (mpegOutVideoInit(e, out ? out : &mem.bs, 0, nullptr) != 0) r.error = "video Init failed";
  std::vector<uint8_t> f;
  for (int t = 0; t < frames && r.error.empty(); ++t) {
    moving_picture(f, s.horizontal_size, s.vertical_size, t);
    if (mpegOutVideoPutFrame(e, f.data(), s.horizontal_size, s.horizontal_size, s.vertical_size,
                             MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) != 0)
      r.error = "PutFrame failed";
  }
  if (mpegOutVideoDone(e, 0) != 0 && r.error.empty()) r.error = "video Done failed";
  mpegOutVideoFree(e);
  return r;
}

// `samples` per channel of a ramp per channel, interleaved, little-endian, 2 or 3 bytes.
inline std::vector<uint8_t> pcm_ramp(int channels, int bytes_per_sample, size_t samples, int seed = 0) {
  std::vector<uint8_t> v(samples * channels * bytes_per_sample);
  size_t at = 0;
  for (size_t i = 0; i < samples; ++i)
    for (int c = 0; c < channels; ++c) {
      const uint32_t x = uint32_t((i * 77 + c * 5003 + seed * 131) * 2654435761u);
      for (int b = 0; b < bytes_per_sample; ++b) v[at++] = uint8_t(x >> (8 * b));
    }
  return v;
}

// Our PCM encoder's output of interleaved input: layer 12 (planar) or another layer,
// quantization 0 (16 bits) or 2 (24 bits), at an MPEG frame_rate_code.
inline Encoded encode_pcm(int channels, int layer, int quantization, int frame_rate_code,
                          const std::vector<uint8_t>& interleaved, bufstream* out = nullptr) {
  Encoded r;
  MemoryOut mem(&r);
  pcm_a_settings s{};
  s.channels = channels - 1;
  s.layer = layer;
  s.quantization = quantization;
  s.dynamicRangeControl = 128;
  pcm_audio_encoder* e = pcmOutAudioNew(quiet_lookup, &s, 0, frame_rate_code, 48000);
  if (!e) {
    r.error = "PCM encoder refused its settings";
    return r;
  }
  if (pcmOutAudioInit(e, out ? out : &mem.bs) != 0) r.error = "PCM Init failed";
  const size_t block = size_t(1001) * channels * (quantization == 2 ? 3 : 2);  // whole sample frames
  for (size_t at = 0; at < interleaved.size() && r.error.empty(); at += block) {
    const uint32_t n = uint32_t(std::min<size_t>(block, interleaved.size() - at));
    if (pcmOutAudioPutBytes(e, interleaved.data() + at, n) != 0) r.error = "PutBytes failed";
  }
  if (pcmOutAudioDone(e, 0) != 0 && r.error.empty()) r.error = "PCM Done failed";
  pcmOutAudioFree(e);
  return r;
}

}  // namespace mxf_test
