// MPEG audio frame header: parsing of the first header of a stream and of the headers that
// follow it, and the values derived from them.
#pragma once

#include <cstdint>

#include "mpgadec.h"

namespace mpgadec {

// Frame layout values the frame decoder needs beside the header record.
struct FrameLayout {
  int32_t sblimit = 32;
  int32_t jsbound = 32;
  int32_t alloc_table = 0;
};

// True when the top 12 bits of the word are the sync word.
inline bool is_sync(uint32_t word) { return (word >> 20) == 0xFFF; }

// Parses `word` as the first header of a stream into `h` (all fields taken). Refuses
// MPEG-2 (ID 0), the reserved layer and sampling frequency, free format (bitrate index 0)
// and the forbidden bitrate index 15. On refusal `h` is unchanged.
bool parse_first_header(uint32_t word, mpegin_audio_header& h, FrameLayout& layout);

// Parses a header that follows the first one: refused when ID, layer or sampling frequency
// differ from the first header, or its bitrate index is 0 or 15; otherwise the per-frame
// fields are taken from it. On refusal `h` is unchanged.
bool parse_next_header(uint32_t word, mpegin_audio_header& h, FrameLayout& layout);

}  // namespace mpgadec
