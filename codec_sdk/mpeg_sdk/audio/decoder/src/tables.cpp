// Constant tables of MPEG-1 audio Layer I/II decoding (ISO/IEC 11172-3).
#include "tables.h"

#include <cmath>

namespace mpgadec {

namespace {

constexpr QuantClass make_class(int32_t steps, int32_t bits, int32_t code_bits, bool grouped, double d) {
  // c = 2^code_bits / steps: with the sample code's inverted top bit read as a two's
  // complement fraction, c * (fraction + d) spreads the levels evenly over (-1, 1).
  return QuantClass{steps, bits, code_bits, grouped, static_cast<double>(1 << code_bits) / steps, d};
}

}  // namespace

const QuantClass kQuantClass[18] = {
    {0, 0, 0, false, 0.0, 0.0},
    make_class(3, 5, 2, true, 0.5),
    make_class(5, 7, 3, true, 0.5),
    make_class(7, 3, 3, false, 0.25),
    make_class(9, 10, 4, true, 0.5),
    make_class(15, 4, 4, false, 0.125),
    make_class(31, 5, 5, false, 0.0625),
    make_class(63, 6, 6, false, 0.03125),
    make_class(127, 7, 7, false, 0.015625),
    make_class(255, 8, 8, false, 0.0078125),
    make_class(511, 9, 9, false, 0.00390625),
    make_class(1023, 10, 10, false, 0.001953125),
    make_class(2047, 11, 11, false, 0.0009765625),
    make_class(4095, 12, 12, false, 0.00048828125),
    make_class(8191, 13, 13, false, 0.000244140625),
    make_class(16383, 14, 14, false, 0.0001220703125),
    make_class(32767, 15, 15, false, 0.00006103515625),
    make_class(65535, 16, 16, false, 0.000030517578125),
};

namespace {

// Quantisation classes per allocation value (index 0 is "not allocated") of the subband
// groups of the allocation tables.
constexpr uint8_t kHighLow[16] = {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};  // 0-2 of tables 0, 1
constexpr uint8_t kHighMid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};   // 3-10 of tables 0, 1
constexpr uint8_t kHighUpper[8] = {0, 1, 2, 3, 4, 5, 6, 17};                             // 11-22 of tables 0, 1
constexpr uint8_t kHighTop[4] = {0, 1, 2, 17};                                           // 23-29 of tables 0, 1
constexpr uint8_t kLowLow[16] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};   // 0-1 of tables 2, 3
constexpr uint8_t kLowUpper[8] = {0, 1, 2, 4, 5, 6, 7, 8};                               // 2-11 of tables 2, 3

void set_band(AllocTable& t, int sb, int nbal, const uint8_t* classes) {
  t.nbal[sb] = static_cast<uint8_t>(nbal);
  for (int i = 0; i < (1 << nbal); i++) t.qclass[sb][i] = classes[i];
}

struct AllocTables {
  AllocTable t[4] = {};
  AllocTables() {
    for (int n = 0; n < 2; n++) {
      AllocTable& a = t[n];
      a.sblimit = n == 0 ? 27 : 30;
      for (int sb = 0; sb < a.sblimit; sb++) {
        if (sb < 3) set_band(a, sb, 4, kHighLow);
        else if (sb < 11) set_band(a, sb, 4, kHighMid);
        else if (sb < 23) set_band(a, sb, 3, kHighUpper);
        else set_band(a, sb, 2, kHighTop);
      }
    }
    for (int n = 2; n < 4; n++) {
      AllocTable& a = t[n];
      a.sblimit = n == 2 ? 8 : 12;
      for (int sb = 0; sb < a.sblimit; sb++) {
        if (sb < 2) set_band(a, sb, 4, kLowLow);
        else set_band(a, sb, 3, kLowUpper);
      }
    }
  }
};

}  // namespace

const AllocTable& alloc_table(int index) {
  static const AllocTables tables;
  return tables.t[index & 3];
}

int choose_alloc_table(int kbps_per_channel, int sample_rate) {
  const int pc = kbps_per_channel;
  if ((sample_rate == 48000 && pc >= 56) || (pc >= 56 && pc <= 80)) return 0;
  if (sample_rate != 48000 && pc >= 96) return 1;
  if (sample_rate != 32000 && pc <= 48) return 2;
  return 3;
}

namespace {

struct ScaleFactors {
  double v[64];
  ScaleFactors() {
    for (int i = 0; i < 64; i++) v[i] = std::exp2(1.0 - i / 3.0);
  }
};

}  // namespace

const double* scale_factors() {
  static const ScaleFactors s;
  return s.v;
}

}  // namespace mpgadec
