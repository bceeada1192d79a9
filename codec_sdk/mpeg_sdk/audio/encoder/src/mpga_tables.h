// Tables of MPEG-1 audio Layer I/II coding: bitrates, scale factors, Layer II allocation
// tables and quantisation classes, signal-to-noise ratios per allocation step.
#pragma once

#include <cstdint>

namespace mpga {

// kbps by layer (1, 2) and bitrate_index (0..14).
int bitrate_kbps(int layer, int index);
// 44,100 -> 0, 48,000 -> 1, 32,000 -> 2; -1 otherwise.
int sampling_frequency_code(int rate);
// 44.1, 48 or 32 for the codes above.
double sample_rate_khz(int code);

// Scale factors 2^(1 - i/3), i = 0..62, followed by a sentinel of -1e-20.
const double* scale_factors();

// Layer II quantisation class: number of steps, bits per codeword, codewords per granule
// (3 ungrouped; 1 when three samples are grouped into one codeword).
struct QuantClass {
  int steps;
  int bits;
  int group;
};
extern const QuantClass kQuantClasses[17];
// SNR in dB per Layer II class + 1 (index 0: no allocation).
extern const double kSnrLayer2[18];
// SNR in dB per Layer I allocation 0..14.
extern const double kSnrLayer1[15];

// One Layer II allocation table: sblimit subbands with their field widths and, per step
// 1..2^width - 1, the quantisation class.
struct AllocTable {
  int sblimit;
  int nbal[32];
  int8_t cls[32][16];  // cls[sb][step] for step >= 1; -1 unused
};
// Tables 0..3 (sblimit 27, 30, 8, 12).
const AllocTable& alloc_table(int number);
// Table number by the rate code and the total bitrate and channels.
int choose_alloc_table(int sf_code, int kbps, int channels);

// Joint-stereo bound for mode_extension 0..3 (both layers).
inline int js_bound(int mode_extension) { return 4 * (mode_extension + 1); }

// Frame length in bytes as the stream carries it.
int frame_length(int layer, int kbps, int sf_code, int padding);

}  // namespace mpga
