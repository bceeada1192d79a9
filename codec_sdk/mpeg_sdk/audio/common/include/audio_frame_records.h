// Side records that the audio encoders send through their output stream's auxinfo slot,
// and the caller-services callback their New functions receive.
#pragma once

#include <cstdint>

#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// Identifier sent with an audio_frame_header at the offset where a frame header starts.
#define AUDIO_AUX_FRAME_HEADER 0xFFF00000u
// Identifier sent with an audio_frame_info at offset 0 after a frame or packet is committed.
#define AUDIO_AUX_FRAME_INFO 0xF0002u

// Header fields of one MPEG audio frame (48 bytes, twelve signed 32-bit fields).
typedef struct audio_frame_header {
  int32_t id;                  // 1: MPEG-1
  int32_t layer;               // 1 or 2
  int32_t protection;          // 1: the frame carries a CRC
  int32_t bitrate_index;
  int32_t sampling_frequency;  // 0: 44.1 kHz, 1: 48 kHz, 2: 32 kHz
  int32_t padding_bit;
  int32_t private_bit;
  int32_t mode;
  int32_t mode_extension;
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
} audio_frame_header;

// Length and start time of one frame or packet (16 bytes).
typedef struct audio_frame_info {
  int32_t length;      // bytes
  int32_t reserved;    // not set by the encoders
  int64_t start_time;  // 27 MHz ticks; -1 for a stream info block
} audio_frame_info;

#ifdef __cplusplus
}
static_assert(sizeof(audio_frame_header) == 48, "audio_frame_header is 48 bytes");
static_assert(sizeof(audio_frame_info) == 16, "audio_frame_info is 16 bytes");
static_assert(__builtin_offsetof(audio_frame_info, start_time) == 8, "start time at offset 8");
#endif
