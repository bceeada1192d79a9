// The "Preview Pin": the encoder's reconstructed pictures as UYVY video. A ring of output
// samples from the pin's allocator; each frame takes a free entry, whose tail the encoder
// fills as its preview record, and ready entries leave in ring order.
#pragma once

#include <memory>
#include <vector>

#include "dshow/pins.h"
#include "dshow/queue.h"
#include "mpegvout.h"

class CMpeg2EncFilter;

class M2VPreviewPin : public CBaseOutputPin {
 public:
  struct Entry {
    bool busy;
    IMediaSample* sample;
    mpeg_v_output_frame frame;  // what the encoder reads and marks
  };

  M2VPreviewPin(CMpeg2EncFilter* filter, CCritSec* filter_lock, HRESULT* phr, int width, int height);
  ~M2VPreviewPin() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // New picture size and ring size (settings or input type changed).
  void Configure(int width, int height, int ring_size);
  // A free entry for a frame with these times, its preview record to hand to the encoder;
  // null when none is free or no sample came.
  mpeg_v_output_frame* TakeEntry(REFERENCE_TIME start, REFERENCE_TIME stop);
  // Delivers every ready entry in ring order.
  void DeliverReady();
  size_t RingSize() const { return ring_.size(); }

 private:
  void ClearEntries();
  uint32_t ImageBytes() const;

  CMpeg2EncFilter* filter_;
  CCritSec ring_lock_;
  std::unique_ptr<COutputQueue> queue_;
  std::vector<Entry> ring_;
  size_t next_free_ = 0, next_ready_ = 0;
  int width_, height_;
  uint32_t fourcc_;
  int32_t pitch_;
  int bits_ = 16;
  int desired_ring_ = 1;
};
