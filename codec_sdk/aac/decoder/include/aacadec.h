// The AAC decoder engine (zanduaacadec): a stream object that takes AAC as ADTS frames or as
// raw access units through copy_bytes and writes interleaved 16-bit PCM into the caller's
// buffer; commands and queries go through auxinfo. LC, HE-AAC (SBR) and HE-AAC v2 (PS).
//
// Driving it: open; AACADEC_REQ_NEW_CONFIG, then copy_bytes with the AudioSpecificConfig (or
// the seven bytes of an ADTS header); AACADEC_REQ_STATUS bit 0 tells whether it opened;
// AACADEC_REQ_START with the stream record chooses ADTS or raw access units; then, for each
// block of input: AACADEC_REQ_OUTPUT with the output record, copy_bytes with the input, which
// returns the bytes it took and stores the PCM bytes it wrote in the output record; call again
// with the rest (or with no bytes) until it takes and writes nothing.
//
// The MPEG file reader opens it through open_AACin_Audio_stream_ex and hands it one whole
// ADTS frame a call: AACADEC_REQ_NEW_CONFIG, copy_bytes with the stream's first ADTS header,
// AACADEC_REQ_START without a record (ADTS), then per frame AACADEC_REQ_OUTPUT and copy_bytes
// with the frame; AACADEC_REQ_RESET after each seek.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "bufstream.h"
#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opens the engine; null when memory is short or the decoder is missing.
bufstream* open_AACin_Audio_stream(void);
// The same engine for the MPEG file reader: AACADEC_REQ_START without a record starts ADTS.
// The lookup is not used (the engine allocates for itself).
bufstream* open_AACin_Audio_stream_ex(resource_lookup lookup);

// Requests (auxinfo id). Results are 0 for success and -1 for failure unless noted.
enum {
  AACADEC_REQ_RESET = 0x10000,        // forget the stream so far (partial frame, overlap, kept
                                      // PCM): the next frame decodes as after a start
  AACADEC_REQ_OUTPUT = 0x10001,       // ptr/size: an aacadec_output record for the next copy_bytes
  AACADEC_REQ_FLAGS = 0x10002,        // offs: caller's flags (kept, no effect)
  AACADEC_REQ_STATUS = 0x10003,       // result: AACADEC_STATUS_* bits
  AACADEC_REQ_INFO = 0x10006,         // ptr: const aacadec_info** (size at least a pointer's)
  AACADEC_REQ_START = 0x10202,        // ptr/size: the stream record (at least 4 bytes): word 0
                                      // AACADEC_STREAM_ADTS or AACADEC_STREAM_RAW (the
                                      // reader's opener: no record is ADTS)
  AACADEC_REQ_NEW_CONFIG = 0x10FFF,   // the next copy_bytes is a configuration
  AACADEC_REQ_MAX_CHANNELS = 0x30000002  // result: the most channels the engine delivers
};

enum { AACADEC_STATUS_CONFIGURED = 0x1 };
enum { AACADEC_STREAM_ADTS = 0, AACADEC_STREAM_RAW = 5 };
enum { AACADEC_MAX_CHANNELS = 8 };

// The caller's output buffer: `bytes` holds its capacity on the way in and the PCM bytes
// written on the way out.
typedef struct aacadec_output {
  uint8_t* buffer;
  uint32_t bytes;
} aacadec_output;

// The information record: the last decoded block and the configuration (byte offsets fixed).
typedef struct aacadec_info {
  int32_t reserved0;
  int32_t sample_rate;          // byte 4: of the last decoded block
  int32_t channels;             // byte 8
  int32_t samples;              // byte 12: samples per channel of the last block
  int32_t block_bytes;          // byte 16: PCM bytes of the last block (a caller may rewrite
                                // it in its own copy)
  int32_t object_type;          // byte 20: audio object type of the configuration
  int32_t reserved6[14];
  int32_t config_sample_rate;   // byte 80: from the AudioSpecificConfig
  int32_t reserved21;
  int32_t config_channels;      // byte 88
  int32_t reserved23;
} aacadec_info;

#ifdef __cplusplus
static_assert(sizeof(aacadec_info) == 96, "info is 24 words");
static_assert(offsetof(aacadec_info, config_sample_rate) == 80, "configured rate at byte 80");
static_assert(offsetof(aacadec_info, config_channels) == 88, "configured channels at byte 88");
}
#endif
