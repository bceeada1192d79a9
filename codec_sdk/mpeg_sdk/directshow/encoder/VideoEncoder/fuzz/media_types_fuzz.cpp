// Media types with format blocks of any size and content into the pins' checks and the input's
// SetMediaType: refused or taken, never read past the block.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "M2VCaptionPin.h"
#include "M2VEncFilter.h"

namespace {

const GUID* const kMajors[] = {&MEDIATYPE_Video, &MEDIATYPE_Stream, &MEDIATYPE_AUXLine21Data, &GUID_NULL};
const GUID* const kSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32,         &MEDIASUBTYPE_YUY2,
                                 &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_IYUV,          &MEDIASUBTYPE_YV12,
                                 &MEDIASUBTYPE_YV16,  &MEDIASUBTYPE_MPEG2_VIDEO,   &MEDIASUBTYPE_MPEG1Payload,
                                 &GUID_NULL,          &MEDIASUBTYPE_Line21_BytePair, &MEDIASUBTYPE_Line21_GOPPacket};
const GUID* const kFormats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo, &FORMAT_MPEG2Video,
                                &FORMAT_None};

CMpeg2EncFilter* Filter() {
  static CMpeg2EncFilter* filter = [] {
    // A registry folder of this run, removed when it ends.
    static std::string dir = (std::filesystem::temp_directory_path() / "zandu_m2ve_fuzz_XXXXXX").string();
    if (mkdtemp(dir.data())) {
      setenv("ZANDU_REGISTRY_DIR", dir.c_str(), 1);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
    }
    HRESULT hr = S_OK;
    auto* f = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    return f;
  }();
  return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  CMediaType mt(kMajors[data[0] % 4]);
  mt.SetSubtype(kSubtypes[data[1] % 12]);
  mt.SetFormatType(kFormats[data[2] % 5]);
  // The block is exactly the rest of the input, in memory of that size.
  if (size > 3) mt.SetFormat(data + 3, static_cast<ULONG>(size - 3));
  CMpeg2EncFilter* f = Filter();
  f->CheckInputType(&mt);
  f->SetMediaType(PINDIR_INPUT, &mt);
  CMediaType out;
  for (int i = 0; i < 5; ++i)
    if (f->GetMediaType(i, &out) == S_OK) f->CheckTransform(&mt, &out);
  static_cast<CBasePin*>(f->GetPin(2))->CheckMediaType(&mt);
  f->BreakConnect(PINDIR_INPUT);
  return 0;
}
