// MPEG audio Layer I/II encoder library zandumpgaout: 16-bit PCM in, an MPEG-1 audio
// elementary stream out through the caller's bufstream.
#pragma once

#include <cstdint>

#include "audio_frame_records.h"
#include "bufstream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Encoder settings (36 bytes, nine signed 32-bit fields). The sample rate is passed apart.
typedef struct mpeg_a_settings {
  int32_t audioMode;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t audioLayer;       // 1, 2
  int32_t psychModel;       // 1, 2
  int32_t audioBitrate;     // bitrate_index 1..14
  int32_t deEmphasis;       // 0 none, 1 50/15 us, 3 CCITT J.17
  int32_t privateBit;       // 0, 1
  int32_t errorProtection;  // 1: every frame carries a CRC
  int32_t copyrightBit;     // 0, 1
  int32_t originalBit;      // 0, 1
} mpeg_a_settings;

typedef struct mpeg_audio_encoder mpeg_audio_encoder;

// Result codes of the exported functions.
#define MPEG_AUDIO_OK 0
#define MPEG_AUDIO_FAILED 2

void mpegOutAudioFree(mpeg_audio_encoder* encoder);
// Fills the record for a format type (an mpeg_type_code or a preset code from 0x1000);
// returns the preset's name, or null for a type without a preset (base values kept).
const char* mpegOutAudioDefaults(mpeg_a_settings* settings, int32_t type);
// Null when the settings break a general rule (code 0x20000 or more) or memory is short.
mpeg_audio_encoder* mpegOutAudioNew(resource_lookup lookup, const mpeg_a_settings* settings, int32_t reserved1,
                                    int32_t reserved2, int32_t sample_rate);
// Attaches the output stream and starts a stream; 0, or 2 on failure.
int32_t mpegOutAudioInit(mpeg_audio_encoder* encoder, bufstream* output);
// Interleaved signed 16-bit little-endian samples; 0, or 2 when the output has failed.
int32_t mpegOutAudioPutBytes(mpeg_audio_encoder* encoder, const uint8_t* buffer, uint32_t length);
// Codes the staged samples (unless aborting) and detaches the output; 0, or 2 when the
// output failed.
int32_t mpegOutAudioDone(mpeg_audio_encoder* encoder, int32_t abort);
int32_t mpegOutAudioCheckSettings(const mpeg_a_settings* settings, int32_t type, int32_t sample_rate);
const char* mpegOutAudioGetLastErrString(void);
int32_t mpegOutAudioCheckFirst(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                               int32_t sample_rate);
int32_t mpegOutAudioCheckNext(void);
// Flags: 1 general rules only; 2 print every broken rule.
int32_t mpegOutAudioChkSettings(resource_lookup lookup, const mpeg_a_settings* settings, int32_t type,
                                int32_t sample_rate, uint32_t flags, int32_t reserved);

#ifdef __cplusplus
}
static_assert(sizeof(mpeg_a_settings) == 36, "mpeg_a_settings is 36 bytes");
#endif
