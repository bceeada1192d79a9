// A filter with one input and one output that makes an output sample from each input sample.
// Two locks: the filter lock (state changes, flushes, connection) and the receive lock
// (Receive, end of stream and the streaming set-up of Pause and Stop); state changes take the
// filter lock before the receive lock, the streaming thread only the receive lock.
#pragma once

#include "dshow/pins.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const char* object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT CheckStreaming() override;
  const CMediaType& MediaType() const { return m_mt; }

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const char* object_name, CTransformFilter* filter, HRESULT* phr, LPCWSTR name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Quality messages from downstream go to the filter's AlterQuality, else upstream.
  HRESULT Notify(IBaseFilter* self, Quality q) override;
  const CMediaType& MediaType() const { return m_mt; }

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // The transform itself: S_OK delivers the output sample, S_FALSE skips it (the next one is
  // marked as following a skipped frame), an error stops the stream.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
  virtual HRESULT CheckInputType(const CMediaType* in) = 0;
  virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;

  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  // An output sample for `in`: its times, flags and media times copied, and the GetBuffer flags
  // telling a skipped frame or a sample that is not a sync point.
  virtual HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

  CTransformInputPin* InputPin() { return m_pInput; }
  CTransformOutputPin* OutputPin() { return m_pOutput; }

 protected:
  friend class CTransformInputPin;
  friend class CTransformOutputPin;

  BOOL m_bEOSDelivered = FALSE;  // under the filter lock
  // Written by state changes and the streaming thread.
  std::atomic<BOOL> m_bSampleSkipped{FALSE};
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};
