/*
 * Holds line-21 caption samples with their times until Format takes those due for a picture; lock_
 * guards the queue in Receive, Active and Format.
 */
#include "M2VCaptionPin.h"

#include "M2VEncFilter.h"

M2VCaptionPin::M2VCaptionPin(CMpeg2EncFilter* filter, CCritSec* filter_lock, HRESULT* phr)
    : CBaseInputPin("Mpeg2EncCCPin", filter, filter_lock, phr, u"CC Input"), filter_(filter) {}

HRESULT M2VCaptionPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_AUXLine21Data) return E_FAIL;
  const bool passthrough = static_cast<int32_t>(filter_->Settings().closed_caption) == kCaptionPassthrough;
  return *mt->Subtype() == (passthrough ? MEDIASUBTYPE_Line21_GOPPacket : MEDIASUBTYPE_Line21_BytePair) ? S_OK : E_FAIL;
}

HRESULT M2VCaptionPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(&lock_);
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  // A sample without times gets 0 for both, so the queue counts it as due for any picture starting
  // at 0 or later.
  if (FAILED(sample->GetTime(&start, &stop))) start = stop = 0;
  const LONG length = sample->GetActualDataLength();
  const LONG size = sample->GetSize();
  if (length > 0) queue_.Append(data, static_cast<size_t>(length < size ? length : size), start, stop);
  return S_OK;
}

HRESULT M2VCaptionPin::Active() {
  {
    // Emptied before the base class activates the pin, so captions left from an earlier run cannot
    // reach new pictures; the lock is released before that call.
    CAutoLock lock(&lock_);
    queue_.Reset();
  }
  return CBaseInputPin::Active();
}

size_t M2VCaptionPin::Format(M2VCaptionMode mode, int64_t start, int64_t stop, uint8_t* out) {
  CAutoLock lock(&lock_);
  return queue_.Format(mode, start, stop, out);
}
