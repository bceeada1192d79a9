/*
 * Corrects drift by moving only the stop, which becomes the next start.
 */
#include "L2DecTiming.h"

void L2DecTiming::Stamp(int64_t duration, int64_t* start, int64_t* stop) {
  const int64_t d = rate > 0 ? static_cast<int64_t>(static_cast<double>(duration) / rate) : duration;
  total += d;
  ++delivered;
  if (next_start == 0) next_start = expected;
  int64_t s = next_start, e = s + d;
  if (expected < s) {
    // With d 50, output 20 ahead lasts 30; 50 or more ahead, it lasts one unit.
    e = (s - expected < d) ? expected + d : s + 1;
  } else if (expected > e) {
    e = expected;
  }
  expected += d;
  next_start = e;
  *start = s;
  *stop = e;
}
