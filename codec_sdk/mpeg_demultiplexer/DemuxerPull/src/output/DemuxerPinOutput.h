// The output pins: one dynamic output pin per elementary stream. Payload blocks become media
// samples that point into the input's read buffers (no copy), go through the segment gate (after
// activation, a flush, a seek or a discontinuity the pin waits for a sync point, marks it a
// discontinuity and sends NewSegment before it) and leave on the pin's own queue thread.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "CSubAllocator.h"
#include "HostSeeking.h"
#include "NavSeekPosition.h"
#include "PinDeliverer.h"
#include "dshow/pins.h"
#include "dshow/queue.h"
#include "spl/stream_id.h"

struct EConfig;

namespace DMX {

class NavManager;
class SRRoot;
class SRStream;
class CSequentialAllocator;

// What an output pin asks of the filter that owns it (the filter implements it).
class DemuxerPinOwner {
 public:
  virtual ~DemuxerPinOwner() = default;
  // The filter object the pins belong to (their reference count is its count).
  virtual CBaseFilter* GetBaseFilter() = 0;
  // The filter lock: every pin's base lock.
  virtual CCritSec* GetFilterLock() = 0;
  // The committed settings record.
  virtual const EConfig* GetSettings() = 0;
  virtual SRRoot* GetSRRoot() = 0;
  // The navigation manager whose seeking object every pin hands out (may be null).
  virtual NavManager* GetNavManager() = 0;
  // The input pin's read allocator, the parent of every pin's sub-allocator (null before the
  // input connects).
  virtual CSequentialAllocator* GetReadAllocator() = 0;
};

class DemuxerPinOutput : public CDynamicOutputPin, public IDemuxStreamInfoImpl {
 public:
  static constexpr int64_t kNone = 0x7FFFFFFFFFFFFFFFLL;

  DemuxerPinOutput(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name, const SPL::StreamID& id,
                   uint32_t dwPrivateHeaderLength, SRStream* stream);
  ~DemuxerPinOutput() override;

  // IUnknown of both bases: the pin's (its count is the filter's).
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Appends a copy to the offered types (first = preferred).
  HRESULT AddMediaType(const CMediaType& mt);

  // CBasePin / CBaseOutputPin
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT InitAllocator(IMemAllocator** allocator) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

  // The pin's own hooks.
  virtual void OnSeek(const NawSeekPositionList& info);
  virtual void FlushDeliverer() {}
  virtual void SendPendingFrame() {}
  virtual HRESULT DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart,
                              bool bStartValid) = 0;
  DemuxerPinOwner* GetFilter() const { return m_pFilter; }
  DemuxerPinOutput* GetPin() { return this; }
  virtual void ResetDelivery();

  // Payload from the data dispatcher (the pull thread): S_OK, S_FALSE when dropped (flushing,
  // not connected), or the delivery result.
  HRESULT OnData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bStartValid,
                 bool bDiscontinuity, double dRate);
  // Wraps one block into a sample (no copy), stamps it and queues it; start null or undefined
  // for a sample without a time.
  HRESULT DeliverSample(int64_t llPosition, const BYTE* pData, LONG lLength, const REFERENCE_TIME* prtStart);
  // The segment gate plus queueing; takes over the caller's reference. Inside a batch (from
  // BeginBatch to SendQueued) the sample waits in the pin's hand-over batch until the batch is
  // full, the batch ends or anything else goes to the queue (see HandOverLocked); outside one
  // it goes to the queue at once.
  HRESULT QueueSample(IMediaSample* sample);
  // The pull thread's block begins: samples go to the queue in batches until SendQueued.
  void BeginBatch();
  // Ends the batch, hands what it holds to the queue and asks the queue to send what it holds
  // now.
  HRESULT SendQueued();
  // A rate change: the offered and connected video types get the new frame time and the pin is
  // reconnected with it.
  HRESULT SetRate(double dRate);

  const SPL::StreamID& GetStreamIdentity() const { return GetStreamID(); }
  bool IsPESConnection() const { return m_bPESConnection; }
  CSubAllocator* GetSubAllocator() const { return m_pSubAllocator; }
  bool IsEndOfStreamDelivered();
  SRStream* GetStream() const { return m_pStream; }
  bool HasQueue();

 protected:
  // The pin's delivery state lock (recursive): the flushing flag, the segment gate and times,
  // the queue pointer. Taken before a video deliverer's lock.
  CCritSec m_DataLock;

  // The segment gate waits for a sync point (read under the data lock).
  bool SegmentPending() const { return m_bSegmentPending; }

  // The video pins' chunk entry, shared by every deliverer type.
  HRESULT DeliverVideo(PinDelivererVideo* deliverer, int64_t llPosition, const BYTE* pData, LONG lLength,
                       int64_t rtStart, bool bStartValid);

 private:
  SRStream* m_pStream;
  std::list<CMediaType*> m_MediaTypes;
  DemuxerPinOwner* m_pFilter;
  // Under the data lock: hands the samples waiting for the queue over in one call. Runs before
  // every other call on the queue (segments, end of stream, flushes, its deletion), so
  // everything reaches the queue in the order the pin produced it.
  void HandOverLocked();

  COutputQueue* m_pOutputQueue = nullptr;
  // Samples queued by the pull thread and not yet handed to the queue: one hand-over (one lock
  // round trip and at most one wake-up of the queue's thread) per batch instead of per sample,
  // which matters for transport streams, where every packet's payload is a sample of its own.
  std::vector<IMediaSample*> m_HandOver;
  bool m_bBatching = false;
  bool m_bPESConnection = false;
  bool m_bFlushing = false;
  bool m_bSegmentPending = true;
  bool m_bEndOfStreamDelivered = false;
  REFERENCE_TIME m_rtTimeLast = kNone;
  CSubAllocator* m_pSubAllocator = nullptr;
};

// Subpicture, LPCM, AES3 and AAC of the alternative format: every chunk is one sample.
class DemuxerPinOutputSimple : public DemuxerPinOutput {
 public:
  DemuxerPinOutputSimple(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name, const SPL::StreamID& id,
                         uint32_t dwPrivateHeaderLength, SRStream* stream);
  void FlushDeliverer() override { m_Deliverer.Flush(); }
  HRESULT DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bStartValid) override;

 private:
  PinDelivererBase m_Deliverer;
};

// MPEG audio, AC-3 and AAC (ADTS): aligned to the first frame after a discontinuity.
class DemuxerPinOutputAudio : public DemuxerPinOutput {
 public:
  DemuxerPinOutputAudio(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name, const SPL::StreamID& id,
                        uint32_t dwPrivateHeaderLength, uint32_t dwAudioKind, SRStream* stream);
  HRESULT DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bStartValid) override;
  void ResetDelivery() override;

 private:
  PinDelivererAudio m_Deliverer;
  REFERENCE_TIME m_rtAudioLast = kNone;
};

// Video over a deliverer D (PinDelivererVideoMPEG, ...H264, ...MPEG4, ...VC1).
template <class D>
class DemuxerPinOutputVideo : public DemuxerPinOutput {
 public:
  DemuxerPinOutputVideo(DemuxerPinOwner* filter, HRESULT* phr, LPCWSTR name, const SPL::StreamID& id,
                        uint32_t dwPrivateHeaderLength, SRStream* stream)
      : DemuxerPinOutput(filter, phr, name, id, dwPrivateHeaderLength, stream), m_Deliverer(this) {}

  void OnSeek(const NawSeekPositionList& info) override {
    CAutoLock lock(&m_DataLock);
    m_Deliverer.SetSeekFrameInfo(info);
    DemuxerPinOutput::OnSeek(info);
  }
  void FlushDeliverer() override { m_Deliverer.Flush(); }
  void SendPendingFrame() override { m_Deliverer.SendAll(); }
  HRESULT DeliverEndOfStream() override {
    CAutoLock lock(&m_DataLock);
    if (IsConnected()) m_Deliverer.SendAll();
    return DemuxerPinOutput::DeliverEndOfStream();
  }
  HRESULT DeliverData(int64_t llPosition, const BYTE* pData, LONG lLength, int64_t rtStart, bool bStartValid) override {
    return DeliverVideo(&m_Deliverer, llPosition, pData, lLength, rtStart, bStartValid);
  }
  D& Deliverer() { return m_Deliverer; }

 private:
  D m_Deliverer;
};

}  // namespace DMX
