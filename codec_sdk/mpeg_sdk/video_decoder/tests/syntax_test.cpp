// Rules of the bit reader, the header parsers, the user-data list, the code tables and the
// slice layer, on hand-made bits.
#include <gtest/gtest.h>

#include <string>

#include "mpeg_video_bitreader.h"
#include "cpu_features.h"
#include "headers.h"
#include "layout.h"
#include "slice.h"
#include "tables.h"

namespace zandu::mpgvdec {
namespace {

// Builds bytes from a string of '0'/'1' (spaces ignored); the last byte is padded with zeros.
class Bits {
 public:
  Bits& put(const std::string& s) {
    for (char c : s) {
      if (c == ' ') continue;
      if (n_ % 8 == 0) bytes_.push_back(0);
      if (c == '1') bytes_.back() |= uint8_t(0x80 >> (n_ % 8));
      ++n_;
    }
    return *this;
  }
  Bits& put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1 ? "1" : "0");
    return *this;
  }
  Bits& bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t v : b) put(v, 8);
    return *this;
  }
  const std::vector<uint8_t>& data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t n_ = 0;
};

mpeg_bit_reader reader_over(const std::vector<uint8_t>& d) {
  mpeg_bit_reader r;
  r.init(d.data(), d.size());
  return r;
}

// ---- bit reader ------------------------------------------------------------------------------

TEST(BitReader, ReadsAcrossRefillsAndTracksPosition) {
  const std::vector<uint8_t> d = {0xA5, 0x0F, 0xF0, 0x12, 0x34};
  mpeg_bit_reader r = reader_over(d);
  EXPECT_EQ(r.get_bits(4), 0xAu);
  EXPECT_EQ(r.byte_position(), d.data());
  EXPECT_EQ(r.get_bits(12), 0x50Fu);
  EXPECT_EQ(r.bytes_consumed(), 2);
  EXPECT_EQ(r.get_signed(8), int32_t(int8_t(0xF0)));
  EXPECT_EQ(r.get_bits(16), 0x1234u);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.get_bits(3), 0u);  // past the end: zeros
  EXPECT_TRUE(r.overrun());
}

TEST(BitReader, StartCodeSearch) {
  const std::vector<uint8_t> d = {0xFF, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x12, 0x00, 0x00, 0x01};
  mpeg_bit_reader r = reader_over(d);
  EXPECT_EQ(r.next_start_code(), 0x1B3);
  EXPECT_EQ(r.current, d.data() + 2);
  r.skip_start_code();
  EXPECT_EQ(r.get_bits(8), 0x12u);
  EXPECT_EQ(r.next_start_code(), -1);  // a prefix without its code byte is no start code
}

// ---- headers -----------------------------------------------------------------------------------

std::vector<uint8_t> sequence_header(int width, int height, int frame_rate_code, bool load_intra,
                                     bool with_matrix_bytes) {
  Bits b;
  b.put(uint32_t(width), 12).put(uint32_t(height), 12).put(1, 4).put(uint32_t(frame_rate_code), 4);
  b.put(0x3FFFF, 18).put("1").put(20, 10).put("0").put(load_intra ? "1" : "0");
  if (load_intra && with_matrix_bytes) {
    for (int i = 0; i < 64; ++i) b.put(uint32_t(10 + i), 8);
  }
  b.put("0");
  return b.data();
}

TEST(Headers, Mpeg1SequenceHeaderLeavesMpeg2Off) {
  mpeg_header_values h;
  h.mpeg2 = 1;
  h.progressive_sequence = 0;
  auto d = sequence_header(352, 288, 3, false, false);
  d.resize(d.size() + 4, 0);
  mpeg_bit_reader r = reader_over(d);
  ASSERT_TRUE(parse_sequence_header(h, r, nullptr));
  EXPECT_EQ(h.mpeg2, 0);
  EXPECT_EQ(h.progressive_sequence, 1);
  EXPECT_TRUE(h.change_bits & kChangeWasMpeg2);
  EXPECT_EQ(h.horizontal_size, 352);
  EXPECT_EQ(h.frame_rate, 25);
  EXPECT_EQ(h.bit_rate, int64_t(0x3FFFF) * 400);
}

TEST(Headers, IntraMatrixCutShortUsesTheDefault) {
  mpeg_header_values h;
  h.intra_matrix[0] = 99;
  const auto d = sequence_header(176, 144, 3, true, false);
  mpeg_bit_reader r = reader_over(d);
  ASSERT_TRUE(parse_sequence_header(h, r, nullptr));
  EXPECT_EQ(std::vector<uint16_t>(h.intra_matrix, h.intra_matrix + 64),
            std::vector<uint16_t>(mpgv::default_intra_matrix, mpgv::default_intra_matrix + 64));
}

TEST(Headers, LoadedMatrixIsStoredInNaturalOrder) {
  mpeg_header_values h;
  auto d = sequence_header(176, 144, 3, true, true);
  d.resize(d.size() + 8, 0);
  mpeg_bit_reader r = reader_over(d);
  ASSERT_TRUE(parse_sequence_header(h, r, nullptr));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(h.intra_matrix[mpgv::zigzag_scan[i]], 10 + i);
  EXPECT_EQ(h.chroma_intra_matrix[8], h.intra_matrix[8]);
}

TEST(Headers, TooShortHeadersFailWithoutReading) {
  mpeg_header_values h;
  const std::vector<uint8_t> d = {1, 2, 3};
  mpeg_bit_reader r = reader_over(d);
  EXPECT_FALSE(parse_sequence_header(h, r, nullptr));
  EXPECT_FALSE(parse_gop_header(h, r, nullptr));
  EXPECT_FALSE(parse_picture_header(h, r, nullptr));
  EXPECT_EQ(r.bits_consumed(), 0);
}

struct FrameRateCase {
  int code, n, d, expected;
};
class FrameRateExtension : public ::testing::TestWithParam<FrameRateCase> {};

TEST_P(FrameRateExtension, IntegerRate) {
  const FrameRateCase c = GetParam();
  mpeg_header_values h;
  auto d = sequence_header(720, 480, c.code, false, false);
  // sequence extension after it
  Bits ext;
  for (uint8_t v : d) ext.put(v, 8);
  ext.bytes({0x00, 0x00, 0x01, 0xB5}).put(1, 4).put(0x48, 8).put("1").put(1, 2).put(0, 2).put(0, 2).put(0, 12);
  ext.put("1").put(0, 8).put("0").put(uint32_t(c.n), 2).put(uint32_t(c.d), 5).put(0, 8);
  std::vector<uint8_t> all = ext.data();
  all.resize(all.size() + 4, 0);
  mpeg_bit_reader r = reader_over(all);
  ASSERT_TRUE(parse_sequence_header(h, r, nullptr));
  EXPECT_EQ(h.mpeg2, 1);
  EXPECT_EQ(h.profile, 4);
  EXPECT_EQ(h.level, 8);
  EXPECT_EQ(h.frame_rate, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, FrameRateExtension,
                         ::testing::Values(FrameRateCase{4, 1, 1, 30}, FrameRateCase{4, 1, 0, 30},
                                           FrameRateCase{3, 1, 0, 25}, FrameRateCase{1, 3, 1, 48}));

TEST(Headers, UnknownExtensionIsSkipped) {
  mpeg_header_values h;
  Bits b;
  b.put(0, 10).put(1, 3).put(0xFFFF, 16).put("0").put(0, 2);  // picture header: I, no extra info
  b.bytes({0x00, 0x00, 0x01, 0xB5}).put(5, 4).put(0x3F, 8).put(0, 4);   // sequence scalable extension
  b.bytes({0x00, 0x00, 0x01, 0xB5}).put(8, 4).put(0x1234, 16).put(3, 2).put(3, 2).put("0001 0000 0000 0000");
  b.bytes({0x00, 0x00, 0x01, 0x01});
  mpeg_bit_reader r = reader_over(b.data());
  ASSERT_TRUE(parse_picture_header(h, r, nullptr));
  EXPECT_EQ(h.picture_coding_type, kPictureI);
  EXPECT_EQ(h.intra_dc_precision, 3);
  EXPECT_EQ(h.picture_structure, kFramePicture);
  EXPECT_EQ(h.f_code[0][0], 0);
  EXPECT_EQ(h.f_code[0][1], 1);
  EXPECT_EQ(h.q_scale_type, 1);
  EXPECT_EQ(r.next_start_code(), 0x101);
}

TEST(Headers, SliceVerticalPositionExtensionAbove2800Lines) {
  for (int height : {2800, 2801}) {
    mpeg_header_values h;
    h.mpeg2 = 1;
    h.vertical_size = height;
    Bits b;
    if (height > 2800) b.put(5, 3);
    b.put(7, 5).put("0");
    mpeg_bit_reader r = reader_over(b.data());
    mpeg_slice_header s;
    EXPECT_EQ(parse_slice_header(h, r, s), height > 2800 ? 5 : 0);
    EXPECT_EQ(s.quantiser_scale, 14);
  }
}

TEST(Headers, NonLinearQuantiserScale) {
  EXPECT_EQ(mpeg_quantiser_scale(1, 9), 10);
  EXPECT_EQ(mpeg_quantiser_scale(1, 31), 112);
  EXPECT_EQ(mpeg_quantiser_scale(0, 31), 62);
}

TEST(UserData, GrowsAndKeepsEarlierBlocks) {
  mpeg_user_data_list list;
  std::vector<uint8_t> a(100, 1), b(300, 2);
  ASSERT_TRUE(list.add(0x1B3, a.data(), int32_t(a.size())));
  ASSERT_TRUE(list.add(0x1B3, b.data(), int32_t(b.size())));
  ASSERT_TRUE(list.add(0x1B5, b.data(), 10));  // not a header the list keeps
  ASSERT_EQ(list.block_count(), 2u);
  EXPECT_GE(list.capacity(), 400u);
  EXPECT_EQ(list.block(0).count, 100);
  EXPECT_EQ(std::vector<uint8_t>(list.block(0).bytes, list.block(0).bytes + 100), a);
  EXPECT_EQ(std::vector<uint8_t>(list.block(1).bytes, list.block(1).bytes + 300), b);
  mpeg_user_data_list copy;
  copy.copy_from(list);
  list.clear();
  EXPECT_EQ(list.block_count(), 0u);
  ASSERT_EQ(copy.block_count(), 2u);
  EXPECT_EQ(copy.block(1).bytes[299], 2);
}

// ---- code tables -------------------------------------------------------------------------------

// Of all 16-bit windows, only those that begin with codes the table lacks may be invalid:
// twelve leading zeros in Table B.14; in Table B.15 also the codes it gave up to other places.
TEST(Tables, CoefficientTablesAreComplete) {
  const mpeg_vlc_tables& t = mpeg_vlc();
  int invalid14 = 0, invalid15 = 0;
  for (uint32_t v = 0; v < 65536; ++v) {
    invalid14 += t.dct_b14.lookup(v).run1 == 0;
    invalid15 += t.dct_b15.lookup(v).run1 == 0;
  }
  EXPECT_EQ(invalid14, 16);
  EXPECT_EQ(invalid15, 16 + 6 * 16 + 4 * 8);  // 0,8-0,11, 1,5, 2,4 and 0,12-0,15 moved
  EXPECT_EQ(t.dct_b14.lookup(0x8000).run1, kDctEndOfBlock);
  EXPECT_EQ(t.dct_b14.lookup(0x8000).length, 2);
  EXPECT_EQ(t.dct_b15.lookup(0x6000).run1, kDctEndOfBlock);
  EXPECT_EQ(t.dct_b15.lookup(0x6000).length, 4);
  EXPECT_EQ(t.dct_b14.lookup(0x0400).run1, kDctEscape);
}

// ---- slice layer -------------------------------------------------------------------------------

// A one-row MPEG-2 intra picture of `across` macroblocks with frame buffers around it.
class SliceFixture : public ::testing::Test {
 protected:
  void SetUp() override { setup(kPictureI, 34); }

  void setup(int32_t type, int32_t across, int32_t rows = 1, bool mpeg2 = true, bool reduced = false) {
    h_ = mpeg_header_values();
    h_.mpeg2 = mpeg2 ? 1 : 0;
    h_.horizontal_size = 16 * across;
    h_.vertical_size = 16 * rows;
    h_.picture_coding_type = type;
    ASSERT_TRUE(build_picture_layout(h_, reduced, layout_));
    for (int p = 0; p < 3; ++p) {
      frame_[p].assign(layout_.plane_bytes() + 64, p ? 128 : 0);
      ref_[p].assign(layout_.plane_bytes() + 64, 50);
    }
    decoder_ = create_slice_decoder(mpeg2, reduced, detect_features());
    ASSERT_TRUE(decoder_);
    mpeg_picture_setup s;
    s.headers = &h_;
    s.layout = &layout_;
    for (int p = 0; p < 3; ++p) {
      s.current[p] = frame_[p].data();
      s.older[p] = ref_[p].data();
      s.newest[p] = frame_[p].data();
    }
    s.damaged = &damaged_;
    ASSERT_TRUE(decoder_->begin_picture(s));
  }

  // A flat intra macroblock: type 1, six blocks with DC size 0 and end_of_block.
  static void intra_mb(Bits& b) {
    b.put("1");
    for (int i = 0; i < 4; ++i) b.put("100 10");
    b.put("00 10 00 10");
  }

  bool decode(const Bits& b, int32_t row, int32_t* count) {
    data_ = b.data();
    data_.resize(data_.size() + 4, 0);  // the next start code's prefix
    mpeg_bit_reader r = reader_over(data_);
    return decoder_->decode_slice(r, row, count);
  }

  uint8_t luma(int32_t mb) const {
    const int32_t across = layout_.macroblocks_across, pitch = layout_.plane[0].pitch;
    return frame_[0][size_t(mb / across) * 16 * pitch + size_t(mb % across) * 16 + 5 * pitch + 3];
  }

  mpeg_header_values h_;
  mpeg_picture_layout layout_;
  std::vector<uint8_t> frame_[3], ref_[3], data_;
  std::unique_ptr<mpeg_slice_decoder> decoder_;
  uint8_t damaged_ = 0;
};

TEST_F(SliceFixture, EscapeStartsTheSliceAtColumn33) {
  Bits b;
  b.put(8, 5).put("0").put("0000 0001 000").put("1");
  intra_mb(b);
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(luma(33), 128);
  EXPECT_EQ(luma(32), 0);
}

TEST_F(SliceFixture, StuffingBeforeIncrementsIsSkipped) {
  Bits b;
  b.put(8, 5).put("0").put("0000 0001 111").put("0000 0001 111").put("010");  // increment 3
  intra_mb(b);
  b.put("0000 0001 111").put("1");
  intra_mb(b);
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(luma(2), 128);
  EXPECT_EQ(luma(3), 128);
  EXPECT_EQ(luma(1), 0);
}

TEST_F(SliceFixture, RowBelowThePictureDecodesNothing) {
  Bits b;
  b.put(8, 5).put("0").put("1");
  intra_mb(b);
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 2, &count));
  EXPECT_EQ(count, 0);
}

TEST_F(SliceFixture, TruncatedSliceIsDamageNotACrash) {
  Bits b;
  b.put(8, 5).put("0").put("1");
  intra_mb(b);
  b.put("1").put("1").put("100 0101");  // a second macroblock cut inside its first block
  data_ = b.data();
  mpeg_bit_reader r = reader_over(data_);
  int32_t count = 0;
  EXPECT_FALSE(decoder_->decode_slice(r, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_LE(r.byte_position(), data_.data() + data_.size());
}

TEST_F(SliceFixture, EmptySliceWithoutStorageDecodesNothing) {
  // A slice worker hands an empty slice over with no storage behind it: nothing is read
  // and nothing decodes.
  mpeg_bit_reader r;
  r.init(nullptr, 0);
  int32_t count = 0;
  EXPECT_FALSE(decoder_->decode_slice(r, 1, &count));
  EXPECT_EQ(count, 0);
}

TEST_F(SliceFixture, RunPastTheBlockFails) {
  Bits b;
  b.put(8, 5).put("0").put("1").put("1").put("100");
  // 63 codes of run 0 then one more: the 64th AC coefficient lies past the block.
  for (int i = 0; i < 64; ++i) b.put("110");
  int32_t count = 0;
  EXPECT_FALSE(decode(b, 1, &count));
  EXPECT_EQ(count, 0);
}

TEST_F(SliceFixture, SixZeroMacroblockTypeInPPictureFails) {
  setup(kPictureP, 4);
  Bits b;
  b.put(8, 5).put("0").put("1").put("001").put("1").put("1");  // forward only, zero vector
  b.put("1").put("000000");
  int32_t count = 0;
  EXPECT_FALSE(decode(b, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(luma(0), 50);  // predicted from the reference
}

TEST_F(SliceFixture, SkippedMacroblocksStopAtThePictureEnd) {
  setup(kPictureP, 4);
  Bits b;
  b.put(8, 5).put("0").put("1").put("001").put("1").put("1");
  b.put("0000 0001 000").put("1");  // 33 skipped macroblocks in a picture of 4
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(luma(3), 50);
}

TEST_F(SliceFixture, VectorOutsideTheReferenceIsMovedInsideAndMarksDamage) {
  setup(kPictureP, 4);
  Bits b;
  // forward only; horizontal motion_code -16 (0000 0011 001), vertical 0: points left of the picture.
  b.put(8, 5).put("0").put("1").put("001").put("0000 0011 001").put("1");
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(damaged_, 1);
  EXPECT_EQ(luma(0), 50);
}

// ---- reduced resolution ---------------------------------------------------------------------------

TEST_F(SliceFixture, ReducedIntraMacroblockIs8By16LumaAnd4By8Chroma) {
  setup(kPictureI, 2, 1, true, true);
  for (int p = 1; p < 3; ++p) std::fill(frame_[p].begin(), frame_[p].end(), 7);
  Bits b;
  b.put(8, 5).put("0").put("1");
  intra_mb(b);
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 1);
  const int32_t pitch = layout_.plane[0].pitch, cpitch = layout_.plane[1].pitch;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(frame_[0][size_t(y * pitch + x)], x < 8 ? 128 : 0) << y << ", " << x;
  for (int p = 1; p < 3; ++p)
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(frame_[p][size_t(y * cpitch + x)], x < 4 && y < 8 ? 128 : 7) << p << ": " << y << ", " << x;
}

// The horizontal vector at half width: MPEG-2 keeps an odd vector's half-sample position,
// MPEG-1 drops it.
struct ReducedVectorCase {
  const char* name;
  bool mpeg2;
  const char* motion_code;  // horizontal, with its sign bit
  int32_t offset4;          // prediction of column c, reference 4 * column: 4 c + offset4
};

void PrintTo(const ReducedVectorCase& c, std::ostream* os) { *os << c.name; }

class ReducedVectors : public SliceFixture, public ::testing::WithParamInterface<ReducedVectorCase> {};

TEST_P(ReducedVectors, HalfWidthComponentSelectsTheReferenceSamples) {
  const ReducedVectorCase& c = GetParam();
  setup(kPictureP, 4, 1, c.mpeg2, true);
  const int32_t pitch = layout_.plane[0].pitch;
  for (size_t i = 0; i < layout_.plane_bytes(); ++i) ref_[0][i] = uint8_t(4 * (int32_t(i) % pitch));
  Bits b;
  // forward only, no coded blocks; the horizontal motion code, vertical 0.
  b.put(8, 5).put("0").put("1").put("001").put(c.motion_code).put("1");
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(damaged_, 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(frame_[0][size_t(y * pitch + x)], 4 * x + c.offset4) << y << ", " << x;
    EXPECT_EQ(frame_[0][size_t(y * pitch + 8)], 0) << "macroblock 1 untouched, row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ReducedVectors,
                         ::testing::Values(
                             // 5 -> 3: sample 1 and a half: (4 (c + 1) + 4 (c + 2) + 1) >> 1 = 4 c + 6
                             ReducedVectorCase{"mpeg2_5_is_3", true, "0000 101 0", 6},
                             // 5 -> 2: sample 1
                             ReducedVectorCase{"mpeg1_5_is_2", false, "0000 101 0", 4},
                             ReducedVectorCase{"mpeg2_4_is_2", true, "0000 11 0", 4},
                             ReducedVectorCase{"mpeg1_4_is_2", false, "0000 11 0", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SliceFixture, ReducedVectorOutsideTheReferenceIsMovedInsideAndMarksDamage) {
  setup(kPictureP, 4, 1, true, true);
  Bits b;
  // horizontal motion_code +15 (half width: 7, a half-sample position) from the last
  // macroblock: the 9 samples read reach past the half-width plane.
  b.put(8, 5).put("0").put("0011").put("001").put("0000 0011 010").put("1");
  int32_t count = 0;
  EXPECT_TRUE(decode(b, 1, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(damaged_, 1);
  EXPECT_EQ(frame_[0][size_t(5 * layout_.plane[0].pitch + 3 * 8 + 2)], 50);
}

// ---- slices and macroblock rows ------------------------------------------------------------------

// macroblock_address_increment codes of 1 to 33, then escapes for larger ones.
void put_increment(Bits& b, int32_t increment) {
  static const char* const kCodes[] = {
      "1",             "011",           "010",           "0011",          "0010",          "0001 1",
      "0001 0",        "0000 111",      "0000 110",      "0000 1011",     "0000 1010",     "0000 1001",
      "0000 1000",     "0000 0111",     "0000 0110",     "0000 0101 11",  "0000 0101 10",  "0000 0101 01",
      "0000 0101 00",  "0000 0100 11",  "0000 0100 10",  "0000 0100 011", "0000 0100 010", "0000 0100 001",
      "0000 0100 000", "0000 0011 111", "0000 0011 110", "0000 0011 101", "0000 0011 100", "0000 0011 011",
      "0000 0011 010", "0000 0011 001", "0000 0011 000"};
  for (; increment > 33; increment -= 33) b.put("0000 0001 000");
  b.put(kCodes[increment - 1]);
}

struct SliceRowCase {
  const char* name;
  bool mpeg2;
  int32_t vertical_position;         // slice start code's low byte (row + 1)
  std::vector<int32_t> increments;   // one coded macroblock after each
  bool ok;                           // decode_slice's result
  int32_t count;                     // macroblocks handled
  const char* rows;                  // expected luma of each macroblock: P predicted, - untouched
};

void PrintTo(const SliceRowCase& c, std::ostream* os) { *os << c.name; }

class SliceRows : public SliceFixture, public ::testing::WithParamInterface<SliceRowCase> {};

// A P picture of 3 rows of 4 macroblocks. Each coded macroblock is forward predicted with a zero
// vector, so it and every skipped macroblock take the reference value; the others keep a marker.
TEST_P(SliceRows, Mpeg2SlicesEndAtTheirRowMpeg1SlicesMaySpanRows) {
  const SliceRowCase& c = GetParam();
  setup(kPictureP, 4, 3, c.mpeg2);
  constexpr uint8_t kMarker = 7;
  std::fill(frame_[0].begin(), frame_[0].end(), kMarker);
  Bits b;
  b.put(8, 5).put("0");  // quantiser_scale_code, no extra information
  for (int32_t increment : c.increments) {
    put_increment(b, increment);
    b.put("001").put("1").put("1");  // motion_forward, zero vector
  }
  std::vector<uint8_t> data = b.data();
  const int32_t next = 0x100 | (c.vertical_position + 1);
  data.insert(data.end(), {0x00, 0x00, 0x01, uint8_t(next), 0x22, 0x00});
  mpeg_bit_reader r = reader_over(data);
  int32_t count = 0;
  EXPECT_EQ(decoder_->decode_slice(r, c.vertical_position, &count), c.ok);
  EXPECT_EQ(count, c.count);
  std::string rows;
  for (int32_t mb = 0; mb < layout_.macroblocks_per_picture; ++mb) {
    const uint8_t v = luma(mb);
    rows += v == 50 ? 'P' : v == kMarker ? '-' : '?';
    if (mb % 4 == 3 && mb + 1 < layout_.macroblocks_per_picture) rows += ' ';
  }
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(damaged_, 0);
  // The record is left where the search for the next slice finds its start code.
  EXPECT_LE(r.byte_position(), data.data() + data.size() - 6);
  EXPECT_EQ(r.next_start_code(), next);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SliceRows,
    ::testing::Values(
        // One full row: a normal end, the next row untouched, in both.
        SliceRowCase{"Mpeg2FullRow", true, 2, {1, 1, 1, 1}, true, 4, "---- PPPP ----"},
        SliceRowCase{"Mpeg1FullRow", false, 2, {1, 1, 1, 1}, true, 4, "---- PPPP ----"},
        // Coded macroblocks past the row end: MPEG-2 stops at the row end as damage.
        SliceRowCase{"Mpeg2CodedPastRowEnd", true, 2, {1, 1, 1, 1, 1, 1}, false, 4, "---- PPPP ----"},
        SliceRowCase{"Mpeg1CodedPastRowEnd", false, 2, {1, 1, 1, 1, 1, 1}, true, 6, "---- PPPP PP--"},
        // Skipped macroblocks reaching the row end, or past it.
        SliceRowCase{"Mpeg2SkipToRowEnd", true, 2, {1, 4}, false, 1, "---- P--- ----"},
        SliceRowCase{"Mpeg1SkipToRowEnd", false, 2, {1, 4}, true, 5, "---- PPPP P---"},
        SliceRowCase{"Mpeg2SkipPastRowEnd", true, 2, {1, 6}, false, 1, "---- P--- ----"},
        SliceRowCase{"Mpeg1SkipPastRowEnd", false, 2, {1, 6}, true, 7, "---- PPPP PPP-"},
        // Skips that stay inside the row.
        SliceRowCase{"Mpeg2SkipInsideRow", true, 2, {1, 3}, true, 4, "---- PPPP ----"},
        // A first macroblock past the slice's row.
        SliceRowCase{"Mpeg2FirstMacroblockPastRow", true, 2, {6}, false, 0, "---- ---- ----"},
        SliceRowCase{"Mpeg1FirstMacroblockPastRow", false, 2, {6}, true, 1, "---- ---- -P--"},
        // In the last row the picture end stops skipped macroblocks, as before.
        SliceRowCase{"Mpeg2SkipPastPictureEnd", true, 3, {1, 34}, true, 4, "---- ---- PPPP"},
        SliceRowCase{"Mpeg1SkipPastPictureEnd", false, 3, {1, 34}, true, 4, "---- ---- PPPP"}),
    [](const ::testing::TestParamInfo<SliceRowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandu::mpgvdec
