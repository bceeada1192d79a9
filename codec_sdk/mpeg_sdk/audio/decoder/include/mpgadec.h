// MPEG-1 audio Layer I/II decoder (zandumpgadec).
//
// The decoder is a bufstream record: compressed bytes go in through its copy_bytes slot,
// commands and queries through its auxinfo slot (identifiers below), and its free slot
// releases it; its done slot does nothing and its other slots are null. The plain functions
// at the end wrap those commands.
//
// Calling order: open; start the header search (MPGADEC_CMD_HEADER_SEARCH, or
// init_audio_decoder) and feed until the state word has bit 0 set; read the header
// (MPGADEC_CMD_GET_HEADER); start decoding (MPGADEC_CMD_START); then repeatedly hand over an
// output buffer (MPGADEC_CMD_SET_REQUEST), feed the data from its start, take the bytes
// written and offer again the bytes that the feed did not accept. At the end feed null data
// with length 0 until a feed writes nothing; such a flush consumes no data and returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bufstream.h"

#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// auxinfo identifiers of the decoder stream (every command returns 0 unless stated).
enum mpegin_audio_command {
  MPGADEC_CMD_RESET = 0x10000,          // empty the decoding state; the header stays
  MPGADEC_CMD_SET_REQUEST = 0x10001,    // ptr: audio_sample_request, size: its sizeof
  MPGADEC_CMD_GET_STATE = 0x10003,      // returns the state word
  MPGADEC_CMD_GET_HEADER = 0x10006,     // ptr: mpegin_audio_header**, size: sizeof(pointer)
  MPGADEC_CMD_TAKE_STATE = 0x10010,     // returns the state word and clears it
  MPGADEC_CMD_START = 0x10202,          // start decoding with the header found
  MPGADEC_CMD_HEADER_SEARCH = 0x10FFF   // start looking for the first header
};

// State word bit 0: during the header search, a valid first header has been parsed; while
// decoding, the last feed delivered samples.
#define MPGADEC_STATE_READY 1

// The stream's parameters as found in the headers (21 signed 32-bit words).
typedef struct mpegin_audio_header {
  int32_t header_word;  // the 32-bit header as read
  int32_t id;           // 1: MPEG-1 (the only one decoded)
  int32_t layer_code;   // 3: Layer I, 2: Layer II, 1: Layer III
  int32_t protection_bit;  // 0: the frames carry a CRC
  int32_t bitrate_index;
  int32_t sampling_frequency;
  int32_t padding_bit;
  int32_t private_bit;
  int32_t mode;
  int32_t mode_extension;
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
  int32_t sample_rate;       // 44100, 48000 or 32000
  int32_t bits_per_sample;   // 16, set when decoding starts
  int32_t kbps;
  int32_t bytes_per_period;  // 2 mono, 4 otherwise, set when decoding starts
  int32_t layer;             // 1, 2 or 3
  int32_t channels;          // of the last frame header: 1 for mode 3, else 2
  int32_t samples_per_frame; // 384 or 1152
  int32_t frame_length;      // bytes, header included
} mpegin_audio_header;

// What the decoder reports about the frames it has handled; it follows the header in the
// decoder object, so the pointer of MPGADEC_CMD_GET_HEADER reaches it as well.
typedef struct mpegin_audio_status {
  mpegin_audio_header header;
  int32_t decodable;       // 1 once decoding started on a Layer I or II stream
  int32_t ring_position;   // synthesis ring position
  int32_t jsbound;         // first subband of the joint-stereo range
  int32_t sblimit;         // subbands coded
  int32_t alloc_table;     // Layer II allocation table in use (0..3)
  int32_t frame_error;     // 1: the last frame was lost or damaged and decoded as silence
  int32_t crc_errors;      // frames whose CRC did not match
  int32_t delivered;       // samples delivered by the last feed
  int32_t state;           // the state word
  int32_t lost_frames;     // frames decoded as silence: damaged headers, CRC errors, overruns
  int32_t output_channels; // channels of the output, fixed when decoding starts
} mpegin_audio_status;

// Output buffer of a feed in decoding mode.
typedef struct audio_sample_request {
  int16_t* buffer;   // signed 16-bit samples, interleaved by channel
  uint32_t bytes;    // in: capacity in bytes; out: bytes written by the last feed
} audio_sample_request;

// Creates a decoder; "malloc" and "free" come from the lookup when it answers both, else the
// runtime library's. The two words are ignored. Null when memory is short.
bufstream* open_MPEGin_Audio_stream_ex(resource_lookup lookup, int32_t reserved0, int32_t reserved1);
bufstream* open_MPEGin_Audio_stream(void);
bufstream* new_audio_decoder(void);

// Header search over the data, then start of decoding: 0 when a header was found, 1 otherwise.
int32_t init_audio_decoder(bufstream* decoder, uint8_t* data, uint32_t count);
mpegin_audio_header* get_audio_header(bufstream* decoder);
// One feed in decoding mode: *count is the capacity of `buffer` in bytes on entry and the
// bytes written on return; the result is the number of data bytes accepted.
uint32_t get_audio_samples(bufstream* decoder, int16_t* buffer, uint32_t* count, uint8_t* data, uint32_t size);
int32_t get_audio_state(bufstream* decoder);
int32_t reset_audio_decoder(bufstream* decoder);
int32_t free_audio_decoder(bufstream* decoder);

#ifdef __cplusplus
}
static_assert(sizeof(mpegin_audio_header) == 84, "mpegin_audio_header is 21 words");
static_assert(offsetof(mpegin_audio_status, crc_errors) == 84 + 24, "CRC count after the header");
#endif
