// The worker governor against modelled job times: it moves to the count that is clearly
// faster, stays where the others are no better, compares like kinds only, and starts again
// when the plan's count changes.
#include "worker_governor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using zandu::worker_governor;

// Runs `jobs` jobs of the kinds I B B P B B ... with the modelled time of each count and kind.
// Returns the counts the jobs ran at.
std::vector<int32_t> run(worker_governor& g, int32_t most, int jobs,
                         const std::function<double(int32_t workers, int32_t kind)>& time) {
  static const int32_t gop[] = {0, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2};
  std::vector<int32_t> counts;
  for (int i = 0; i < jobs; ++i) {
    const int32_t kind = gop[i % 12];
    const int32_t n = g.choose(most);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, std::max(most, 1));
    counts.push_back(n);
    g.record(kind, time(n, kind));
  }
  return counts;
}

double kind_cost(int32_t kind) { return kind == 0 ? 3.0 : kind == 1 ? 2.0 : 1.0; }

TEST(WorkerGovernor, MovesToTheFasterCountAndStaysThere) {
  struct Case {
    const char* name;
    int32_t most;
    std::function<double(int32_t, int32_t)> time;
    int32_t expected;
  } cases[] = {
      // Every wake costs more than the work it takes: the caller's thread alone wins.
      {"waking costs more than it gains", 6, [](int32_t n, int32_t k) { return kind_cost(k) * (1 + 0.3 * (n - 1)); }, 1},
      // Work scales: the plan's count stays.
      {"work scales", 8, [](int32_t n, int32_t k) { return kind_cost(k) / n + 0.01; }, 8},
      // Best in the middle (a busy machine: half the processors are free).
      {"half the processors free", 8, [](int32_t n, int32_t k) { return kind_cost(k) * (n <= 4 ? 1.0 / n : 0.25 + 0.1 * (n - 4)); }, 4},
      {"one worker planned", 1, [](int32_t, int32_t k) { return kind_cost(k); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_governor g;
    const std::vector<int32_t> counts = run(g, c.most, 2000, c.time);
    EXPECT_EQ(g.settled(), c.expected);
    // Once settled, trials are rare: the last 1,000 jobs ran mostly at the settled count.
    int at = 0;
    for (size_t i = counts.size() - 1000; i < counts.size(); ++i) at += counts[i] == c.expected;
    EXPECT_GT(at, 960);
  }
}

// A governor made with short rounds (a caller with a few short jobs a picture) settles within a
// few of them, whatever kind its trials land on in a group of pictures, and once settled its
// trials take a small share of the jobs.
TEST(WorkerGovernor, ShortRoundsSettleWithinAFewRounds) {
  struct Case {
    const char* name;
    std::function<double(int32_t, int32_t)> time;
    int32_t expected;
    int settled_by;  // jobs after which every job but a trial runs at the expected count
  } cases[] = {
      {"waking costs more than it gains", [](int32_t n, int32_t k) { return kind_cost(k) * (1 + 0.5 * (n - 1)); }, 1, 40},
      {"work scales", [](int32_t n, int32_t k) { return kind_cost(k) / n; }, 8, 0},
      {"half the processors free", [](int32_t n, int32_t k) { return kind_cost(k) * (n <= 4 ? 1.0 / n : 0.25 + 0.1 * (n - 4)); }, 4, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_governor g(12, 2);
    std::vector<int32_t> counts;
    std::vector<bool> trials;
    static const int32_t gop[] = {0, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2};
    for (int i = 0; i < 300; ++i) {
      counts.push_back(g.choose(8));
      trials.push_back(g.trying());
      g.record(gop[i % 12], c.time(counts.back(), gop[i % 12]));
    }
    EXPECT_EQ(g.settled(), c.expected);
    int off = 0, tried = 0;
    for (size_t i = size_t(c.settled_by); i < counts.size(); ++i) {
      off += counts[i] != c.expected && !trials[i];
      tried += trials[i];
    }
    EXPECT_EQ(off, 0);
    EXPECT_LE(tried, int(counts.size()) / 16) << "trials after settling";
  }
}

// Groups of three pictures (an anchor and two B pictures), whichever job the anchors fall on,
// settle as soon: the trials must meet kinds the settled count also ran in the round, or the
// round compares nothing (trials every third job were all anchors in one of the three places,
// and the move waited for rounds of another length).
TEST(WorkerGovernor, AnchorsEveryThirdJobInAnyPlace) {
  for (int32_t phase = 0; phase < 3; ++phase) {
    SCOPED_TRACE("anchors at job 3k + " + std::to_string(phase));
    worker_governor g;
    for (int i = 0; i < 200; ++i) {
      const int32_t kind = i % 3 == phase ? 1 : 2;
      const int32_t n = g.choose(8);
      g.record(kind, kind_cost(kind) * (1 + 0.3 * (n - 1)));
    }
    EXPECT_EQ(g.settled(), 1);
  }
}

TEST(WorkerGovernor, NoiseWithinTheMarginMovesNothing) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(0.98, 1.02);
  worker_governor g;
  run(g, 4, 3000, [&](int32_t n, int32_t k) { return kind_cost(k) * jitter(rng) * (n == 4 ? 1.0 : 1.01); });
  EXPECT_EQ(g.settled(), 4);
}

TEST(WorkerGovernor, ComparesJobsOfTheSameKindOnly) {
  // Fewer workers are slower for every kind, but a trial that happened to hold only cheap
  // kinds must not look faster than a stretch that held the dear ones.
  worker_governor g;
  int i = 0;
  for (; i < 3000; ++i) {
    const int32_t n = g.choose(6);
    // The trials (and only they) get the cheap kind.
    const int32_t kind = g.trying() ? 2 : i % 3;
    const double t = kind_cost(kind) * (n == 6 ? 1.0 : 1.2);
    g.record(kind, t);
  }
  EXPECT_EQ(g.settled(), 6);
}

TEST(WorkerGovernor, ANewPlanStartsAgainAndSkippedJobsCountForNothing) {
  worker_governor g;
  run(g, 6, 600, [](int32_t n, int32_t k) { return kind_cost(k) * n; });
  EXPECT_EQ(g.settled(), 1);
  // The plan's count changed (another picture size): measurements begin again at its count.
  EXPECT_EQ(g.choose(12), 12);
  g.finish(0, false);
  EXPECT_EQ(g.settled(), 12);
  // Skipped jobs alone never end a round.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(g.choose(12), 12);
    g.finish(1, false);
  }
  EXPECT_FALSE(g.trying());
  run(g, 12, 1000, [](int32_t n, int32_t k) { return kind_cost(k) / n; });
  EXPECT_EQ(g.settled(), 12);
}

}  // namespace
