#include <gtest/gtest.h>

#include "BitFieldHelper.h"
#include "StringUtil.h"
#include "TargetRectRotater.h"
#include "assert_capture.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

TEST(BitFieldHelper, Rows) {
  AssertCapture asserts;
  struct Row {
    std::vector<uint32_t> indices;
    const char* plain;
    const char* compressed;
  };
  const Row rows[] = {
      {{1}, "8", "8"},
      {{1, 2, 33}, "c00000008", "cz7z8"},
      {{32}, "00000001", "z7z1"},
      {{64}, "0000000000000001", "zfz1"},
      {{1, 64}, "8000000000000001", "8zez1"},
      {{5, 6, 7, 8}, "0f", "0f"},
      {{8, 7, 6, 5}, "0f", "0f"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BitFieldHelper::MakeBitField(row.indices, false), row.plain);
    EXPECT_EQ(BitFieldHelper::MakeBitField(row.indices, true), row.compressed);
  }
  EXPECT_TRUE(asserts.Take().empty());
  EXPECT_EQ(BitFieldHelper::MakeBitField({3, 3}, false), "2");
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"largestID!=bitIndices[i]"});
  EXPECT_EQ(BitFieldHelper::MakeBitField({}, true), "");
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"largestID"});
}

TEST(StringUtil, ToWide) {
  StringUtil s;
  EXPECT_EQ(s.ToWide("Stra\xc3\x9f" "e"), u"Stra\u00dfe");
  EXPECT_EQ(s.ToWide(""), u"");
}

namespace {

TargetRect Rect(float x1, float y1, float x2, float y2, double bearing) { return TargetRect{x1, y1, x2, y2, bearing}; }

}  // namespace

TEST(TargetRectRotater, HalfTurnNeedsNoPictureAndEqualBearingsAreSkipped) {
  TargetRectRotater rotater(u"/nonexistent/picture.jpg");
  TargetRectList rects = {Rect(0, 0, 0.5f, 0.5f, 0), Rect(0.1f, 0.1f, 0.2f, 0.2f, 180)};
  UINT count = 99;
  double angle = 180;
  EXPECT_EQ(rotater.RotateTargetRects(angle, rects, count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(rects[0].X1, 0.5f);
  EXPECT_FLOAT_EQ(rects[0].Y1, 0.5f);
  EXPECT_FLOAT_EQ(rects[0].X2, 1.0f);
  EXPECT_FLOAT_EQ(rects[0].Y2, 1.0f);
  EXPECT_EQ(rects[0].bearing, 180);
  EXPECT_FLOAT_EQ(rects[1].X1, 0.1f);  // already at the angle: untouched
  // A quarter turn without a picture keeps the coordinates but is counted and re-angled.
  angle = 90;
  TargetRectList one = {Rect(0.1f, 0.2f, 0.3f, 0.4f, 0)};
  EXPECT_EQ(rotater.RotateTargetRects(angle, one, count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_FLOAT_EQ(one[0].X1, 0.1f);
  EXPECT_EQ(one[0].bearing, 90);
}

TEST(TargetRectRotater, QuarterTurnsOfA640x480Picture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string path = dir.file("p.png");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=640x480", "-frames:v", "1", path}).ok());
  TargetRectRotater rotater(platform_utf8_to_utf16(path));
  // Centre (0.25, 0.5), 0.2 x 0.4 of the picture shown as 320 x 240 before the turn: 64 x 96 px.
  TargetRectList rects = {Rect(0.15f, 0.3f, 0.35f, 0.7f, 0)};
  UINT count = 0;
  double angle = 90;
  rotater.RotateTargetRects(angle, rects, count);
  ASSERT_EQ(count, 1u);
  // After the turn the picture shows as 180 x 240; the centre moves to (0.5, 0.25).
  const TargetRect& r = rects[0];
  EXPECT_NEAR((r.X1 + r.X2) / 2, 0.5f, 1e-6);
  EXPECT_NEAR((r.Y1 + r.Y2) / 2, 0.25f, 1e-6);
  EXPECT_NEAR((r.X2 - r.X1) * 180, 64, 1e-3);
  EXPECT_NEAR((r.Y2 - r.Y1) * 240, 96, 1e-3);
  // -90 is read as 270 (three quarter turns): from 90 to 0 the centre goes back.
  angle = 0;
  rotater.RotateTargetRects(angle, rects, count);
  EXPECT_NEAR((rects[0].X1 + rects[0].X2) / 2, 0.25f, 1e-6);
  EXPECT_NEAR((rects[0].Y1 + rects[0].Y2) / 2, 0.5f, 1e-6);
  EXPECT_NEAR((rects[0].X2 - rects[0].X1) * 320, 64, 1e-3);
}

#include <thread>

#include "CritSecLock.h"

// Two threads add to one plain counter, each addition under the scoped lock; a lock that
// failed to exclude would lose additions (and ThreadSanitizer would see the race).
TEST(CritSecLockThreads, ExcludesAndReleases) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      CritSecLock lock(cs);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  {
    CritSecLock outer(cs);
    CritSecLock inner(cs);  // the owner may enter again
  }
  bool free_after = false;
  std::thread probe([&] {
    free_after = TryEnterCriticalSection(&cs);
    if (free_after) LeaveCriticalSection(&cs);
  });
  probe.join();
  EXPECT_TRUE(free_after) << "each lock leaves what it entered";
  DeleteCriticalSection(&cs);
}
