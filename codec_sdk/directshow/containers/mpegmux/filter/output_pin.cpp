// The output pin: a byte stream of the mux type's kind, delivered in 65,536-byte samples that
// carry their byte positions as times.
#include "mux_filter.h"
#include "mux_ids.h"

namespace muxmpeg {

namespace {

// The result refers to a global GUID, so GetMediaType can take its address. Type 38 maps to
// transport, while 2, 3, 4 and unlisted numbers fall through to program stream.
const GUID& subtype_of(int32_t mux_type) {
  switch (mux_type) {
    case 0:
    case 1: return MEDIASUBTYPE_MPEG1System;
    case 5: case 8: case 9: case 10: case 11: case 12: case 18: case 19: case 38: return MEDIASUBTYPE_MPEG2_TRANSPORT;
    default: return MEDIASUBTYPE_MPEG2_PROGRAM;
  }
}

}  // namespace

CMpegMuxOutputPin::CMpegMuxOutputPin(CMpegMuxFilter* filter, HRESULT* phr)
    : CBaseOutputPin("MPEG multiplexer output", filter, &filter->filter_lock_, phr, u"Output"), filter_(filter) {}

// A match on major type and subtype with one table row is enough; the current mux type and the
// format block are not consulted.
HRESULT CMpegMuxOutputPin::CheckMediaType(const CMediaType* mt) {
  for (const pin_type& t : kOutputTypes)
    if (mt->majortype == *t.major && mt->subtype == *t.sub) return S_OK;
  return S_FALSE;
}

HRESULT CMpegMuxOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = CMediaType();
  mt->SetType(&MEDIATYPE_Stream);
  mt->SetSubtype(&subtype_of(filter_->mux_type()));
  mt->SetFormatType(&FORMAT_None);
  mt->SetTemporalCompression(TRUE);
  return S_OK;
}

HRESULT CMpegMuxOutputPin::SetMediaType(const CMediaType* mt) {
  CAutoLock lock(m_pLock);
  return CBaseOutputPin::SetMediaType(mt);
}

HRESULT CMpegMuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 1;
  request->cbBuffer = 65536;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may settle on other values than those requested. A sample under 65,536 bytes
  // could not hold a full delivery, so the connection is refused before deliver_size_ is set.
  if (actual.cBuffers < 1 || actual.cbBuffer < 65536) return E_FAIL;
  filter_->deliver_size_ = 65536;
  return S_OK;
}

HRESULT CMpegMuxOutputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  filter_->create_mux();
  return S_OK;
}

HRESULT CMpegMuxOutputPin::BreakConnect() {
  // The session ends before its mux is freed. Clearing the pointer lets a repeated call, or one
  // made before any mux existed, skip the free.
  filter_->end_session(1);
  if (filter_->mux_) mpegOutMuxFree(filter_->mux_);
  filter_->mux_ = nullptr;
  return CBaseOutputPin::BreakConnect();
}

HRESULT CMpegMuxOutputPin::Active() {
  if (IsConnected()) {
    // The allocator is committed first: the session's first writes may deliver at once.
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // Reset before start_session, whose first writes would otherwise meet the previous run's
    // failure flag and byte position.
    filter_->failed_.store(false);
    filter_->out_position_ = 0;
    filter_->start_session();
    return S_OK;
  }
  return CBaseOutputPin::Active();
}

}  // namespace muxmpeg
