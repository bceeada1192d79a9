// The cross-check of a combined settings block: the multiplexer type against the video type,
// and the bit-rate budget (video, audio and multiplexing overhead) against the user mux rate.
#pragma once

#include <cstdint>

#include "mpgcheck.h"

// Printf-style printer as answered for "err_printf".
typedef void (*mpgcheck_printer)(const char* format, ...);

// Prints nothing.
void mpgcheck_silent_printer(const char* format, ...);
// The lookup's "err_printf", or the silent printer (also for a null lookup).
mpgcheck_printer mpgcheck_error_printer(resource_lookup lookup);

// The parts of the bit-rate budget, in bytes per second unless said otherwise.
struct mux_rate_budget {
  int32_t payload;          // P: payload bytes of a packet
  int32_t payload_stamped;  // PT: payload bytes of a packet with time stamps
  int32_t audio_bit_rate;   // Ba, bit/s
  int32_t video_bit_rate;   // Bv, bit/s
  int64_t audio;            // A: audio with its packet overhead
  int64_t video;            // V: video with its packet overhead
  int64_t frames;           // the per-frame and per-stream terms
  int64_t total;            // A + V + frames
};

// Fills `b` for the block and returns true; false when the block's pack geometry leaves no
// budget (packetsPerPack or a payload size of 0 or below: the multiplexer's checker refuses
// those). Every product is formed in 64 bits; values that stand in 32-bit fields saturate.
bool mux_rate_budget_of(const mpeg_all_settings* block, mux_rate_budget* b);

// The cross-check rules in order; returns 0 or the result code (flags: MPGCHECK_*).
int32_t cross_check_all(const mpeg_all_settings* block, mpgcheck_printer print, uint32_t flags);
