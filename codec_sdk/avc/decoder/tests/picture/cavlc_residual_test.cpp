// CAVLC residual blocks against a model encoder written from the syntax: random blocks of
// every nC class, both block sizes and chroma DC, levels from +-1 to the escapes of the High
// profiles (level_prefix 16 and up), written back to back so the reader's bit window crosses
// blocks; and the counts a block must refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "avc_cavlc_tables.h"
#include "bitwriter.h"
#include "cavlc_mb.h"

namespace {

using namespace zandu::avcdec;
using zandu::avcdec::test::BitWriter;
namespace avc = zandu::avc;

// One level of levelCode `code` under suffixLength `sl`.
void put_level(BitWriter& w, int32_t code, int sl) {
  if (sl == 0 && code < 14) {
    w.u(code, 0).u(1, 1);
    return;
  }
  if (sl == 0 && code < 30) {
    w.u(14, 0).u(1, 1).u(4, uint64_t(code - 14));
    return;
  }
  if (sl > 0 && code < (15 << sl)) {
    w.u(code >> sl, 0).u(1, 1).u(sl, uint64_t(code & ((1 << sl) - 1)));
    return;
  }
  // level_prefix 15 and up: the rest after 15 << sl (and 15 more for suffixLength 0) lies in
  // [2^(p-3) - 4096, 2^(p-2) - 4096) for prefix p, with a suffix of p - 3 bits.
  const int32_t rest = code - (15 << sl) - (sl == 0 ? 15 : 0);
  int p = 15;
  while (rest >= (1 << (p - 2)) - 4096) ++p;
  const int32_t suffix = p == 15 ? rest : rest - ((1 << (p - 3)) - 4096);
  w.u(p, 0).u(1, 1).u(p - 3, uint64_t(suffix));
}

// residual_block_cavlc of `coeff` (max_coeff values) with nC `nc` (-1: chroma DC).
void put_block(BitWriter& w, const int32_t* coeff, int max_coeff, int nc) {
  std::vector<int> at;  // positions of the nonzero levels, highest first
  for (int i = max_coeff - 1; i >= 0; --i)
    if (coeff[i]) at.push_back(i);
  const int total = int(at.size());
  int ones = 0;
  while (ones < total && ones < 3 && std::abs(coeff[at[size_t(ones)]]) == 1) ++ones;
  if (nc < 0) {
    w.u(avc::chroma_dc_coeff_token_len[total][ones], avc::chroma_dc_coeff_token_code[total][ones]);
  } else if (avc::coeff_token_class(nc) == 3) {
    w.u(6, avc::coeff_token_flc(total, ones));
  } else {
    const int c = avc::coeff_token_class(nc);
    w.u(avc::coeff_token_len[c][total][ones], avc::coeff_token_code[c][total][ones]);
  }
  if (total == 0) return;
  for (int i = 0; i < ones; ++i) w.u(1, coeff[at[size_t(i)]] < 0 ? 1 : 0);
  int sl = total > 10 && ones < 3 ? 1 : 0;
  for (int i = ones; i < total; ++i) {
    const int32_t level = coeff[at[size_t(i)]];
    int32_t code = level > 0 ? 2 * level - 2 : -2 * level - 1;
    if (i == ones && ones < 3) code -= 2;
    put_level(w, code, sl);
    if (sl == 0) sl = 1;
    if (std::abs(level) > (3 << (sl - 1)) && sl < 6) ++sl;
  }
  int zeros = at[0] + 1 - total;
  if (total < max_coeff) {
    if (max_coeff == 4)
      w.u(avc::chroma_dc_total_zeros_len[total - 1][zeros], avc::chroma_dc_total_zeros_code[total - 1][zeros]);
    else
      w.u(avc::total_zeros_len[total - 1][zeros], avc::total_zeros_code[total - 1][zeros]);
  }
  for (int i = 0; i + 1 < total && zeros > 0; ++i) {
    const int run = at[size_t(i)] - at[size_t(i) + 1] - 1;
    const int z = zeros > 7 ? 7 : zeros;
    w.u(avc::run_before_len[z - 1][run], avc::run_before_code[z - 1][run]);
    zeros -= run;
  }
}

struct Shape {
  int start, max_coeff;
};

TEST(CavlcResidual, RandomBlocksDecodeAsWritten) {
  std::mt19937 rng(34);
  const int ncs[] = {-1, 0, 1, 2, 3, 4, 6, 7, 8, 16};
  // Level magnitudes: trailing-one-like, small, medium, the 12-bit suffix range, escapes.
  const int32_t spans[] = {1, 3, 12, 60, 400, 3000, 32767};
  for (int round = 0; round < 40; ++round) {
    BitWriter w;
    struct Written {
      int nc, start, max_coeff, total;
      int32_t coeff[16];
    };
    std::vector<Written> blocks;
    for (int b = 0; b < 120; ++b) {
      Written x{};
      x.nc = ncs[rng() % 10];
      const Shape shapes[] = {{0, 16}, {1, 15}};
      const Shape s = x.nc < 0 ? Shape{0, 4} : shapes[rng() % 2];
      x.start = s.start;
      x.max_coeff = s.max_coeff;
      const int density = int(rng() % (s.max_coeff + 1));
      const int32_t span = spans[rng() % 7];
      for (int i = 0; i < s.max_coeff; ++i) {
        if (int(rng() % s.max_coeff) >= density) continue;
        int32_t v = int32_t(rng() % uint32_t(span)) + 1;
        if (rng() & 1) v = -v;
        x.coeff[i] = v;
        ++x.total;
      }
      if (round == 0 && b == 0) {  // the extremes of a 16-bit level
        x = Written{0, 0, 16, 2, {}};
        x.coeff[0] = -32768;
        x.coeff[5] = 32767;
      }
      put_block(w, x.coeff, x.max_coeff, x.nc);
      blocks.push_back(x);
    }
    const std::vector<uint8_t> bytes = w.rbsp();
    avcdec_bitreader br(bytes.data(), bytes.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      const Written& x = blocks[b];
      int16_t levels[16] = {};
      ASSERT_EQ(avcdec_cavlc_residual_block(br, x.nc, x.start, x.max_coeff, levels), x.total)
          << "round " << round << " block " << b << " nC " << x.nc;
      for (int i = 0; i < x.max_coeff; ++i)
        ASSERT_EQ(levels[x.start + i], x.coeff[i]) << "round " << round << " block " << b << " coefficient " << i;
    }
    EXPECT_EQ(br.bits_left(), 1);  // only the stop bit behind the last block
  }
}

TEST(CavlcResidual, RefusesWhatNoBlockHolds) {
  struct Case {
    const char* name;
    int nc, start, max_coeff;
    std::vector<uint8_t> bytes;
  };
  const auto one_level = [](int prefix, int suffix_bits, uint64_t suffix) {  // nC 0, one coefficient
    BitWriter w;
    w.u(avc::coeff_token_len[0][1][0], avc::coeff_token_code[0][1][0]).u(prefix, 0).u(1, 1).u(suffix_bits, suffix);
    return w.rbsp();
  };
  const Case cases[] = {
      // 16 coefficients (nC 8: fixed code 15 << 2 | 0) into a 15-coefficient AC block
      {"sixteen into fifteen", 8, 1, 15, BitWriter().u(6, avc::coeff_token_flc(16, 0)).rbsp()},
      // a fixed code with more trailing ones than coefficients
      {"ones beyond the count", 8, 0, 16, BitWriter().u(6, 0 << 2 | 2).rbsp()},
      // a level_prefix past 25 zeros
      {"level prefix 26", 0, 0, 16, one_level(26, 23, 0)},
      // a level beyond 16 bits: prefix 19 with the largest suffix
      {"level past 32767", 0, 0, 16, one_level(19, 16, 0xFFFF)},
  };
  for (const Case& c : cases) {
    avcdec_bitreader br(c.bytes.data(), c.bytes.size());
    int16_t levels[16] = {};
    EXPECT_EQ(avcdec_cavlc_residual_block(br, c.nc, c.start, c.max_coeff, levels), -1) << c.name;
  }
}

}  // namespace
