// The Layer II audio decoder filter: a base filter with its own input and output pins, type
// negotiation, streaming states, time stamps and delivery, over the sample-processing stages.
#pragma once

#include <atomic>
#include <memory>

#include "L2DecAc3Decoder.h"
#include "L2DecAc3Framing.h"
#include "L2DecByteAccumulator.h"
#include "L2DecParams.h"
#include "L2DecPcmStages.h"
#include "L2DecPes.h"
#include "L2DecTiming.h"
#include "L2DecZaduDododer.h"
#include "dshow/pins.h"
#include "dshow/seeking.h"

// The AES3 (SMPTE 302M) input subtype.
inline constexpr GUID MEDIASUBTYPE_L2DecAES3 = {0x028E1122, 0x4387, 0x4870, {0xBA, 0xD3, 0x6B, 0x1D, 0x65, 0x78, 0xEA, 0x1F}};

// Zero doubles as the "no input" state, the value a default InputDesc starts with. The values have
// a gap after 5, since 6 and 7 are unassigned, so don't size a table by the number of entries or
// loop over them as a continuous range.
enum L2DecStreamKind : int32_t {
  kL2DecNotConnected = 0,
  kL2DecAc3 = 1,
  kL2DecMpeg1 = 2,
  kL2DecMpeg2 = 3,
  kL2DecMpeg25 = 4,
  kL2DecLpcm = 5,
  kL2DecAes3 = 8
};

// Both pin classes store a pointer back to the filter, and the filter stores pointers to both
// pins, so one side has to be declared ahead.
class CL2DecFilter;

class CL2DecInputPin : public CBaseInputPin {
 public:
  CL2DecInputPin(CL2DecFilter* filter, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // In the DirectShow base classes the pin's base Receive refills this structure for each sample,
  // so its contents describe the current sample only once that call has succeeded.
  AM_SAMPLE2_PROPERTIES* Props() { return SampleProps(); }

 private:
  CL2DecFilter* filter_;
};

class CL2DecOutputPin : public CBaseOutputPin {
 public:
  CL2DecOutputPin(CL2DecFilter* filter, HRESULT* phr);
  ~CL2DecOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT Notify(IBaseFilter* self, Quality q) override;
  // No reference is added for the caller, so the pointer must not be released and is good only
  // while the pin keeps its allocator.
  IMemAllocator* OutputAllocator() const { return m_pAllocator; }
  // Sets the pin's type on the live connection (after the downstream pin accepted it).
  void TakeType(const CMediaType& mt) { m_mt = mt; }

 private:
  CL2DecFilter* filter_;
  // CPosPassThru hands seeking requests from downstream on to the upstream side. The pointer is
  // null until one is created, so it needs a check before use.
  CPosPassThru* position_ = nullptr;
};

class CL2DecFilter : public CBaseFilter, public L2DecParamsHost, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CL2DecFilter(IUnknown* outer, HRESULT* phr);
  ~CL2DecFilter() override;

  // Public IUnknown calls go to the owner, which is the outer object when the filter is
  // aggregated. A new interface therefore has to be exposed through NonDelegatingQueryInterface,
  // not a QueryInterface of its own.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISpecifyPropertyPages: About, then Settings.
  HRESULT GetPages(CAUUID* pages) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  HRESULT Stop() override;
  // Run is not overridden. The base class's Run calls Pause first when the filter is stopped, so
  // work done here covers both ways of starting.
  HRESULT Pause() override;

  // L2DecParamsHost
  bool Streaming() override { return m_State != State_Stopped; }
  void ReconnectInput() override;
  void ReconnectOutput() override;

  L2DecParams& Params() { return params_; }

  // Negotiation (called by the pins).
  HRESULT CheckInputType(const CMediaType* mt);
  HRESULT SetInputType(const CMediaType* mt);
  HRESULT OfferedOutputType(int position, CMediaType* mt);
  HRESULT SetOutputType(const CMediaType* mt);
  HRESULT CompleteInput();
  HRESULT CompleteOutput();
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
  bool InputConnected() const;

  // Streaming (called by the pins under the receive lock).
  HRESULT ProcessSample(IMediaSample* sample);
  HRESULT DoEndOfStream();
  HRESULT DoEndFlush();
  // Only the rate of a segment is kept here; the start and stop times that NewSegment receives are
  // not passed through this call.
  void SetSegmentRate(double rate) { timing_.rate = rate; }
  CCritSec* ReceiveLock() { return &receive_lock_; }
  CL2DecInputPin* Input() { return input_; }
  CL2DecOutputPin* Output() { return output_; }

  // The stream kind of the connected input (0 when not connected).
  int32_t Kind() const { return in_.kind; }

 private:
  // Each field defaults to zero, so assigning a fresh InputDesc gives kind 0, the same as
  // kL2DecNotConnected.
  struct InputDesc {
    int32_t kind = 0, channels = 0, rate = 0, bits = 0, kbps = 0, layer = 0, mpeg_mode = 0, ac3_config = 0, bsid = 0,
            quantization = 0;
    bool pes = false;
  };
  // Reset this by assigning a fresh OutputDesc, not by clearing its memory, because config starts
  // at 1 while the other fields start at zero.
  struct OutputDesc {
    int32_t channels = 0, tag = 0, bits = 0, rate = 0, config = 1, valid_bits = 0;
    uint32_t mask = 0;
    bool spdif = false;
  };

  HRESULT StartStreaming();
  void StopStreaming();
  HRESULT InitializeOutputSample(IMediaSample** out);
  // The size is a long because IMediaSample takes its actual data length as one, while the
  // duration needs 64 bits for reference time units.
  HRESULT Deliver(IMediaSample* sample, int64_t duration, long size);
  HRESULT DeliverTypeChange(const CMediaType& mt);
  HRESULT ReconnectForKind();
  void CompletePendingChange();
  void PublishInput();
  void ConfigureAc3();
  HRESULT ProcessAc3(const uint8_t* data, size_t size);
  struct MpegParts {
    int channels = 1;        // of the decoded frames
    size_t frame_bytes = 0;  // decoded bytes of one frame
    size_t cap = 0;          // decoded bytes per part
  };
  // Being const, this works the layout out from the current state and leaves that state alone; the
  // result is handed to DeliverMpegFrames along with the number of bytes written.
  MpegParts MpegLayout() const;
  HRESULT DeliverMpegFrames(const MpegParts& parts, size_t written);
  HRESULT ProcessMpeg(const uint8_t* data, size_t size);
  HRESULT FinishMpeg();
  HRESULT ProcessLpcm(const uint8_t* data, size_t size);
  HRESULT ProcessAes3(const uint8_t* data, size_t size);
  bool OfferRate(int rate);  // QueryAccept of the output type at another rate, announced
  // Bytes of one sample in one channel: 16 bits give 2 and 24 give 3. Multiply by the channel
  // count for a whole frame. It is 0 until an output type has set the bits, so don't divide by it
  // before then.
  int OutputBytes() const { return out_.bits / 8; }

  CCritSec filter_lock_;
  CCritSec receive_lock_;
  L2DecParams params_;
  CL2DecInputPin* input_ = nullptr;
  CL2DecOutputPin* output_ = nullptr;
  InputDesc in_;
  OutputDesc out_;
  L2DecTiming timing_;
  bool discontinuity_ = false;
  // This flag and sample_skipped_ are atomic, so they can be read or set without holding a lock.
  // The plain bools beside them have no such protection and must stay under one.
  std::atomic<bool> delivery_stopped_{false};
  bool type_change_pending_ = false;
  bool eos_sent_ = false;
  std::atomic<bool> sample_skipped_{false};
  IMediaSample* current_ = nullptr;  // the input sample being processed
  L2DecByteAccumulator input_acc_, aes3_out_;
  int64_t aes3_duration_ = 0;
  // Both are null until allocated and are freed with the filter. The pointers carry no length, so
  // the code that fills them must track the capacity itself.
  std::unique_ptr<uint8_t[]> decode_buf_, mix_buf_;
  L2DecZaduDododer mpeg_;
  L2DecLpcmState lpcm_;
  L2DecAes3State aes3_;
  L2DecAc3Decoder ac3_;
};
