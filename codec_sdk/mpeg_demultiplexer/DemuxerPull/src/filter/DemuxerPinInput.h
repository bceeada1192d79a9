// The filter's pull input pin: connection checks, the read allocator, the connection-time
// set-up call into the filter, state changes and the navigation manager's view of the input.
// The pin never takes pushed data (no IMemInputPin); its reader thread (CImplPullPin over the
// adaptive pull reader) requests the input in order and routes every block into the filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "CSequentialAllocator.h"
#include "NavManager.h"
#include "apullpin.h"
#include "dshow/pins.h"

namespace DMX {

class DemuxerFilter;

class DemuxerPinInput : public CBaseInputPin, public NavInput {
 public:
  // The reader thread's callbacks, routed into the pin and the filter.
  class CImplPullPin : public CAdaptivePullPin {
   public:
    explicit CImplPullPin(DemuxerPinInput* pin) : m_pPin(pin) {}
    ~CImplPullPin() override;

    HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) override;
    HRESULT EndOfStream() override;
    // A pass that a read or delivery failure ends while the graph streams raises EC_ERRORABORT
    // with the failure's code (once per pass); a failure that a flush or stop causes does not.
    void OnError(HRESULT hr) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT OnSeek() override;
    BOOL HasOpenOutput() override;

   private:
    DemuxerPinInput* m_pPin;
    std::atomic<bool> m_bErrorSent{false};
  };

  DemuxerPinInput(DemuxerFilter* filter, HRESULT* phr);
  ~DemuxerPinInput() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The twenty accepted (major type, subtype) pairs of the registration.
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  // Makes the pull thread before the filter's other activation work, for Active to start.
  void PrepareActive() { m_PullPin.PrepareThread(); }
  HRESULT Inactive() override;

  // IPin
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // IMemInputPin (never handed out)
  HRESULT ReceiveCanBlock() override { return S_FALSE; }

  HRESULT OnSeek();
  BOOL HasOpenOutput();
  // The pull thread's block, under the filter's streaming lock.
  HRESULT PullReceive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart);

  // NavInput: the navigation manager's view of the input.
  HRESULT Seek(int64_t llStartPos, int64_t llStopPos, bool bFlush) override;
  int64_t GetTotalLength() override;
  int64_t GetAvailableLength() override;
  // Whether the source calls its length estimated (or has less of it available): it grows.
  bool IsLengthEstimated();
  // Whether the connected source reads a file (its filter is an IFileSourceFilter).
  bool IsFileInput() const;

  // The read allocator (null when not connected).
  CSequentialAllocator* GetReadAllocator() const;
  IAsyncReader* GetReader() const { return m_PullPin.GetReader(); }
  CImplPullPin& GetPullPin() { return m_PullPin; }
  DemuxerFilter* GetDemuxerFilter() const { return m_pFilter; }

 private:
  // Whether this thread holds the filter lock for a flushing seek.
  bool HoldsLockForSeek() const;

  DemuxerFilter* m_pFilter;
  CImplPullPin m_PullPin;
  std::atomic<std::thread::id> m_SeekingThread{};
};

// Types of the registration that the platform does not name.
inline constexpr GUID kMediaTypeMPEG1SystemStream = {0xE436EB82, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID kSubtypeNone = {0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// MEDIASUBTYPE_MPEG1AudioPayload (the wave format tag 0x50).
inline constexpr GUID kSubtypeMPEG1AudioPayloadWave = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID kSubtypeTransportStride = {0x138AA9A4, 0x1EE2, 0x4C5B, {0x98, 0x8E, 0x19, 0xAB, 0xFD, 0xBC, 0x8A, 0x11}};
inline constexpr GUID kSubtypeStreamOther = {0xF4AEB342, 0x0329, 0x4FDD, {0xA8, 0xFD, 0x4A, 0xFF, 0x49, 0x26, 0xC9, 0x78}};

// The input pin's registration table: twenty pairs (several repeat, as registered).
extern const REGPINTYPES kDemuxerInputTypes[20];

}  // namespace DMX
