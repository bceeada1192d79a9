#include "worker_governor.h"

#include <algorithm>

namespace zandu {

void worker_governor::start(int32_t most) {
  most_ = most;
  levels_.clear();
  for (int32_t n = std::max(most, 1);; n /= 2) {
    levels_.push_back(n);
    if (n <= 1) break;
  }
  level_ = 0;
  running_ = -1;
  trying_ = false;
  warming_ = true;
  begin_round(first_round_);
}

void worker_governor::begin_round(int32_t length) {
  round_ = length;
  done_ = trials_ = 0;
  times_.assign(levels_.size(), kind_times{});
  neighbours_.clear();
  if (level_ + 1 < int32_t(levels_.size())) neighbours_.push_back(level_ + 1);  // fewer
  if (level_ > 0) neighbours_.push_back(level_ - 1);                            // more
  trials_planned_ = trial_jobs_ * int32_t(neighbours_.size());
}

// Trials spread evenly through the round at a spacing that is not a whole number of jobs where
// it can be, so that they do not keep landing on the same place of a repeating pattern of
// kinds (a group of pictures): trials every third job of IBBPBBP... could all be anchors,
// leaving none of that kind to the settled count to compare with.
int32_t worker_governor::trial_slot(int32_t k) const {
  return int32_t((int64_t(k) + 1) * round_ / (int64_t(trials_planned_) + 1));
}

int32_t worker_governor::choose(int32_t most) {
  if (most != most_ || levels_.empty()) start(most);
  trying_ = !warming_ && trials_ < trials_planned_ && done_ >= trial_slot(trials_);
  running_ = trying_ ? neighbours_[size_t(trials_ % int32_t(neighbours_.size()))] : level_;
  started_ = std::chrono::steady_clock::now();
  return levels_[size_t(running_)];
}

void worker_governor::finish(int32_t kind, bool counted) {
  if (running_ < 0) return;
  if (!counted) {
    running_ = -1;
    return;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
  record(kind, took.count());
}

void worker_governor::record(int32_t kind, double seconds) {
  const int32_t level = running_;
  running_ = -1;
  if (level < 0 || levels_.size() < 2) return;
  if (warming_) {
    warming_ = false;
    return;
  }
  if (kind >= 0 && kind < kKinds && seconds >= 0) times_[size_t(level)][size_t(kind)].kept.push_back(seconds);
  if (trying_) ++trials_;
  if (++done_ >= round_) end_round();
}

double worker_governor::times::median() const {
  std::vector<double> v = kept;
  const size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + long(half), v.end());
  if (v.size() % 2) return v[half];
  const double upper = v[half];
  return (*std::max_element(v.begin(), v.begin() + long(half)) + upper) / 2;
}

double worker_governor::relative(size_t a) const {
  const kind_times& base = times_[size_t(level_)];
  const kind_times& other = times_[a];
  double weighted = 0, weight = 0;
  for (int32_t k = 0; k < kKinds; ++k) {
    const times& b = base[size_t(k)];
    const times& o = other[size_t(k)];
    if (b.kept.empty() || o.kept.empty()) continue;
    const double bm = b.median();
    if (bm <= 0) continue;
    // Weighted by how often the kind occurs among the trials.
    weighted += o.median() / bm * double(o.kept.size());
    weight += double(o.kept.size());
  }
  return weight > 0 ? weighted / weight : 0;
}

void worker_governor::end_round() {
  int32_t best = level_;
  double best_ratio = kGain;
  for (int32_t a : neighbours_) {
    const double r = relative(size_t(a));
    if (r > 0 && r < best_ratio) {
      best_ratio = r;
      best = a;
    }
  }
  const int32_t next = best == level_ ? std::min(round_ * 2, kLongestRound) : first_round_;
  level_ = best;
  begin_round(next);
}

}  // namespace zandu
