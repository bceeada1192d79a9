// Codec families recognised from media types, and the picture size of a format block.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "FGMediaHelper.h"

// Matches a media type's major type and subtype against lists of four-character codes, and reads
// the picture size out of its format block. Most family tests go through IsVideoOf, which builds a
// GUID from each code and compares it with the subtype. The Windows Media test checks the major
// type itself, because it also takes ASF streams. Nothing is kept between calls, and the media
// type is only read.
GUID MakeFourCCSubtype(char a, char b, char c, char d) { return FourCCGuid(MakeFourCC(a, b, c, d)); }

namespace {

// Whether the subtype is the FourCC subtype of one of the four-character codes (exact case).
bool IsFourCCOf(const GUID& subtype, std::initializer_list<const char*> codes) {
  // Each code must have at least four characters, as the first four are read unchecked.
  for (const char* code : codes)
    if (subtype == MakeFourCCSubtype(code[0], code[1], code[2], code[3])) return true;
  return false;
}

bool IsVideoOf(const AM_MEDIA_TYPE* type, std::initializer_list<const char*> codes) {
  return type && type->majortype == MEDIATYPE_Video && IsFourCCOf(type->subtype, codes);
}

HRESULT Recognised(bool yes) { return yes ? S_OK : VFW_E_INVALIDMEDIATYPE; }

}  // namespace

HRESULT IsDivXType(const AM_MEDIA_TYPE* type) {
  return Recognised(IsVideoOf(type, {"divx", "DIVX", "dvx1", "DVX1", "dx50", "DX50", "DIV3", "div3", "DIV4", "div4",
                                     "DIV5", "div5", "DIV6", "div6", "DXM4", "dxm4"}));
}

HRESULT IsXvidType(const AM_MEDIA_TYPE* type) { return Recognised(IsVideoOf(type, {"XVID", "xvid"})); }

HRESULT IsAvcType(const AM_MEDIA_TYPE* type) { return Recognised(IsVideoOf(type, {"AVC1", "avc1", "H264"})); }

bool IsMjpegType(const AM_MEDIA_TYPE* type) {
  // IsVideoOf has already refused a null type, so formattype can be read after it.
  return IsVideoOf(type, {"MJPG"}) && type->formattype == FORMAT_VideoInfo;
}

bool IsPackedYuvType(const AM_MEDIA_TYPE* type) {
  return IsVideoOf(type, {"UYVY", "Y411", "Y41P", "Y211", "YUY2", "YVYU", "YUYV"});
}

// The flag is written once a family matches, even if that family is then refused; an unknown type
// leaves it untouched and returns the same error as a refused one.
HRESULT IsWindowsMediaVideoType(const AM_MEDIA_TYPE* type, BYTE* pAllowWmv, BYTE* pAllowMsMpeg4, bool* pbIsMsMpeg4) {
  if (!type || !pAllowWmv || !pAllowMsMpeg4 || !pbIsMsMpeg4) return E_POINTER;
  if (type->majortype == MEDIATYPE_AsfStream && (type->subtype == ASF_Audio_Media || type->subtype == ASF_Video_Media)) {
    *pbIsMsMpeg4 = false;
    return *pAllowWmv > 0 ? S_OK : VFW_E_UNSUPPORTED_STREAM;
  }
  if (type->majortype != MEDIATYPE_Video) return VFW_E_UNSUPPORTED_STREAM;
  if (IsFourCCOf(type->subtype, {"WMV1", "WMV2", "WMV3", "WMVP"})) {
    *pbIsMsMpeg4 = false;
    return *pAllowWmv > 0 ? S_OK : VFW_E_UNSUPPORTED_STREAM;
  }
  if (IsFourCCOf(type->subtype, {"MPG4", "mpg4", "mp42", "MP42", "mp43", "MP43", "mp4s", "MP4S", "m4s2", "M4S2"})) {
    *pbIsMsMpeg4 = true;
    return *pAllowMsMpeg4 > 0 ? S_OK : VFW_E_UNSUPPORTED_STREAM;
  }
  return VFW_E_UNSUPPORTED_STREAM;
}

HRESULT GetVideoSize(const AM_MEDIA_TYPE* type, LONG* pWidth, LONG* pHeight) {
  if (!type) return E_POINTER;
  if (!type->pbFormat) return E_FAIL;
  // The header is read only where the block holds it all.
  size_t offset = 0, need = 0;
  // MPEG1VIDEOINFO starts with a VIDEOINFOHEADER and MPEG2VIDEOINFO with a VIDEOINFOHEADER2, so
  // one offset serves both formats of each pair.
  if (type->formattype == FORMAT_MPEGVideo || type->formattype == FORMAT_VideoInfo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    need = sizeof(VIDEOINFOHEADER);
  } else if (type->formattype == FORMAT_MPEG2Video || type->formattype == FORMAT_VideoInfo2) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    need = sizeof(VIDEOINFOHEADER2);
  } else {
    return E_FAIL;
  }
  if (type->cbFormat < need) return E_FAIL;
  BITMAPINFOHEADER bih;
  // Copied out because the byte block promises no alignment for the structure.
  std::memcpy(&bih, type->pbFormat + offset, sizeof(bih));
  // The one height whose size a LONG cannot hold is no picture.
  if (bih.biHeight == std::numeric_limits<LONG>::min()) return E_FAIL;
  if (pWidth) *pWidth = bih.biWidth;
  // A negative height marks a top-down picture: -720 gives 720.
  if (pHeight) *pHeight = bih.biHeight < 0 ? LONG(0u - DWORD(bih.biHeight)) : bih.biHeight;
  return S_OK;
}
