// Tables of MPEG-1 audio Layer I/II coding.
#include "mpga_tables.h"

#include <cmath>

#include "mpga_header_tables.h"

namespace mpga {

namespace {
// Values fall by the cube root of 2 a step, so three steps halve them: v[0] = 2, v[3] = 1, v[6] =
// 0.5.
struct ScaleFactorTable {
  double v[64];
  ScaleFactorTable() {
    for (int i = 0; i < 63; ++i) v[i] = std::pow(2.0, 1.0 - i / 3.0);
    // Negative, so that every magnitude, even zero, compares greater than this last entry.
    v[63] = -1e-20;
  }
};
const ScaleFactorTable kScf;

// Class lists per subband group; index 0 of each row is "no allocation".
const int8_t kRowA0[16] = {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Entries index kQuantClasses. The last used step jumps to class 16, so even the 2-bit field of
// kRowA3 reaches 65,535 steps.
const int8_t kRowA1[16] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
const int8_t kRowA2[16] = {-1, 0, 1, 2, 3, 4, 5, 16, -1, -1, -1, -1, -1, -1, -1, -1};
const int8_t kRowA3[16] = {-1, 0, 1, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const int8_t kRowC0[16] = {-1, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const int8_t kRowC1[16] = {-1, 0, 1, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1};

void set_row(AllocTable& t, int sb, int nbal, const int8_t* row) {
  t.nbal[sb] = nbal;
  for (int i = 0; i < 16; ++i) t.cls[sb][i] = row[i];
}

struct AllocTables {
  AllocTable t[4];
  AllocTables() {
    for (int n = 0; n < 4; ++n) {
      AllocTable& a = t[n];
      a.sblimit = (n == 0) ? 27 : (n == 1) ? 30 : (n == 2) ? 8 : 12;
      // Clears every subband first, so those at and above sblimit keep width 0 and class -1.
      for (int sb = 0; sb < 32; ++sb) {
        a.nbal[sb] = 0;
        for (int i = 0; i < 16; ++i) a.cls[sb][i] = -1;
      }
      for (int sb = 0; sb < a.sblimit; ++sb) {
        // Tables 0 and 1 share their rows and differ only in sblimit, as do 2 and 3. The fields of
        // table 0 take 11 x 4 + 12 x 3 + 4 x 2 = 88 bits per channel.
        if (n < 2) {
          if (sb < 3) set_row(a, sb, 4, kRowA0);
          else if (sb < 11) set_row(a, sb, 4, kRowA1);
          else if (sb < 23) set_row(a, sb, 3, kRowA2);
          else set_row(a, sb, 2, kRowA3);
        } else {
          if (sb < 2) set_row(a, sb, 4, kRowC0);
          else set_row(a, sb, 3, kRowC1);
        }
      }
    }
  }
};
const AllocTables kAlloc;
}  // namespace

const double* scale_factors() { return kScf.v; }

int bitrate_kbps(int layer, int index) {
  if (layer < 1 || layer > 2 || index < 0 || index > 14) return 0;
  return mpga_header::kMpeg1Kbps[layer - 1][index];
}

int sampling_frequency_code(int rate) {
  switch (rate) {
    case 44100: return 0;
    case 48000: return 1;
    case 32000: return 2;
    default: return -1;
  }
}

double sample_rate_khz(int code) { return code == 0 ? 44.1 : code == 1 ? 48.0 : 32.0; }

// Three samples of 3, 5 or 9 steps share one codeword: 27, 125 and 729 combinations fit 5, 7 and
// 10 bits. The other classes have 2^bits - 1 steps.
const QuantClass kQuantClasses[17] = {
    {3, 5, 1},      {5, 7, 1},      {7, 3, 3},      {9, 10, 1},     {15, 4, 3},     {31, 5, 3},
    {63, 6, 3},     {127, 7, 3},    {255, 8, 3},    {511, 9, 3},    {1023, 10, 3},  {2047, 11, 3},
    {4095, 12, 3},  {8191, 13, 3},  {16383, 14, 3}, {32767, 15, 3}, {65535, 16, 3},
};

const double kSnrLayer2[18] = {0.00,  7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84,
                               49.89, 55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01};
const double kSnrLayer1[15] = {0.00,  7.00,  16.00, 25.28, 31.59, 37.75, 43.84, 49.89,
                               55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01};

const AllocTable& alloc_table(int number) { return kAlloc.t[number < 0 ? 0 : number > 3 ? 3 : number]; }

int choose_alloc_table(int sf_code, int kbps, int channels) {
  int per_channel = kbps / (channels > 0 ? channels : 1);
  bool is48 = sf_code == 1, is32 = sf_code == 2;
  // 192 kbps stereo is 96 per channel: table 0 at 48 kHz, table 1 at 44.1 or 32 kHz. 64 kbps
  // stereo is 32 per channel: table 2, or 3 at 32 kHz.
  if ((is48 && per_channel >= 56) || (per_channel >= 56 && per_channel <= 80)) return 0;
  if (!is48 && per_channel >= 96) return 1;
  if (!is32 && per_channel <= 48) return 2;
  return 3;
}

int frame_length(int layer, int kbps, int sf_code, int padding) {
  double khz = sample_rate_khz(sf_code);
  if (layer == 1) return 4 * static_cast<int>(12.0 * kbps / khz + padding);
  return static_cast<int>(144.0 * kbps / khz + padding);
}

}  // namespace mpga
