// PCM audio encoder library zandupcmaout: packs uncompressed PCM into the packet layouts the
// containers carry (DVD LPCM, SMPTE 302M, the SMPTE 331M AES3 data element, channel-planar
// PCM, HDMV LPCM) and writes them into the caller's bufstream. Before the first packet an
// 8-byte stream info block is written as a packet of its own; every packet is followed by
// an audio_frame_info record (identifier 0xF0002) on the stream's auxinfo slot.
#pragma once

#include <cstdint>

#include "bufstream.h"

#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// Settings (24 bytes, six signed 32-bit fields); the same slot of the combined settings
// block as mpeg_a_settings.
typedef struct pcm_a_settings {
  int32_t channels;             // number of channels minus one, 0..7
  int32_t layer;                // packing format, PCM_LAYER_*
  int32_t emphasis;             // DVD LPCM emphasis flag
  int32_t muteFlag;             // DVD LPCM mute flag
  int32_t quantization;         // 0: 16, 1: 20, 2: 24 bits per sample
  int32_t dynamicRangeControl;  // DVD LPCM dynamic range control byte, 128 by default
} pcm_a_settings;

#define PCM_LAYER_DVD_LPCM 4
#define PCM_LAYER_SMPTE_302M 10
#define PCM_LAYER_SMPTE_331M 11
#define PCM_LAYER_PLANAR 12
#define PCM_LAYER_HDMV_LPCM 13

// Input flags of New: bit 0 set: input samples are big-endian (clear: little-endian).
#define PCM_INPUT_BIG_ENDIAN 1

// Result codes of the exported functions.
#define PCM_AUDIO_OK 0
#define PCM_AUDIO_FAILED 2

typedef struct pcm_audio_encoder pcm_audio_encoder;

void pcmOutAudioFree(pcm_audio_encoder* encoder);
// Fills the record for a format type (an mpeg_type_code or a preset code); returns the
// preset's name, or null for a type without a preset (base values kept).
const char* pcmOutAudioDefaults(pcm_a_settings* settings, int32_t type);
// frame_rate_code: the MPEG video frame_rate_code (1..8) that sets the packet cadence of
// the AES3 and planar formats. Null when the settings break a general rule, memory is short
// or the frame rate code is invalid for the format.
pcm_audio_encoder* pcmOutAudioNew(resource_lookup lookup, const pcm_a_settings* settings, int32_t input_flags,
                                  int32_t frame_rate_code, int32_t sample_rate);
// Attaches the output stream; 0, or 2 when the packet buffers cannot be allocated.
int32_t pcmOutAudioInit(pcm_audio_encoder* encoder, bufstream* output);
// Input samples interleaved by channel (16-bit, or 3-byte for 20 and 24 bits); 0, or 2
// when a packet could not be written.
int32_t pcmOutAudioPutBytes(pcm_audio_encoder* encoder, const uint8_t* buffer, uint32_t length);
// Completes the last packet with zeros (unless aborting) and detaches the output; 0, or 2
// when the output failed.
int32_t pcmOutAudioDone(pcm_audio_encoder* encoder, int32_t abort);
int32_t pcmOutAudioCheckSettings(const pcm_a_settings* settings, int32_t type, int32_t sample_rate);
const char* pcmOutAudioGetLastErrString(void);
int32_t pcmOutAudioCheckFirst(resource_lookup lookup, const pcm_a_settings* settings, int32_t type,
                              int32_t sample_rate);
int32_t pcmOutAudioCheckNext(void);
// Flags: 1 general rules only; 2 print every broken rule.
int32_t pcmOutAudioChkSettings(resource_lookup lookup, const pcm_a_settings* settings, int32_t type,
                               int32_t sample_rate, uint32_t flags, int32_t reserved);

#ifdef __cplusplus
}
static_assert(sizeof(pcm_a_settings) == 24, "pcm_a_settings is 24 bytes");
#endif
