// Layer I/II frame body: allocation, scale factors, CRC check, sample codes and their
// requantisation into subband samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "header.h"

namespace mpgadec {

// Subband samples of one frame: [channel][block][subband]; Layer I fills 12 blocks,
// Layer II 36 (12 granules of 3).
using SubbandSamples = double[2][36][32];

enum class FrameResult {
  ok,
  crc_error,  // the check word did not match: decode as silence
  damaged     // a forbidden value or a body longer than the frame: decode as silence
};

// Reads the body of a frame (the bytes after the header word, `bytes` of them) described
// by `h` and `layout`. `sb` is filled only for the blocks and subbands coded; the caller
// clears it. Never reads outside the body.
FrameResult read_frame(const mpegin_audio_header& h, const FrameLayout& layout, const uint8_t* body, size_t bytes,
                       SubbandSamples& sb);

// CRC-16 (x^16 + x^15 + x^2 + 1, register starting at 0xFFFF) of `bits` bits of `data`
// starting at bit `first`, continued from `crc`.
uint32_t crc16_bits(uint32_t crc, const uint8_t* data, size_t first, size_t bits);
// The same over the n low bits of a value, most significant first.
uint32_t crc16_value(uint32_t crc, uint32_t value, int n);

}  // namespace mpgadec
