// The statistics file, its reader and the second pass's plan.
#include "ratecontrol/pass_stats.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "checked_file.h"
#include "ratecontrol/ratecontrol.h"

namespace avcenc {
namespace {

// Writes the low byte first by shifting, so the file does not depend on the byte order of the
// host.
void put_le(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

void avcenc_stats_header(uint8_t out[kStatsHeaderSize]) {
  std::memcpy(out, "AVCS", 4);
  put_le(out + 4, kStatsVersion, 2);
  put_le(out + 6, sizeof(pass_record), 2);
}

// The fields go out in declaration order starting at type, so reordering pass_record changes the
// file format. The count of 17 must match the loop in avcenc_stats_parse.
void avcenc_stats_record_bytes(const pass_record& r, uint8_t out[sizeof(pass_record)]) {
  const int32_t* f = &r.type;
  for (int i = 0; i < 17; ++i) put_le(out + 4 * i, static_cast<uint32_t>(f[i]), 4);
}

bool avcenc_stats_parse(const uint8_t* data, size_t size, int32_t skip, int32_t count, std::vector<pass_record>* out) {
  out->clear();
  constexpr size_t rec = sizeof(pass_record);
  // The minimum size is tested first, because the unsigned subtraction after it would wrap on a
  // shorter image. A trailing partial record rejects the whole image.
  if (!data || size < kStatsHeaderSize + rec || (size - kStatsHeaderSize) % rec != 0) return false;
  if (std::memcmp(data, "AVCS", 4) != 0 || get_le(data + 4, 2) != kStatsVersion || get_le(data + 6, 2) != rec) return false;
  const size_t n = (size - kStatsHeaderSize) / rec;
  const size_t first = static_cast<size_t>(std::max(0, skip));
  for (size_t i = first; i < n; ++i) {
    if (count > 0 && out->size() >= static_cast<size_t>(count)) break;
    pass_record r;
    int32_t* f = &r.type;
    for (int k = 0; k < 17; ++k) f[k] = static_cast<int32_t>(get_le(data + kStatsHeaderSize + i * rec + 4 * k, 4));
    // Subtracting in 64 bits avoids signed overflow on extreme file values. With 10 records
    // skipped, display 12 becomes 2.
    r.display = static_cast<int32_t>(static_cast<int64_t>(r.display) - static_cast<int64_t>(first));
    // A record's QP and bit counts stay in what a coded picture can have, so the bits model
    // stays finite whatever a file holds.
    r.type = std::clamp(r.type, 0, 3);
    r.qp = std::clamp(r.qp, 0, 51);
    r.residual_bits = std::max(r.residual_bits, 0);
    r.header_bits = std::max(r.header_bits, 0);
    r.other_bits = std::max(r.other_bits, 0);
    out->push_back(r);
  }
  return !out->empty();
}

FILE* avcenc_stats_open(const char* path, bool for_writing) { return zandu_open_checked_file(AT_FDCWD, path, for_writing); }

bool avcenc_stats_read_file(const char* path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* f = avcenc_stats_open(path, false);
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() > (64u << 20)) break;  // far beyond any record count a stream holds
    out->insert(out->end(), buf, buf + n);
  }
  // The error flag has to be read before fclose, since the stream is gone afterwards.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Scales the first-pass bits by power laws of the qscale ratio: residual bits react strongly,
// header bits weakly, other bits not at all. For a P record, doubling a first-pass qscale of 1
// turns 1000 residual bits into about 467 and 1000 header bits into about 707. The floors under q
// keep the divisions finite.
double avcenc_pass_bits(const pass_record& r, double q) {
  const int t = std::clamp(r.type, 0, 3);
  const double k = kTypeFactor[t];
  const double q1 = avcenc_rc_qscale(t, r.qp);
  const double e = t == 0 ? 0.55 : 1.1, f = t == 0 ? 0.25 : 0.5;
  return r.residual_bits * std::pow(q1 / std::max(q, 0.1), e) + r.header_bits * std::pow(std::max(q1, k) / std::max(q, k), f) +
         r.other_bits;
}

namespace {

// Complexity is a weighted mean of the record's own bits at qscale 1 and those of up to 299
// records after it. The weight d shrinks with the intra share of each record passed: 50 intra
// blocks of 100 with m = 1 leave 0.75, and a fully intra picture ends the walk. Types 2 and 3 keep
// their own bits alone.
void propagate(pass_plan& plan, size_t j, int32_t mbs) {
  pass_plan_entry& e = plan.entries[j];
  const double own = avcenc_pass_bits(e.r, 1);
  if (e.r.type == 2 || e.r.type == 3) {
    e.complexity = own;
    return;
  }
  const double m = (e.r.flags & 0x1) ? 1 : 2;
  double d = 1, sum_d = 0, sum_b = 0;
  for (size_t i = j + 1; i < plan.entries.size() && i <= j + 299; ++i) {
    const double share = plan.entries[i].r.intra * m / std::max(1, mbs);
    d *= 1 - share * share;
    if (d < 0.0001) break;
    sum_d += d;
    sum_b += avcenc_pass_bits(plan.entries[i].r, 1) * d;
  }
  e.complexity = (own + sum_b) / (1 + sum_d);
}

// Counts the unbroken run of following records that are largely skipped and cheap next to this
// one. It reads their complexity, so those entries must have been propagated already. A run of 7
// gives about 1.14, a run of 8 gives 1.5, and longer runs approach 2.
void i_weight(pass_plan& plan, size_t j, int32_t mbs) {
  pass_plan_entry& e = plan.entries[j];
  const double own = avcenc_pass_bits(e.r, 1);
  const double a = (e.r.flags & 0x1) ? 4 : 8;
  int c = 0;
  for (size_t i = j + 1; i < plan.entries.size() && i <= j + 299; ++i) {
    const pass_plan_entry& n = plan.entries[i];
    if (n.r.skipped * a >= mbs && 4 * n.complexity <= own) ++c;
    else break;
  }
  e.i_weight = c > 7 ? static_cast<double>(c) / (c + 8) + 1 : 1 + 0.0004 * c * c * c;
}

// qscales at rate factor x, walked from the last record to the first.
void qscales(pass_plan& plan, double x) {
  double p_sum = 0, last_p = 0;
  int p_count = 0;
  double p_window[3] = {};
  for (size_t j = plan.entries.size(); j-- > 0;) {
    pass_plan_entry& e = plan.entries[j];
    const int t = e.r.type;
    const double n = e.r.noise / 100.0;
    if (t == 0) {
      if (p_count > 0) {
        e.planned = avcenc_rc_qscale(0, p_sum / p_count) / std::min(e.i_weight, 2.0);
        p_count = 0;
        p_sum = 0;
      } else {
        e.planned = std::pow(std::max(e.complexity, 10.0), 0.2) / x;
      }
    } else if (t == 1) {
      // A P record of almost no complexity borrows the qscale of the P entry that follows it, or
      // uses the floor of 10 when there is none.
      e.planned = e.complexity > 10 ? std::pow(e.complexity, 0.2) / x : (last_p > 0 ? last_p : std::pow(10.0, 0.2) / x);
      last_p = e.planned;
      p_window[p_count % 3] = avcenc_rc_qp(e.planned);
      p_count = std::min(p_count + 1, 3);
      p_sum = 0;
      for (int k = 0; k < p_count; ++k) p_sum += p_window[k];
    } else {
      const double P = last_p > 0 ? last_p : std::pow(std::max(e.complexity, 10.0), 0.2) / x;
      // Noise blends the B qscale towards that of the P picture: for type 2, noise 0 gives about
      // 1.31 P, noise 50 about 1.15 P and noise 100 exactly P.
      e.planned = kTypeFactor[t] * P / 0.65 * (1 - n) + P * n;
    }
  }
}

// Averages each qscale with same-type entries up to two places away, weighted 1, 1/2 and 1/5 by
// distance. A 4 between two adjacent 2s becomes (4 + 1 + 1) / 2 = 3. Results go to a separate
// vector so that neighbours are read unsmoothed.
void smooth(pass_plan& plan, const double qmin[4], const double qmax[4]) {
  std::vector<double> q(plan.entries.size());
  for (size_t i = 0; i < q.size(); ++i) {
    const int t = plan.entries[i].r.type;
    double sum = 0, w = 0;
    for (size_t k = i >= 2 ? i - 2 : 0; k <= i + 2 && k < q.size(); ++k) {
      if (plan.entries[k].r.type != t) continue;
      const double d = static_cast<double>(k) - static_cast<double>(i);
      sum += plan.entries[k].planned / (d * d + 1);
      w += 1 / (d * d + 1);
    }
    q[i] = std::clamp(sum / w, qmin[t], qmax[t]);
  }
  for (size_t i = 0; i < q.size(); ++i) plan.entries[i].planned = q[i];
}

// The planned cumulative and predicted bits of every entry; the total.
double plan_bits(pass_plan& plan, const pass_cpb_check* cpb) {
  // The buffer model carries state from entry to entry, so each run starts from a reset and leaves
  // the model reset for the next user.
  if (cpb) cpb->reset(cpb->ctx);
  double sum = 0;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    pass_plan_entry& e = plan.entries[i];
    e.cumulative = sum;
    e.predicted = avcenc_pass_bits(e.r, e.planned);
    sum += cpb ? cpb->bits(cpb->ctx, &plan, i) : e.predicted;
  }
  if (cpb) cpb->reset(cpb->ctx);
  return sum;
}

}  // namespace

void avcenc_pass2_plan(pass_plan* plan, double bits_per_tick, int32_t mbs, const double qmin[4], const double qmax[4],
                       const pass_cpb_check* cpb) {
  if (cpb && (!cpb->reset || !cpb->bits)) cpb = nullptr;
  double S = 0, D = 0;
  // Runs from last to first because i_weight needs the complexities of later entries.
  for (size_t j = plan->entries.size(); j-- > 0;) {
    pass_plan_entry& e = plan->entries[j];
    e.q1 = avcenc_rc_qscale(e.r.type, e.r.qp);
    e.planned = e.q1;  // kept when nothing can be planned
    e.bits1 = static_cast<double>(e.r.residual_bits) + e.r.header_bits + e.r.other_bits;
    e.predicted = e.bits1;
    propagate(*plan, j, mbs);
    if (e.r.type == 0) i_weight(*plan, j, mbs);
    S += avcenc_pass_bits(e.r, std::pow(std::max(e.complexity, 10.0), 0.2));
    D += e.r.duration;
  }
  const double T = D * bits_per_tick;
  plan->target = T;
  plan->steps = 0;
  if (plan->entries.empty() || S <= 0 || T <= 0) return;
  double w = 0;
  bool check = false;  // the buffer check, on once a candidate comes within 10 % of the target
  // Each candidate adds a halved step to w and is kept only if its bits fit the target. From 100
  // T/S down to 1e-5 T/S that makes 24 candidates.
  for (double step = 100 * T / S; step > 1e-5 * T / S; step /= 2) {
    const double h = w + step;
    ++plan->steps;
    qscales(*plan, h);
    smooth(*plan, qmin, qmax);
    const double sum = plan_bits(*plan, check ? cpb : nullptr);
    if (std::abs(sum - T) <= 0.1 * T) check = true;
    if (sum <= T) w = h;
  }
  plan->rate_factor = w;
  // The entries still hold the last candidate, which may have been rejected, so the plan is
  // rebuilt at the accepted factor. If none was accepted, the divisor 2^24 supplies the next
  // halving, which keeps x above zero.
  qscales(*plan, w > 0 ? w : 100 * T / S / 16777216.0);
  smooth(*plan, qmin, qmax);
  plan->predicted_total = plan_bits(*plan, check ? cpb : nullptr);
}

}  // namespace avcenc
