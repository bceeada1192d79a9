// Filters and pins: the base filter, the pin base with connection and type negotiation, the
// sample-passing input and output pins, the rendered input pin, and the enumerators.
#pragma once

#include <atomic>
#include <string>

#include "dshow/base.h"
#include "dshow/flowcontrol.h"
#include "dshow/register.h"

class CBaseFilter;
class CBasePin;

// Lists a filter's pins; VFW_E_ENUM_OUT_OF_SYNC once the filter's pin set has changed.
// The IUnknown of an enumerator: its own count, one interface besides IUnknown.
template <class I, const IID& kIid>
class CEnumUnknown : public I {
 public:
  virtual ~CEnumUnknown() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIid) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ref_.increment(); }
  ULONG Release() override {
    ULONG n = ref_.decrement();
    if (n == 0) delete this;
    return n;
  }

 private:
  RefCount ref_{1};
};

class CEnumPins : public CEnumUnknown<IEnumPins, IID_IEnumPins> {
 public:
  CEnumPins(CBaseFilter* filter, const CEnumPins* from);
  ~CEnumPins() override;
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** clone) override;

 private:
  bool OutOfSync() const;
  CBaseFilter* filter_;
  int position_ = 0;
  int version_;
};

// Lists a pin's preferred types (GetMediaType); VFW_E_ENUM_OUT_OF_SYNC after a version change.
class CEnumMediaTypes : public CEnumUnknown<IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from);
  ~CEnumMediaTypes() override;
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** clone) override;

 private:
  bool OutOfSync() const;
  CBasePin* pin_;
  int position_ = 0;
  int version_;
};

// A pin. Its reference count is its filter's. The filter's lock (given at construction)
// guards connection and state.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** e) override;
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IQualityControl: passed to the sink when one is set, else refused.
  HRESULT Notify(IBaseFilter* self, Quality q) override;
  HRESULT SetSink(IQualityControl* sink) override;

  // Connection hooks.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* mt);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  // Preferred type `position` (from 0): S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG below 0.
  virtual HRESULT GetMediaType(int position, CMediaType* mt);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

  // State changes, called by the filter with its lock held.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() {
    m_bRunTimeError = FALSE;
    return S_OK;
  }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const;
  const CMediaType& CurrentMediaType() const { return m_mt; }
  LPCWSTR Name() const { return m_pName.c_str(); }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }
  CBaseFilter* Filter() const { return m_pFilter; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* receive_pin, const CMediaType* mt);
  virtual HRESULT TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* e);
  virtual HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* mt);
  HRESULT DisconnectInternal();

  std::u16string m_pName;
  IPin* m_Connected = nullptr;
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<BOOL> m_bRunTimeError{FALSE};
  BOOL m_bCanReconnectWhenActive = FALSE;
  BOOL m_bTryMyTypesFirst = TRUE;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;
  volatile LONG m_TypeVersion = 1;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
  double m_dRate = 1.0;
};

// An input pin that takes samples through IMemInputPin. Its allocator is the one upstream
// chose (NotifyAllocator) or, when asked first, a CMemAllocator of its own.
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CBaseInputPin() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // A type change on the live connection asked by the connected pin (VFW_E_BUFFERS_OUTSTANDING
  // while samples of this pin's allocator are out).
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;
  HRESULT Notify(IBaseFilter* self, Quality q) override;

  // Streaming allowed: S_OK; VFW_E_WRONG_STATE stopped or flushing (S_FALSE while flushing),
  // VFW_E_RUNTIME_ERROR after an error.
  virtual HRESULT CheckStreaming();
  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  // Properties of the sample being received (filled by Receive).
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  BOOL m_bReadOnly = FALSE;
  std::atomic<BOOL> m_bFlushing{FALSE};
  AM_SAMPLE2_PROPERTIES m_SampleProps{};
};

// An output pin that delivers samples to a connected IMemInputPin. DecideAllocator asks the
// input for its allocator first and its requirements, then makes a CMemAllocator.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** allocator);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // An output pin takes no samples itself.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  IMemAllocator* Allocator() const { return m_pAllocator; }
  IMemInputPin* InputPin() const { return m_pInputPin; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;
  IMemInputPin* m_pInputPin = nullptr;
};

// An output pin whose connection may change while the filter runs: streaming calls are
// bracketed by StartUsingOutputPin/StopUsingOutputPin, and a change waits for those to end.
// IPinFlowControl's Block holds StartUsingOutputPin's callers until the pin is unblocked or
// its streaming is released (a flush or a stop: the waiting delivery is then refused).
class CDynamicOutputPin : public CBaseOutputPin, public IPinFlowControl {
 public:
  CDynamicOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Disconnect() override;
  // S_OK, or VFW_E_STATE_CHANGED when the pin is flow-blocked and its streaming released
  // (the caller then delivers nothing and does not call StopUsingOutputPin).
  HRESULT StartUsingOutputPin();
  void StopUsingOutputPin();
  // Blocks new users and waits until none remains (for a reconnection).
  void BlockUntilUnused();
  void Unblock();

  // IPinFlowControl
  HRESULT Block(DWORD flags, HANDLE event) override;
  // While set, a flow block no longer holds deliveries: they are refused (a flush, a stop).
  void ReleaseStreaming(bool released);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int users_ = 0;
  bool blocked_ = false;
  bool flowBlocked_ = false;
  bool released_ = false;
  HANDLE blockedEvent_ = nullptr;
};

// An input pin of a renderer: end of stream raises EC_COMPLETE when the filter runs, or at Run
// when it came while paused; a flush or Stop forgets it.
class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Inactive() override;

 private:
  void DoCompleteHandling();
  BOOL m_bAtEndOfStream = FALSE;
  BOOL m_bCompleteNotified = FALSE;
};

// A filter: its state, clock, graph and event sink; derived classes list their pins.
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMovieSetup: the filter's setup data into (or out of) the legacy filter category through
  // the filter mapper; S_FALSE for a filter without setup data.
  HRESULT Register() override;
  HRESULT Unregister() override;
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** e) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

  // Sends an event to the graph's sink (E_NOTIMPL without one).
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  BOOL IsActive();
  BOOL IsStopped();
  FILTER_STATE State();
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  // Lets tests and graph-less hosts give the sink directly (held without a reference, as
  // the graph's is).
  void SetEventSink(IMediaEventSink* sink) { m_pSink = sink; }
  CCritSec* FilterLock() const { return m_pLock; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_pName;
  IFilterGraph* m_pGraph = nullptr;
  IMediaEventSink* m_pSink = nullptr;
  volatile LONG m_PinVersion = 1;
};
