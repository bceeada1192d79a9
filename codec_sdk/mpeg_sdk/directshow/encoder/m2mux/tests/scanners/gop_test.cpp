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

}  // namespace
