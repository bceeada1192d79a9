// Sub-picture units written by the tests' own writer decode to the expected bitmaps; feeding,
// the unit ring, display timing and the commands behave as callers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "spu_writer.h"

using namespace spu_test;

namespace {

Stream open_stream(bool pal = true) { return Stream(open_MPEGin_Subpic_stream(nullptr, pal ? 1 : 0)); }

struct BitmapResult {
  int32_t result = -1;
  subpicture_bitmap_request request{};
  std::vector<uint8_t> pixels;
};

BitmapResult bitmap_at(bufstream* s, int64_t t, int capacity_w = 720, int capacity_h = 576) {
  set_time(s, SUBPIC_CMD_SET_TIME, t);
  BitmapResult r;
  r.pixels.assign(static_cast<size_t>(capacity_w) * capacity_h, 0xEE);
  r.request.width = capacity_w;
  r.request.height = capacity_h;
  r.request.buffer = r.pixels.data();
  r.result = command(s, SUBPIC_CMD_GET_BITMAP, &r.request, sizeof(r.request));
  if (r.result == SUBPIC_RESULT_DONE) r.pixels.resize(static_cast<size_t>(r.request.width) * r.request.height);
  return r;
}

constexpr int64_t kSecond = 27000000;

}  // namespace

TEST(SubpicOpen, DefaultPaletteAndRecordSlots) {
  Stream s = open_stream();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, s.get());
  EXPECT_NE(s->copy_bytes, nullptr);
  EXPECT_NE(s->auxinfo, nullptr);
  EXPECT_NE(s->done, nullptr);
  EXPECT_EQ(s->request, nullptr);
  s->done(s.get(), 1);  // does nothing

  uint8_t palette[64];
  ASSERT_EQ(command(s.get(), SUBPIC_CMD_GET_PALETTE, palette, 64), 0);
  for (int i = 0; i < 16; ++i) {
    const uint8_t y = i == 0 ? 16 : i == 7 ? 235 : i == 9 ? 176 : 128;
    EXPECT_EQ(palette[i * 4 + 1], y) << "entry " << i;
    EXPECT_EQ(palette[i * 4 + 2], 128);
    EXPECT_EQ(palette[i * 4 + 3], 128);
  }
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_PALETTE, palette, 63), 1);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_PALETTE, nullptr, 64), 1);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_SET_PALETTE, palette, 65), 1);
}

TEST(SubpicOpen, LookupSuppliesTheAllocator) {
  static int allocations = 0, releases = 0;
  struct Counting {
    static void* alloc(size_t n) { ++allocations; return std::malloc(n); }
    static void release(void* p) { ++releases; std::free(p); }
    static void* lookup(const char* name) {
      if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&alloc);
      if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&release);
      return nullptr;
    }
    static void* no_free(const char* name) { return std::strcmp(name, "malloc") ? nullptr : reinterpret_cast<void*>(&alloc); }
  };
  bufstream* s = open_MPEGin_Subpic_stream(&Counting::lookup, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(allocations, 2);  // the object and its bitmap
  s->free(s);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(open_MPEGin_Subpic_stream(&Counting::no_free, 1), nullptr);
}

// A unit written byte by byte from the format, so the writer and the decoder cannot share a
// misreading: a 4 x 2 area, the top line one 8-bit run of four code-1 pixels, the bottom line
// two 4-bit runs (two code-2 pixels, two code-3 pixels).
TEST(SubpicDecode, HandWrittenUnit) {
  const Bytes unit = {
      0x00, 0x1E, 0x00, 0x06,              // size 30, control sequence at 6
      0x11,                                // top field: 00 0100 01 = run 4, code 1
      0xAB,                                // bottom field: 10 10 | 10 11 = run 2 code 2, run 2 code 3
      0x00, 0x00, 0x00, 0x06,              // delay 0, last sequence
      0x03, 0x32, 0x10,                    // palette indices: code 3 -> 3, 2 -> 2, 1 -> 1, 0 -> 0
      0x04, 0xF8, 0x40,                    // contrast: code 3 -> 15, 2 -> 8, 1 -> 4, 0 -> 0
      0x05, 0x00, 0xA0, 0x0D, 0x01, 0x40, 0x15,  // x 10..13, y 20..21
      0x06, 0x00, 0x04, 0x00, 0x05,        // fields at 4 and 5
      0x01,                                // start display
      0xFF,
  };
  ASSERT_EQ(unit.size(), 30u);
  Stream s = open_stream();
  EXPECT_EQ(feed_unit(s.get(), unit, kSecond), SUBPIC_STATE_UNIT_COMPLETE);
  BitmapResult r = bitmap_at(s.get(), kSecond);
  ASSERT_EQ(r.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(r.request.width, 4);
  EXPECT_EQ(r.request.height, 2);
  EXPECT_EQ(r.request.pitch, 4);
  EXPECT_EQ(r.request.x, 10);
  EXPECT_EQ(r.request.y, 20);
  const std::vector<uint8_t> want = {0x41, 0x41, 0x41, 0x41, 0x82, 0x82, 0xF3, 0xF3};
  EXPECT_EQ(r.pixels, want);
}

struct RoundTripCase {
  const char* name;
  int width, height, x, y;
  uint32_t seed;
  int max_run;
  bool line_end_code;
  bool pal;
};

class SubpicRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SubpicRoundTrip, DecodesToTheWrittenBitmap) {
  const RoundTripCase& c = GetParam();
  SimpleUnit unit;
  unit.bitmap = random_bitmap(c.width, c.height, c.seed, c.max_run);
  unit.x = c.x;
  unit.y = c.y;
  const uint8_t colours[4] = {5, 9, 14, 7};
  const uint8_t contrasts[4] = {0, 6, 11, 15};
  std::memcpy(unit.colour, colours, 4);
  std::memcpy(unit.contrast, contrasts, 4);
  unit.line_end_code = c.line_end_code;
  const Bytes bytes = unit.bytes();
  ASSERT_LE(bytes.size(), 65535u);

  Stream s = open_stream(c.pal);
  ASSERT_EQ(feed_unit(s.get(), bytes, 3 * kSecond), SUBPIC_STATE_UNIT_COMPLETE);
  BitmapResult r = bitmap_at(s.get(), 3 * kSecond);
  ASSERT_EQ(r.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(r.request.width, c.width);
  EXPECT_EQ(r.request.height, c.height);
  EXPECT_EQ(r.request.x, c.x);
  EXPECT_EQ(r.request.y, c.y);
  EXPECT_EQ(r.pixels, unit.expected());
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, SubpicRoundTrip,
    ::testing::Values(RoundTripCase{"single_pixel", 1, 1, 0, 0, 1, 1, false, true},
                      RoundTripCase{"short_runs", 64, 17, 3, 5, 2, 3, false, true},
                      RoundTripCase{"mixed_runs", 200, 60, 100, 400, 3, 70, false, true},
                      RoundTripCase{"long_runs_full_width", 720, 40, 0, 536, 4, 700, false, true},
                      RoundTripCase{"line_end_codes", 300, 31, 20, 30, 5, 120, true, true},
                      RoundTripCase{"full_pal_frame", 720, 576, 0, 0, 6, 90, false, true},
                      RoundTripCase{"full_ntsc_frame", 720, 480, 0, 0, 7, 90, true, false},
                      RoundTripCase{"odd_height", 33, 1, 686, 100, 8, 5, false, false}),
    [](const ::testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// Runs of every length 1..255 (and one longer run split in two) in every code.
TEST(SubpicDecode, EveryRunLength) {
  Bitmap b(720, 8);
  for (int y = 0; y < b.height; ++y) {
    int x = 0, run = 1 + y * 37;
    uint8_t code = static_cast<uint8_t>(y & 3);
    while (x < b.width) {
      for (int i = 0; i < run && x < b.width; ++i) b.at(x++, y) = code;
      code = static_cast<uint8_t>((code + 1) & 3);
      run = run % 300 + 1;
    }
  }
  SimpleUnit unit;
  unit.bitmap = b;
  Stream s = open_stream();
  ASSERT_EQ(feed_unit(s.get(), unit.bytes(), 0), SUBPIC_STATE_UNIT_COMPLETE);
  BitmapResult r = bitmap_at(s.get(), 0);
  ASSERT_EQ(r.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(r.pixels, unit.expected());
}

TEST(SubpicDecode, FieldsHoldAlternateLines) {
  // Even lines code 1, odd lines code 2: the top field's data has only code 1 and the bottom's
  // only code 2, so swapping or interleaving the fields wrongly shows at once.
  Bitmap b(16, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 16; ++x) b.at(x, y) = (y & 1) ? 2 : 1;
  SimpleUnit unit;
  unit.bitmap = b;
  const Bytes bytes = unit.bytes();
  // 16 pixels of code 1 is one 12-bit code: 0000 0100 0001, so each top line takes two bytes.
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(bytes[5], 0x10);
  Stream s = open_stream();
  feed_unit(s.get(), bytes, 0);
  BitmapResult r = bitmap_at(s.get(), 0);
  ASSERT_EQ(r.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(r.pixels, unit.expected());
}

TEST(SubpicFeed, ByteAtATimeCompletesOnTheLastByte) {
  SimpleUnit unit;
  unit.bitmap = random_bitmap(40, 10, 11);
  const Bytes bytes = unit.bytes();
  Stream s = open_stream();
  uint8_t first3[3] = {bytes[0], bytes[1], bytes[2]};
  EXPECT_EQ(s->copy_bytes(s.get(), first3, 3), 0u);  // fewer than 4 bytes of a new unit
  EXPECT_EQ(s->copy_bytes(s.get(), nullptr, 10), 0u);
  EXPECT_EQ(s->copy_bytes(s.get(), first3, 0), 0u);
  EXPECT_EQ(s->copy_bytes(s.get(), first3, 0x80000000u), 0u);  // a negative length

  EXPECT_EQ(s->copy_bytes(s.get(), const_cast<uint8_t*>(bytes.data()), 4), 4u);
  for (size_t i = 4; i < bytes.size(); ++i) {
    ASSERT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 0) << i;
    ASSERT_EQ(s->copy_bytes(s.get(), const_cast<uint8_t*>(&bytes[i]), 1), 1u);
  }
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_TAKE_STATE), static_cast<int32_t>(SUBPIC_STATE_UNIT_COMPLETE));
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 0);
}

TEST(SubpicFeed, OneUnitPerCall) {
  SimpleUnit a, b;
  a.bitmap = random_bitmap(20, 4, 1);
  b.bitmap = random_bitmap(30, 6, 2);
  Bytes both = a.bytes();
  const Bytes second = b.bytes();
  both.insert(both.end(), second.begin(), second.end());
  Stream s = open_stream();
  set_time(s.get(), SUBPIC_CMD_SET_PTS, 0);
  uint32_t taken = s->copy_bytes(s.get(), both.data(), static_cast<uint32_t>(both.size()));
  EXPECT_EQ(taken, a.bytes().size());
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 1);
  set_time(s.get(), SUBPIC_CMD_SET_PTS, 10 * kSecond);
  EXPECT_EQ(s->copy_bytes(s.get(), both.data() + taken, static_cast<uint32_t>(both.size() - taken)), second.size());
  int64_t last = 0;
  command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
  EXPECT_EQ(last, 10 * kSecond);
  EXPECT_EQ(bitmap_at(s.get(), 10 * kSecond).pixels, b.expected());
  EXPECT_EQ(bitmap_at(s.get(), 0).pixels, a.expected());
}

TEST(SubpicRing, TenthUnitDropsTheOldest) {
  // Ten slots, one of them receiving: nine complete units are kept.
  Stream s = open_stream();
  int64_t last = 0;
  command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
  EXPECT_EQ(last, -1);
  for (int i = 0; i < 10; ++i) {
    SimpleUnit u;
    u.bitmap = Bitmap(8, 2, static_cast<uint8_t>(i & 3));
    ASSERT_EQ(feed_unit(s.get(), u.bytes(), i * kSecond), SUBPIC_STATE_UNIT_COMPLETE);
    EXPECT_EQ(bitmap_at(s.get(), 0).result, i < 9 ? SUBPIC_RESULT_DONE : SUBPIC_RESULT_NONE) << "after unit " << i;
    EXPECT_EQ(bitmap_at(s.get(), kSecond).result, SUBPIC_RESULT_DONE);
    command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
    EXPECT_EQ(last, i * kSecond);
  }
  // Reset empties the ring but keeps the palette.
  uint8_t palette[64];
  for (int i = 0; i < 64; ++i) palette[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(command(s.get(), SUBPIC_CMD_SET_PALETTE, palette, 64), 0);
  command(s.get(), SUBPIC_CMD_RESTART);
  EXPECT_EQ(bitmap_at(s.get(), kSecond).result, SUBPIC_RESULT_NONE);
  command(s.get(), SUBPIC_CMD_LAST_PTS, &last, 8);
  EXPECT_EQ(last, -1);
  uint8_t back[64];
  command(s.get(), SUBPIC_CMD_GET_PALETTE, back, 64);
  EXPECT_EQ(std::memcmp(back, palette, 64), 0);
}

struct TimingCase {
  const char* name;
  bool pal;
};
class SubpicTiming : public ::testing::TestWithParam<TimingCase> {};

// Shown from the time stamp, colours changed at delay 50, stopped at delay 100; the unit ends
// with its last sequence.
TEST_P(SubpicTiming, ControlSequencesTakeEffectAtTheirDelays) {
  const bool pal = GetParam().pal;
  const Bitmap b(12, 4, 1);
  UnitBuilder u;
  u.set_pixels(b);
  const uint8_t first[4] = {0, 3, 0, 0}, second[4] = {0, 12, 0, 0}, k[4] = {0, 15, 0, 0};
  u.add_sequence(0, join({cmd_colour(first), cmd_contrast(k), cmd_area(0, 11, 0, 3),
                          cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()}));
  u.add_sequence(50, cmd_colour(second));
  u.add_sequence(100, cmd_stop());
  const int64_t pts = 5 * kSecond;
  Stream s = open_stream(pal);
  ASSERT_EQ(feed_unit(s.get(), u.bytes(), pts), SUBPIC_STATE_UNIT_COMPLETE);

  const int64_t change = pts + delay_ticks(50, pal), stop = pts + delay_ticks(100, pal);
  EXPECT_EQ(bitmap_at(s.get(), pts - 1).result, SUBPIC_RESULT_NONE);
  EXPECT_EQ(bitmap_at(s.get(), pts).pixels, std::vector<uint8_t>(48, 0xF3));
  EXPECT_EQ(bitmap_at(s.get(), change - 1).pixels, std::vector<uint8_t>(48, 0xF3));
  EXPECT_EQ(bitmap_at(s.get(), change).pixels, std::vector<uint8_t>(48, 0xFC));
  // At the stop the unit still applies but is no longer shown: nothing is written.
  BitmapResult at_stop = bitmap_at(s.get(), stop);
  EXPECT_EQ(at_stop.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(at_stop.request.width, 12);
  EXPECT_EQ(at_stop.pixels, std::vector<uint8_t>(48, 0xEE));
  EXPECT_EQ(bitmap_at(s.get(), stop + 1).result, SUBPIC_RESULT_NONE);
}

TEST_P(SubpicTiming, LastSequenceWithoutDelayEndsOneFrameLater) {
  const bool pal = GetParam().pal;
  SimpleUnit unit;
  unit.bitmap = Bitmap(4, 4, 2);
  UnitBuilder u;
  u.set_pixels(unit.bitmap);
  u.add_sequence(0, join({cmd_colour(unit.colour), cmd_contrast(unit.contrast), cmd_area(0, 3, 0, 3),
                          cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()}));
  Stream s = open_stream(pal);
  const int64_t pts = kSecond;
  feed_unit(s.get(), u.bytes(), pts);
  const int64_t frame = pal ? 1080000 : 900900;
  EXPECT_EQ(bitmap_at(s.get(), pts + frame).result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(bitmap_at(s.get(), pts + frame + 1).result, SUBPIC_RESULT_NONE);
}

INSTANTIATE_TEST_SUITE_P(Rates, SubpicTiming, ::testing::Values(TimingCase{"pal", true}, TimingCase{"ntsc", false}),
                         [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST(SubpicTiming, UnitWithoutTimeStampNeverApplies) {
  SimpleUnit unit;
  unit.bitmap = Bitmap(4, 2, 1);
  Stream s = open_stream();
  const Bytes bytes = unit.bytes();
  s->copy_bytes(s.get(), const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 1);
  EXPECT_EQ(bitmap_at(s.get(), 0).result, SUBPIC_RESULT_NONE);
  // Time commands of another size are ignored.
  int64_t t = 0;
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_SET_PTS, &t, 4), 0);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_LAST_PTS, &t, 4), 0);
  EXPECT_EQ(t, 0);
}

// A unit without colour, contrast or area commands takes them from the state its predecessor
// left; the predecessor's stop does not carry over because the new unit starts display again.
TEST(SubpicState, CarriedOverFromThePreviousUnit) {
  SimpleUnit first;
  first.bitmap = random_bitmap(10, 6, 21);
  const uint8_t colours[4] = {1, 2, 3, 4};
  std::memcpy(first.colour, colours, 4);
  first.x = 30;
  first.y = 40;
  Stream s = open_stream();
  feed_unit(s.get(), first.bytes(), 0);

  SimpleUnit same_area;
  same_area.bitmap = random_bitmap(10, 6, 22);
  same_area.colour[0] = 1, same_area.colour[1] = 2, same_area.colour[2] = 3, same_area.colour[3] = 4;
  UnitBuilder u;
  u.set_pixels(same_area.bitmap);
  u.add_sequence(0, join({cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_start()}));
  feed_unit(s.get(), u.bytes(), 10 * kSecond);
  BitmapResult r = bitmap_at(s.get(), 10 * kSecond);
  ASSERT_EQ(r.result, SUBPIC_RESULT_DONE);
  EXPECT_EQ(r.request.x, 30);
  EXPECT_EQ(r.request.y, 40);
  EXPECT_EQ(r.pixels, same_area.expected());
}

TEST(SubpicState, SkippedCommandsAndForcedStart) {
  // A colour-and-contrast change block and unknown codes are passed over; forced start shows.
  const Bitmap b(6, 2, 3);
  UnitBuilder u;
  u.set_pixels(b);
  const uint8_t c[4] = {0, 0, 0, 9}, k[4] = {0, 0, 0, 7};
  const Bytes change = {0x07, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78};  // length 6 counts itself
  u.add_sequence(0, join({change, {0x09, 0x0A}, cmd_colour(c), cmd_contrast(k), cmd_area(0, 5, 0, 1),
                          cmd_offsets(u.top_offset(), u.bottom_offset()), cmd_forced_start()}));
  Stream s = open_stream();
  ASSERT_EQ(feed_unit(s.get(), u.bytes(), 0), SUBPIC_STATE_UNIT_COMPLETE);
  EXPECT_EQ(bitmap_at(s.get(), 0).pixels, std::vector<uint8_t>(12, 0x79));
}

TEST(SubpicCommands, StateAndFlags) {
  Stream s = open_stream();
  SimpleUnit u;
  u.bitmap = Bitmap(2, 2, 1);
  feed_unit(s.get(), u.bytes(), 0);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 1);
  command(s.get(), SUBPIC_CMD_CLEAR_STATE);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_STATE), 0);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_SET_FLAGS, nullptr, 0, 0x13), 0);
  EXPECT_EQ(command(s.get(), 0x1000A), 0);
  // Wrong sizes or null buffers for the picture commands do nothing and answer 0.
  subpicture_bitmap_request req{};
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, &req, 40), 0);
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_GET_BITMAP, nullptr, sizeof(req)), 0);
  mpeg_output_frame f{};
  EXPECT_EQ(command(s.get(), SUBPIC_CMD_BLEND, &f, 64), 0);
}
