// Confining the calling process to some of its processors, for benchmarks that compare our
// code with peers on the same processors: peers started afterwards inherit the mask.
#pragma once

#include <sched.h>

namespace zandu_test {

class ProcessorAffinity {
 public:
  ProcessorAffinity() { sched_getaffinity(0, sizeof(all_), &all_); }
  ~ProcessorAffinity() { sched_setaffinity(0, sizeof(all_), &all_); }
  ProcessorAffinity(const ProcessorAffinity&) = delete;
  ProcessorAffinity& operator=(const ProcessorAffinity&) = delete;

  // Processors allowed when the object was made.
  int allowed() const { return CPU_COUNT(&all_); }
  // The first allowed processor's number.
  int first() const {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all_)) return c;
    return 0;
  }
  // Confines the process to its first `count` allowed processors (all of them when 0).
  void confine(int count) {
    cpu_set_t s;
    CPU_ZERO(&s);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && (count == 0 || taken < count); ++c)
      if (CPU_ISSET(c, &all_)) {
        CPU_SET(c, &s);
        ++taken;
      }
    sched_setaffinity(0, sizeof(s), &s);
  }

 private:
  cpu_set_t all_;
};

}  // namespace zandu_test
