/*
 * Collects the bytes passed to Write into media samples and delivers them to the connected peer.
 * Write fills a held sample and hands it to DeliverHeld when it is due; FlushSample sends a partly
 * filled one. The held sample, its data pointer, the fill and the packet count change under
 * outputLock, while the inactive flag is atomic so that Write can turn callers away before taking
 * the lock. Active resets this state and clears the flag, so Write drops what arrives before it.
 */
#include "PinOut.h"

#include <algorithm>
#include <cstring>

#include "R35.h"
#include "R35Ids.h"

namespace m2mux {

CPin_Out::CPin_Out(CR35* f, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("Out", f, lock, phr, u"Out"), filter(f) {}

CPin_Out::~CPin_Out() {
  if (sample) sample->Release();
}

HRESULT CPin_Out::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The output has no position of its own to seek; the filter passes the request to its connected
  // inputs.
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) return filter->GetSeekingFromInputs(riid, ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPin_Out::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  const int32_t out = filter->Settings()->output;
  if (position != 0 || out < 1 || out > 3) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Stream);
  // Setting 1 is a program stream; 2 and 3 both go out under the transport stream subtype.
  mt->SetSubtype(out == 1 ? &MEDIASUBTYPE_MPEG2_PROGRAM : &MEDIASUBTYPE_MPEG2_TRANSPORT);
  mt->SetFormatType(&GUID_NULL);
  return S_OK;
}

HRESULT CPin_Out::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  const int32_t out = filter->Settings()->output;
  const GUID& want = out == 1 ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG2_TRANSPORT;
  return mt->majortype == MEDIATYPE_Stream && mt->subtype == want ? S_OK : S_FALSE;
}

HRESULT CPin_Out::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 10;
  request->cbBuffer = filter->Settings()->outputBufferSize;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT CPin_Out::CompleteConnect(IPin* receive_pin) {
  PIN_INFO info{};
  if (receive_pin && SUCCEEDED(receive_pin->QueryPinInfo(&info))) {
    CLSID clsid{};
    // The File Writer reads sample times as byte offsets in the file, so DeliverHeld must know
    // whether it is the peer.
    fileWriter = info.pFilter && SUCCEEDED(info.pFilter->GetClassID(&clsid)) && clsid == CLSID_FileWriterFilter;
    // QueryPinInfo returned the filter with a reference, which is given back here.
    if (info.pFilter) info.pFilter->Release();
  }
  return CBaseOutputPin::CompleteConnect(receive_pin);
}

HRESULT CPin_Out::Active() {
  {
    CAutoLock hold(&outputLock);
    firstTime.store(-1);
    delivered.store(0);
    inactive.store(false);
    fill = 0;
    flushing = false;
    packets = 0;
    firstSample = true;
    if (sample) sample->Release();
    sample = nullptr;
    data = nullptr;
  }
  return CBaseOutputPin::Active();
}

HRESULT CPin_Out::Inactive() {
  inactive.store(true);
  {
    CAutoLock hold(&outputLock);
    // The held sample goes back before the base class decommits the allocator it came from.
    if (sample) sample->Release();
    sample = nullptr;
    data = nullptr;
    fill = 0;
    packets = 0;
  }
  return CBaseOutputPin::Inactive();
}

HRESULT CPin_Out::EndOfStream() {
  if (IPin* peer = GetConnected()) peer->EndOfStream();
  return S_OK;
}

HRESULT CPin_Out::BeginFlush() {
  CAutoLock hold(&outputLock);
  // Several inputs can announce the same flush; the peer gets one begin and, in EndFlush, one end.
  if (flushing) return S_OK;
  flushing = true;
  return DeliverBeginFlush();
}

HRESULT CPin_Out::EndFlush() {
  CAutoLock hold(&outputLock);
  if (!flushing) return S_OK;
  const HRESULT hr = DeliverEndFlush();
  flushing = false;
  return hr;
}

void CPin_Out::DeliverHeld() {
  if (firstSample) {
    firstTime.store(filter->Settings()->muxerTime);
    firstSample = false;
  }
  sample->SetActualDataLength(LONG(fill));
  REFERENCE_TIME start, stop;
  // Needs outputLock and a held sample. For the File Writer, 4096 bytes already delivered and a
  // fill of 2048 give the times 4096 to 6144.
  if (fileWriter) {
    start = REFERENCE_TIME(delivered.load());
    stop = start + REFERENCE_TIME(fill);
  } else {
    start = filter->Settings()->muxerTime;
    stop = start + 1;
  }
  sample->SetTime(&start, &stop);
  CBaseOutputPin::Deliver(sample);
  filter->AddOutputBytes(fill);
  delivered.fetch_add(fill);
  packets = 0;
  fill = 0;
  sample->Release();
  sample = nullptr;
  data = nullptr;
}

void CPin_Out::Write(const uint8_t* bytes, uint32_t length) {
  if (inactive.load()) return;
  CAutoLock hold(&outputLock);
  const int32_t out = filter->Settings()->output;
  uint32_t copied = 0;
  for (;;) {
    if (!sample) {
      IMediaSample* s = nullptr;
      if (FAILED(GetDeliveryBuffer(&s, nullptr, nullptr, 0)) || !s) return;
      sample = s;
      fill = 0;
      packets = 0;
      if (FAILED(sample->GetPointer(&data))) data = nullptr;
    }
    const uint32_t room = uint32_t(std::max<LONG>(sample->GetSize(), 0));
    if (!data || room == 0) {
      sample->Release();
      sample = nullptr;
      return;
    }
    // The inner min keeps the unsigned subtraction from wrapping. A 3000-byte pack with 2048-byte
    // buffers goes out as samples of 2048 and 952 bytes, since the loop continues only for output
    // 1.
    const uint32_t n = std::min(room - std::min(room, fill), length - copied);
    std::memcpy(data + fill, bytes + copied, n);
    copied += n;
    fill += n;
    filter->CountAlignedUnit();
    if (out == 2) {
      ++packets;
      // A sample carries as many packets as were asked for and fit.
      const int32_t wanted = std::max(filter->Settings()->tsPacketsToDeliver, 1);
      // With 7 packets wanted and 1316 bytes of room the seventh packet triggers delivery; with
      // 1000 bytes the fifth does, as 940 + 188 no longer fits.
      if (packets < wanted && fill + 188 <= room) return;
    }
    DeliverHeld();
    if (copied >= length || out != 1) return;
  }
}

void CPin_Out::FlushSample() {
  CAutoLock hold(&outputLock);
  if (!sample) return;
  if (!inactive.load() && fill > 0) {
    DeliverHeld();
    return;
  }
  sample->Release();
  sample = nullptr;
  data = nullptr;
  fill = 0;
}

}  // namespace m2mux
