// A second thread for the reconstruction of a picture worker's slice. A picture that predicts
// from no picture still decoding (the stream's intra pictures above all) holds up every
// picture after it, and its slice's worker spends a sixth to a fifth of its time on
// reconstruction and deblocking: with the pipe the worker only parses, and hands each parsed
// macroblock to the pipe's thread, which reconstructs them in order and deblocks and publishes
// the rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "parsed_queue.h"
#include "worker_pool.h"

namespace zandu::avcdec {

class avcdec_unit_rows;

// The slice loop's prediction of the macroblock in the context (reference prefetch and
// reconstruction), on whichever thread reconstructs it.
void avcdec_predict_mb(avcdec_slice_ctx& c);

class avcdec_recon_pipe {
 public:
  avcdec_recon_pipe() = default;
  ~avcdec_recon_pipe() { thread_.stop(); }
  avcdec_recon_pipe(const avcdec_recon_pipe&) = delete;
  avcdec_recon_pipe& operator=(const avcdec_recon_pipe&) = delete;

  // Makes the pipe's thread; false when it cannot be made.
  bool start();
  // One picture worker at a time uses the pipe; false while another one does.
  bool try_take() { return !taken_.exchange(true, std::memory_order_acquire); }
  void give_back() { taken_.store(false, std::memory_order_release); }

  // The worker's side, for one slice of a frame picture without MBAFF or slice groups:
  // `begin` copies the slice's context as set up (false: the thread could not be had, and the
  // slice reconstructs its macroblocks itself); `push` hands over the macroblock just parsed
  // (at address `a` of slice `index`), its coefficients leaving zeros behind in `c`; `end`
  // waits until every macroblock handed over is reconstructed and returns whether any of them
  // marked the slice damaged. Between `begin` and `end` only the pipe's thread passes the
  // unit's rows (the worker publishes the records it parses).
  bool begin(const avcdec_slice_ctx& c, avcdec_unit_rows& rows, size_t index);
  void push(avcdec_slice_ctx& c, int a);
  bool end();

 private:
  struct slot {
    avcdec_parsed_mb mb;
    uint8_t pcm[384];  // I_PCM samples (written for I_PCM macroblocks only)
  };
  static void run(void* owner, void* job, int index);
  void consume();

  static constexpr uint32_t kEnd = 0x80000000u;  // in tail_: nothing more comes
  avcdec_worker_pool thread_;
  std::atomic<bool> taken_{false};
  std::unique_ptr<slot[]> slots_;
  uint32_t capacity_ = 0, batch_ = 1;
  avcdec_unit_rows* rows_ = nullptr;
  size_t index_ = 0;
  std::unique_ptr<avcdec_slice_ctx> ctx_;  // the pipe thread's context
  // Macroblocks handed over (with kEnd once the slice is parsed) and reconstructed; each side
  // sleeps on the other's count only until a batch (a row) is there, or room for one, so a
  // picture costs a wake a row at most.
  alignas(64) std::atomic<uint32_t> tail_{0};
  std::atomic<uint32_t> tail_wanted_{0};
  std::atomic<int32_t> consumer_asleep_{0};
  alignas(64) std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> head_wanted_{0};
  std::atomic<int32_t> producer_asleep_{0};
  alignas(64) std::atomic<int32_t> finished_{0};
  uint32_t pushed_ = 0;  // the worker's own count
};

}  // namespace zandu::avcdec
