// Tables of the elementary-stream formats the multiplexer reads: MPEG video frame rates, MPEG
// audio bit rates and sampling frequencies, AC-3 frame sizes, AAC sampling frequencies. Every
// lookup checks its index and answers 0 outside the table.
#pragma once

#include <cstdint>

// Pictures per second of frame_rate_code 1-8; 0 for 0 and above 8.
double mpeg_frame_rate(uint32_t frame_rate_code);
// Frame period in 27 MHz ticks (27,000,000 / rate, truncated); 0 for an invalid code.
int64_t mpeg_frame_period(uint32_t frame_rate_code);

// kbit/s of an MPEG-1 audio bit-rate index for layer 1-3 (index 1-14; 0 otherwise).
int32_t mpga_bit_rate(int layer, uint32_t index);
// Hz of the MPEG-1 sampling index 0-2 (44,100, 48,000, 32,000; 0 otherwise).
int32_t mpga_sample_rate(uint32_t index);

// AC-3 frame size in 16-bit words for fscod 0-2 and frmsizecod 0-37; 0 otherwise.
int32_t ac3_frame_words(uint32_t fscod, uint32_t frmsizecod);
// Nominal kbit/s of frmsizecod 0-37; 0 otherwise.
int32_t ac3_bit_rate(uint32_t frmsizecod);
// Hz of AC-3 fscod 0-2 (48,000, 44,100, 32,000); of fscod2 0-2 under fscod 3 (24,000,
// 22,050, 16,000); 0 otherwise.
int32_t ac3_sample_rate(uint32_t fscod, uint32_t fscod2);

// Hz of the AAC sampling frequency index 0-12; 0 otherwise.
int32_t aac_sample_rate(uint32_t index);
