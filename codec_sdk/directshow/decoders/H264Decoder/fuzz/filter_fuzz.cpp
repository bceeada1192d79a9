// Arbitrary input types, samples and their user data through the filter itself with the real
// decoder library: a source pin connected with the type the data gives (format block and
// subtype), a recording sink on the video and caption pins, the filter paused and every sample
// handed to the input pin, then end of stream, a flush and a stop.
//
// Input: byte 0 chooses the subtype and format type, byte 1 the block's length (88 + it), the
// block, then samples of [length, flags, bytes...] (flags: 1 discontinuity, 2 timed, 4 media
// times, 8 a flush before it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "H264DecFilter.h"
#include "com/api.h"
#include "dshow/testsupport/filters.h"

using zandu::dshowtest::PushSource;
using zandu::dshowtest::RecordingSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const GUID* const kFormats[4] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video};
  static const GUID kLowerAvc1 = FourCCGuid(MakeFourCC('a', 'v', 'c', '1'));
  const GUID* subtypes[4] = {&MEDIASUBTYPE_H264, &MEDIASUBTYPE_AVC1, &kLowerAvc1, &MEDIASUBTYPE_H264_8D2D};
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(subtypes[(data[0] >> 2) & 3]);
  type.SetFormatType(kFormats[data[0] & 3]);
  const size_t block = std::min<size_t>(size - 2, static_cast<size_t>(data[1]) + 88);
  type.SetFormat(data + 2, static_cast<ULONG>(block));
  HRESULT hr = S_OK;
  auto* filter = new CH264DecFilter(nullptr, &hr, "fuzz");  // a host without a path: no settings key
  auto* source = new PushSource(type);
  auto* sink = new RecordingSink();
  auto* cc = new RecordingSink();
  for (CBaseFilter* f : {static_cast<CBaseFilter*>(filter), static_cast<CBaseFilter*>(source),
                         static_cast<CBaseFilter*>(sink), static_cast<CBaseFilter*>(cc)})
    f->NonDelegatingAddRef();
  if (source->GetPin(0)->Connect(filter->GetPin(0), &type) == S_OK &&
      filter->GetPin(1)->Connect(sink->GetPin(0), nullptr) == S_OK) {
    filter->GetPin(2)->Connect(cc->GetPin(0), nullptr);
    sink->Pause();
    cc->Pause();
    filter->Pause();
    IMemAllocator* allocator = nullptr;
    filter->Input()->GetAllocator(&allocator);
    ALLOCATOR_PROPERTIES want{1, 1 << 16, 1, 0}, got{};
    if (allocator && SUCCEEDED(allocator->SetProperties(&want, &got)) && SUCCEEDED(allocator->Commit())) {
      size_t at = 2 + block;
      REFERENCE_TIME t = 0;
      while (at + 2 <= size) {
        const size_t n = std::min<size_t>(size - at - 2, data[at]);
        const uint8_t flags = data[at + 1];
        const uint8_t* bytes = data + at + 2;
        at += 2 + n;
        if (flags & 8) {
          filter->Input()->BeginFlush();
          filter->Input()->EndFlush();
        }
        IMediaSample* s = nullptr;
        if (FAILED(allocator->GetBuffer(&s, nullptr, nullptr, 0)) || !s) break;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::memcpy(p, bytes, n);
        s->SetActualDataLength(static_cast<LONG>(n));
        s->SetDiscontinuity((flags & 1) ? TRUE : FALSE);
        if (flags & 2) {
          REFERENCE_TIME a = t, b = t + 400000;
          s->SetTime(&a, &b);
        }
        if (flags & 4) {
          LONGLONG a = t / 400000, b = a + 1;
          s->SetMediaTime(&a, &b);
        }
        t += 400000;
        filter->Input()->Receive(s);
        s->Release();
      }
      filter->Input()->EndOfStream();
      allocator->Decommit();
    }
    if (allocator) allocator->Release();
    filter->Stop();
    sink->Stop();
    cc->Stop();
  }
  for (CBasePin* p : {source->GetPin(0), filter->GetPin(0), filter->GetPin(1), filter->GetPin(2), sink->GetPin(0),
                      cc->GetPin(0)})
    p->Disconnect();
  for (CBaseFilter* f : {static_cast<CBaseFilter*>(filter), static_cast<CBaseFilter*>(source),
                         static_cast<CBaseFilter*>(sink), static_cast<CBaseFilter*>(cc)})
    f->NonDelegatingRelease();
  return 0;
}
