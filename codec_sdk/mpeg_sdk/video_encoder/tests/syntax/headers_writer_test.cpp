// Writers above the slice layer against independently computed bits: GOP time codes in the
// drop-frame and non-drop forms (the drop-frame reference is the SMPTE counting rule), the
// GOP header, and user data with its start code, stripping and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_capture.h"
#include "headers.h"

using namespace venc_bits;

namespace {

struct Clock {
  uint32_t hours, minutes, seconds, pictures;
  bool drop;
};

uint32_t pack(const Clock& c) {
  return (c.drop ? 1u << 24 : 0u) | c.hours << 19 | c.minutes << 13 | 1u << 12 | c.seconds << 6 | c.pictures;
}

// SMPTE drop-frame counting at 29.97 Hz: frame numbers 0 and 1 of every minute not divisible
// by ten are skipped.
Clock smpte_drop_frame(int64_t n) {
  const int64_t d = n / 17982, m = n % 17982;
  n += 18 * d + (m > 1 ? 2 * ((m - 2) / 1798) : 0);
  return {static_cast<uint32_t>(n / 108000 % 24), static_cast<uint32_t>(n / 1800 % 60),
          static_cast<uint32_t>(n / 30 % 60), static_cast<uint32_t>(n % 30), true};
}

Clock plain_count(int64_t n, int64_t per_second) {
  return {static_cast<uint32_t>(n / per_second / 3600 % 24), static_cast<uint32_t>(n / per_second / 60 % 60),
          static_cast<uint32_t>(n / per_second % 60), static_cast<uint32_t>(n % per_second), false};
}

TEST(TimeCodes, DropFrameFollowsSmpteCounting) {
  WriterEncoder w;
  w.e->settings.frame_rate_code = 4;
  w.e->settings.drop_frame_timecode = 1;
  const int32_t frames[] = {0, 1, 29, 30, 1799, 1800, 1801, 3597, 3598, 17981, 17982, 17983, 53946, 107891, 107892,
                            2589407, 2589408};
  for (int32_t n : frames) EXPECT_EQ(venc_timecode_drop_frame(w.e.get(), n), pack(smpte_drop_frame(n))) << n;
  // The cases the format's users know by heart.
  EXPECT_EQ(venc_timecode_drop_frame(w.e.get(), 1800), pack({0, 1, 0, 2, true}));
  EXPECT_EQ(venc_timecode_drop_frame(w.e.get(), 17982), pack({0, 10, 0, 0, true}));
  // 24 hours wrap.
  EXPECT_EQ(venc_timecode_drop_frame(w.e.get(), 24 * 6 * 17982 + 5), pack({0, 0, 0, 5, true}));
}

TEST(TimeCodes, DropFrameWithPulldownCountsDisplayedFrames) {
  WriterEncoder w;
  w.e->settings.frame_rate_code = 1;
  w.e->settings.pulldown_flag = 1;
  w.e->settings.drop_frame_timecode = 1;
  EXPECT_TRUE(venc_uses_drop_frame(w.e.get()));
  for (int32_t n : {0, 4, 1440, 1441, 14386})
    EXPECT_EQ(venc_timecode_drop_frame(w.e.get(), n), pack(smpte_drop_frame(int64_t{n} * 5 / 4))) << n;
}

struct NonDropCase {
  int32_t frame_rate_code, pulldown, progressive;
  int64_t per_second;  // counting rate of the time code
  double displayed;    // displayed frames per coded frame
};

TEST(TimeCodes, NonDropCountsAtTheNominalRate) {
  const NonDropCase cases[] = {
      {1, 0, 1, 24, 1.0}, {2, 0, 1, 24, 1.0},  {3, 0, 0, 25, 1.0},  {4, 0, 0, 30, 1.0}, {5, 0, 1, 30, 1.0},
      {6, 0, 1, 50, 1.0}, {7, 0, 1, 60, 1.0},  {8, 0, 1, 60, 1.0},  {3, 6, 1, 50, 1.0}, {4, 7, 0, 59, 1.0},
      {1, 1, 1, 60, 2.5}, {1, 1, 0, 30, 1.25}, {1, 2, 0, 30, 1.25},
  };
  for (const NonDropCase& c : cases) {
    WriterEncoder w;
    w.e->settings.frame_rate_code = c.frame_rate_code;
    w.e->settings.pulldown_flag = c.pulldown;
    w.e->settings.progressive_sequence = c.progressive;
    for (int64_t n : {0, 1, 23, 24, 25, 59, 60, 1439, 1500, 90000, 2160000}) {
      const int64_t shown = static_cast<int64_t>(static_cast<double>(n) * c.displayed);
      EXPECT_EQ(venc_timecode_non_drop(w.e.get(), static_cast<int32_t>(n)), pack(plain_count(shown, c.per_second)))
          << "code " << c.frame_rate_code << " pulldown " << c.pulldown << " frame " << n;
    }
  }
}

struct GopCase {
  int32_t frame_rate_code, pulldown, drop_setting;
  int32_t frame;
  int32_t closed;
  Clock expected;
};

TEST(GopHeader, BitsOfTheTimeCodeAndFlags) {
  const GopCase cases[] = {
      {4, 0, 1, 1800, 1, {0, 1, 0, 2, true}},       // 29.97 Hz, drop-frame asked
      {4, 0, 0, 1800, 0, {0, 1, 0, 0, false}},      // 29.97 Hz, non-drop
      {3, 0, 1, 90061, 1, {1, 0, 2, 11, false}},    // 25 Hz: the drop setting means nothing
      {1, 1, 1, 14386, 0, smpte_drop_frame(17982)}, // film with pulldown at 29.97 Hz
      {5, 0, 1, 108000, 0, {1, 0, 0, 0, false}},    // 30 Hz is counted without drops
  };
  for (const GopCase& c : cases) {
    WriterEncoder w;
    w.e->settings.frame_rate_code = c.frame_rate_code;
    w.e->settings.pulldown_flag = c.pulldown;
    w.e->settings.drop_frame_timecode = c.drop_setting;
    venc_write_gop_header(w.e.get(), c.frame, c.closed);
    const Clock& t = c.expected;
    const std::string expected = start_code(0x1B8) + (t.drop ? "1" : "0") + field(t.hours, 5) + field(t.minutes, 6) +
                                 "1" + field(t.seconds, 6) + field(t.pictures, 6) + (c.closed ? "1" : "0") + "0";
    EXPECT_EQ(w.out.bits(), expected) << "frame " << c.frame << " code " << c.frame_rate_code;
    EXPECT_EQ(w.e->header_flags & VENC_HDR_GOP, VENC_HDR_GOP);
    ASSERT_EQ(w.out.start_codes.size(), 1u);
    EXPECT_EQ(w.out.start_codes[0], 0x1B8u);
  }
}

std::string bytes_bits(const std::vector<uint8_t>& v) {
  std::string s;
  for (uint8_t x : v) s += field(x, 8);
  return s;
}

struct UserDataCase {
  const char* name;
  std::vector<uint8_t> block;
  std::vector<uint8_t> written;  // after the user-data start code; empty: nothing at all
};

TEST(UserData, StartCodeStrippingAndRefusal) {
  const UserDataCase cases[] = {
      {"plain", {0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}},
      {"leading start code stripped", {0, 0, 1, 0xB2, 0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}},
      {"two leading start codes stripped", {0, 0, 1, 0xB2, 0, 0, 1, 0xB2, 0x41}, {0x41}},
      {"inner user-data start code kept", {0x41, 0, 0, 1, 0xB2, 0x42}, {0x41, 0, 0, 1, 0xB2, 0x42}},
      {"sequence start code inside", {0x41, 0x42, 0, 0, 1, 0xB3, 0x43, 0x44}, {}},
      {"slice start code inside", {0x10, 0, 0, 1, 0x01, 0x20}, {}},
      // A prefix at the end would join the next start code of the stream into a false one.
      {"prefix at the end", {0x41, 0x42, 0, 0, 1}, {}},
      {"start code at the end", {0x41, 0x42, 0, 0, 1, 0xB8}, {}},
      {"short block with a prefix", {0, 0, 1}, {}},
      {"zero bytes without a prefix", {0x41, 0, 0, 0x42}, {0x41, 0, 0, 0x42}},
  };
  for (const UserDataCase& c : cases) {
    WriterEncoder w;
    venc_write_user_data(w.e.get(), c.block.data(), static_cast<uint32_t>(c.block.size()));
    const std::string expected = c.written.empty() ? "" : start_code(0x1B2) + bytes_bits(c.written);
    EXPECT_EQ(w.out.bits(), expected) << c.name;
    EXPECT_EQ(w.out.start_codes.size(), c.written.empty() ? 0u : 1u) << c.name;
  }
}

}  // namespace
