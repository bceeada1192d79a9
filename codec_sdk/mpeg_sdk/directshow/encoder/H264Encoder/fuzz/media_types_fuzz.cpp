// Media types with format blocks of any size and content into the filter's checks and the
// input's SetMediaType: refused or taken, never read past the block.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "H264EncFilter.h"

namespace {

const GUID* const kMajors[] = {&MEDIATYPE_Video, &MEDIATYPE_Stream, &MEDIATYPE_Audio, &GUID_NULL};
const GUID* const kSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY,
                                 &MEDIASUBTYPE_IYUV,  &MEDIASUBTYPE_YV12,  &MEDIASUBTYPE_I420, &MEDIASUBTYPE_H264_ENCODED,
                                 &GUID_NULL};
const GUID* const kFormats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEG2Video, &FORMAT_None};

CH264EncFilter* Filter() {
  static CH264EncFilter* filter = [] {
    // A registry folder of this run, removed when it ends.
    static std::string dir = (std::filesystem::temp_directory_path() / "zandu_h264ve_fuzz_XXXXXX").string();
    if (mkdtemp(dir.data())) {
      setenv("ZANDU_REGISTRY_DIR", dir.c_str(), 1);
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
    }
    HRESULT hr = S_OK;
    auto* f = static_cast<CH264EncFilter*>(CH264EncFilter::CreateInstance(nullptr, &hr));
    f->NonDelegatingAddRef();
    return f;
  }();
  return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  CMediaType mt(kMajors[data[0] % 4]);
  mt.SetSubtype(kSubtypes[data[1] % 9]);
  mt.SetFormatType(kFormats[data[2] % 4]);
  // The block is exactly the rest of the input, in memory of that size.
  if (size > 3) mt.SetFormat(data + 3, static_cast<ULONG>(size - 3));
  CH264EncFilter* f = Filter();
  f->CheckInputType(&mt);
  CMediaType out(&MEDIATYPE_Video);
  out.SetSubtype(&MEDIASUBTYPE_H264_ENCODED);
  f->CheckTransform(&mt, &out);
  f->SetMediaType(PINDIR_INPUT, &mt);
  f->BreakConnect(PINDIR_INPUT);
  return 0;
}
