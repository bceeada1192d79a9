// Word access to the combined block: its audio and multiplexer records stand at odd offsets, so
// their fields are read and written by offset, never through a pointer to the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mpgcheck.h"

constexpr size_t kAudioSlot = offsetof(mpeg_all_settings, audio);
constexpr size_t kMuxRecord = offsetof(mpeg_all_settings, mux);
#define DLG_AUDIO(field) (kAudioSlot + offsetof(mpeg_a_settings, field))
#define DLG_MUX(field) (kMuxRecord + offsetof(mpeg_m_settings, field))
// The PCM words of the audio slot (the same slot read as a pcm_a_settings record).
#define DLG_PCM(field) (kAudioSlot + offsetof(pcm_a_settings, field))

inline int32_t block_i32(const mpeg_all_settings* b, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(b) + offset, 4);
  return v;
}
inline void set_block_i32(mpeg_all_settings* b, size_t offset, int32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(b) + offset, &v, 4);
}
inline int32_t audio_layer(const mpeg_all_settings* b) { return block_i32(b, DLG_AUDIO(audioLayer)); }
inline int32_t mux_type(const mpeg_all_settings* b) { return block_i32(b, DLG_MUX(programStreamType)); }

template <class T>
T copy_out(const mpeg_all_settings* b, size_t offset) {
  T t;
  std::memcpy(&t, reinterpret_cast<const uint8_t*>(b) + offset, sizeof(T));
  return t;
}
template <class T>
void copy_in(mpeg_all_settings* b, size_t offset, const T& t) {
  std::memcpy(reinterpret_cast<uint8_t*>(b) + offset, &t, sizeof(T));
}

// The frame rate of a frame rate code 1 to 8 (0 for any other code).
double frame_rate_of_code(int32_t code);
