// Structural checks of the shared tables: every variable-length code set is prefix-free, the
// scans and coded_block_pattern mappings are permutations, rangeTabLPS falls with the state
// and rises with the range quarter, and the thresholds never fall as the index rises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avc_cabac_tables.h"
#include "avc_cavlc_tables.h"
#include "avc_mbaff.h"
#include "avc_tables.h"

namespace zandu::avc {
namespace {

struct Code {
  int len;
  uint32_t value;
};

// No code is a prefix of another (equal codes included).
void expect_prefix_free(const std::vector<Code>& codes, const std::string& what) {
  for (size_t a = 0; a < codes.size(); ++a) {
    for (size_t b = 0; b < codes.size(); ++b) {
      if (a == b) continue;
      const Code& s = codes[a];
      const Code& l = codes[b];
      if (s.len > l.len) continue;
      EXPECT_NE(l.value >> (l.len - s.len), s.value) << what << ": code " << a << " prefixes code " << b;
    }
  }
}

TEST(AvcCavlcTables, EveryCodeSetIsPrefixFree) {
  for (int cls = 0; cls < 3; ++cls) {
    std::vector<Code> codes;
    for (int tc = 0; tc <= 16; ++tc) {
      for (int t1 = 0; t1 <= std::min(tc, 3); ++t1) {
        ASSERT_GT(coeff_token_len[cls][tc][t1], 0) << cls << " " << tc << " " << t1;
        codes.push_back({coeff_token_len[cls][tc][t1], coeff_token_code[cls][tc][t1]});
      }
    }
    expect_prefix_free(codes, "coeff_token class " + std::to_string(cls));
  }
  std::vector<Code> dc;
  for (int tc = 0; tc <= 4; ++tc) {
    for (int t1 = 0; t1 <= std::min(tc, 3); ++t1) dc.push_back({chroma_dc_coeff_token_len[tc][t1], chroma_dc_coeff_token_code[tc][t1]});
  }
  expect_prefix_free(dc, "chroma DC coeff_token");
  for (int tc = 1; tc <= 15; ++tc) {
    std::vector<Code> codes;
    for (int tz = 0; tz <= 16 - tc; ++tz) codes.push_back({total_zeros_len[tc - 1][tz], total_zeros_code[tc - 1][tz]});
    expect_prefix_free(codes, "total_zeros " + std::to_string(tc));
  }
  for (int tc = 1; tc <= 3; ++tc) {
    std::vector<Code> codes;
    for (int tz = 0; tz <= 4 - tc; ++tz) codes.push_back({chroma_dc_total_zeros_len[tc - 1][tz], chroma_dc_total_zeros_code[tc - 1][tz]});
    expect_prefix_free(codes, "chroma DC total_zeros " + std::to_string(tc));
  }
  for (int zl = 1; zl <= 7; ++zl) {
    std::vector<Code> codes;
    for (int run = 0; run <= (zl < 7 ? zl : 14); ++run) codes.push_back({run_before_len[zl - 1][run], run_before_code[zl - 1][run]});
    expect_prefix_free(codes, "run_before " + std::to_string(zl));
  }
}

TEST(AvcCavlcTables, CodedBlockPatternMappingsArePermutationsWithInverses) {
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(code_of_cbp_intra.code[cbp_of_code_intra[i]], i);
    EXPECT_EQ(code_of_cbp_inter.code[cbp_of_code_inter[i]], i);
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(code_of_cbp_intra_mono.code[cbp_of_code_intra_mono[i]], i);
    EXPECT_EQ(code_of_cbp_inter_mono.code[cbp_of_code_inter_mono[i]], i);
  }
  // Spot values: the inter codeNum 0 is "nothing coded", intra 0 is everything coded.
  EXPECT_EQ(cbp_of_code_inter[0], 0);
  EXPECT_EQ(cbp_of_code_intra[0], 47);
  EXPECT_EQ(coeff_token_flc(0, 0), 3u);
  EXPECT_EQ(coeff_token_flc(16, 3), 63u);
}

template <int N>
void expect_permutation(const uint8_t (&scan)[N]) {
  std::vector<int> seen(N, 0);
  for (int i = 0; i < N; ++i) ++seen[scan[i]];
  for (int i = 0; i < N; ++i) EXPECT_EQ(seen[i], 1) << i;
}

TEST(AvcTables, ScansArePermutationsThatStartAtDc) {
  expect_permutation(zigzag_scan4x4);
  expect_permutation(field_scan4x4);
  expect_permutation(zigzag_scan8x8);
  expect_permutation(field_scan8x8);
  EXPECT_EQ(zigzag_scan8x8[63], 63);
  EXPECT_EQ(field_scan8x8[63], 63);
}

TEST(AvcTables, ThresholdsRiseWithTheirIndex) {
  for (int i = 1; i < 52; ++i) {
    EXPECT_GE(deblock_alpha[i], deblock_alpha[i - 1]);
    EXPECT_GE(deblock_beta[i], deblock_beta[i - 1]);
    EXPECT_GE(chroma_qp[i], chroma_qp[i - 1]);
    for (int bs = 0; bs < 3; ++bs) {
      EXPECT_GE(deblock_tc0[i][bs], deblock_tc0[i - 1][bs]);
      if (bs) {
        EXPECT_GE(deblock_tc0[i][bs], deblock_tc0[i][bs - 1]);
      }
    }
  }
  EXPECT_EQ(chroma_qp_of(51, 12), 39);
  EXPECT_EQ(chroma_qp_of(0, -12), 0);
  EXPECT_EQ(chroma_qp_of(30, 0), 29);
  // The dequantisation classes cover 4, 4 and 8 positions of a 4x4 block.
  int count[3] = {};
  for (int i = 0; i < 16; ++i) ++count[dequant4_class(i)];
  EXPECT_EQ(count[0], 4);
  EXPECT_EQ(count[1], 4);
  EXPECT_EQ(count[2], 8);
  int count8[6] = {};
  for (int i = 0; i < 64; ++i) ++count8[dequant8_class(i)];
  EXPECT_EQ(count8[0], 4);
  EXPECT_EQ(count8[1], 16);
  EXPECT_EQ(count8[2], 4);
  EXPECT_EQ(count8[3], 16);
  EXPECT_EQ(count8[4], 8);
  EXPECT_EQ(count8[5], 16);
  // Each class takes its own factor: at qP % 6 == 0 the DC position scales by 10, (1,1) by
  // 16 and (1,0) by 13; the 8x8 DC by 20, (1,1) by 18 and (2,2) by 32.
  EXPECT_EQ(dequant4_coeff[0][dequant4_class(0)], 10);
  EXPECT_EQ(dequant4_coeff[0][dequant4_class(5)], 16);
  EXPECT_EQ(dequant4_coeff[0][dequant4_class(1)], 13);
  EXPECT_EQ(dequant4_coeff[5][dequant4_class(15)], 29);
  EXPECT_EQ(dequant8_coeff[0][dequant8_class(0)], 20);
  EXPECT_EQ(dequant8_coeff[0][dequant8_class(9)], 18);
  EXPECT_EQ(dequant8_coeff[0][dequant8_class(18)], 32);
}

TEST(AvcCabacTables, RangesFallWithTheStateAndTransitionsStayInRange) {
  for (int s = 0; s < 63; ++s) {
    for (int q = 0; q < 4; ++q) {
      if (s > 0) {
        EXPECT_LE(cabac_range_lps[s][q], cabac_range_lps[s - 1][q]) << s;
      }
      if (q > 0) {
        EXPECT_GT(cabac_range_lps[s][q], cabac_range_lps[s][q - 1]) << s;
      }
    }
    EXPECT_LE(cabac_trans_lps[s], s);
    EXPECT_EQ(cabac_trans_mps(s), s < 62 ? s + 1 : 62);
  }
  EXPECT_EQ(cabac_trans_mps(63), 63);
  EXPECT_EQ(cabac_trans_lps[63], 63);
  // The pairs of the shared mb_type contexts are the same for every slice kind.
  for (int c = 0; c < 11; ++c) {
    EXPECT_EQ(cabac_init_mn_i[c][0], cabac_init_mn_pb0[c][0]);
    EXPECT_EQ(cabac_init_mn_i[c][1], cabac_init_mn_pb0[c][1]);
  }
  // So are those of mb_qp_delta and the intra modes (60..69), for every cabac_init_idc;
  // end_of_slice_flag has no pair.
  for (const auto* t : {cabac_init_mn_pb1, cabac_init_mn_pb2}) {
    for (int c = 0; c < 70; c = c == 10 ? 60 : c + 1) {
      EXPECT_EQ(t[c][0], cabac_init_mn_pb0[c][0]) << c;
      EXPECT_EQ(t[c][1], cabac_init_mn_pb0[c][1]) << c;
    }
    EXPECT_EQ(t[276][0], 0);
    EXPECT_EQ(t[276][1], 0);
  }
  for (int i = 0; i < 63; ++i) {
    EXPECT_LT(cabac_sig_8x8_frame[i], 15);
    EXPECT_LT(cabac_sig_8x8_field[i], 15);
    EXPECT_LT(cabac_last_8x8[i], 9);
  }
}

// Neighbouring locations of MBAFF frames: a case of each kind of pair meeting, luma and
// chroma; every luma sample beside the current macroblock that the table names lies next to
// it in the frame (the rows agree in frame lines).
TEST(AvcMbaffNeighbours, TableCasesAndFrameRows) {
  struct Case {
    bool frame, top;
    int x, y, max_h;
    bool nb_field;
    int pair, bottom, row;
  };
  const Case cases[] = {
      {true, true, -1, -1, 16, false, MBAFF_D, 1, 15},   {true, true, -1, 6, 16, true, MBAFF_A, 0, 3},
      {true, true, -1, 7, 16, true, MBAFF_A, 1, 3},      {true, false, -1, 2, 16, true, MBAFF_A, 0, 9},
      {true, false, -1, -1, 16, true, MBAFF_A, 1, 7},    {true, false, -1, -1, 16, false, MBAFF_A, 0, 15},
      {true, false, 4, -1, 16, true, MBAFF_CURRENT, 0, 15}, {true, false, 16, -1, 16, false, MBAFF_NONE, 0, 0},
      {false, true, -1, 9, 16, false, MBAFF_A, 1, 2},    {false, false, -1, 3, 16, false, MBAFF_A, 0, 7},
      {false, true, 0, -1, 16, false, MBAFF_B, 1, 14},   {false, true, 0, -1, 16, true, MBAFF_B, 0, 15},
      {false, false, 0, -1, 16, false, MBAFF_B, 1, 15},  {false, true, 16, -1, 16, false, MBAFF_C, 1, 14},
      {false, true, -1, -1, 8, false, MBAFF_D, 1, 6},    {true, false, -1, 3, 8, true, MBAFF_A, 1, 5},
      {false, true, 17, 0, 16, false, MBAFF_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    const mbaff_location l = mbaff_neighbour(c.frame, c.top, c.x, c.y, 16, c.max_h, [&](int) { return c.nb_field; });
    EXPECT_EQ(l.pair, c.pair) << c.frame << c.top << " " << c.x << "," << c.y;
    if (l.pair == MBAFF_NONE) continue;
    EXPECT_EQ(l.bottom, c.bottom) << c.frame << c.top << " " << c.x << "," << c.y;
    EXPECT_EQ(l.y, c.row) << c.frame << c.top << " " << c.x << "," << c.y;
  }
  // Frame line of row r of a pair member, and of the current macroblock's row y.
  auto line = [](bool field, int bottom, int r) { return field ? 2 * r + bottom : 16 * bottom + r; };
  for (int frame = 0; frame < 2; ++frame)
    for (int top = 0; top < 2; ++top)
      for (int nb = 0; nb < 2; ++nb)
        for (int y = -1; y < 16; ++y) {
          const mbaff_location l = mbaff_neighbour(frame, top, -1, y, 16, 16, [&](int) { return nb != 0; });
          const int cur = line(!frame, !top, y);  // y = -1: the line above, in its own lines
          const bool left = l.pair == MBAFF_A;
          const int got = line(left ? nb : (l.pair == MBAFF_CURRENT ? !frame : nb), l.bottom, l.y) -
                          (l.pair == MBAFF_D ? 32 : 0);
          EXPECT_EQ(got, cur) << frame << top << nb << " " << y;
        }
}

}  // namespace
}  // namespace zandu::avc
