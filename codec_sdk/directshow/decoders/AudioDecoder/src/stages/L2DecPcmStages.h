// PCM stages: DVD LPCM unpacking, SMPTE 302M (AES3) unpacking and the channel-mixing matrix.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- DVD LPCM -----------------------------------------------------------------------------
struct L2DecLpcmState {
  int in_bits = 16;   // 16, 20 or 24
  int out_bits = 16;  // 8, 16, 24 or 32
  int channels = 2;
};
// Bytes of one group (two sample times of every channel) and the bytes it becomes.
size_t L2DecLpcmGroupBytes(const L2DecLpcmState& s);
size_t L2DecLpcmGroupOutput(const L2DecLpcmState& s);
// Unpacks the whole groups of `in` that fit in `cap` output bytes: each sample from its upper
// 16 bits in the output width (8: high byte + 128; 16: little-endian; 24: a zero byte and the
// 16 bits; 32: the 16 bits shifted left by 16). Returns the bytes written; *consumed the
// input bytes used. 0 for a state outside those values.
size_t L2DecLpcmUnpack(const L2DecLpcmState& s, const uint8_t* in, size_t size, uint8_t* out, size_t cap,
                       size_t* consumed);

// Writes the 16-bit value v in the output width, as the LPCM rule says; returns the bytes.
int L2DecWidenSample(int16_t v, int out_bits, uint8_t* out);

// ---- SMPTE 302M ---------------------------------------------------------------------------
struct L2DecAes3State {
  size_t packet_left = 0;  // audio bytes left in the current packet
  bool error = false;      // a packet header did not match: the rest of the input is dropped
  void Reset() { packet_left = 0, error = false; }
};
// Unpacks 302M packets from `in` (headers and audio; a packet may continue from the previous
// call) into `out` for at most `cap` bytes, with the connected channel count and bits.
// Samples are their upper 16 bits in the output width (L2DecWidenSample). Returns the bytes
// written; *consumed the input bytes used (all of them after a mismatching header).
size_t L2DecAes3Unpack(L2DecAes3State& s, int channels, int bits, int out_bits, const uint8_t* in, size_t size,
                       uint8_t* out, size_t cap, size_t* consumed);

// ---- channel mixing -----------------------------------------------------------------------
constexpr int kL2DecInputLayouts = 17, kL2DecOutputLayouts = 20, kL2DecMixSets = 170;
// Channel count of an input layout code (0..16), of an output layout code (0..19; 0 for the
// codes without sets).
int L2DecInputChannels(int layout);
int L2DecOutputChannels(int layout);
// The set number (-1: no mix), shape byte and coefficient of the tables.
int L2DecMixSet(int in_layout, int out_layout);
uint8_t L2DecMixShape(int in_layout, int out_layout);
double L2DecMixCoefficient(int set, int out_channel, int in_channel);
// Mixes `frames` interleaved sample times of `bits` (8 unsigned, 16, 24 packed, 32) from one
// layout to the other: each output is the sum of its non-zero coefficients times the inputs,
// truncated toward zero, not clipped. `select` 0 all channels, 1 the first, 2 the second (then
// the mono set of the output is used). Returns the bytes written (0 for no mix or too little
// room in `cap`).
size_t L2DecMix(const uint8_t* in, int bits, int in_layout, int out_layout, size_t frames, int select, uint8_t* out,
                size_t cap);
