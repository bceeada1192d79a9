// Color Space Converter: uncompressed YUV video (YUY2, UYVY, YV12, I420/IYUV, NV12) in, RGB32 out
// (a bottom-up DIB, BT.601 studio range), or the input type passed through unchanged.
#include <cstring>

#include "dshow/transform.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// The byte orders Convert can read. I420 and IYUV share one value, and kNone stands for a subtype
// that is none of these, RGB32 included.
enum class Layout { kNone, kYuy2, kUyvy, kYv12, kI420, kNv12 };

Layout LayoutOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return Layout::kYuy2;
  if (subtype == MEDIASUBTYPE_UYVY) return Layout::kUyvy;
  if (subtype == MEDIASUBTYPE_YV12) return Layout::kYv12;
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return Layout::kI420;
  if (subtype == MEDIASUBTYPE_NV12) return Layout::kNv12;
  return Layout::kNone;
}

// The picture header of a video format block; null when the block is too short.
const BITMAPINFOHEADER* HeaderOf(const CMediaType& mt) {
  // The size tests come before the cast, so callers can read the whole header and AvgTimePerFrame
  // as well.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat)
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return nullptr;
}

inline BYTE Clip(int v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pixel, BT.601 studio range, 8-bit fixed point.
inline void ToBgra(int y, int u, int v, BYTE* out) {
  // Adding 128 makes the later shift by 8 round to nearest. Black, y 16 with u and v 128, gives c
  // = 128 and 128 >> 8 = 0; white, y 235, gives 298 * 219 + 128 = 65390 and 65390 >> 8 = 255.
  // Strong colours leave the range 0 to 255, hence Clip.
  int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
  out[0] = Clip((c + 516 * d) >> 8);
  out[1] = Clip((c - 100 * d - 208 * e) >> 8);
  out[2] = Clip((c + 409 * e) >> 8);
  out[3] = 0xFF;
}

// Converts a whole picture into a bottom-up RGB32 buffer.
void Convert(Layout layout, const BYTE* in, int width, int height, BYTE* out) {
  // Rows are read as packed without padding, and `out` must hold w * h * 4 bytes. Width and height
  // must be even, as CheckInputType ensures for YUV, or the halved chroma planes would not cover
  // the last column or row.
  const size_t w = size_t(width), h = size_t(height), luma = w * h, chroma = (w / 2) * (h / 2);
  for (size_t row = 0; row < h; ++row) {
    // The top input row goes to the end of the buffer: with h = 480, row 0 is written at row 479.
    BYTE* dst = out + (h - 1 - row) * w * 4;
    for (size_t x = 0; x < w; ++x, dst += 4) {
      int y, u, v;
      switch (layout) {
        case Layout::kYuy2: {
          // Two pixels share four bytes, so x is rounded down to even: x = 5 starts at byte 8 of
          // its row and takes y from byte 10, u from 9 and v from 11.
          const BYTE* p = in + row * w * 2 + (x & ~size_t(1)) * 2;
          y = p[(x & 1) * 2];
          u = p[1];
          v = p[3];
          break;
        }
        case Layout::kUyvy: {
          const BYTE* p = in + row * w * 2 + (x & ~size_t(1)) * 2;
          y = p[1 + (x & 1) * 2];
          u = p[0];
          v = p[2];
          break;
        }
        case Layout::kNv12: {
          y = in[row * w + x];
          // One row of w interleaved u and v bytes serves two picture rows. In a 4 x 4 picture,
          // row 3, x 3 reads bytes 16 + 4 + 2 = 22 and 23.
          const BYTE* c = in + luma + (row / 2) * w + (x & ~size_t(1));
          u = c[0];
          v = c[1];
          break;
        }
        default: {  // planar 4:2:0: YV12 has V before U, I420 U before V
          y = in[row * w + x];
          // Each chroma plane has w / 2 samples a row: for row 3, x 3 of a 4 x 4 picture ci = 1 *
          // 2 + 1 = 3, so the two planes are read at bytes 19 and 23.
          size_t ci = (row / 2) * (w / 2) + x / 2;
          const BYTE* first = in + luma;
          const BYTE* second = first + chroma;
          u = layout == Layout::kYv12 ? second[ci] : first[ci];
          v = layout == Layout::kYv12 ? first[ci] : second[ci];
          break;
        }
      }
      ToBgra(y, u, v, dst);
    }
  }
}

// Bytes in one packed picture: 640 x 480 takes 614400 in YUY2 or UYVY and 307200 + 2 * 76800 =
// 460800 in the 4:2:0 layouts.
size_t PictureBytes(Layout layout, size_t w, size_t h) {
  if (layout == Layout::kYuy2 || layout == Layout::kUyvy) return w * h * 2;
  return w * h + 2 * (w / 2) * (h / 2);
}

class ColorConverter : public CTransformFilter {
 public:
  explicit ColorConverter(IUnknown* outer) : CTransformFilter("Color Space Converter", outer, CLSID_Colour) {}
  DECLARE_IUNKNOWN

  HRESULT CheckInputType(const CMediaType* in) override {
    if (in->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bih = HeaderOf(*in);
    // The bounds are tested before the height is negated below, and they keep w * h * 4 at or
    // under 2^30, which fits the LONG sizes used later.
    if (!bih || bih->biWidth <= 0 || bih->biHeight == 0 || bih->biWidth > 16384 || bih->biHeight > 16384 ||
        bih->biHeight < -16384)
      return VFW_E_TYPE_NOT_ACCEPTED;
    if (in->subtype == MEDIASUBTYPE_RGB32) return S_OK;  // passed through
    Layout layout = LayoutOf(in->subtype);
    if (layout == Layout::kNone) return VFW_E_TYPE_NOT_ACCEPTED;
    int h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    return (bih->biWidth % 2 || h % 2) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }

  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    if (*in == *out) return S_OK;  // pass-through
    if (out->majortype != MEDIATYPE_Video || out->subtype != MEDIASUBTYPE_RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* a = HeaderOf(*in);
    const BITMAPINFOHEADER* b = HeaderOf(*out);
    if (!a || !b || b->biBitCount != 32 || b->biCompression != BI_RGB) return VFW_E_TYPE_NOT_ACCEPTED;
    int ha = a->biHeight < 0 ? -a->biHeight : a->biHeight;
    // Outside pass-through the output height must be positive, that is bottom-up, because Convert
    // writes just that order; a negative height is refused even when the input has one.
    return b->biWidth == a->biWidth && b->biHeight == ha ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // 0: RGB32 of the input's size; 1: the input type itself.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (!InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
    const CMediaType& in = InputPin()->MediaType();
    if (position == 1 || (position == 0 && in.subtype == MEDIASUBTYPE_RGB32)) {
      // RGB32 input has a single output type, so position 1 ends the list instead of offering the
      // same type twice.
      if (position == 1 && in.subtype == MEDIASUBTYPE_RGB32) return VFW_S_NO_MORE_ITEMS;
      return mt->Set(in);
    }
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    const BITMAPINFOHEADER* bih = HeaderOf(in);
    const REFERENCE_TIME frame = in.formattype == FORMAT_VideoInfo
                                     ? reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame
                                     : reinterpret_cast<const VIDEOINFOHEADER2*>(in.pbFormat)->AvgTimePerFrame;
    LONG w = bih->biWidth, h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    VIDEOINFOHEADER vih{};
    vih.rcSource = vih.rcTarget = RECT{0, 0, w, h};
    vih.AvgTimePerFrame = frame;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = w;
    vih.bmiHeader.biHeight = h;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biCompression = BI_RGB;
    vih.bmiHeader.biSizeImage = DWORD(size_t(w) * size_t(h) * 4);
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_RGB32);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetSampleSize(vih.bmiHeader.biSizeImage);
    mt->SetTemporalCompression(FALSE);
    return mt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    const CMediaType& out = OutputPin()->MediaType();
    const BITMAPINFOHEADER* bih = HeaderOf(out);
    LONG size = out.lSampleSize ? LONG(out.lSampleSize) : bih ? LONG(bih->biSizeImage) : 0;
    // For YUV passed through, the size is worked out from the layout instead of taken from the
    // type's declared sizes.
    if (out == InputPin()->MediaType() && bih && out.subtype != MEDIASUBTYPE_RGB32) {
      int h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
      size = LONG(PictureBytes(LayoutOf(out.subtype), size_t(bih->biWidth), size_t(h)));
    }
    if (size <= 0) return E_FAIL;
    ALLOCATOR_PROPERTIES want = *request, got{};
    if (want.cBuffers < 2) want.cBuffers = 2;
    if (want.cbBuffer < size) want.cbBuffer = size;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < size ? E_FAIL : S_OK;
  }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const LONG n = in->GetActualDataLength();
    const CMediaType& it = InputPin()->MediaType();
    // Tested before LayoutOf is used, since a passed-through RGB32 type has no Layout.
    if (OutputPin()->MediaType() == it) {  // pass-through
      if (n > out->GetSize()) return E_FAIL;
      std::memcpy(dst, src, size_t(n));
      out->SetActualDataLength(n);
      return S_OK;
    }
    const BITMAPINFOHEADER* bih = HeaderOf(it);
    size_t w = size_t(bih->biWidth), h = size_t(bih->biHeight < 0 ? -bih->biHeight : bih->biHeight);
    Layout layout = LayoutOf(it.subtype);
    // Convert does no bounds checks of its own, so this line and the next keep it inside both
    // buffers; extra input bytes are ignored.
    if (size_t(n) < PictureBytes(layout, w, h)) return E_INVALIDARG;  // a short picture
    if (size_t(out->GetSize()) < w * h * 4) return E_FAIL;
    Convert(layout, src, int(w), int(h), dst);
    out->SetActualDataLength(LONG(w * h * 4));
    return S_OK;
  }
};

}  // namespace

HRESULT CreateColorConverter(IUnknown* outer, REFIID riid, void** ppv) {
  return MakeObject<ColorConverter>(outer, riid, ppv);
}

}  // namespace zandu::graph
