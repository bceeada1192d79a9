// The pass-through decoder on hand-made pictures: header values, decode decisions, slices
// beyond the picture, vectors leaving the reference, field pairs, the coefficient tables,
// and the clearing of record vectors that point outside the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels.h"
#include "mb_analysis.h"
#include "passthrough_headers.h"
#include "passthrough_slices.h"

namespace {

// MSB-first bit packer for hand-made pictures.
struct Bits {
  std::vector<uint8_t> bytes;
  int used = 8;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
      ++used;
    }
  }
  void align() { used = 8; }
  void start_code(uint8_t code) {
    align();
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) bytes.push_back(b);
  }
};

// MPEG-1 sequence header for a w x h picture with the default matrices.
void sequence_header(Bits& b, int w, int h, int frame_rate_code = 3) {
  b.start_code(0xB3);
  b.put(w, 12);
  b.put(h, 12);
  b.put(1, 4);
  b.put(frame_rate_code, 4);
  b.put(0x3FFFF, 18);
  b.put(1, 1);
  b.put(20, 10);
  b.put(0, 1);
  b.put(0, 1);
  b.put(0, 1);
}

void picture_header(Bits& b, int type, int f_code = 1) {
  b.start_code(0x00);
  b.put(0, 10);
  b.put(type, 3);
  b.put(0xFFFF, 16);
  if (type == 2 || type == 3) b.put(f_code, 4);  // full_pel 0, forward_f_code
  if (type == 3) b.put(f_code, 4);
  b.put(0, 1);
}

// One intra macroblock of flat grey (DC differences 0, end of block) for MPEG-1.
void intra_macroblock(Bits& b, bool first_in_slice) {
  (void)first_in_slice;
  b.put(1, 1);  // address increment 1
  b.put(1, 1);  // macroblock_type intra
  for (int k = 0; k < 6; ++k) {
    if (k < 4) b.put(4, 3);  // dct_dc_size_luminance 0
    else b.put(0, 2);        // dct_dc_size_chrominance 0
    b.put(2, 2);             // end of block
  }
}

// An I picture of w x h macroblocks, one slice per row.
void intra_picture(Bits& b, int mbw, int mbh) {
  picture_header(b, 1);
  for (int row = 0; row < mbh; ++row) {
    b.start_code(static_cast<uint8_t>(row + 1));
    b.put(8, 5);  // quantiser_scale
    b.put(0, 1);
    for (int c = 0; c < mbw; ++c) intra_macroblock(b, c == 0);
  }
}

struct Decoder {
  raw_decoder d;
  raw_input in;
  explicit Decoder(int w, int h, int mpeg2 = 0, int chroma = 1) {
    raw_decoder_init(&d, &in);
    d.idct = venc_plain_kernels().common.idct;
    d.horizontal_size = w;
    d.vertical_size = h;
    d.mpeg2 = mpeg2;
    d.chroma_format = chroma;
    EXPECT_EQ(raw_decoder_setup_sequence(&d, &in), 0);
  }
  ~Decoder() { raw_decoder_release(&d); }
  int32_t decode(const Bits& b) {
    std::vector<uint8_t> bytes = b.bytes;
    const uint8_t* p = bytes.data();
    uint32_t n = static_cast<uint32_t>(bytes.size());
    raw_decoder_attach_input(&d, &in);
    return raw_decode_picture(&d, &in, &p, &n, 0);
  }
};

TEST(PassThroughDecoder, CoefficientTablesArePrefixCodes) { EXPECT_EQ(raw_coefficient_table_conflicts(), 0); }

TEST(PassThroughDecoder, IntraPictureDecodesFlatGrey) {
  Decoder t(32, 32);
  Bits b;
  sequence_header(b, 32, 32);
  intra_picture(b, 2, 2);
  EXPECT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_ALL_MACROBLOCKS);
  EXPECT_FALSE(t.in.status & (RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2));
  for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(t.d.target->plane[0][i], 128) << i;
}

TEST(PassThroughDecoder, FrameRateCodeAboveEightKeepsItsLowBits) {
  Decoder t(16, 16);
  Bits b;
  sequence_header(b, 16, 16, 9);
  intra_picture(b, 1, 1);
  t.decode(b);
  EXPECT_EQ(t.d.frame_rate_code, 1);
}

TEST(PassThroughDecoder, BPictureBeforeAnyReferenceIsNotDecoded) {
  Decoder t(16, 16);
  std::memset(t.d.bpic.plane[0], 77, 256);
  Bits b;
  sequence_header(b, 16, 16);
  picture_header(b, 3);
  b.start_code(1);
  b.put(8, 5);
  b.put(0, 1);
  b.put(1, 1);     // increment 1
  b.put(3, 5);     // intra
  for (int k = 0; k < 6; ++k) b.put(k < 4 ? 4 : 0, k < 4 ? 3 : 2), b.put(2, 2);
  EXPECT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_EQ(t.d.decoding, 0);
  EXPECT_EQ(t.d.bpic.plane[0][0], 77);
}

TEST(PassThroughDecoder, SliceBeyondThePictureIsRefused) {
  Decoder t(16, 16);
  std::memset(t.d.older.plane[0], 55, 256);  // becomes the target after the rotation
  Bits b;
  sequence_header(b, 16, 16);
  picture_header(b, 1);
  b.start_code(5);  // row 4 of a one-row picture
  b.put(8, 5);
  b.put(0, 1);
  intra_macroblock(b, true);
  EXPECT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_ERROR_1);
  EXPECT_FALSE(t.in.status & RAW_STATUS_ALL_MACROBLOCKS);
  EXPECT_EQ(t.d.target->plane[0][0], 55);
}

TEST(PassThroughDecoder, VectorLeavingTheReferenceIsReplacedAndReported) {
  Decoder t(16, 16);
  Bits b;
  sequence_header(b, 16, 16);
  intra_picture(b, 1, 1);
  ASSERT_EQ(t.decode(b), RAW_PICTURE_DONE);
  Bits p;
  picture_header(p, 2, 1);
  p.start_code(1);
  p.put(8, 5);
  p.put(0, 1);
  p.put(1, 1);      // increment 1
  p.put(1, 3);      // forward, not coded
  p.put(0x3, 6);    // motion_code 4 (negative next) horizontally: 4 half samples
  p.put(1, 1);      //   minus: -2 samples, left of the picture
  p.put(1, 1);      // vertical motion_code 0
  EXPECT_EQ(t.decode(p), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_ERROR_2);
  EXPECT_EQ(t.d.target->plane[0][0], 128);  // zero-vector prediction from the grey picture
}

TEST(PassThroughDecoder, TruncatedPicturesReportTheMissingMacroblocks) {
  Decoder t(32, 32);
  Bits b;
  sequence_header(b, 32, 32);
  const size_t headers = b.bytes.size();
  intra_picture(b, 2, 2);
  // Every cut inside the picture (past its header) loses macroblocks: the picture ends, and
  // its status says it is incomplete, never that every macroblock arrived.
  int ended = 0;
  for (size_t cut = headers + 12; cut < b.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bits part;
    part.bytes.assign(b.bytes.begin(), b.bytes.begin() + static_cast<long>(cut));
    const int32_t r = t.decode(part);
    ASSERT_TRUE(r == RAW_PICTURE_DONE || r == RAW_NEED_INPUT) << r;
    if (r != RAW_PICTURE_DONE) continue;
    ++ended;
    EXPECT_FALSE(t.in.status & RAW_STATUS_ALL_MACROBLOCKS);
    EXPECT_TRUE(t.in.status & RAW_STATUS_INCOMPLETE_1);
    EXPECT_TRUE(t.d.target->flags & RAW_BUFFER_INCOMPLETE_1);
  }
  EXPECT_GT(ended, 0) << "a cut picture still ends";
  // The whole picture afterwards decodes complete and clean.
  ASSERT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_ALL_MACROBLOCKS);
  EXPECT_FALSE(t.in.status & (RAW_STATUS_INCOMPLETE_1 | RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2));
  for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(t.d.target->plane[0][i], 128) << i;
}

TEST(PassThroughDecoder, DamagedPicturesAreFlaggedOrComplete) {
  Decoder t(32, 32);
  Bits b;
  sequence_header(b, 32, 32);
  intra_picture(b, 2, 2);
  int flagged = 0;
  for (size_t at = 0; at < b.bytes.size(); ++at) {
    SCOPED_TRACE(at);
    Bits flipped = b;
    flipped.bytes[at] ^= 0xA5;
    const int32_t r = t.decode(flipped);
    ASSERT_TRUE(r == RAW_PICTURE_DONE || r == RAW_NEED_INPUT || r == RAW_SEQUENCE_END) << r;
    if (r != RAW_PICTURE_DONE) continue;
    // A picture is either complete without an error, or says what went wrong.
    const bool complete = (t.in.status & RAW_STATUS_ALL_MACROBLOCKS) &&
                          !(t.in.status & (RAW_STATUS_INCOMPLETE_1 | RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2));
    const bool damaged = (t.in.status & (RAW_STATUS_INCOMPLETE_1 | RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2)) != 0;
    EXPECT_NE(complete, damaged) << std::hex << t.in.status;
    flagged += damaged;
  }
  EXPECT_GT(flagged, 0) << "flipped slice data is noticed";
  ASSERT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_ALL_MACROBLOCKS);
  EXPECT_FALSE(t.in.status & (RAW_STATUS_INCOMPLETE_1 | RAW_STATUS_ERROR_1 | RAW_STATUS_ERROR_2));
}

TEST(PassThroughDecoder, FieldPairCompletesWithOneReturn) {
  // MPEG-2 4:2:0, 16 x 32 interlaced: each field picture holds one macroblock row.
  Decoder t(16, 32, 1);
  t.d.progressive_sequence = 0;
  Bits b;
  for (int field = 1; field <= 2; ++field) {
    b.start_code(0x00);
    b.put(0, 10);
    b.put(1, 3);
    b.put(0xFFFF, 16);
    b.put(0, 1);
    b.start_code(0xB5);
    b.put(8, 4);
    b.put(0xFFFF, 16);  // f_codes unused
    b.put(0, 2);        // intra_dc_precision
    b.put(field, 2);    // picture_structure
    b.put(0, 1);        // top_field_first
    b.put(0, 1);        // frame_pred_frame_dct
    b.put(0, 6);        // concealment, q_scale_type, intra_vlc, alternate_scan, rff, chroma_420_type
    b.put(0, 1);        // progressive_frame
    b.put(0, 1);        // composite_display_flag
    b.start_code(1);
    b.put(8, 5);
    b.put(0, 1);
    intra_macroblock(b, true);
  }
  EXPECT_EQ(t.decode(b), RAW_PICTURE_DONE);
  EXPECT_TRUE(t.in.status & RAW_STATUS_PICTURE_COMPLETE);
  EXPECT_TRUE(t.d.target->flags & RAW_BUFFER_TOP_FIELD);
  EXPECT_TRUE(t.d.target->flags & RAW_BUFFER_BOTTOM_FIELD);
  for (int i = 0; i < 16 * 32; ++i) ASSERT_EQ(t.d.target->plane[0][i], 128) << i;
}

struct OutsideCase {
  const char* name;
  int16_t mv[8];
  uint8_t type, motion_type;
  int x, y;
  int32_t mask;
};

class ClearOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(ClearOutside, ClearsExactlyTheComponentsOutside) {
  const OutsideCase& c = GetParam();
  venc_macroblock m{};
  std::memcpy(m.mv, c.mv, sizeof m.mv);
  m.type = c.type;
  m.motion_type = c.motion_type;
  EXPECT_EQ(raw_clear_outside_vectors(&m, c.x, c.y, 64, 64, 2, 3, 1), c.mask);
  for (int k = 0; k < 8; ++k) {
    const bool cleared = (k == 0 && (c.mask & 1)) || (k == 1 && (c.mask & 2)) || (k == 2 && (c.mask & 0x100)) ||
                         (k == 3 && (c.mask & 0x200)) || (k == 4 && (c.mask & 0x10)) || (k == 5 && (c.mask & 0x20)) ||
                         (k == 6 && (c.mask & 0x1000)) || (k == 7 && (c.mask & 0x2000));
    EXPECT_EQ(m.mv[k], cleared ? 0 : c.mv[k]) << k;
  }
}

const OutsideCase kOutside[] = {
    {"one_half_sample_left", {-1, 0, 0, 0, 0, 0, 0, 0}, VENC_MB_FORWARD, VENC_MOTION_FRAME, 0, 0, 0x1},
    {"inside", {4, 4, 0, 0, 0, 0, 0, 0}, VENC_MB_FORWARD, VENC_MOTION_FRAME, 16, 16, 0},
    {"last_column_exactly", {64, 0, 0, 0, 0, 0, 0, 0}, VENC_MB_FORWARD, VENC_MOTION_FRAME, 16, 0, 0},
    {"past_bottom", {0, 66, 0, 0, 0, 0, 0, 0}, VENC_MB_FORWARD, VENC_MOTION_FRAME, 0, 16, 0x2},
    {"intra_untouched", {-100, -100, 0, 0, 0, 0, 0, 0}, VENC_MB_INTRA, VENC_MOTION_FRAME, 0, 0, 0},
    {"backward_field", {0, 0, -2, 0, 0, 0, 0, -40}, VENC_MB_BACKWARD, VENC_MOTION_FIELD, 0, 0, 0x100 | 0x2000},
    {"second_forward_field", {0, 0, 0, 0, 200, 0, 0, 0}, VENC_MB_FORWARD, VENC_MOTION_FIELD, 0, 0, 0x10},
};

INSTANTIATE_TEST_SUITE_P(Vectors, ClearOutside, ::testing::ValuesIn(kOutside),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
