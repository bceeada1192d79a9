// The audio-to-video start synchronisation the filter's SyncOnInput turns on: the sync video
// input records when its first sequence begins; each audio input passes its data on from the
// frame that reaches that time. The inputs run on their own threads, so an audio input may
// well see its first frames before the video's start is known; it holds them until the start
// is known or the video input has ended without one.
#pragma once

#include <atomic>
#include <cstdint>

namespace muxmpeg {

struct start_sync {
  std::atomic<int64_t> video_start{0};  // 100 ns
  std::atomic<int> known{0};
  std::atomic<int> video_ended{0};  // the sync video input ended; a start not known by now never is
  // The sync video input waits for room in its fifo: the library takes no more of it until
  // the audio inputs give it theirs, so an audio input that has ended must not wait for the
  // start any longer.
  std::atomic<int> video_waiting{0};

  // At the beginning of a streaming run, before any input is active.
  void reset() {
    known.store(0);
    video_ended.store(0);
    video_waiting.store(0);
    video_start.store(0);
  }
  // Whether an audio input can still learn the start (and so must hold what it has).
  bool pending() const { return !known.load() && !video_ended.load(); }
  void end_video() { video_ended.store(1); }
  // The sync video input's first sequence, at `position` pictures of `period` (27 MHz ticks)
  // into a sample that starts at `sample_time`; only a sample with a time counts, and only once.
  void set_video_start(int64_t sample_time, int64_t position, int64_t period) {
    if (sample_time == 0 || known.load()) return;
    video_start.store(sample_time - position * period / 27000 * 10000);
    known.store(1);
  }
};

}  // namespace muxmpeg
