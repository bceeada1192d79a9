// The harness itself: guard bytes, comparison and the registry.
#include <gtest/gtest.h>

#include "kernelcheck/kernelcheck.h"

namespace {

using namespace zandu::kernelcheck;

// Exercises the harness with buffers and checks whose outcome is known beforehand. The buffer test
// damages guards on either side, the comparison test counts the recorded failures, the random test
// runs two sources from one seed in step, and the registry test runs an entry built to fail.
TEST(GuardedBuffer, AlignsAndDetectsWritesOutside) {
  for (size_t offset : {size_t{0}, size_t{3}, size_t{15}}) {
    guarded_buffer b(40, 16, offset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, offset);
    EXPECT_TRUE(b.guards_intact());
    b.data()[0] = b.data()[39] = 1;
    EXPECT_TRUE(b.guards_intact());
    // XOR with 0xFF changes a byte whatever its value, and repeating it restores the guard, so the
    // last expectation depends only on the write before the buffer.
    b.data()[40] ^= 0xFF;
    EXPECT_FALSE(b.guards_intact());
    b.data()[40] ^= 0xFF;
    b.data()[-1] = 0;
    EXPECT_FALSE(b.guards_intact());
  }
}

TEST(CheckContext, CompareReportsFirstDifferenceAndGuards) {
  guarded_buffer a(16), b(16);
  a.fill(7);
  b.fill(7);
  check_context ctx(1);
  EXPECT_TRUE(ctx.compare(a, b, "same"));
  EXPECT_TRUE(ctx.ok());
  b.data()[5] = 8;
  EXPECT_FALSE(ctx.compare(a, b, "differs"));
  ASSERT_EQ(ctx.failures().size(), 1u);
  EXPECT_NE(ctx.failures()[0].find("byte 5"), std::string::npos);
  b.data()[5] = 7;
  b.data()[16] = 0;  // the guard after the usable bytes
  EXPECT_FALSE(ctx.compare(a, b, "overrun"));
  // The mismatch at byte 5 and the damaged guard make two; byte 5 was restored first, so the
  // second compare adds one failure.
  EXPECT_EQ(ctx.failure_count(), 2);
}

TEST(Random, IsDeterministicAndInRange) {
  random_source r1(42), r2(42);
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = r1.range(-2048, 2047);
    EXPECT_EQ(v, r2.range(-2048, 2047));
    EXPECT_GE(v, -2048);
    EXPECT_LE(v, 2047);
  }
}

TEST(Registry, RunsARegisteredCheck) {
  const size_t before = registered_checks().size();
  register_check({"harness.self", "always_fails", "plain", [] { return true; },
                  [](check_context& ctx) { ctx.fail("expected failure"); }, nullptr});
  ASSERT_EQ(registered_checks().size(), before + 1);
  const check_context ctx = run_check(registered_checks().back(), 1);
  EXPECT_FALSE(ctx.ok());
}

}  // namespace
