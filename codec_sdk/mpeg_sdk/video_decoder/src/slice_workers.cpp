// Slice worker threads.
#include "slice_workers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace zandu::mpgvdec {

namespace {
// Smallest batch, in macroblocks, that is worth handing to a worker. It is shared by the whole
// process and atomic, so it can be changed while other threads read it.
std::atomic<int32_t> batch_minimum{kDefaultBatchMacroblocks};
std::atomic<int32_t> takes_left{-1};  // negative: takes never fail

// Idle workers of streams that were freed. Made on first use in static storage that is never
// destroyed, so workers released while the process ends still find it; when the library is
// unloaded or the process ends, its threads are ended (workers released after that end). No
// heap block: an unloaded library leaves nothing behind.
struct worker_park {
  std::mutex lock;
  std::vector<mpeg_slice_worker*> idle;
  // Set once by end_parked_workers and guarded by lock like the list. From then on the parker
  // deletes released workers, because nothing would empty the list again.
  bool closed = false;
};
worker_park& park() {
  alignas(worker_park) static unsigned char storage[sizeof(worker_park)];
  static worker_park* p = new (storage) worker_park;
  return *p;
}
// Set by the first release of a worker, so that a process which parked none does not construct the
// park merely to find it empty at exit.
std::atomic<bool> park_made{false};

__attribute__((destructor)) void end_parked_workers() {
  if (!park_made) return;
  worker_park& p = park();
  // The list is swapped out under the lock and its workers are deleted after the lock is dropped,
  // since each deletion waits for a thread to end.
  std::vector<mpeg_slice_worker*> idle;
  {
    std::lock_guard<std::mutex> g(p.lock);
    idle.swap(p.idle);
    p.closed = true;
  }
  for (mpeg_slice_worker* w : idle) delete w;
}
}  // namespace

void mpeg_slice_worker_parker::operator()(mpeg_slice_worker* w) const {
  if (!w) return;
  w->flush();
  worker_park& p = park();
  park_made = true;
  {
    std::lock_guard<std::mutex> g(p.lock);
    // A full or closed park, or a push_back that runs out of memory, falls through to the delete
    // below. That delete stands outside the lock because it joins the worker's thread.
    if (!p.closed && p.idle.size() < mpeg_slice_worker::kParkedWorkers) {
      try {
        p.idle.push_back(w);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  delete w;
}

mpeg_slice_worker_ptr mpeg_slice_worker::take(uint32_t features, bool reduced) {
  // Counts down a limited number of takes without a lock. A failed exchange reloads left and tries
  // again. With a limit of 2 the counter goes 2, 1, 0 and the third take returns null; it stops at
  // 0 because -1 would mean no limit.
  for (int32_t left = takes_left.load(); left >= 0;)
    if (left == 0 || takes_left.compare_exchange_weak(left, left - 1)) {
      if (left == 0) return nullptr;
      break;
    }
  worker_park& p = park();
  {
    std::lock_guard<std::mutex> g(p.lock);
    // Searches from the back, so the matching worker parked last is reused first. Feature word and
    // resolution must both match, as the worker's slice decoder was created for them.
    for (size_t i = p.idle.size(); i-- > 0;) {
      mpeg_slice_worker* w = p.idle[i];
      if (w->features_ != features || w->reduced_ != reduced) continue;
      p.idle.erase(p.idle.begin() + ptrdiff_t(i));
      w->decoder_->end_picture();
      // Empties the list left from the previous stream but keeps its slice storage. The two
      // counters are cleared so that nothing of that stream is reported to the new one.
      w->batch_.clear();
      w->macroblocks_ = 0;
      w->damaged_ = 0;
      return mpeg_slice_worker_ptr(w);
    }
  }
  mpeg_slice_worker_ptr w(new (std::nothrow) mpeg_slice_worker(features, reduced));
  if (w && !w->ok()) w.reset();
  return w;
}

void mpeg_set_slice_batch_minimum(int32_t macroblocks) { batch_minimum = std::max(1, macroblocks); }
int32_t mpeg_slice_batch_minimum() { return batch_minimum; }
void mpeg_set_slice_worker_take_limit(int32_t takes) { takes_left = takes < 0 ? -1 : takes; }

mpeg_slice_plan plan_slice_workers(int32_t threads, int32_t rows, int32_t macroblocks_across,
                                   int32_t minimum_batch_macroblocks) {
  if (threads <= 1 || rows <= 1 || macroblocks_across <= 0) return {1, std::max(rows, 1)};
  const int32_t minimum = std::max(1, minimum_batch_macroblocks);
  // Rows needed to reach the minimum, rounded up and capped at the picture height. A picture 120
  // macroblocks wide with a minimum of 256 needs (256 + 119) / 120 = 3 rows. The result is at
  // least 1, so the division below is defined.
  const int32_t rows_min = std::min(rows, (minimum + macroblocks_across - 1) / macroblocks_across);
  const int32_t batches = rows / rows_min;
  const int32_t workers = std::min(threads, batches);
  if (workers <= 1) return {1, rows};
  // Aims at two batches per worker, rounded up, but not below rows_min. With 68 rows, 4 workers
  // and rows_min 3 this gives max(3, 75 / 8) = 9 rows, hence 8 batches, the last one of 5 rows.
  const int32_t rows_per_batch = std::max(rows_min, (rows + 2 * workers - 1) / (2 * workers));
  return {workers, rows_per_batch};
}

mpeg_slice_worker::mpeg_slice_worker(uint32_t features, bool reduced) : reduced_(reduced), features_(features) {
  decoder_ = create_slice_decoder(true, reduced, features);
  quit_ = CreateEvent(FALSE, FALSE);
  go_ = CreateEvent(FALSE, FALSE);
  done_ = CreateEvent(TRUE, FALSE);
  // The thread starts last because thread_main uses the events at once. On an early return ok_
  // stays false and the handles not yet made stay null, which the destructor checks for.
  if (!decoder_ || !quit_ || !go_ || !done_) return;
  thread_ = CreateThread(&mpeg_slice_worker::thread_main, this, nullptr);
  ok_ = thread_ != nullptr;
  // The worker starts idle: wait for it to say so, so that done is a true idle signal.
  if (ok_) WaitForSingleObject(done_, INFINITE);
}

// The thread is joined before the handles are closed and the members go away, since it uses both.
// Quit is looked at only between batches, so a batch being decoded is finished first.
mpeg_slice_worker::~mpeg_slice_worker() {
  if (thread_) {
    SetEvent(quit_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (quit_) CloseHandle(quit_);
  if (go_) CloseHandle(go_);
  if (done_) CloseHandle(done_);
}

DWORD mpeg_slice_worker::thread_main(void* self) {
  auto* w = static_cast<mpeg_slice_worker*>(self);
  SetEvent(w->done_);
  for (;;) {
    const HANDLE events[2] = {w->quit_, w->go_};
    const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (r != WAIT_OBJECT_0 + 1) return 0;  // quit, or a failed wait
    w->run_queue();
    SetEvent(w->done_);
  }
}

void mpeg_slice_worker::run_queue() {
  for (int32_t i = 0; i < batch_.size(); ++i) {
    const mpeg_slice_batch::slice_copy& s = batch_[i];
    reader_.init(s.bytes, s.count);
    try {
      // A slice that fails marks the picture damaged and the loop goes on with the next one. An
      // exception also marks it damaged but drops the rest of the batch; it must not leave the
      // thread function.
      if (!decoder_->decode_slice(reader_, s.start_code & 0xFF, &macroblocks_)) damaged_ = 1;
    } catch (...) {
      damaged_ = 1;
      return;
    }
  }
}

void mpeg_slice_worker::run(mpeg_slice_batch& batch) {
  std::swap(batch_, batch);
  batch.clear();
  // An empty batch starts nothing and leaves done set, so a later flush returns at once.
  if (batch_.size() == 0) return;
  // Done has to be cleared before go is signalled. In the other order a quick worker could set
  // done first, the reset would wipe that out, and the next flush would wait forever.
  ResetEvent(done_);
  SetEvent(go_);
}

void mpeg_slice_worker::flush() {
  // The decoder belongs to the worker thread until done is set, so the reset has to come after the
  // wait. Waiting leaves done set; only run clears it.
  WaitForSingleObject(done_, INFINITE);
  decoder_->reset();
}

bool mpeg_slice_worker::prepare(const mpeg_picture_setup& setup) {
  flush();
  macroblocks_ = 0;
  damaged_ = 0;
  // Works on a copy, so the caller's setup can be given to several workers while each one reports
  // damage through its own flag.
  mpeg_picture_setup own = setup;
  own.damaged = &damaged_;
  return decoder_->begin_picture(own);
}

bool mpeg_slice_batch::add(const uint8_t* bytes, size_t count, int32_t start_code) {
  // A new slot is made only when all existing ones are in use; after clear the old slots are
  // filled again from the front. Growing the vector moves the owning pointers, not the buffers, so
  // the bytes pointers stay valid.
  if (size_t(count_) == slices_.size()) {
    try {
      slices_.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  slice_copy& s = slices_[size_t(count_)];
  if (s.capacity < count) {
    // Rounds up to a multiple of 16 and allocates 16 bytes more to leave room for alignment. A
    // slice of 100 bytes gets capacity 112 in a block of 128; if the block's address ends in 8,
    // bytes starts 8 further on.
    const size_t capacity = (count + 15) & ~size_t(15);
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[capacity + 16]);
    if (!storage) return false;
    s.storage = std::move(storage);
    const uintptr_t a = reinterpret_cast<uintptr_t>(s.storage.get());
    s.bytes = s.storage.get() + ((16 - (a & 15)) & 15);
    s.capacity = capacity;
  }
  // An empty slice in a fresh slot has a null bytes pointer, so memcpy is not called for it.
  if (count) std::memcpy(s.bytes, bytes, count);
  s.count = count;
  s.start_code = start_code;
  ++count_;
  return true;
}

}  // namespace zandu::mpgvdec
