// Audio header parsing for stream discovery: sync searches confirmed by the next frame header,
// the MPEG audio / ADTS, AC-3 / E-AC-3, DVD LPCM and PCM-family (AES3, HDMV LPCM, MXF, MP4)
// headers, written into the record's audio fields. The frame headers themselves are read by
// the stream parser library's header classes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mpegin.h"

// Which parser the chosen stream takes.
enum audio_family : uint32_t { AUDIO_FAMILY_MPEG = 1, AUDIO_FAMILY_LPCM = 2, AUDIO_FAMILY_AC3 = 3, AUDIO_FAMILY_PCM = 4 };

// The stream's first payload: its bytes, and the private header the demultiplexer took off the
// first packet that had one (for LPCM, AES3 and HDMV LPCM).
struct audio_probe_input {
  const uint8_t* data;
  size_t size;
  const uint8_t* private_header;   // without the sub-stream id; null when none came
  uint32_t private_length;
  uint32_t payload_size;           // payload bytes of that packet
  uint32_t pcm_flavour;            // 10 to 14 for the PCM family
  uint32_t stream_channels, stream_bits, stream_rate;  // MXF and MP4 stream information
  int skip_sync;                   // MP4: the data starts at a frame
  int decoder_channels;            // 1: the Dolby decoder downmixes (2 or 1 channels)
};

// What the record does not hold: the exact frame size and the frame duration.
struct audio_probe_result {
  double exact_frame_bytes;
  int64_t frame_duration;          // 27 MHz
  uint32_t packed_bytes;           // PCM family: bytes of one packed sample frame
  size_t header_offset;            // where the parsed header starts in the data
};

// MPEG audio / ADTS sync search from `from`: offset of a header confirmed by the next, or -1.
int64_t mpeg_audio_sync(const uint8_t* data, size_t size, size_t from);
// AC-3 sync search (either byte order): offset of a confirmed header, or -1; `swapped` set for 0x770B.
int64_t ac3_sync(const uint8_t* data, size_t size, size_t from, int* swapped);

// Parses the first header of the family into the record's audio fields. Returns null on
// success, else the message to print (the check then fails).
const char* parse_audio_header(mpegInInfo* info, audio_family family, const audio_probe_input& in,
                               audio_probe_result* out);

// Per-frame header match while indexing: 0 when a later frame header belongs to the stream the
// record describes (its variable fields are then taken), 1 otherwise. MPEG audio and ADTS take
// the 32-bit header; `fixed_bit_rate` when the totals came from the demultiplexer's counts.
int mpeg_frame_header_match(mpegInInfo* info, uint32_t header, int fixed_bit_rate);
// AC-3 and E-AC-3: the header's first two 32-bit words in the stream's byte order; the frame
// size in bytes on a match.
int ac3_frame_header_match(mpegInInfo* info, uint32_t w0, uint32_t w1, uint32_t* frame_bytes);
// Totals from a demultiplexer-provided count (MPEG audio frames, or the AES3 family's samples):
// `audio_sample_count`, `audio_start_time` 0, `audio_duration`, and the frame duration.
void audio_totals(mpegInInfo* info, uint64_t count, int aes3_family, int64_t* frame_duration);

// Bytes of the compressed frame whose header's first word is `w0` (MPEG audio, ADTS, AC-3 or
// E-AC-3 by the record's kind; `w1` the 32 bits after it, not read for MPEG audio), or 0 when
// the header is not one of the stream's.
uint32_t audio_frame_bytes(mpegInInfo* info, uint32_t w0, uint32_t w1);
