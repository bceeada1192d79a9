// Constant tables of MPEG-1 audio Layer I/II decoding: bit rates, sample rates, the Layer II
// allocation tables, the quantisation classes, and the scale factors (the synthesis window is
// the shared mpga_synthesis_window()).
#pragma once

#include <cstdint>

namespace mpgadec {

// One Layer II quantisation class.
struct QuantClass {
  int32_t steps;     // number of levels
  int32_t bits;      // bits per codeword (one codeword per three samples when grouped)
  int32_t code_bits; // bits of one sample code before grouping
  bool grouped;
  double c, d;       // requantisation: c * (fraction + d)
};
extern const QuantClass kQuantClass[18];  // index 0: no allocation

// Layer II allocation table: subbands coded, allocation field width per subband and the
// quantisation class of every allocation value.
struct AllocTable {
  int32_t sblimit;
  uint8_t nbal[32];
  uint8_t qclass[32][16];
};
// Tables 0..3 (sblimit 27, 30, 8, 12).
const AllocTable& alloc_table(int index);
// Table number the encoder chooses for a per-channel bitrate and sample rate.
int choose_alloc_table(int kbps_per_channel, int sample_rate);

// Scale factor values by index 0..63 (2^(1 - i/3); 63 is outside the coded range).
const double* scale_factors();

}  // namespace mpgadec
