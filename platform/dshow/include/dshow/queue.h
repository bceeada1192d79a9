// A delivery queue in front of a downstream input pin: samples, end of stream and new
// segments go out in order, from a thread of the queue's own or from the caller's, in batches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "dshow/base.h"

class COutputQueue {
 public:
  // input: the downstream pin (IPin with IMemInputPin). auto_queue: decide from the pin's
  // ReceiveCanBlock whether to use a thread, else `queue` decides. batch_size samples go in
  // one ReceiveMultiple; with batch_exact only full batches go unless SendAnyway, end of
  // stream or a segment forces them, else a batch also goes whenever the queue has nothing
  // more. list_size is the expected depth; priority is accepted (threads here run at the
  // normal priority); flushing_opt drops the batch of the caller's thread at BeginFlush only.
  COutputQueue(IPin* input, HRESULT* phr, BOOL auto_queue = TRUE, BOOL queue = TRUE, LONG batch_size = 1,
               BOOL batch_exact = FALSE, LONG list_size = 10, DWORD priority = 0, bool flushing_opt = false);
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  // Takes over the caller's reference. After a downstream failure (or while flushing) the
  // sample is released and the failure (S_FALSE while flushing) returned.
  HRESULT Receive(IMediaSample* sample);
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
  void EOS();
  void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  // Sends a partial batch now.
  void SendAnyway();
  // Drops what is queued and passes the flush downstream; EndFlush waits for the delivery
  // in progress and clears a stored failure.
  void BeginFlush();
  void EndFlush();
  // Clears a stored downstream failure.
  void Reset();
  BOOL IsIdle();
  BOOL IsQueued() const { return use_thread_; }

 private:
  struct Entry {
    enum Kind { kSample, kEndOfStream, kNewSegment, kSendAnyway } kind;
    IMediaSample* sample = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
  };
  void ThreadMain();
  // Delivers the batch (caller holds no lock).
  void SendBatch(std::vector<IMediaSample*>& batch);
  void Control(const Entry& e);
  void Post(Entry e);
  // Under m_: wakes the thread when it waits for entries (a thread at work takes them anyway).
  void WakeThread();
  void FreeQueued();

  IPin* pin_;
  IMemInputPin* input_ = nullptr;
  bool use_thread_;
  LONG batch_size_;
  bool batch_exact_;
  bool flushing_opt_;

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Entry> queue_;
  std::vector<IMediaSample*> direct_batch_;  // the caller's batch without a thread
  std::mutex direct_m_;
  std::atomic<bool> quit_{false};
  bool waiting_ = false;  // the thread waits for entries
  bool flushing_ = false;
  bool busy_ = false;          // the thread delivers or holds a batch
  std::atomic<unsigned> flush_gen_{0};  // counts BeginFlush calls (read by the thread between entries)
  unsigned thread_flush_ = 0;  // the last flush the thread has handled
  std::atomic<HRESULT> hr_{S_OK};  // a stored downstream failure (written under m_)
  std::thread thread_;
};
