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

std::vector<DemuxerPinOutput*> OutPins::Snapshot(bool clear) {
  CAutoLock lock(this);
  std::vector<DemuxerPinOutput*> pins(begin(), end());
  if (clear) this->clear();
  return pins;
}

// Connection changes take each pin's lock (the filter lock), which is taken before the list's
// wherever both are held (the filter's state changes list the pins under it): so these run on a
// copy of the list, outside its lock.
void OutPins::DisconnectAll() {
  for (DemuxerPinOutput* pin : Snapshot(false)) Disconnect(pin);
}

void OutPins::Disconnect(DemuxerPinOutput* pin) {
  IPin* peer = nullptr;
  if (pin->ConnectedTo(&peer) == S_OK && peer) {
    peer->Disconnect();
    pin->Disconnect();
    peer->Release();
  }
}

std::vector<DemuxerPinOutput*> OutPins::RemoveAll() {
  std::vector<DemuxerPinOutput*> pins = Snapshot(true);
  for (DemuxerPinOutput* pin : pins) Disconnect(pin);
  for (DemuxerPinOutput* pin : pins) static_cast<IPin*>(pin)->Release();
  return pins;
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
void OutPins::BeginBatch() {
  ForEach([](DemuxerPinOutput* pin) {
    pin->BeginBatch();
    return S_OK;
  });
}
HRESULT OutPins::SendQueued() {
  ForEach([](DemuxerPinOutput* pin) { return pin->SendQueued(); });
  return S_OK;
}
// A rate change reconnects the pins through the graph (the filter lock again): outside the
// list's lock too.
HRESULT OutPins::SetRate(double dRate) {
  for (DemuxerPinOutput* pin : Snapshot(false)) pin->SetRate(dRate);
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
