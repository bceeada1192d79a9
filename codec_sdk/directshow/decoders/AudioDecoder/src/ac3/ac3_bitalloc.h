// A/52 parametric bit allocation: exponents to band power, excitation, masking, delta bit
// allocation and the bap of each mantissa.
#pragma once

#include <cstdint>

#include "ac3_syntax.h"

namespace l2dec_ac3 {

struct AllocParams {
  int fscod = 0;
  int sdecay = 0, fdecay = 0, sgain = 0, dbknee = 0, floor = 0;
  int fgain = 0;
  int snroffset = 0;
  bool coupling = false;
  int fastleak = 0, slowleak = 0;  // initial leaks of the coupling channel
  bool lfe = false;
};

void bit_allocation(const uint8_t* exps, int start, int end, const AllocParams& p, const Delta& delta, uint8_t* bap);

}  // namespace l2dec_ac3
