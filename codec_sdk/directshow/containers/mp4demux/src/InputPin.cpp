// The pull input pin: connection to the upstream IAsyncReader, the reader thread's callbacks and
// the block hand-over into the dispatcher. The pull engine and the read ring are the MPEG
// demultiplexer's (one home).
#include <new>

#include "MP4Splitter.h"

namespace MP4Demux {

// ---- the pull engine's owner side ----
HRESULT CImplPullPin::DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  // Fallback request for a caller that passes none: 128 buffers of 65536 bytes make an 8 MiB ring
  // with 1-byte alignment and no prefix.
  ALLOCATOR_PROPERTIES ring{kRingBuffers, kRingBufferSize, 1, 0};
  return CAdaptivePullPin::DecideAllocator(allocator, props ? props : &ring);
}

HRESULT CImplPullPin::Receive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME) {
  return pin_->ReceiveBlock(sample, sampleStart);
}

HRESULT CImplPullPin::EndOfStream() {
  stopReading = false;
  // After a reported failure the outputs had their end of stream already.
  if (errorReported) return S_OK;
  return pin_->EndOfStream();
}

void CImplPullPin::OnError(HRESULT hr) {
  // A wrong-state result is dropped without an event or an end of stream.
  if (hr == VFW_E_WRONG_STATE) return;
  // The hand-over reports a failing block itself: one event and one end of stream per failure.
  if (errorReported.exchange(true)) return;
  if (CBaseFilter* f = pin_->Filter()) f->NotifyEvent(EC_ERRORABORT, hr, 0);
  pin_->EndOfStream();
}

HRESULT CImplPullPin::BeginFlush() { return pin_->BeginFlush(); }
HRESULT CImplPullPin::EndFlush() { return pin_->EndFlush(); }

// Puts the values prepared by the streams' Seek in force and clears both flags, so that a pass
// that was stopped or had failed can read and report again.
HRESULT CImplPullPin::OnSeek() {
  stopReading = false;
  errorReported = false;
  auto* filter = static_cast<CMP4SplitterFilter*>(pin_->Filter());
  filter->Streams().ApplySeekAll(filter->Parser().Index());
  return S_OK;
}

// ---- the input pin ----
CSplitterInputPin::CSplitterInputPin(CMP4SplitterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("CSplitterInputPin", filter, lock, phr, u"Input"), filter_(filter), pull_(this) {}

CSplitterInputPin::~CSplitterInputPin() {
  // The pull engine goes first, since it was connected with the ring that is released next.
  pull_.Disconnect();
  if (seq_) seq_->Release();
}

HRESULT CSplitterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Data is pulled from the upstream reader, so the push interface that the base class would offer
  // is refused.
  if (riid == IID_IMemInputPin) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* mt) { return filter_->CheckInputType(mt); }

// Connects the pull engine already at this stage, because the first box must be read before the
// pin can be accepted. Each attempt gets a new ring.
HRESULT CSplitterInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  if (seq_) {
    seq_->Release();
    seq_ = nullptr;
  }
  hr = S_OK;
  seq_ = new (std::nothrow) DMX::CSequentialAllocator(nullptr, &hr);
  if (!seq_) return E_OUTOFMEMORY;
  // The pin's own reference. The destructor, BreakConnect or the next CheckConnect gives it up.
  seq_->AddRef();
  if (FAILED(hr)) return hr;
  hr = pull_.Connect(pin, seq_, TRUE);
  if (FAILED(hr)) return hr;
  // The reader may have chosen another allocator: the ring must be ours.
  if (!DMX::CSequentialAllocator::FromInterface(pull_.GetAllocator())) {
    pull_.Disconnect();
    return VFW_E_NO_ALLOCATOR;
  }
  hr = filter_->CheckFirstBox(this);
  if (FAILED(hr)) pull_.Disconnect();
  return hr;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = filter_->OnInputConnected(this);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CSplitterInputPin::BreakConnect() {
  // The filter is told while the reader and the ring still exist; only then are they taken down.
  filter_->OnInputDisconnected();
  pull_.Disconnect();
  if (seq_) {
    seq_->Release();
    seq_ = nullptr;
  }
  return CBaseInputPin::BreakConnect();
}

HRESULT CSplitterInputPin::Active() {
  REFERENCE_TIME duration = 0;
  pull_.Duration(&duration);
  // The range is set before the thread starts. It begins where the last RestartAt left it, so a
  // position set earlier survives until activation.
  pull_.Seek(readStart_, duration, TRUE);
  const HRESULT hr = pull_.Active();
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CSplitterInputPin::Inactive() {
  pull_.Inactive();
  CBaseInputPin::Inactive();
  // The base result is ignored; what counts here is whether the pin has a ring.
  if (!seq_) return VFW_E_NO_ALLOCATOR;
  return S_OK;
}

HRESULT CSplitterInputPin::RestartAt(REFERENCE_TIME start) {
  readStart_ = start;
  // kNoTime as the stop leaves the range without an upper limit.
  return pull_.Seek(start, kNoTime, TRUE);
}

HRESULT CSplitterInputPin::StopReading() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Only raises a flag: HasOpenOutput then answers false. OnSeek and the pull pin's EndOfStream
  // lower it again.
  pull_.stopReading = true;
  return S_OK;
}

void CSplitterInputPin::ReleasePending() {
  if (seq_) seq_->Reset();
}

// Runs under the receive lock and sorts the results: S_FALSE and the wrong state both become
// S_FALSE, which is no failure, while another code such as E_FAIL is reported and returned.
HRESULT CSplitterInputPin::ReceiveBlock(IMediaSample* sample, REFERENCE_TIME position) {
  CAutoLock lock(filter_->ReceiveLock());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr == VFW_E_WRONG_STATE ? S_FALSE : hr;
  hr = filter_->ReceiveBlock(sample, position, this);
  if (hr == S_OK) return S_OK;
  if (hr == S_FALSE || hr == VFW_E_WRONG_STATE) return S_FALSE;
  // The flag is shared with OnError, so whichever comes first sends the event and the other stays
  // silent.
  if (!pull_.errorReported.exchange(true)) {
    filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
    filter_->EndOfStreamOutputs();
  }
  return hr;
}

HRESULT CSplitterInputPin::EndOfStream() {
  CAutoLock lock(filter_->ReceiveLock());
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  filter_->EndOfStreamOutputs();
  return S_OK;
}

HRESULT CSplitterInputPin::BeginFlush() {
  // Not the receive lock: ReceiveBlock may hold that one while it waits in a delivery which this
  // flush has to release.
  CAutoLock lock(m_pLock);
  CBaseInputPin::BeginFlush();
  filter_->BeginFlushOutputs();
  return S_OK;
}

HRESULT CSplitterInputPin::EndFlush() {
  // Taking the receive lock here waits until a block in progress has left, so the ring is not
  // reset under it.
  CAutoLock lock(filter_->ReceiveLock());
  CBaseInputPin::EndFlush();
  if (seq_) seq_->Reset();
  filter_->EndFlushAll();
  return S_OK;
}

}  // namespace MP4Demux
