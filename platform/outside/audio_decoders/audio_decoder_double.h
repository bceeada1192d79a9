// What a test hands the Dolby Digital decoder stand-ins as the reader's `decoder_context`: the
// capability byte they answer, a command to refuse, and what the instances were told.
#pragma once

#include <stdint.h>

typedef struct audio_decoder_double_log {
  uint8_t capability;        // byte 0 of the 0x20001 answer (non-zero: at most two channels)
  uint32_t refuse;           // an auxinfo identifier answered with 1 (0: none)
  uint32_t instances;        // opened so far
  uint32_t commands[64];     // auxinfo identifiers in the order received (copy_bytes as 0xC0B1)
  uint32_t command_count;
  uint32_t flags;            // argument of the last 0x10002
  uint32_t bytes_fed;        // by copy_bytes
  uint8_t config[445];       // the last 0x10011 block
  uint8_t answer[445];       // copied out for 0x10012
} audio_decoder_double_log;

#define AUDIO_DOUBLE_COPY_BYTES 0xC0B1u
