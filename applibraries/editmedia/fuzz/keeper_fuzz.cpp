// Joins and cuts from any bytes, checked after every step against the set-algebra model and
// the keeper's invariants (ascending, no overlap beyond a point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "EditMediaTimeKeeper.h"
#include "ZDDebugLog.h"
#include "keeper_model.h"

namespace {
void Quiet(const char*, int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDSetAssertObserver(&Quiet);
  EditMediaTimeKeeper k;
  KeeperModel m;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const uint8_t op = data[i];
    // Grid times, a few off-grid and negative ones.
    const float a = (static_cast<int>(data[i + 1]) - (op & 0x40 ? 8 : 0)) / (op & 0x20 ? 100.0f : 8.0f);
    const float b = (static_cast<int>(data[i + 2]) - (op & 0x40 ? 8 : 0)) / (op & 0x20 ? 100.0f : 8.0f);
    if (op & 1) {
      k.RemoveFreeSeg(a, b);
      m.Remove(a, b);
    } else {
      k.AddFreeSeg(a, b);
      m.Add(a, b);
    }
    if (k.Size() != static_cast<LONG>(m.segs.size())) abort();
    float prevEnd = -1;
    for (LONG j = 0; j < k.Size(); ++j) {
      const TimeRange r = k.GetFreeSeg(j);
      if (r.ctStart != m.segs[j].first || r.ctEnd != m.segs[j].second) abort();
      if (r.ctStart < prevEnd || r.ctEnd < r.ctStart) abort();
      prevEnd = r.ctEnd;
    }
  }
  ZDSetAssertObserver(nullptr);
  return 0;
}
