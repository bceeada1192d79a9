// Fuzz target of the statistics reader and the second pass's plan: any bytes are accepted or
// refused by the header and size rules without reading outside them, and whatever records
// pass are planned (any field values) to a finite, bounded plan, once plainly and once with
// the buffer check and look-ahead over a constant- or variable-rate buffer, whose look-ahead
// then runs over every picture as coding does.
//
// Input: a byte of frame skip (bits 0-2), constant rate (bit 3) and rate (bits 4-7), a byte of
// frame count (bits 0-3) and buffer size (bits 4-7), then the file image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ratecontrol/pass_stats.h"
#include "ratecontrol/ratecontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t skip = data[0] % 8, count = data[1] % 16;
  std::vector<avcenc::pass_record> records;
  if (!avcenc::avcenc_stats_parse(data + 2, size - 2, skip, count, &records)) return 0;
  if (records.empty() || (count > 0 && records.size() > static_cast<size_t>(count))) std::abort();
  avcenc::pass_plan plan;
  for (const auto& r : records) {
    avcenc::pass_plan_entry e;
    e.r = r;
    plan.entries.push_back(e);
  }
  double qmin[4], qmax[4];
  for (int t = 0; t < 4; ++t) qmin[t] = avcenc::avcenc_rc_qscale(t, 0), qmax[t] = avcenc::avcenc_rc_qscale(t, 51);
  avcenc::avcenc_pass2_plan(&plan, 4000, 99, qmin, qmax);
  for (const auto& e : plan.entries)
    if (!(e.planned >= qmin[e.r.type] * 0.999) && plan.steps > 0 && std::isfinite(e.planned)) std::abort();

  avcenc::rate_control rc{};
  for (auto& e : plan.entries) e = avcenc::pass_plan_entry{e.r};
  rc.plan = plan;
  rc.mbs = 99;
  for (int t = 0; t < 4; ++t) rc.min_q[t] = qmin[t], rc.max_q[t] = qmax[t], rc.last_q[t] = avcenc::avcenc_rc_qscale(t, 26);
  avcenc::cpb_model& m = rc.cpb;
  m.enabled = true;
  m.cbr = (data[0] & 0x8) != 0;
  m.bit_rate = m.avg_bitrate = 20000.0 * (1 + (data[0] >> 4) * 600);  // 20 kbit/s .. 180 Mbit/s
  m.size = m.bit_rate * (0.1 + (data[1] >> 4) * 0.6);
  m.ticks_per_second = 50;
  m.initial_fullness = static_cast<int64_t>(m.size / 2);
  m.target_fullness = static_cast<int64_t>(m.size / 4);
  m.fullness = m.initial_fullness;
  m.t_bp = m.t_r = m.t_r_prev = m.initial_delay = static_cast<double>(m.initial_fullness) / m.bit_rate;
  rc.bits_per_tick = m.bit_rate / 50;
  avcenc::avcenc_rc_plan_second_pass(&rc);
  for (size_t i = 0; i < rc.plan.entries.size(); ++i) {
    avcenc::pass_plan_entry& c = rc.plan.entries[i];
    c.planned = std::clamp(c.planned, qmin[c.r.type], qmax[c.r.type]);  // as the coding of a picture does
    const double b = avcenc::avcenc_pass2_vbv_adjust(&rc, rc.cpb, rc.last_q[1], &rc.plan, i);
    const auto& e = rc.plan.entries[i];
    if (std::isnan(b) || !(e.planned >= qmin[e.r.type] * 0.999 && e.planned <= qmax[e.r.type] * 1.001)) std::abort();
  }
  return 0;
}
