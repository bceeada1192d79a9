// Output time stamps: each delivered sample continues the previous one, pulled towards the
// expected input time taken from the input's sync points.
#pragma once

#include <cstdint>

struct L2DecTiming {
  int64_t expected = 0;    // expected input time (100 ns)
  int64_t next_start = 0;  // start of the next output sample
  int64_t delivered = 0;   // samples stamped
  int64_t total = 0;       // total scaled duration
  double rate = 1.0;       // segment rate

  void Reset() { expected = next_start = delivered = total = 0; }
  // Stamps a sample of `duration` (100 ns at rate 1.0).
  void Stamp(int64_t duration, int64_t* start, int64_t* stop);
};
