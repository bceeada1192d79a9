// Where the encoder's threads spend a stream's time: a few clock readings per picture and
// per worker job, summed in nanoseconds, read by the benchmarks (and a debugger) to see
// which thread waits for which. Counting never changes what is coded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

inline uint64_t venc_now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct venc_timeline {
  // The picture loop's thread: inside the loop (the rest of the stream's time it waits for
  // frames), in the motion search of its pictures and in their coding (wall clock).
  std::atomic<uint64_t> loop_ns{0};
  std::atomic<uint64_t> search_ns{0};
  std::atomic<uint64_t> coding_ns{0};
  // The part of the coding spent joining the rows, and coding again rows whose entry state
  // was not the one their band left.
  std::atomic<uint64_t> settle_ns{0};
  std::atomic<uint64_t> recoded_rows{0};
  std::atomic<uint64_t> rows_coded{0};
  // Summed over the threads: searching (waiting for the row above included), waiting for the
  // row above alone, and coding; and the rows parked to wait for the row above.
  std::atomic<uint64_t> search_busy_ns{0};
  std::atomic<uint64_t> search_wait_ns{0};
  std::atomic<uint64_t> coding_busy_ns{0};
  std::atomic<uint64_t> rows_parked{0};
  std::atomic<uint64_t> pictures{0};

  void add(std::atomic<uint64_t>& counter, uint64_t value) { counter.fetch_add(value, std::memory_order_relaxed); }
  void reset() {
    for (std::atomic<uint64_t>* c : {&loop_ns, &search_ns, &coding_ns, &settle_ns, &recoded_rows, &rows_coded,
                                     &search_busy_ns, &search_wait_ns, &coding_busy_ns, &rows_parked, &pictures})
      c->store(0, std::memory_order_relaxed);
  }
};
