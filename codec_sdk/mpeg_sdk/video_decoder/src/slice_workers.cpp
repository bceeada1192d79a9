// Slice worker threads.
#include "slice_workers.h"

#include <cstring>
#include <new>

namespace zandu::mpgvdec {

mpeg_slice_worker::mpeg_slice_worker(uint32_t features, bool reduced) : reduced_(reduced) {
  decoder_ = create_slice_decoder(true, reduced, features);
  quit_ = CreateEvent(FALSE, FALSE);
  go_ = CreateEvent(FALSE, FALSE);
  done_ = CreateEvent(TRUE, FALSE);
  if (!decoder_ || !quit_ || !go_ || !done_) return;
  thread_ = CreateThread(&mpeg_slice_worker::thread_main, this, nullptr);
  ok_ = thread_ != nullptr;
  // The worker starts idle: wait for it to say so, so that done is a true idle signal.
  if (ok_) WaitForSingleObject(done_, INFINITE);
}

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
    w->queued_ = 0;
    SetEvent(w->done_);
  }
}

void mpeg_slice_worker::run_queue() {
  for (int32_t i = 0; i < queued_; ++i) {
    const slice_copy& s = slices_[size_t(i)];
    reader_.init(s.bytes, s.count);
    try {
      if (!decoder_->decode_slice(reader_, s.start_code & 0xFF, &macroblocks_)) damaged_ = 1;
    } catch (...) {
      damaged_ = 1;
      return;
    }
  }
}

void mpeg_slice_worker::go() {
  if (queued_ > 0) {
    SetEvent(go_);
  } else {
    SetEvent(done_);
  }
}

void mpeg_slice_worker::flush() {
  WaitForSingleObject(done_, INFINITE);
  decoder_->reset();
}

bool mpeg_slice_worker::prepare(int32_t macroblocks_across, const mpeg_picture_setup& setup) {
  flush();
  macroblocks_ = 0;
  damaged_ = 0;
  if (macroblocks_across <= 0) return false;
  try {
    if (slices_.size() != size_t(macroblocks_across)) slices_.resize(size_t(macroblocks_across));
  } catch (const std::bad_alloc&) {
    return false;
  }
  mpeg_picture_setup own = setup;
  own.damaged = &damaged_;
  return decoder_->begin_picture(own);
}

bool mpeg_slice_worker::queue(const uint8_t* bytes, size_t count, int32_t start_code) {
  if (full()) return false;
  ResetEvent(done_);
  slice_copy& s = slices_[size_t(queued_)];
  if (s.capacity < count) {
    const size_t capacity = (count + 15) & ~size_t(15);
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[capacity + 16]);
    if (!storage) return false;
    s.storage = std::move(storage);
    const uintptr_t a = reinterpret_cast<uintptr_t>(s.storage.get());
    s.bytes = s.storage.get() + ((16 - (a & 15)) & 15);
    s.capacity = capacity;
  }
  if (count) std::memcpy(s.bytes, bytes, count);
  s.count = count;
  s.start_code = start_code;
  ++queued_;
  return true;
}

}  // namespace zandu::mpgvdec
