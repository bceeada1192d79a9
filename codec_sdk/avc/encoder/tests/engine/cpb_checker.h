// An independent check of a stream's coded picture buffer (H.264 Annex C): the HRD values of
// the SPS, the buffering-period and picture-timing SEI of every access unit (from
// trace_headers) and the access units' sizes; removal, arrival and output times as a
// hypothetical reference decoder computes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zandu_test/trace_headers.h"

namespace avcenc::enginetest {

struct CpbUnit {
  bool buffering_period = false;
  int64_t initial_delay = 0;  // 90 kHz
  int64_t removal_delay = 0;  // clock ticks
  int64_t output_delay = 0;
  int64_t poc = 0;
  bool idr = false;
  int64_t bits = 0;
};

struct CpbStream {
  double bit_rate = 0, size = 0, tc = 0;
  bool cbr = false;
  std::vector<CpbUnit> units;  // decoding order
};

struct CpbReport {
  std::string error;  // empty when the stream conforms
  double seconds = 0; // from the first removal to the last plus one frame
  double bits = 0;
  std::vector<double> outputs;  // output times in display order (seconds from the first removal)
  double rate() const { return seconds > 0 ? bits / seconds : 0; }
};

// The HRD and SEI values of a trace; `sizes` are the access units' bytes in decoding order.
inline CpbStream cpb_stream(const std::vector<zandu_test::TraceSection>& trace, const std::vector<int64_t>& sizes) {
  CpbStream s;
  CpbUnit pending;
  bool have_pending = false;
  int nal = 0;
  for (const auto& t : trace) {
    if (t.has("nal_unit_type")) nal = static_cast<int>(t.get("nal_unit_type"));
    if (t.name == "Sequence Parameter Set" && s.bit_rate == 0 && t.has("bit_rate_scale")) {
      s.bit_rate = std::ldexp(static_cast<double>(t.get("bit_rate_value_minus1[0]") + 1), static_cast<int>(6 + t.get("bit_rate_scale")));
      s.size = std::ldexp(static_cast<double>(t.get("cpb_size_value_minus1[0]") + 1), static_cast<int>(4 + t.get("cpb_size_scale")));
      s.cbr = t.get("cbr_flag[0]") == 1;
      s.tc = static_cast<double>(t.get("num_units_in_tick")) / static_cast<double>(t.get("time_scale"));
    }
    if (t.name == "Buffering Period") {
      pending.buffering_period = true;
      pending.initial_delay = t.get("initial_cpb_removal_delay[0]");
      have_pending = true;
    }
    if (t.name == "Picture Timing") {
      pending.removal_delay = t.get("cpb_removal_delay");
      pending.output_delay = t.get("dpb_output_delay");
      have_pending = true;
    }
    if (t.name.find("Slice Header") != std::string::npos && t.get("first_mb_in_slice") == 0) {
      pending.poc = t.get("pic_order_cnt_lsb");
      pending.idr = nal == 5;
      if (!have_pending) pending = CpbUnit{};
      s.units.push_back(pending);
      pending = CpbUnit{};
      have_pending = false;
    }
  }
  for (size_t i = 0; i < s.units.size() && i < sizes.size(); ++i) s.units[i].bits = 8 * sizes[i];
  return s;
}

// Removal, arrival and output times of every unit; the first fault found.
inline CpbReport cpb_check(const CpbStream& s) {
  CpbReport r;
  if (s.bit_rate <= 0 || s.size <= 0 || s.tc <= 0) {
    r.error = "no HRD in the SPS";
    return r;
  }
  double t_af = 0, t_r_bp = 0, init = 0, removed = 0;
  std::vector<double> t_r(s.units.size()), t_ai(s.units.size()), t_afs(s.units.size());
  double last_output = -1, first_removal = 0;
  int64_t gop_start_poc_base = 0;
  std::vector<std::pair<int64_t, double>> outputs;  // (display key, output time)
  int64_t idr_count = -1;
  for (size_t n = 0; n < s.units.size(); ++n) {
    const CpbUnit& u = s.units[n];
    if (n == 0 && !u.buffering_period) {
      r.error = "the first access unit has no buffering period";
      return r;
    }
    if (u.buffering_period && u.initial_delay > std::floor(90000.0 * s.size / s.bit_rate)) {
      r.error = "initial_cpb_removal_delay above the buffer " + std::to_string(n);
      return r;
    }
    if (n == 0) {
      t_r[n] = u.initial_delay / 90000.0;
      first_removal = t_r[n];
    } else {
      t_r[n] = t_r_bp + s.tc * static_cast<double>(u.removal_delay);
    }
    if (u.buffering_period) {
      t_r_bp = t_r[n];
      init = u.initial_delay / 90000.0;
    }
    if (n == 0) t_ai[n] = 0;
    else if (s.cbr) t_ai[n] = t_af;
    else t_ai[n] = std::max(t_af, t_r[n] - init);
    t_afs[n] = t_ai[n] + static_cast<double>(u.bits) / s.bit_rate;
    t_af = t_afs[n];
    if (t_af > t_r[n] + 1e-9) {
      r.error = "underflow at access unit " + std::to_string(n);
      return r;
    }
    if (n > 0 && t_r[n] <= t_r[n - 1]) {
      r.error = "removal times not increasing at " + std::to_string(n);
      return r;
    }
    if (u.idr) {
      ++idr_count;
      gop_start_poc_base = idr_count << 32;
    }
    outputs.push_back({gop_start_poc_base + u.poc, t_r[n] + s.tc * static_cast<double>(u.output_delay)});
    if (u.output_delay < 0) {
      r.error = "negative output delay";
      return r;
    }
  }
  // Fullness just before each removal: arrived bits minus removed ones, at most the buffer.
  for (size_t n = 0; n < s.units.size(); ++n) {
    double arrived = 0;
    for (size_t k = 0; k < s.units.size(); ++k) {
      if (t_ai[k] >= t_r[n]) break;
      arrived += std::min(static_cast<double>(s.units[k].bits), (t_r[n] - t_ai[k]) * s.bit_rate);
    }
    if (arrived - removed > s.size + 1) {
      r.error = "overflow before access unit " + std::to_string(n);
      return r;
    }
    removed += static_cast<double>(s.units[n].bits);
  }
  // Output in display order at increasing times.
  std::sort(outputs.begin(), outputs.end());
  for (const auto& o : outputs) {
    if (o.second <= last_output) {
      r.error = "output times not increasing in display order";
      return r;
    }
    last_output = o.second;
    r.outputs.push_back(o.second - first_removal);
  }
  r.bits = removed;
  r.seconds = s.units.empty() ? 0 : (t_r.back() - t_r.front()) + 2 * s.tc;
  return r;
}

}  // namespace avcenc::enginetest
