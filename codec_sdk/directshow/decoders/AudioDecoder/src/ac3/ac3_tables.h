// Constant tables of A/52: frame sizes, bit rates, bit allocation, quantiser groups, window.
#pragma once

#include <cstdint>

#include "ac3_header_tables.h"

namespace l2dec_ac3 {

// Frame sizes, bit rates and sample rates: ac3_header::frame_words, kKbps, kSampleRates.

// Bit allocation.
extern const uint8_t kBandStart[51];   // first bin of each of the 50 bands, and 253
const uint8_t* bin_band();             // band of each of the 256 bins
extern const uint8_t kLogAdd[256];
extern const uint16_t kHearing[50][3];
extern const uint8_t kBapTab[64];
extern const int kSlowDecay[4], kFastDecay[4], kSlowGain[4], kDbPerBit[4], kFloor[8], kFastGain[8];
extern const uint8_t kMantBits[16];    // bits of a mantissa by bap (6..15 unsigned fields)

// Mix levels by cmixlev and surmixlev.
extern const double kCentreMix[4];
extern const double kSurroundMix[4];

// Coded channel count by acmod.
extern const int kChannels[8];

// The 256-point half of the A/52 transform window (Kaiser-Bessel derived, alpha 5).
const double* window();

}  // namespace l2dec_ac3
