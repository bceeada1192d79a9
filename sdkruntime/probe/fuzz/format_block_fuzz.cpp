// Any bytes as a video media type's format block: the picture size (GetVideoSize), the codec
// tests and the media check's aspect ratio read it within cbFormat only. The first byte picks
// the format type, the next four the subtype's FourCC, the rest is the block (exactly sized, so
// a read past cbFormat is caught by the sanitizers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FGCheckMedia.h"
#include "FGMediaHelper.h"

namespace {

const GUID* const kFormats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEG2Video, &FORMAT_MPEGVideo,
                                &FORMAT_DvInfo,    &FORMAT_WaveFormatEx, &GUID_NULL};

size_t HeaderSize(const GUID& format) {
  if (format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo) return sizeof(VIDEOINFOHEADER);
  if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video) return sizeof(VIDEOINFOHEADER2);
  return SIZE_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const GUID& format = *kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  DWORD fourcc = 0;
  std::memcpy(&fourcc, data + 1, 4);
  std::vector<uint8_t> block(data + 5, data + size);

  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = FourCCGuid(fourcc);
  mt.formattype = format;
  mt.cbFormat = ULONG(block.size());
  mt.pbFormat = block.empty() ? nullptr : block.data();

  LONG width = -7, height = -7;
  const HRESULT size_hr = GetVideoSize(&mt, &width, &height);
  if (SUCCEEDED(size_hr) && (block.size() < HeaderSize(format) || height < 0)) std::abort();
  if (FAILED(size_hr) && (width != -7 || height != -7)) std::abort();

  (void)IsDivXType(&mt);
  (void)IsXvidType(&mt);
  (void)IsAvcType(&mt);
  (void)IsMjpegType(&mt);
  (void)IsPackedYuvType(&mt);
  BYTE allow = 1;
  bool msMpeg4 = false;
  (void)IsWindowsMediaVideoType(&mt, &allow, &allow, &msMpeg4);

  BSTR name = SysAllocString(u"fuzz.bin");
  {
    FGCheckMedia check(&name);
    const HRESULT hr = check.ComputeAspectRatio(&mt);
    if (hr != S_OK) std::abort();
    LONG x = 0, y = 0;
    const bool known = check.GetAspectRatio(&x, &y);
    // A block too short for its header leaves the aspect unknown.
    if (known && HeaderSize(format) != SIZE_MAX && block.size() < HeaderSize(format)) std::abort();
    if (check.ComputeAspectRatio(&mt) != (known && x > 0 && y > 0 ? S_FALSE : S_OK)) std::abort();
  }
  SysFreeString(name);
  return 0;
}
