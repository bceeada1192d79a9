// The group model: display times from the orders present, duplicates refused, the latest picture.
#include <gtest/gtest.h>

#include "GOP.h"

namespace {

using m2mux::GOPBase;
using m2mux::PictureBase;

class Pic : public PictureBase {
 public:
  explicit Pic(int32_t o, int32_t d = 333333) : order(o) { duration = d; }
  int32_t GetOrder() const override { return order; }
  int32_t order;
};

TEST(ScannerGop, WorkedGroupGetsConsecutiveTimes) {
  // Decoding order I(2) B(0) B(1) P(5) B(3) B(4), durations d, from time T.
  const int32_t d = 400000;
  const int64_t T = 5000000;
  GOPBase g;
  for (int32_t o : {2, 0, 1, 5, 3, 4}) g.AddPicture(new Pic(o, d));
  EXPECT_EQ(g.MinOrder(), 0);
  EXPECT_EQ(g.MaxOrder(), 5);
  EXPECT_EQ(g.AssignTimes(g.MinOrder(), T), T + 6 * d);
  const int64_t expected[] = {T + 2 * d, T, T + d, T + 5 * d, T + 3 * d, T + 4 * d};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g.GetItem(i)->displayTime, expected[i]) << i;
  EXPECT_EQ(g.Latest()->GetOrder(), 5);
}

TEST(ScannerGop, GapsTakeNoTimeAndDuplicatesAreRefused) {
  GOPBase g;
  for (int32_t o : {4, 0, 2, 10, 6, 8}) g.AddPicture(new Pic(o, 100));
  g.AddPicture(new Pic(2, 100));  // a repeated order: deleted, not added
  ASSERT_EQ(g.Count(), 6u);
  EXPECT_EQ(g.AssignTimes(0, 1000), 1600);
  EXPECT_EQ(g.FindByOrder(0)->displayTime, 1000);
  EXPECT_EQ(g.FindByOrder(10)->displayTime, 1500);
  // From a middle order: the earlier pictures count back from it.
  g.AssignTimes(4, 1000);
  EXPECT_EQ(g.FindByOrder(2)->displayTime, 900);
  EXPECT_EQ(g.FindByOrder(0)->displayTime, 800);
  EXPECT_EQ(g.FindByOrder(6)->displayTime, 1100);
  // Orders far apart (a damaged stream) cost nothing.
  g.AddPicture(new Pic(2000000000, 100));
  EXPECT_EQ(g.AssignTimes(g.MinOrder(), 0), 700);
  g.Reset();
  EXPECT_EQ(g.Count(), 0u);
  EXPECT_EQ(g.MinOrder(), 0);
  EXPECT_EQ(g.MaxOrder(), 0);
  EXPECT_EQ(g.Latest(), nullptr);
}

TEST(ScannerGop, UnsetDisplayTimeIsLargest) {
  Pic p(0);
  EXPECT_EQ(p.displayTime, INT64_MAX);
  EXPECT_EQ(p.duration, 333333);
}

// The decode clock over decoding orders (display positions in frames): declared from the
// start, found at the first reference B picture after anchor-rule times, and deeper than
// declared where reference B pictures nest. Decoding times rise strictly, never pass the
// presentation, and once the decoder is full each picture is decoded as the earliest waiting
// one is shown.
TEST(ScannerGop, DecodeClockFollowsDecodingOrder) {
  const int64_t d = 400000;
  struct Row {
    const char* name;
    int32_t declared;             // depth from the parameter sets (0: none)
    std::vector<int32_t> order;   // display positions in decoding order
    std::vector<bool> referenceB;
    int32_t depth;                // at the end
  } rows[] = {
      {"declared pyramid", 2, {0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11}, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, 2},
      {"pyramid found late", 0, {0, 3, 1, 2, 7, 5, 4, 6, 11, 9, 8, 10}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, 2},
      {"nested reference B pictures", 2, {0, 8, 4, 2, 1, 3, 6, 5, 7, 16, 12, 10, 9, 11, 14, 13, 15},
       {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0}, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m2mux::DecodeClock clock;
    if (r.declared) clock.Need(r.declared);
    int64_t lastDts = INT64_MIN, previousAnchor = INT64_MIN, latest = INT64_MIN;
    for (size_t k = 0; k < r.order.size(); ++k) {
      const int64_t pts = 10 * d + r.order[k] * d;
      clock.Picture(r.referenceB[k]);
      int64_t dts;
      if (clock.Active()) {
        dts = clock.Next(pts, d);
      } else {
        // The anchor rule, as the scanners give it.
        dts = pts > latest ? (previousAnchor == INT64_MIN ? pts - d : previousAnchor) : pts;
        if (pts > latest) previousAnchor = latest = pts;
        clock.Observe(pts, dts);
      }
      EXPECT_GT(dts, lastDts) << "picture " << k;
      EXPECT_LE(dts, pts) << "picture " << k;
      lastDts = dts;
    }
    // The display positions run 0 to n - 1: the last picture is decoded as position
    // n - 1 - depth is shown.
    EXPECT_EQ(clock.Depth(), r.depth);
    EXPECT_EQ(lastDts, 10 * d + (int64_t(r.order.size()) - 1 - r.depth) * d);
  }
}

}  // namespace
