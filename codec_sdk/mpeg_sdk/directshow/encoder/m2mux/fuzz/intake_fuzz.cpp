// Any media type with any format block through an input pin: CheckMediaType, then (when it
// is taken) the connection's CompleteConnect, then one sample of the remaining bytes through
// the receive path (the ADTS header insertion for AAC) and the output thread.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "R35.h"
#include "R35Ids.h"
#include "dshow/testsupport/filters.h"

using namespace m2mux;
using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;

namespace {

// Turns the fuzzer's bytes into a media type, an output type and one sample, then drives a
// complete filter with them. The first four bytes select table entries, output type and format
// block length; the block follows, and the remainder is the sample. A push source connects to the
// filter's first input only if the type is accepted, then sends the sample and an end of stream
// before everything is stopped and released.
struct Pair {
  const GUID* major;
  GUID sub;
};

const Pair kTypes[] = {
    {&MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}, {&MEDIATYPE_Video, MEDIASUBTYPE_H264_Demux},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('D', 'I', 'V', 'X'))}, {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('m', 'p', '4', 'v'))},
    {&MEDIATYPE_Audio, FourCCGuid(0x50)}, {&MEDIATYPE_Audio, FourCCGuid(0xFF)}, {&MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
    {&MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3}, {&MEDIATYPE_Stream, GUID_NULL}, {&MEDIATYPE_IG, MEDIASUBTYPE_IG},
    {&MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO}, {&MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO},
};
const GUID* const kFormats[] = {&FORMAT_MPEG2Video, &FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo,
                                &FORMAT_WaveFormatEx, &FORMAT_Unparsed, &GUID_NULL};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The modulo accepts any byte value, but adding table rows changes what existing corpus inputs
  // select.
  const Pair& t = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const GUID* format = kFormats[data[1] % (sizeof kFormats / sizeof kFormats[0])];
  // Maps any byte to 1, 2 or 3; 7 gives 1 + 7 % 3 = 2.
  const int output = 1 + data[2] % 3;
  // Limits the block to the bytes present: with 54 bytes in total and a length byte of 200, the
  // block is 50 bytes and the sample is empty.
  const size_t blockSize = std::min<size_t>(data[3], size - 4);
  CMediaType mt;
  mt.SetType(t.major);
  mt.SetSubtype(&t.sub);
  mt.SetFormatType(format);
  if (blockSize) mt.SetFormat(const_cast<BYTE*>(data + 4), ULONG(blockSize));
  HRESULT hr = S_OK;
  CR35* f = static_cast<CR35*>(CR35::CreateInstance(nullptr, &hr));
  if (!f) return 0;
  f->NonDelegatingAddRef();
  // The filter's SetValue rejects type 3, so it is set through the parameter object instead.
  if (output == 3) {
    IParamConfig* p = nullptr;
    if (SUCCEEDED(f->GetParam(&fp::Output, &p)) && p) {
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = 3;
      p->SetValue(&v, TRUE);
      p->Release();
    }
  } else {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = output;
    f->SetValue(&fp::Output, &v);
    f->ApplyPending(0);
  }
  // Relies on a new filter already having an input pin.
  CPin_In* pin = f->InputPins().front();
  if (pin->CheckMediaType(&mt) == S_OK) {
    auto* src = new PushSource(mt, 2, 65536);
    src->NonDelegatingAddRef();
    if (src->GetPin(0)->Connect(pin, &mt) == S_OK) {
      const std::vector<uint8_t> rest(data + 4 + blockSize, data + size);
      // The filter is paused before the source, so it can receive when data starts.
      if (f->Pause() == S_OK) {
        src->Pause();
        PushItem it;
        it.bytes = rest;
        it.start = 0;
        it.stop = 1;
        src->Push(it);
        PushItem eos;
        eos.kind = PushItem::kEndOfStream;
        src->Push(eos);
        // Lets the queued items go through before the source stops.
        src->WaitIdle();
        src->Stop();
      }
      // DirectShow pins refuse to disconnect while their filter is active, so stopping comes
      // first. Both ends are then disconnected.
      f->Stop();
      src->GetPin(0)->Disconnect();
      pin->Disconnect();
    }
    src->NonDelegatingRelease();
  }
  f->NonDelegatingRelease();
  return 0;
}
