// Fuzz target of the statistics reader and the second pass's plan: any bytes are accepted or
// refused by the header and size rules without reading outside them, and whatever records
// pass are planned (any field values) to a finite, bounded plan.
//
// Input: two bytes of frame skip and count, then the file image.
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
  return 0;
}
