// How many workers a repeated job gets (a picture's slices, a picture's rows), chosen from the
// wall-clock time the jobs really take. A plan that counts processors cannot know how many of
// them are free: on a machine busy with other work, waking a worker waits for a scheduler slice,
// and a picture split over more workers can take longer than on fewer, or on the caller's
// thread alone.
//
// The governor runs the jobs at a settled count and spreads a few trial jobs at the
// neighbouring counts (half as many, twice as many) evenly through each round, so that trials
// and the settled count meet the same load. At the round's end it moves to a neighbour whose
// median time was clearly lower for jobs of the same kind. Kinds group jobs of like cost
// (picture types), so a B picture is never weighed against an I picture; medians, since on a
// busy machine a job now and then waits a whole scheduler slice. Rounds grow while the choice
// stands, so trials cost little once settled. Every count gives the same output; only the
// speed differs.
//
// Not thread-safe: one governor per stream, used from the thread that runs its jobs.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace zandu {

class worker_governor {
 public:
  static constexpr int32_t kKinds = 4;

  worker_governor() = default;
  // A governor whose first round holds `first_round` jobs with `trial_jobs` trials of each
  // neighbour: a caller whose jobs are many and short (a picture's steps, a few a picture)
  // settles within a few groups of pictures instead of a few hundred jobs.
  worker_governor(int32_t first_round, int32_t trial_jobs)
      : first_round_(first_round < 2 ? 2 : first_round), trial_jobs_(trial_jobs < 1 ? 1 : trial_jobs) {}

  // The worker count for the next job, from 1 (the caller's thread alone) to `most` (the plan's
  // count for this job; a new `most` starts the measurements again). Starts the job's clock.
  int32_t choose(int32_t most);
  // The job chosen last ended. `kind` (0 .. kKinds - 1) groups jobs of like cost; a job that did
  // no real work (a skipped picture) is passed over with `counted` false.
  void finish(int32_t kind, bool counted = true);
  // The same with a duration measured by the caller (the tests' way in).
  void record(int32_t kind, double seconds);

  // The count the governor settled on (not one it is trying).
  int32_t settled() const { return levels_.empty() ? 1 : levels_[size_t(level_)]; }
  // The job in progress (or the last one) is a trial.
  bool trying() const { return trying_; }

  // Jobs of the first round, and the longest round (rounds double while the choice stands),
  // unless the governor was made with a round of its own.
  static constexpr int32_t kFirstRound = 48, kLongestRound = 1536;
  // Trial jobs of each neighbour in a round (the same), and how much faster (at least) a
  // neighbour's median must be to be taken.
  static constexpr int32_t kTrialJobs = 8;
  static constexpr double kGain = 0.93;

 private:
  struct times {
    std::vector<double> kept;
    double median() const;
  };
  using kind_times = std::array<times, kKinds>;

  void start(int32_t most);
  void begin_round(int32_t length);
  // The counted job of this round at which trial k is due.
  int32_t trial_slot(int32_t k) const;
  void end_round();
  // Median time of level `a` relative to the settled level over the kinds both ran (0: none).
  double relative(size_t a) const;

  int32_t first_round_ = kFirstRound;
  int32_t trial_jobs_ = kTrialJobs;
  int32_t most_ = 0;
  std::vector<int32_t> levels_;  // worker counts, most first, down to 1
  std::vector<kind_times> times_;
  int32_t level_ = 0;
  std::vector<int32_t> neighbours_;  // levels tried in this round
  int32_t round_ = kFirstRound;      // jobs in this round (first_round_ once started)
  int32_t done_ = 0;                 // counted jobs of this round
  int32_t trials_ = 0;               // trial jobs of this round so far
  int32_t trials_planned_ = 0;       // trial jobs of this round
  int32_t running_ = -1;             // level of the job in progress
  bool trying_ = false;
  bool warming_ = false;  // the first job (which starts the workers) is not counted
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace zandu
