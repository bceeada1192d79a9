// Seek position records: the conversions between time, frame and byte.
#include <gtest/gtest.h>

#include <random>

#include "NavSeekPosition.h"

using DMX::NavSeekPosition;

namespace {
// Calculate depends on the format and value that Set stored, so the two calls keep this order.
NavSeekPosition Make(const GUID& format, int64_t value, int32_t perFrame, int32_t bitrate) {
  NavSeekPosition p;
  p.Set(format, value);
  p.Calculate(perFrame, bitrate);
  return p;
}
}  // namespace

TEST(SeekPosition, Examples) {
  // 20,000,000 units of 100 ns are 2 s: at 8 Mbit/s that is 2,000,000 bytes, and at 400,000 units
  // a frame it is frame 50.
  NavSeekPosition t = Make(TIME_FORMAT_MEDIA_TIME, 20000000, 400000, 8000000);
  EXPECT_EQ(t.m_llPosition, 2000000);
  EXPECT_EQ(t.m_llFrameNumber, 50);
  EXPECT_EQ(t.m_llAverageFrameSize, 40000);

  NavSeekPosition b;
  b.m_rtTime = 123;
  b.m_llFrameNumber = 7;
  b.Set(TIME_FORMAT_BYTE, 5000);
  // With a bit rate of 0 the average frame size is 0 as well, so both divisions would have a zero
  // divisor; time and frame must keep the values set above.
  b.Calculate(400000, 0);
  EXPECT_EQ(b.m_rtTime, 123);
  EXPECT_EQ(b.m_llFrameNumber, 7);
  EXPECT_EQ(b.m_llAverageFrameSize, 0);

  NavSeekPosition f = Make(TIME_FORMAT_FRAME, 25, 0, 8000000);
  EXPECT_EQ(f.m_llPosition, 0);
  EXPECT_EQ(f.m_rtTime, 0);

  NavSeekPosition u;
  u.Set(TIME_FORMAT_MEDIA_TIME, 10);
  // A format outside time, byte and frame must leave the earlier format and value untouched.
  u.Set(TIME_FORMAT_SAMPLE, 99);
  EXPECT_EQ(u.m_eFormat, NavSeekPosition::E_MEDIA_TIME);
  EXPECT_EQ(u.m_rtTime, 10);
  EXPECT_EQ(u.m_llPosition, DMX::kUndefined);
}

// Every division truncates toward zero in the written order, also for negative values.
TEST(SeekPosition, ConversionsMatchTheIntegerModel) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int32_t perFrame = static_cast<int32_t>(rng() % 2000001) - 1000;
    const int32_t bitrate = static_cast<int32_t>(rng() % 60000001) - 1000;
    // The limit of 1e11 keeps value * 80000000 at 8e18 or below, which still fits a signed 64-bit
    // integer.
    const int64_t value = static_cast<int64_t>(rng() % 200000000001ULL) - 100000000000LL;
    const int64_t avg = static_cast<int64_t>(static_cast<double>(perFrame) * bitrate * 1.25e-8);

    NavSeekPosition t = Make(TIME_FORMAT_MEDIA_TIME, value, perFrame, bitrate);
    EXPECT_EQ(t.m_llAverageFrameSize, avg);
    EXPECT_EQ(t.m_llPosition, int64_t(bitrate) * value / 8 / 10000000);
    if (perFrame) {
      EXPECT_EQ(t.m_llFrameNumber, value / perFrame);
    }

    NavSeekPosition f = Make(TIME_FORMAT_FRAME, value % 10000000, perFrame, bitrate);
    EXPECT_EQ(f.m_llPosition, avg * (value % 10000000));
    EXPECT_EQ(f.m_rtTime, int64_t(perFrame) * (value % 10000000));

    NavSeekPosition b = Make(TIME_FORMAT_BYTE, value, perFrame, bitrate);
    if (bitrate) {
      EXPECT_EQ(b.m_rtTime, value * 80000000 / bitrate);
    }
    // The average truncates to 0 for small products, for example 400000 * 100 * 1.25e-8 = 0.5.
    if (avg) {
      EXPECT_EQ(b.m_llFrameNumber, value / avg);
    }
  }
  // Truncation toward zero: -1 byte at 3 bit/s is -26,666,666 (not -26,666,667).
  EXPECT_EQ(Make(TIME_FORMAT_BYTE, -1, 0, 3).m_rtTime, -26666666);
  // -1 / 3 truncates to frame 0, where rounding down would give -1.
  EXPECT_EQ(Make(TIME_FORMAT_MEDIA_TIME, -1, 3, 8).m_llFrameNumber, 0);
}
