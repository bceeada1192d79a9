// Running the PCM encoder into a memory stream and splitting what it wrote into packets
// with their frame records; a message printer that keeps the texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_frame_records.h"
#include "memory_stream.h"
#include "pcmaout.h"

namespace pcm_test {

inline std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}

inline int keep_message(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  messages().push_back(text);
  return 0;
}

inline void* lookup_printers(const char* name) {
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(keep_message);
  return nullptr;
}

struct Packet {
  std::vector<uint8_t> bytes;
  audio_frame_info info{};
};

// Packets in the order written: each ends with one confirm followed by its 0xF0002 record.
inline std::vector<Packet> packets_of(const audio_test::MemoryStream& m) {
  std::vector<Packet> out;
  size_t from = 0;
  for (const auto& a : m.aux) {
    if (a.id != AUDIO_AUX_FRAME_INFO) continue;
    Packet p;
    p.bytes.assign(m.out.begin() + static_cast<long>(from), m.out.begin() + static_cast<long>(a.bytes_before));
    if (a.record.size() == sizeof(audio_frame_info)) std::memcpy(&p.info, a.record.data(), sizeof(p.info));
    from = a.bytes_before;
    out.push_back(std::move(p));
  }
  return out;
}

struct Encoded {
  std::vector<Packet> packets;
  int32_t put_result = -1, done_result = -1;
};

// Encodes `input` fed in pieces of `piece` bytes (0: one call), then Done.
inline Encoded encode(const pcm_a_settings& s, int32_t flags, int32_t frc, int32_t rate, const std::vector<uint8_t>& input,
                  size_t piece = 0, audio_test::MemoryStream* stream = nullptr) {
  Encoded r;
  audio_test::MemoryStream own(1 << 20);
  audio_test::MemoryStream& m = stream ? *stream : own;
  pcm_audio_encoder* e = pcmOutAudioNew(lookup_printers, &s, flags, frc, rate);
  EXPECT_NE(e, nullptr);
  if (!e) return r;
  EXPECT_EQ(pcmOutAudioInit(e, &m.bs), 0);
  r.put_result = 0;
  if (piece == 0) piece = input.size() ? input.size() : 1;
  for (size_t pos = 0; pos < input.size(); pos += piece) {
    const uint32_t n = static_cast<uint32_t>(std::min(piece, input.size() - pos));
    const int32_t rc = pcmOutAudioPutBytes(e, input.data() + pos, n);
    if (rc != 0) r.put_result = rc;
  }
  r.done_result = pcmOutAudioDone(e, 0);
  pcmOutAudioFree(e);
  r.packets = packets_of(m);
  return r;
}

inline std::vector<uint8_t> ramp(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 23);
  }
  return v;
}

}  // namespace pcm_test
