// Slice worker threads: for MPEG-2 streams with more than one processor, the slices of a
// picture are decoded on a pool of workers, all slices of one macroblock row by the same
// worker. Unit decoding copies each slice into the queue of the selected worker and starts
// that worker when the row changes; the end of a picture waits for all of them.
//
// A worker's list is filled only while its done event is reset and before its go event is
// signalled, so a worker never reads a list being filled; each worker touches only its own
// list, reader, decoder, damage flag and counter, and the pixels its slices cover.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpeg_video_bitreader.h"
#include "slice.h"
#include "win32/sync.h"

namespace zandu::mpgvdec {

class mpeg_slice_worker {
 public:
  // Starts the thread; check ok() afterwards.
  mpeg_slice_worker(uint32_t features, bool reduced);
  ~mpeg_slice_worker();
  mpeg_slice_worker(const mpeg_slice_worker&) = delete;
  mpeg_slice_worker& operator=(const mpeg_slice_worker&) = delete;

  bool ok() const { return ok_; }
  bool reduced() const { return reduced_; }
  HANDLE done_event() const { return done_; }

  // Waits until idle (a worker with a queue must have been started) and resets the slice
  // decoder.
  void flush();
  // Flushes, sizes the list for a picture `macroblocks_across` wide and starts the picture
  // on the slice decoder; `setup.damaged` is replaced by the worker's own flag.
  bool prepare(int32_t macroblocks_across, const mpeg_picture_setup& setup);
  // Copies a slice into the queue (the worker must be idle and not started). False when the
  // list is full or memory runs out.
  bool queue(const uint8_t* bytes, size_t count, int32_t start_code);
  bool full() const { return queued_ >= int32_t(slices_.size()); }
  int32_t queued() const { return queued_; }
  // Starts decoding what is queued.
  void go();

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

  struct slice_copy {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* bytes = nullptr;  // 16-byte aligned inside storage
    size_t capacity = 0;
    size_t count = 0;
    int32_t start_code = 0;
  };

  bool ok_ = false;
  bool reduced_ = false;
  std::unique_ptr<mpeg_slice_decoder> decoder_;
  mpeg_bit_reader reader_;
  std::vector<slice_copy> slices_;
  int32_t queued_ = 0;
  int32_t macroblocks_ = 0;
  uint8_t damaged_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE quit_ = nullptr;
  HANDLE go_ = nullptr;
  HANDLE done_ = nullptr;
};

}  // namespace zandu::mpgvdec
