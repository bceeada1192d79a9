// Macroblock and block writers against bit strings written out from the standard's tables:
// macroblock_address_increment with its escape, macroblock_type of I, P and B pictures,
// motion codes with residuals and wrapping, DC size codes of luma and chroma, the two
// coefficient tables, and the escapes of MPEG-1 and MPEG-2.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bit_capture.h"
#include "picture_workers.h"
#include "slice.h"

using namespace venc_bits;

namespace {

// A worker context over the fixture's encoder, writing into the capture.
struct MacroblockWriter {
  WriterEncoder enc;
  std::unique_ptr<venc_picture_worker> c{new venc_picture_worker()};
  venc_macroblock m{};

  MacroblockWriter(int32_t picture_type, bool mpeg2) {
    c->encoder = enc.e.get();
    c->picture_coding_type = picture_type;
    c->picture_structure = 3;
    c->frame_pred_frame_dct = 1;
    c->mpeg2 = mpeg2;
    c->blocks = 6;
    c->pending_increment = 1;
    for (auto& dir : c->f_code) dir[0] = dir[1] = 1;
    m.motion_type = VENC_MOTION_FRAME;
    enc.e->mpeg2 = mpeg2;
  }
  std::string header(uint32_t flags, int32_t quantiser = 8, uint32_t pattern = 0x3C) {
    EXPECT_EQ(venc_reserve_bytes(&enc.out.w, 4096), 0);
    venc_direct_writer d;
    venc_direct_begin(&enc.out.w, &d);
    const uint32_t n = venc_write_macroblock_header(c.get(), &d, flags, quantiser, pattern, &m);
    EXPECT_EQ(venc_direct_end(&enc.out.w, &d), 0);
    const std::string bits = enc.out.bits();
    EXPECT_EQ(n, bits.size());
    return bits;
  }
};

// ---- macroblock_address_increment --------------------------------------------------------

TEST(MacroblockHeader, AddressIncrementsWithEscape) {
  // Increment -> its codes (Table B-1; 0000 0001 000 adds 33), then '1' for an intra
  // macroblock of an I picture.
  const std::pair<int, const char*> rows[] = {
      {1, "1"},
      {2, "011"},
      {3, "010"},
      {7, "0001 0"},
      {8, "0000 111"},
      {15, "0000 0110"},
      {16, "0000 0101 11"},
      {21, "0000 0100 10"},
      {22, "0000 0100 011"},
      {32, "0000 0011 001"},
      {33, "0000 0011 000"},
      {34, "0000 0001 000 1"},
      {35, "0000 0001 000 011"},
      {66, "0000 0001 000 0000 0011 000"},
      {67, "0000 0001 000 0000 0001 000 1"},
  };
  for (const auto& [increment, code] : rows) {
    MacroblockWriter w(1, false);
    w.c->pending_increment = increment;
    EXPECT_EQ(w.header(VENC_MB_INTRA), b(code) + "1") << increment;
  }
}

// ---- macroblock_type ------------------------------------------------------------------------

struct TypeRow {
  int32_t picture_type;
  uint32_t flags;
  const char* type_code;  // Tables B-2, B-3, B-4
};

TEST(MacroblockHeader, TypeCodesOfEveryPictureType) {
  // Zero vectors against zero predictors ('1' per component), quantiser 8 (code 00100),
  // coded_block_pattern 60 ('111').
  const TypeRow rows[] = {
      {1, 0x01, "1"},      {1, 0x11, "01"},
      {2, 0x0A, "1"},      {2, 0x02, "01"},     {2, 0x08, "001"},    {2, 0x01, "0001 1"},
      {2, 0x1A, "0001 0"}, {2, 0x12, "0000 1"}, {2, 0x11, "0000 01"},
      {3, 0x0C, "10"},     {3, 0x0E, "11"},     {3, 0x04, "010"},    {3, 0x06, "011"},
      {3, 0x08, "0010"},   {3, 0x0A, "0011"},   {3, 0x01, "0001 1"}, {3, 0x1E, "0001 0"},
      {3, 0x1A, "0000 11"}, {3, 0x16, "0000 10"}, {3, 0x11, "0000 01"},
  };
  for (const TypeRow& r : rows) {
    MacroblockWriter w(r.picture_type, false);
    std::string expected = "1" + b(r.type_code);
    if (r.flags & VENC_MB_QUANT) expected += "00100";
    if (r.flags & VENC_MB_FORWARD) expected += "11";
    if (r.flags & VENC_MB_BACKWARD) expected += "11";
    if (r.flags & VENC_MB_PATTERN) expected += "111";
    EXPECT_EQ(w.header(r.flags), expected) << "picture " << r.picture_type << " flags " << r.flags;
  }
}

TEST(MacroblockHeader, Mpeg2FieldsAndPatternCodes) {
  // MPEG-2 with field prediction allowed: frame_motion_type and dct_type follow the type.
  MacroblockWriter w(2, true);
  w.c->frame_pred_frame_dct = 0;
  w.m.dct_type = 1;
  // Coded block patterns of Table B-9: 1 -> 0101 1, 32 -> 1010, 63 -> 0011 00.
  EXPECT_EQ(w.header(0x0A, 8, 1), b("1") + b("1") + b("10") + "1" + "11" + b("0101 1"));
  MacroblockWriter w2(2, true);
  EXPECT_EQ(w2.header(0x02, 8, 32), b("1") + b("01") + b("1010"));
  MacroblockWriter w3(2, true);
  EXPECT_EQ(w3.header(0x02, 8, 63), b("1") + b("01") + b("0011 00"));
  // The non-linear quantiser scale 24 is code 16.
  MacroblockWriter w4(1, true);
  w4.c->q_scale_type = 1;
  EXPECT_EQ(w4.header(0x11, 24), b("1") + b("01") + b("10000"));
}

// ---- motion vectors -------------------------------------------------------------------------

struct MotionRow {
  int32_t f_code;
  int32_t delta;
  const char* code;  // motion_code with its sign (Table B-10), then the residual
};

TEST(MotionVectors, CodesResidualsAndWrapping) {
  const MotionRow rows[] = {
      {1, 0, "1"},
      {1, 1, "010"},
      {1, -1, "011"},
      {1, 2, "0010"},
      {1, 3, "0001 0"},
      {1, 4, "0000 110"},
      {1, -4, "0000 111"},
      {1, 5, "0000 1010"},
      {1, 7, "0000 0110"},
      {1, 8, "0000 0101 10"},
      {1, 10, "0000 0100 10"},
      {1, 11, "0000 0100 010"},
      {1, 13, "0000 0011 110"},
      {1, 15, "0000 0011 010"},
      {1, -16, "0000 0011 001"},
      // Differences beyond -16..15 wrap by 32 (f_code 1).
      {1, 20, "0000 0100 001"},   // -12
      {1, -17, "0000 0011 010"},  // 15
      {1, 16, "0000 0011 001"},   // -16
      // f_code 2: motion_code = ceil(|d| / 2), residual (|d| - 1) mod 2 in 1 bit.
      {2, 1, "010 0"},
      {2, 2, "010 1"},
      {2, 3, "0010 0"},
      {2, -4, "0011 1"},
      // f_code 3: residual in 2 bits.
      {3, 9, "0001 0 00"},
      {3, -12, "0001 1 11"},
  };
  for (const MotionRow& r : rows) {
    MacroblockWriter w(2, false);
    w.c->f_code[0][0] = w.c->f_code[0][1] = r.f_code;
    venc_mv(&w.m, 0, 0, 0) = static_cast<int16_t>(r.delta);
    const std::string expected_code = b(r.code);
    // P picture, forward prediction without coefficients ('001'), vertical component 0.
    EXPECT_EQ(w.header(VENC_MB_FORWARD), "1" + b("001") + expected_code + "1")
        << "f_code " << r.f_code << " delta " << r.delta;
  }
}

TEST(MotionVectors, DifferencesAgainstThePredictors) {
  MacroblockWriter w(3, false);
  // Backward vector (6, -3) against predictors (2, -1): differences 4 and -2.
  venc_mv(&w.m, 0, 1, 0) = 6;
  venc_mv(&w.m, 0, 1, 1) = -3;
  w.c->pmv[0][1][0] = 2;
  w.c->pmv[0][1][1] = -1;
  EXPECT_EQ(w.header(VENC_MB_BACKWARD), "1" + b("010") + b("0000 110") + b("0011"));
  EXPECT_EQ(w.c->pmv[0][1][0], 6);
  EXPECT_EQ(w.c->pmv[1][1][1], -3);
}

// ---- blocks -----------------------------------------------------------------------------------

struct BlockWriter {
  WriterEncoder enc;
  int16_t block[64] = {};
  explicit BlockWriter(bool alternate = false) {
    if (alternate) enc.e->coding.scan = venc_scan_alternate;
  }
  // Level at scan position k.
  void at(int k, int level) { block[enc.e->coding.scan[k]] = static_cast<int16_t>(level); }
  template <typename Fn>
  std::string run(Fn fn) {
    EXPECT_EQ(venc_reserve_bytes(&enc.out.w, 4096), 0);
    venc_direct_writer d;
    venc_direct_begin(&enc.out.w, &d);
    fn(&d);
    EXPECT_EQ(venc_direct_end(&enc.out.w, &d), 0);
    return enc.out.bits();
  }
};

struct DcRow {
  int32_t component;  // 0 luma, 1 chroma
  int32_t difference;
  const char* code;  // dct_dc_size code (Tables B-12, B-13), then the differential
};

TEST(IntraBlocks, DcSizeCodesAndDifferentials) {
  const DcRow rows[] = {
      {0, 0, "100"},
      {0, 1, "00 1"},
      {0, -1, "00 0"},
      {0, 2, "01 10"},
      {0, -3, "01 00"},
      {0, 7, "101 111"},
      {0, -4, "101 011"},
      {0, 15, "110 1111"},
      {0, 16, "1110 10000"},
      {0, 255, "1111110 11111111"},
      {0, -255, "1111110 00000000"},
      {0, 256, "11111110 100000000"},
      {0, 1023, "111111110 1111111111"},
      {0, 2047, "111111111 11111111111"},
      {0, -2047, "111111111 00000000000"},
      {1, 0, "00"},
      {1, 1, "01 1"},
      {1, -2, "10 01"},
      {1, 5, "110 101"},
      {1, 31, "11110 11111"},
      {1, -128, "11111110 01111111"},
      {1, 511, "111111110 111111111"},
      {1, 2047, "1111111111 11111111111"},
  };
  for (const DcRow& r : rows) {
    BlockWriter w;
    const std::string bits = w.run([&](venc_direct_writer* d) {
      venc_code_intra_block(w.enc.e.get(), w.block, d, r.difference, r.component);
    });
    EXPECT_EQ(bits, b(r.code) + "10") << "component " << r.component << " difference " << r.difference;
  }
}

struct CoefficientRow {
  int32_t run, level;
  const char* code;  // without the sign bit
};

// Table B-14 (and B-15 where intra_vlc_format is 1): a coefficient at scan position `run`
// with zeros before it, then the end of block.
TEST(NonIntraBlocks, TableZeroCodes) {
  const CoefficientRow rows[] = {
      {0, 2, "0100"},           {1, 1, "011"},           {2, 1, "0101"},          {0, 3, "0010 1"},
      {3, 1, "0011 1"},         {1, 2, "0001 10"},       {7, 1, "0001 00"},       {0, 4, "0000 110"},
      {9, 1, "0000 101"},       {0, 5, "0010 0110"},     {1, 3, "0010 0101"},     {13, 1, "0010 0000"},
      {0, 7, "0000 0010 10"},   {2, 3, "0000 0010 11"},  {16, 1, "0000 0010 00"}, {0, 8, "0000 0001 1101"},
      {0, 11, "0000 0001 0000"}, {2, 4, "0000 0001 0100"}, {21, 1, "0000 0001 0110"},
      {0, 12, "0000 0000 1101 0"}, {10, 2, "0000 0000 1000 0"}, {26, 1, "0000 0000 1101 1"},
      {0, 16, "0000 0000 0111 11"}, {0, 31, "0000 0000 0100 00"}, {0, 32, "0000 0000 0011 000"},
      {0, 40, "0000 0000 0010 000"}, {1, 14, "0000 0000 0011 001"}, {1, 18, "0000 0000 0001 0000"},
      {6, 3, "0000 0000 0001 0100"}, {31, 1, "0000 0000 0001 1011"},
  };
  for (bool mpeg2 : {false, true})
    for (const CoefficientRow& r : rows)
      for (int sign : {1, -1}) {
        BlockWriter w;
        w.at(r.run, sign * r.level);
        const std::string bits = w.run([&](venc_direct_writer* d) {
          if (mpeg2) venc_code_nonintra_block(w.enc.e.get(), w.block, d);
          else venc_code_nonintra_block_mpeg1(w.enc.e.get(), w.block, d);
        });
        EXPECT_EQ(bits, b(r.code) + (sign < 0 ? "1" : "0") + "10")
            << "run " << r.run << " level " << sign * r.level << (mpeg2 ? " MPEG-2" : " MPEG-1");
      }
}

TEST(NonIntraBlocks, FirstCoefficientFormAndRuns) {
  BlockWriter w;
  // (0, 1) first: '1s'; then (0, 1): '11s'; then (2, -1): '0101 1'; end of block.
  w.at(0, 1);
  w.at(1, -1);
  w.at(4, -1);
  const std::string bits =
      w.run([&](venc_direct_writer* d) { venc_code_nonintra_block(w.enc.e.get(), w.block, d); });
  EXPECT_EQ(bits, b("10") + b("111") + b("0101 1") + b("10"));
  // The same levels in alternate scan order.
  BlockWriter alt(true);
  alt.at(0, 1);
  alt.at(1, -1);
  alt.at(4, -1);
  EXPECT_EQ(alt.run([&](venc_direct_writer* d) { venc_code_nonintra_block(alt.enc.e.get(), alt.block, d); }), bits);
}

// The coders find the coded scan positions of the two standard scans from the block's own
// order; any other scan table is walked position by position. Both give the same bits for
// blocks of every density, levels of both signs, escapes and the last position included.
TEST(NonIntraBlocks, CodedPositionsAgreeWithAScanWalk) {
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const bool alternate : {false, true}) {
    for (int i = 0; i < 300; ++i) {
      BlockWriter table(alternate), walked(alternate);
      uint8_t copy[64];
      std::memcpy(copy, table.enc.e->coding.scan, sizeof copy);
      walked.enc.e->coding.scan = copy;
      const uint32_t density = next() % 65;
      for (int k = 0; k < 64; ++k) {
        if (next() % 64 >= density && !(i % 7 == 0 && k == 63)) continue;
        int level = static_cast<int>(next() % 40) + 1;
        if (next() % 16 == 0) level = static_cast<int>(next() % 2047) + 1;
        if (next() & 1) level = -level;
        table.block[k] = walked.block[k] = static_cast<int16_t>(level);
      }
      const auto code = [](BlockWriter& w) {
        return w.run([&](venc_direct_writer* d) { venc_code_nonintra_block(w.enc.e.get(), w.block, d); });
      };
      ASSERT_EQ(code(table), code(walked)) << (alternate ? "alternate" : "zigzag") << " case " << i;
    }
  }
}

TEST(IntraBlocks, TableOneCodes) {
  // intra_vlc_format 1: luma DC difference 0 ('100'), one coefficient after the DC at scan
  // position run + 1, end of block '0110'.
  const CoefficientRow rows[] = {
      {0, 1, "10"},         {1, 1, "010"},          {0, 2, "110"},          {2, 1, "0010 1"},
      {0, 3, "0111"},       {3, 1, "0011 1"},       {4, 1, "0001 10"},      {1, 2, "0011 0"},
      {6, 1, "0000 110"},   {0, 4, "1110 0"},       {9, 1, "1111 000"},     {0, 5, "1110 1"},
      {0, 6, "0001 01"},    {1, 3, "1111 001"},     {10, 1, "1111 010"},    {0, 7, "0001 00"},
      {2, 3, "1111 1100"},  {4, 2, "1111 1101"},    {5, 2, "0000 0010 0"},  {16, 1, "0000 0011 01"},
      {0, 8, "1111 011"},   {0, 11, "0010 0010"},   {1, 5, "0010 0000"},    {2, 4, "0000 0011 00"},
      {0, 12, "1111 1010"}, {0, 15, "1111 1111"},   {3, 3, "0000 0001 1100"}, {1, 6, "0000 0000 1011 0"},
      {0, 16, "0000 0000 0111 11"}, {31, 1, "0000 0000 0001 1011"},
  };
  for (const CoefficientRow& r : rows)
    for (int sign : {1, -1}) {
      BlockWriter w;
      w.at(r.run + 1, sign * r.level);
      const std::string bits =
          w.run([&](venc_direct_writer* d) { venc_code_intra_block_b15(w.enc.e.get(), w.block, d, 0, 0); });
      EXPECT_EQ(bits, b("100") + b(r.code) + (sign < 0 ? "1" : "0") + b("0110"))
          << "run " << r.run << " level " << sign * r.level;
    }
  // Table zero for intra blocks (intra_vlc_format 0): (0, 1) after the DC is '11s'.
  BlockWriter w;
  w.at(1, 1);
  EXPECT_EQ(w.run([&](venc_direct_writer* d) { venc_code_intra_block(w.enc.e.get(), w.block, d, 0, 0); }),
            b("100") + b("110") + b("10"));
}

struct EscapeRow {
  int32_t run, level;
  const char* mpeg1;  // after the escape code 0000 01 and the 6-bit run
  const char* mpeg2;
};

TEST(Escapes, Mpeg1AndMpeg2Forms) {
  const EscapeRow rows[] = {
      {0, 41, "0010 1001", "0000 0010 1001"},
      {0, -41, "1101 0111", "1111 1101 0111"},
      {2, 6, "0000 0110", "0000 0000 0110"},
      {27, 2, "0000 0010", "0000 0000 0010"},
      {31, 2, "0000 0010", "0000 0000 0010"},
      {5, 127, "0111 1111", "0000 0111 1111"},
      {5, -127, "1000 0001", "1111 1000 0001"},
      {5, 128, "0000 0000 1000 0000", "0000 1000 0000"},
      {5, -128, "1000 0000 1000 0000", "1111 1000 0000"},
      {5, 200, "0000 0000 1100 1000", "0000 1100 1000"},
      {5, -200, "1000 0000 0011 1000", "1111 0011 1000"},
      {63, 255, "0000 0000 1111 1111", "0000 1111 1111"},
      {63, -255, "1000 0000 0000 0001", "1111 0000 0001"},
  };
  for (const EscapeRow& r : rows)
    for (bool mpeg2 : {false, true}) {
      BlockWriter w;
      w.at(r.run, r.level);
      const std::string bits = w.run([&](venc_direct_writer* d) {
        if (mpeg2) venc_code_nonintra_block(w.enc.e.get(), w.block, d);
        else venc_code_nonintra_block_mpeg1(w.enc.e.get(), w.block, d);
      });
      EXPECT_EQ(bits, b("0000 01") + field(static_cast<uint32_t>(r.run), 6) + b(mpeg2 ? r.mpeg2 : r.mpeg1) + "10")
          << "run " << r.run << " level " << r.level << (mpeg2 ? " MPEG-2" : " MPEG-1");
    }
  // MPEG-2 levels beyond 255: 12-bit two's complement.
  for (int level : {256, 1000, 2047, -256, -2047}) {
    BlockWriter w;
    w.at(3, level);
    EXPECT_EQ(w.run([&](venc_direct_writer* d) { venc_code_nonintra_block(w.enc.e.get(), w.block, d); }),
              b("0000 01") + field(3, 6) + field(static_cast<uint32_t>(level) & 0xFFF, 12) + "10")
        << level;
  }
}

// ---- quantiser codes --------------------------------------------------------------------------

TEST(QuantiserCodes, LegalScalesAndTheirCodes) {
  // Linear: code q / 2. Non-linear (Table 7-6): the scales and their codes.
  for (int q = 2; q <= 62; q += 2) EXPECT_EQ(venc_quantiser_code(0, q), q / 2);
  const int scales[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                          24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  for (int code = 1; code < 32; ++code) {
    EXPECT_EQ(venc_quantiser_code(1, scales[code]), code) << scales[code];
    EXPECT_EQ(venc_legal_quantiser_below(1, scales[code]), scales[code]);
  }
  // Values between scales go down to the scale below.
  EXPECT_EQ(venc_legal_quantiser_below(1, 9), 8);
  EXPECT_EQ(venc_legal_quantiser_below(1, 27), 24);
  EXPECT_EQ(venc_legal_quantiser_below(1, 63), 56);
  EXPECT_EQ(venc_legal_quantiser_below(1, 111), 104);
  EXPECT_EQ(venc_legal_quantiser_below(1, 500), 112);
  EXPECT_EQ(venc_legal_quantiser_below(1, 0), 1);
  EXPECT_EQ(venc_legal_quantiser_below(0, 9), 8);
  EXPECT_EQ(venc_legal_quantiser_below(0, 1), 2);
}

}  // namespace
