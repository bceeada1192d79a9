// Slice worker threads: for MPEG-2 streams with more than one processor, the slices of a
// picture are decoded on a pool of workers, all slices of one batch of macroblock rows by the
// same worker. Unit decoding copies each slice into a staging batch while the workers decode
// the batches before it; when the batch is whole it is swapped with the list of an idle worker,
// which is started. The end of a picture hands over the last batch and waits for all of them.
//
// A worker's list changes hands only while the worker is idle (its done event set) and before
// its go event is signalled, so a worker never reads a list being filled; each worker touches
// only its own list, reader, decoder, damage flag and counter, and the pixels its slices
// cover.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpeg_video_bitreader.h"
#include "slice.h"
#include "win32/sync.h"

namespace zandu::mpgvdec {

// How the slices of one picture are shared out: `workers` slice workers (1: the caller's
// thread decodes them inline), each handed batches of `rows_per_batch` consecutive macroblock
// rows. A batch holds at least the minimum of macroblocks, so that its decoding outweighs the
// hand-off to a worker; the plan never takes more workers than there are such batches, and
// aims at two batches per worker so that workers finishing early take more.
struct mpeg_slice_plan {
  int32_t workers;
  int32_t rows_per_batch;
};
// `threads` allowed, a picture of `rows` macroblock rows `macroblocks_across` wide.
mpeg_slice_plan plan_slice_workers(int32_t threads, int32_t rows, int32_t macroblocks_across,
                                   int32_t minimum_batch_macroblocks);
// The minimum of macroblocks in a batch that the decoder's plans use (default 256, measured on
// SD and HD streams). Tests set 1 so that small pictures go to workers too.
constexpr int32_t kDefaultBatchMacroblocks = 256;
void mpeg_set_slice_batch_minimum(int32_t macroblocks);
int32_t mpeg_slice_batch_minimum();
// Lets only the next `takes` worker takes succeed (negative: all), as when threads or memory
// run out; for tests of the decoder's recovery.
void mpeg_set_slice_worker_take_limit(int32_t takes);

// Copies of the slices of one batch, each with the start code's low byte. The storage of every
// copy is kept when the batch is emptied, so the lists passed between the picture decoder and
// its workers stop allocating once they have held a picture's slices.
class mpeg_slice_batch {
 public:
  struct slice_copy {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* bytes = nullptr;  // 16-byte aligned inside storage
    size_t capacity = 0;
    size_t count = 0;
    int32_t start_code = 0;
  };
  // False when memory runs out (the slice is not added).
  bool add(const uint8_t* bytes, size_t count, int32_t start_code);
  int32_t size() const { return count_; }
  const slice_copy& operator[](int32_t i) const { return slices_[size_t(i)]; }
  void clear() { count_ = 0; }

 private:
  std::vector<slice_copy> slices_;
  int32_t count_ = 0;
};

class mpeg_slice_worker;

// Owner of a worker taken with mpeg_slice_worker::take: releasing it parks the idle worker
// for the next stream instead of ending its thread.
struct mpeg_slice_worker_parker {
  void operator()(mpeg_slice_worker* w) const;
};
using mpeg_slice_worker_ptr = std::unique_ptr<mpeg_slice_worker, mpeg_slice_worker_parker>;

class mpeg_slice_worker {
 public:
  // Starts the thread; check ok() afterwards.
  mpeg_slice_worker(uint32_t features, bool reduced);

  // A worker for the feature word and resolution: a parked one when the process has one
  // (threads outlive the streams that used them, so opening a stream, or a stream per input
  // as the fuzz targets do, starts no thread once enough have been started), else a new one.
  // Null when none can be started. At most kParkedWorkers wait parked; the rest end.
  static mpeg_slice_worker_ptr take(uint32_t features, bool reduced);
  static constexpr size_t kParkedWorkers = 64;
  ~mpeg_slice_worker();
  mpeg_slice_worker(const mpeg_slice_worker&) = delete;
  mpeg_slice_worker& operator=(const mpeg_slice_worker&) = delete;

  bool ok() const { return ok_; }
  bool reduced() const { return reduced_; }
  uint32_t features() const { return features_; }
  HANDLE done_event() const { return done_; }

  // Waits until idle (a worker with a queue must have been started) and resets the slice
  // decoder.
  void flush();
  // Flushes and starts the picture on the slice decoder; `setup.damaged` is replaced by the
  // worker's own flag.
  bool prepare(const mpeg_picture_setup& setup);
  // Takes the slices of `batch` and starts decoding them (the worker must be idle); `batch` is
  // given the worker's previous list, emptied.
  void run(mpeg_slice_batch& batch);

  // Collected on the caller's thread once the worker is idle.
  int32_t take_macroblocks() {
    const int32_t n = macroblocks_;
    macroblocks_ = 0;
    return n;
  }
  bool take_damaged() {
    const bool d = damaged_ != 0;
    damaged_ = 0;
    return d;
  }

 private:
  static DWORD thread_main(void* self);
  void run_queue();

  bool ok_ = false;
  bool reduced_ = false;
  uint32_t features_ = 0;
  std::unique_ptr<mpeg_slice_decoder> decoder_;
  mpeg_bit_reader reader_;
  mpeg_slice_batch batch_;
  int32_t macroblocks_ = 0;
  uint8_t damaged_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE quit_ = nullptr;
  HANDLE go_ = nullptr;
  HANDLE done_ = nullptr;
};

}  // namespace zandu::mpgvdec
