// AAC encoder engine zanduaacaenc: interleaved 16-bit PCM in, AAC low complexity frames out
// (raw or with ADTS headers) through the caller's bufstream, over libavcodec's native AAC
// encoder. Settings are an array of 64 signed 32-bit words; the words past 7 are reserved
// and cleared by the defaults.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "bufstream.h"
#include "resource_lookup.h"

#define AACAENC_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define AACAENC_SETTINGS_WORDS 64

// The meaning of the settings words.
enum aacaenc_word {
  AACAENC_CHANNELS = 0,     // 1 to 6
  AACAENC_MPEG_ID = 1,      // 7 MPEG-4, 6 MPEG-2 (the ADTS ID bit)
  AACAENC_OBJECT_TYPE = 2,  // 2 low complexity (the only one coded)
  AACAENC_BITRATE = 3,      // 1 to 28: index into aacaenc_bitrate_kbps, plus one
  AACAENC_FORMAT = 4,       // 0 raw frames, 1 ADTS
  AACAENC_NO_CUTOFF = 5,    // 0 the encoder's own band limit, 1 none
  AACAENC_VBR_MODE = 6,     // 0 constant bit rate, 1 to 9 variable (quality from low to high)
  AACAENC_SBR_PS = 7,       // 0 none, 1 SBR, 2 SBR and PS (never coded: see the check)
};

// Results of aacOutAudioChkSettings (0 when usable).
#define AACAENC_ERR_CHANNELS 0x200000
#define AACAENC_ERR_MPEG_ID 0x200001
#define AACAENC_ERR_OBJECT_TYPE 0x200002
#define AACAENC_ERR_BITRATE 0x200003
#define AACAENC_ERR_SAMPLE_RATE 0x200004
#define AACAENC_ERR_FORMAT 0x200005
#define AACAENC_ERR_CUTOFF 0x200006
#define AACAENC_ERR_VBR_MODE 0x200007
#define AACAENC_ERR_SBR_PS 0x200008
#define AACAENC_ERR_NO_SETTINGS 0x20000F

// Check option: adjust what can be adjusted (a bit rate above the limit of the rate and
// channels, SBR/PS) instead of refusing it.
#define AACAENC_CHECK_ADJUST 0x1000
// Check mode that looks only at the channel count and the sample rate.
#define AACAENC_MODE_FORMAT_ONLY (-1)

// The message sent through the output stream's auxinfo after each frame.
#define AACAENC_AUX_FRAME_DONE 0xF0002

typedef struct aac_audio_encoder aac_audio_encoder;

// The 28 bit rates (kbit/s) of word 3 - 1.
AACAENC_API extern const int32_t aacaenc_bitrate_kbps[28];

// Ordinal 1. Fills the 64 words with the defaults (stereo MPEG-4 LC at 160 kbit/s, ADTS,
// constant bit rate, the encoder's band limit); returns 0, or 1 for a null array.
AACAENC_API int32_t aacOutAudioDefaults(int32_t* settings, int32_t reserved);
// Ordinal 2. 0 when the settings are usable at the sample rate, else an AACAENC_ERR_ code;
// messages go to the lookup's "err_printf". Mode -1 checks the channel count and sample rate
// only. With AACAENC_CHECK_ADJUST, words 3 and 7 are adjusted in place.
AACAENC_API int32_t aacOutAudioChkSettings(resource_lookup lookup, int32_t* settings, int32_t mode, int32_t sample_rate,
                               uint32_t options, int32_t reserved);
// Ordinal 3. A new encoder for the settings (which must pass the check unadjusted), or null.
AACAENC_API aac_audio_encoder* aacOutAudioNew(resource_lookup lookup, const int32_t* settings, int32_t mode, int32_t reserved,
                                  int32_t sample_rate);
// Ordinal 4. Attaches the output stream; 0, or 1 for a null encoder or stream.
AACAENC_API int32_t aacOutAudioInit(aac_audio_encoder* encoder, bufstream* output);
// Ordinal 5. Interleaved signed 16-bit native-order samples, any byte count; every complete
// 1024-sample frame is coded and each coded frame is written through the output stream.
// 0, or 1 without an initialised encoder, 2 when coding or writing failed.
AACAENC_API int32_t aacOutAudioPutBytes(aac_audio_encoder* encoder, const uint8_t* buffer, uint32_t length);
// Ordinal 7. Releases the encoder (null is ignored); the output stream stays the caller's.
AACAENC_API void aacOutAudioFree(aac_audio_encoder* encoder);

#ifdef __cplusplus
}
#endif
