/*
 * Reconciles a record's frame rate with its tick timing and classifies rates, using whole 27 MHz
 * ticks per frame as the common measure.
 */
#include "settings/timing.h"

#include "settings/arith.h"

namespace avcenc {

int32_t ticks_per_frame_27mhz(double fps) { return trunc32(27'000'000.0 / fps + 0.5); }

double timing_frame_rate(const avc_v_settings& s) {
  return s.num_units_in_tick > 0 ? static_cast<double>(s.time_scale) / s.num_units_in_tick : 0.0;
}

void avcenc_settings_normalize_timing(avc_v_settings* s, bool snap) {
  double fps = avc_v_get_frame_rate(s);
  if (snap) {
    // Truncation to hundredths turns 23.976 into 2397 and 23.98 into 2398, so both are accepted.
    const int32_t t = trunc32(fps * 100);
    if (t == 2397 || t == 2398) fps = 24000.0 / 1001.0;
    else if (t == 2997) fps = 30000.0 / 1001.0;
    else if (t == 5994) fps = 60000.0 / 1001.0;
  }
  const double x = timing_frame_rate(*s);
  // Comparing hundredths keeps the caller's own time base, such as 30000 / 1001, when it already
  // matches.
  if (fps > 0 && trunc32(x * 100) != trunc32(fps * 100)) {
    s->time_scale = kTimeScale27MHz;
    s->num_units_in_tick = ticks_per_frame_27mhz(fps);
  } else if (!(fps > 0)) {
    if (s->num_units_in_tick < 1) {
      s->time_scale = kTimeScale27MHz;
      s->num_units_in_tick = 1'080'000;
      fps = 25.0;
    } else {
      fps = x;
    }
  }
  avc_v_set_frame_rate(s, fps);
}

}  // namespace avcenc

namespace avcenc {

int32_t frame_rate_code(double fps) {
  if (!(fps > 1)) return 0;
  struct entry {
    int32_t ticks, code;
  };
  // Exactly 24000/1001 gives 1'126'125 ticks, but a typed 23.976 rounds to 1'126'126, so both map
  // to code 1.
  static constexpr entry kRates[] = {{1'126'125, 1}, {1'126'126, 1}, {1'125'000, 2}, {1'080'000, 3}, {900'900, 4},
                                     {900'000, 5},   {540'000, 6},   {450'450, 7},   {450'000, 8}};
  const int32_t n = ticks_per_frame_27mhz(fps);
  for (const entry& e : kRates)
    if (e.ticks == n) return e.code;
  return 0;
}

}  // namespace avcenc
