// Settings cross-checker zandumpgcheck: checks a whole combined settings block in one call.
// The video, audio (MPEG audio or PCM) and multiplexer parts are first checked by the checkers
// of the sibling libraries zandumpgvout, zandumpgaout, zandupcmaout and zandumpgmux, which the
// cross-checker loads by name from its own folder; then the parts are checked against each
// other (multiplexer type against video type, the bit rates against the user mux rate).
//
// The combined block is a byte format shared with the settings dialogs: packed, little-endian,
// at any address. Its audio and multiplexer records stand at odd offsets: copy them out
// (memcpy) before handing them to code that takes a pointer to the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg_v_settings.h"
#include "mpgaout.h"
#include "mpgmux.h"
#include "pcmaout.h"
#include "resource_lookup.h"

#pragma pack(push, 1)

// The audio slot: an MPEG audio record or a PCM record, told apart by the layer (the second
// 32-bit word of both): layers 1 to 3 MPEG audio, 4 and 10 to 13 PCM.
union mpeg_all_audio {
  mpeg_a_settings mpeg;
  pcm_a_settings pcm;
  uint8_t bytes[36];
};

struct mpeg_all_settings {
  mpeg_v_settings video;      //    0
  mpeg_all_audio audio;       //  877
  mpeg_m_settings mux;        //  913
  int32_t performance_mode;   // 1021 the dialogs' online/offline performance table
  int32_t performance_level;  // 1025
  int32_t audio_sample_rate;  // 1029 Hz
  int32_t reserved;           // 1033 kept, never read
};

#pragma pack(pop)

static_assert(sizeof(mpeg_all_audio) == 36, "the audio slot is 36 bytes");
static_assert(offsetof(mpeg_all_settings, video) == 0);
static_assert(offsetof(mpeg_all_settings, audio) == 877);
static_assert(offsetof(mpeg_all_settings, mux) == 913);
static_assert(offsetof(mpeg_all_settings, performance_mode) == 1021);
static_assert(offsetof(mpeg_all_settings, audio_sample_rate) == 1029);
static_assert(sizeof(mpeg_all_settings) == 1037, "mpeg_all_settings is 1037 bytes");

// Flag bits of mpegChkAllSettings and mpegChkAllCrossCheck; handed unchanged to the part
// checkers, which read them the same way.
enum : uint32_t {
  MPGCHECK_SKIP_PAIR_RULES = 0x1,  // no video-type/mux-type pair rules (C002 to C014)
  MPGCHECK_CONTINUE = 0x2,         // go on after a failed check, report the first failure
};

// Results of the cross-check (the part checkers return their own codes).
enum : int32_t {
  MPGCHECK_NULL_BLOCK = 2,
  MPGCHECK_MPEG1_MUX_FOR_MPEG2 = 0x8001A,  // C000
  MPGCHECK_MUX_RATE_TOO_LOW = 0x8001B,     // C001
  MPGCHECK_VCD_MUX = 0x407,                // C002
  MPGCHECK_SVCD_MUX = 0x2007,              // C003
  MPGCHECK_DVD_MUX = 0x10008,              // C005
  MPGCHECK_DVB_MUX = 0x12200,              // C007
  MPGCHECK_MMV_MUX = 0x13200,              // C008
  MPGCHECK_DVHS_MUX = 0x14200,             // C009
  MPGCHECK_DVD_VR_MUX = 0x1000B,           // C011
  MPGCHECK_HDV_MUX = 0x16200,              // C013
  MPGCHECK_ATSC_MUX = 0x15200,             // C014
};

// Checks the video part, the audio record (by its layer) and the multiplexer part with the
// sibling libraries' checkers (each given `lookup`, so each resolves its own printers), then
// cross-checks. Returns 0 when every check passes, else the first failure's code; 2 for a null
// block. A sibling library or checker entry missing beside this library leaves its part
// unchecked. Messages of this library go to the lookup's "err_printf" (none without it).
ZANDU_EXPORT int32_t mpegChkAllSettings(resource_lookup lookup, const mpeg_all_settings* settings, uint32_t flags,
                                        int32_t reserved);
// The cross-check alone: 0, a cross-check code, or 2 for a null block. `reserved` is not read.
ZANDU_EXPORT int32_t mpegChkAllCrossCheck(resource_lookup lookup, const mpeg_all_settings* settings, uint32_t flags,
                                          int32_t reserved);

// Kept for callers of the older interface: they read nothing and always return 2 ...
ZANDU_EXPORT int32_t mpegCheckSettings(void);
ZANDU_EXPORT int32_t mpegCheckAllSettings(void);
ZANDU_EXPORT int32_t mpegCheckCrossCheck(void);
ZANDU_EXPORT int32_t mpegCheckAllCrossCheck(void);
ZANDU_EXPORT int32_t mpegCheckAllCrossCheckFirst(void);
// ... or 0 (a null text).
ZANDU_EXPORT const char* mpegCheckGetLastErrString(void);
ZANDU_EXPORT int32_t mpegCheckAllCrossCheckNext(void);
