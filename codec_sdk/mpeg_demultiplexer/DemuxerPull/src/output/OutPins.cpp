// The output pin list.
#include "OutPins.h"

namespace DMX {

void OutPins::Add(DemuxerPinOutput* pin) {
  CAutoLock lock(this);
  push_back(pin);
}

int OutPins::GetCount() {
  CAutoLock lock(this);
  return static_cast<int>(size());
}

DemuxerPinOutput* OutPins::GetPin(int index) {
  CAutoLock lock(this);
  if (index < 0 || index >= static_cast<int>(size())) return nullptr;
  return (*this)[index];
}

void OutPins::DisconnectAll() {
  CAutoLock lock(this);
  for (DemuxerPinOutput* pin : *this) {
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) == S_OK && peer) {
      peer->Disconnect();
      pin->Disconnect();
      peer->Release();
    }
  }
}

void OutPins::RemoveAll() {
  CAutoLock lock(this);
  DisconnectAll();
  while (!empty()) {
    DemuxerPinOutput* pin = front();
    erase(begin());
    static_cast<IPin*>(pin)->Release();
    delete pin;
  }
}

template <class F>
HRESULT OutPins::ForEach(F operation) {
  CAutoLock lock(this);
  HRESULT result = S_OK;
  for (DemuxerPinOutput* pin : *this) {
    const HRESULT hr = operation(pin);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT OutPins::Active() {
  return ForEach([](DemuxerPinOutput* pin) { return pin->Active(); });
}
HRESULT OutPins::Inactive() {
  return ForEach([](DemuxerPinOutput* pin) { return pin->Inactive(); });
}
// The delivery operations' results are a pin's own business (S_FALSE when not connected).
HRESULT OutPins::DeliverEndOfStream() {
  ForEach([](DemuxerPinOutput* pin) { return pin->DeliverEndOfStream(); });
  return S_OK;
}
HRESULT OutPins::DeliverBeginFlush() {
  ForEach([](DemuxerPinOutput* pin) { return pin->DeliverBeginFlush(); });
  return S_OK;
}
HRESULT OutPins::DeliverEndFlush() {
  ForEach([](DemuxerPinOutput* pin) { return pin->DeliverEndFlush(); });
  return S_OK;
}
HRESULT OutPins::SendQueued() {
  ForEach([](DemuxerPinOutput* pin) { return pin->SendQueued(); });
  return S_OK;
}
HRESULT OutPins::SetRate(double dRate) {
  ForEach([dRate](DemuxerPinOutput* pin) { return pin->SetRate(dRate); });
  return S_OK;
}

bool OutPins::IsEndOfStreamPending() {
  CAutoLock lock(this);
  for (DemuxerPinOutput* pin : *this) {
    if (pin->IsConnected() && !pin->IsEndOfStreamDelivered()) return true;
  }
  return false;
}

}  // namespace DMX
