// CAVLC code tables of the decoder: coeff_token (four nC classes and 4:2:0 chroma DC),
// total_zeros (4x4 blocks and chroma DC), run_before, and the coded_block_pattern mapping.
//
// Every variable-length table is read through one decoder shape: the count of leading zeros
// (0..16) and the up to four bits behind the first 1 pick an entry that holds the decoded
// value and the code's length, so a code costs one peek and one lookup.
#pragma once

#include <cstdint>

#include "bitreader.h"

namespace zandu::avcdec {

class avcdec_vlc {
 public:
  struct code {
    uint8_t length;
    uint16_t bits;
    uint16_t value;
  };
  // Builds from the codes; false when a code has more than four bits behind its first 1 or
  // two codes collide.
  bool build(const code* codes, int n);
  // Reads one code: its value, or -1 (nothing consumed) for a bit pattern no code starts. Any
  // reader with the bit reader's peek and skip serves.
  template <class Reader>
  int read(Reader& br) const {
    const uint32_t w = br.peek(21);
    const uint32_t top = w << 11;
    const int lz = top >= (1u << 15) ? __builtin_clz(top) : 16;
    if (zero_length_ && lz >= zero_length_) {
      br.skip(zero_length_);
      return zero_value_;
    }
    const uint32_t tail = lz < 16 ? (w >> (16 - lz)) & 15 : (w >> 1) & 15;
    const uint16_t e = entry_[lz * 16 + tail];
    if (!e) return -1;
    br.skip(e & 31);
    return e >> 5;
  }
  // The same for a table with no code of zeros only (coeff_token but chroma DC, run_before): the
  // leading zeros of the next 32 bits (16 for 16 or more, which no code has) and the four bits
  // behind the 1.
  template <class Reader>
  int read_no_zero_code(Reader& br) const {
    const uint32_t w = br.peek(32);
    const int lz = __builtin_clz(w | 0x8000u);
    const uint16_t e = entry_[lz * 16 + (((w << lz) << 1) >> 28)];
    if (!e) return -1;
    br.skip(e & 31);
    return e >> 5;
  }

 private:
  uint16_t entry_[17 * 16] = {};  // value << 5 | length; 0 no code
  // A code of zeros only (total_zeros tables have one): it matches any run of that many zeros.
  int zero_length_ = 0;
  int zero_value_ = 0;
};

// coeff_token: class 0..2 for nC 0..1, 2..3, 4..7; class 4 for chroma DC (nC -1). Class 3
// (nC 8 and above) is a 6-bit fixed-length code the residual reader takes directly; its list
// is kept for the checks. The value is TotalCoeff << 2 | TrailingOnes.
const avcdec_vlc& avcdec_coeff_token_vlc(int nc_class);
// total_zeros for TotalCoeff 1..15 of a 4x4 block; chroma DC for TotalCoeff 1..3.
const avcdec_vlc& avcdec_total_zeros_vlc(int total_coeff);
const avcdec_vlc& avcdec_total_zeros_chroma_dc_vlc(int total_coeff);
// run_before for zerosLeft 1..6 and 7 or more (index 7).
const avcdec_vlc& avcdec_run_before_vlc(int zeros_left);

// coded_block_pattern from its ue(v) code (0..47, or 0..15 for monochrome), intra (I_NxN)
// or inter mapping.
int avcdec_cbp_from_code(uint32_t code, bool intra, bool monochrome);

// The code lists, for the tables' own checks.
struct avcdec_vlc_list {
  const avcdec_vlc::code* codes;
  int count;
};
avcdec_vlc_list avcdec_coeff_token_codes(int nc_class);
avcdec_vlc_list avcdec_total_zeros_codes(int total_coeff);
avcdec_vlc_list avcdec_run_before_codes(int zeros_left);

}  // namespace zandu::avcdec
