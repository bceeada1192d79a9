// Media types with format blocks of any size and content into the filter's type checks, its
// output types and SetMediaType.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AACEncFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CAACEncFilter* filter = [] {
    HRESULT hr = S_OK;
    auto* f = static_cast<CAACEncFilter*>(CAACEncFilter::CreateInstance(nullptr, &hr));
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
  out.SetSubtype(&MEDIASUBTYPE_AAC_RAW);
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
