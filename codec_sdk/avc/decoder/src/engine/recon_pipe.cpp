#include "recon_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "units.h"

namespace zandu::avcdec {

namespace {

// Sleeps while `word` holds `seen`, after saying so in `asleep`; the other side stores the
// word, then reads `asleep` (both sequentially consistent, so one of them sees the other).
void sleep_on(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<int32_t>& asleep) {
  asleep.store(1, std::memory_order_seq_cst);
  if (word.load(std::memory_order_seq_cst) == seen) WaitOnAddress(&word, &seen, sizeof seen, INFINITE);
  asleep.store(0, std::memory_order_relaxed);
}

}  // namespace

bool avcdec_recon_pipe::start() {
  if (!ctx_) ctx_ = std::make_unique<avcdec_slice_ctx>();
  return thread_.start(1, run, this);
}

void avcdec_recon_pipe::run(void* owner, void*, int) { static_cast<avcdec_recon_pipe*>(owner)->consume(); }

bool avcdec_recon_pipe::begin(const avcdec_slice_ctx& c, avcdec_unit_rows& rows, size_t index) {
  const uint32_t w = uint32_t(std::max(1, c.width_mbs));
  // Four rows of room: reconstruction keeps up with parsing, so the ring mostly holds the
  // row being parsed.
  if (capacity_ < 4 * w) {
    slots_.reset(new (std::nothrow) slot[4 * w]);
    capacity_ = slots_ ? 4 * w : 0;
    if (!slots_) return false;  // the slice reconstructs on its worker
  }
  batch_ = w;
  rows_ = &rows;
  index_ = index;
  *ctx_ = c;
  ctx_->damaged = false;
  pushed_ = 0;
  tail_.store(0, std::memory_order_relaxed);
  tail_wanted_.store(0, std::memory_order_relaxed);
  head_.store(0, std::memory_order_relaxed);
  head_wanted_.store(0, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  return thread_.hand_over(this);  // its semaphore orders everything above before the thread
}

void avcdec_recon_pipe::push(avcdec_slice_ctx& c, int a) {
  const uint32_t t = pushed_;
  if (t - head_.load(std::memory_order_acquire) >= capacity_) {
    // Full: wait for room for a row.
    const uint32_t want = t - capacity_ + batch_;
    head_wanted_.store(want, std::memory_order_relaxed);
    for (uint32_t h; int32_t((h = head_.load(std::memory_order_acquire)) - want) < 0;)
      sleep_on(head_, h, producer_asleep_);
  }
  slot& s = slots_[t % capacity_];
  avcdec_keep_mb(s.mb, c, a);
  if (c.mbs[c.mb_addr].kind == kMbIPcm) std::memcpy(s.pcm, c.pcm, sizeof s.pcm);
  pushed_ = t + 1;
  tail_.store(t + 1, std::memory_order_seq_cst);
  if (consumer_asleep_.load(std::memory_order_seq_cst) &&
      int32_t(t + 1 - tail_wanted_.load(std::memory_order_relaxed)) >= 0)
    WakeByAddressSingle(&tail_);
}

bool avcdec_recon_pipe::end() {
  tail_.store(pushed_ | kEnd, std::memory_order_seq_cst);
  WakeByAddressSingle(&tail_);
  for (int32_t f = 0; (f = finished_.load(std::memory_order_acquire)) == 0;) WaitOnAddress(&finished_, &f, sizeof f, INFINITE);
  return ctx_->damaged;
}

void avcdec_recon_pipe::consume() {
  avcdec_slice_ctx& c = *ctx_;
  uint32_t h = 0;
  for (;;) {
    const uint32_t word = tail_.load(std::memory_order_acquire);
    const uint32_t t = word & ~kEnd;
    if (h == t) {
      if (word & kEnd) break;
      tail_wanted_.store(h + batch_, std::memory_order_relaxed);
      sleep_on(tail_, word, consumer_asleep_);
      continue;
    }
    // A row's worth is there (or the rest of the slice): reconstruct it.
    for (; h != t; ++h) {
      const slot& s = slots_[h % capacity_];
      const int a = s.mb.a;
      avcdec_restore_mb(c, s.mb);
      if (c.mbs[c.mb_addr].kind == kMbIPcm) std::memcpy(c.pcm, s.pcm, sizeof c.pcm);
      head_.store(h + 1, std::memory_order_seq_cst);  // the slot is free again
      if (producer_asleep_.load(std::memory_order_seq_cst) &&
          int32_t(h + 1 - head_wanted_.load(std::memory_order_relaxed)) >= 0)
        WakeByAddressSingle(&head_);
      avcdec_predict_mb(c);
      rows_->passed(index_, a);
    }
  }
  finished_.store(1, std::memory_order_release);
  WakeByAddressSingle(&finished_);
}

}  // namespace zandu::avcdec
