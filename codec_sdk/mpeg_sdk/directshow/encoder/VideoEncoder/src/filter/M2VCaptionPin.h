// The "CC Input" pin: line-21 caption samples queued with their times for the pictures.
#pragma once

#include "M2VCaptions.h"
#include "dshow/pins.h"

class CMpeg2EncFilter;

class M2VCaptionPin : public CBaseInputPin {
 public:
  M2VCaptionPin(CMpeg2EncFilter* filter, CCritSec* filter_lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  HRESULT Active() override;
  // The user-data block for a picture into `out` (256 bytes); its length, 0 when none.
  size_t Format(M2VCaptionMode mode, int64_t start, int64_t stop, uint8_t* out);

 private:
  CMpeg2EncFilter* filter_;
  CCritSec lock_;
  M2VCaptionQueue queue_;
};
