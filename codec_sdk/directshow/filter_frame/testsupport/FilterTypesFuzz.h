// What the encoder filters' media-type fuzz harnesses share: media types with format blocks of
// any size and content into a transform filter's type checks, its output types and
// SetMediaType. The first byte picks the format types and which of the two types carries the
// remaining bytes as its format block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dshow/types.h"

namespace filter_fuzz {

// `Filter` is made once (a CreateInstance with a null outer) and kept for the whole run; the
// output type has the subtype `out_subtype` and a wave format type.
template <class Filter>
int AudioEncoderTypes(const uint8_t* data, size_t size, const GUID* out_subtype) {
  static Filter* filter = [] {
    HRESULT hr = S_OK;
    auto* f = static_cast<Filter*>(Filter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    return f;
  }();
  if (size < 1) return 0;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  const uint8_t kind = data[0];
  mt.SetFormatType((kind & 1) ? &FORMAT_WaveFormatEx : &FORMAT_VideoInfo);
  if (kind & 2) mt.SetFormat(data + 1, static_cast<ULONG>(size - 1));
  filter->CheckInputType(&mt);
  CMediaType out(&MEDIATYPE_Audio);
  out.SetSubtype(out_subtype);
  out.SetFormatType(&FORMAT_WaveFormatEx);
  if (kind & 4) out.SetFormat(data + 1, static_cast<ULONG>(size - 1));
  filter->CheckTransform(&mt, &out);
  if (filter->SetMediaType(PINDIR_INPUT, &mt) == S_OK) {
    CMediaType offered;
    filter->GetMediaType(0, &offered);
  }
  filter->SetMediaType(PINDIR_OUTPUT, &out);
  return 0;
}

}  // namespace filter_fuzz
