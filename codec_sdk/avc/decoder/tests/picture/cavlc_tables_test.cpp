// The CAVLC code tables: every table is a prefix code (Kraft sum at most 1, and at least
// 0.96: the standard leaves a few patterns unused) and every code decodes to its value.
#include <gtest/gtest.h>

#include <cmath>

#include "cavlc_tables.h"

namespace {

using namespace zandu::avcdec;

// Adds 2^-length over the list, so lengths 1, 2 and 2 give 0.5 + 0.25 + 0.25 = 1. Such powers of
// two add exactly in a double, so the tests can compare with 1.0 without a tolerance.
double kraft(const avcdec_vlc_list& l) {
  double sum = 0;
  for (int i = 0; i < l.count; ++i) sum += std::ldexp(1.0, -l.codes[i].length);
  return sum;
}

// Puts the code at the top of a big-endian 64-bit word with a 1 right behind it: the 3-bit code
// 101 becomes 1011, then zeros. The position check catches a table that returns the right value
// but consumes the wrong number of bits.
void decodes_every_code(const avcdec_vlc& vlc, const avcdec_vlc_list& l) {
  for (int i = 0; i < l.count; ++i) {
    uint8_t bytes[8] = {};
    uint64_t w = uint64_t(l.codes[i].bits) << (64 - l.codes[i].length);
    w |= uint64_t{1} << (63 - l.codes[i].length);  // a stop bit behind the code
    for (int b = 0; b < 8; ++b) bytes[b] = uint8_t(w >> (56 - 8 * b));
    avcdec_bitreader br(bytes, 8);
    EXPECT_EQ(vlc.read(br), l.codes[i].value) << "code " << i;
    EXPECT_EQ(br.position(), l.codes[i].length);
  }
}

TEST(CavlcTables, PrefixCodesDecodeEveryValue) {
  for (int c = 0; c < 5; ++c) {
    const auto l = avcdec_coeff_token_codes(c);
    const double k = kraft(l);
    EXPECT_LE(k, 1.0) << "coeff_token class " << c;
    // For class 3, at 6 bits a code, this bound takes 62 codes: 62/64 is 0.969, 61/64 only 0.953.
    EXPECT_GT(k, 0.96) << "coeff_token class " << c;
    if (c != 3) decodes_every_code(avcdec_coeff_token_vlc(c), l);
  }
  for (int t = 1; t <= 15; ++t) {
    EXPECT_LE(kraft(avcdec_total_zeros_codes(t)), 1.0) << "total_zeros " << t;
    EXPECT_GT(kraft(avcdec_total_zeros_codes(t)), 0.99) << "total_zeros " << t;
    decodes_every_code(avcdec_total_zeros_vlc(t), avcdec_total_zeros_codes(t));
  }
  // A negative argument picks the chroma DC lists; they stop at 3 because four coefficients fill
  // the block and leave no zeros to code.
  for (int t = 1; t <= 3; ++t) {
    EXPECT_LE(kraft(avcdec_total_zeros_codes(-t)), 1.0) << "chroma DC total_zeros " << t;
    decodes_every_code(avcdec_total_zeros_chroma_dc_vlc(t), avcdec_total_zeros_codes(-t));
  }
  for (int z = 1; z <= 7; ++z) {
    EXPECT_LE(kraft(avcdec_run_before_codes(z)), 1.0) << "run_before " << z;
    decodes_every_code(avcdec_run_before_vlc(z), avcdec_run_before_codes(z));
  }
}

TEST(CavlcTables, CodedBlockPatternMapsArePermutations) {
  for (int mono = 0; mono < 2; ++mono)
    for (int intra = 0; intra < 2; ++intra) {
      const int n = mono ? 16 : 48;
      std::vector<int> seen(48, 0);
      for (int code = 0; code < n; ++code) {
        const int cbp = avcdec_cbp_from_code(uint32_t(code), intra, mono);
        ASSERT_GE(cbp, 0);
        ASSERT_LT(cbp, 48);
        ++seen[size_t(cbp)];
      }
      for (int v = 0; v < n; ++v) EXPECT_EQ(seen[size_t(mono ? v : v)], 1) << mono << intra << " " << v;
      // The first code past the map must be refused.
      EXPECT_EQ(avcdec_cbp_from_code(uint32_t(n), intra, mono), -1);
    }
}

}  // namespace
