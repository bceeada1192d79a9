// What the codec adapters share: making a stream's output pin (registry record, pin over the
// dispatcher's filter, media type, registration with the dispatcher) and the start-code
// search that ends a raw video delivery just before the next header the parser reports.
#pragma once

#include <cstdint>
#include <new>

#include "DataDispatcher.h"
#include "DemuxerPinOutput.h"
#include "SRRegistry.h"
#include "dshow/base.h"

namespace DMX {

// `makePin` (filter, result) -> a new pin or null. The record is the caller's until this
// returns: on success the dispatcher has it, on failure it is deleted. S_OK or E_OUTOFMEMORY.
template <class MakePin>
HRESULT CreateOutput(DataDispatcher* dispatcher, SRStream* record, const CMediaType& mt, DemuxerPinOutput** out,
                     MakePin&& makePin) {
  *out = nullptr;
  if (!record) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  DemuxerPinOutput* pin = dispatcher ? makePin(static_cast<DemuxerPinOwner*>(dispatcher->GetFilter()), &hr) : nullptr;
  if (!pin) {
    delete record;
    return E_OUTOFMEMORY;
  }
  *out = pin;
  pin->AddMediaType(mt);
  dispatcher->AddPin(pin, record);
  return S_OK;
}

// The offset of the first start code 00 00 01 xx in [from, size) for which `isHeader(code
// pointer, bytes left)` holds, or -1. `*keep` receives the length of the block's tail that may
// begin such a start code completed by the next block (0 to 3), for a search that found none.
template <class IsHeader>
int64_t FindHeaderStart(const uint8_t* data, uint32_t size, uint32_t from, IsHeader&& isHeader, uint32_t* keep) {
  *keep = 0;
  for (uint32_t i = from; i + 3 < size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && isHeader(data + i, size - i)) return i;
  }
  // A tail of 00, 00 00 or 00 00 01 may be the front of a start code.
  const uint32_t n = size > from ? size - from : 0;
  if (n >= 3 && data[size - 3] == 0 && data[size - 2] == 0 && data[size - 1] == 1) *keep = 3;
  else if (n >= 2 && data[size - 2] == 0 && data[size - 1] == 0) *keep = 2;
  else if (n >= 1 && data[size - 1] == 0) *keep = 1;
  return -1;
}

}  // namespace DMX
