// Picture properties, time stamps, quality levels, output types and caption pairs.
#include <cstring>

#include "H264DecStages.h"

// Progressive pictures and modes 1 and 2 keep both values at 0, so their output is described as
// plain frames. Only weave and renderer modes pass the field order on.
H264DecPictureFlags H264DecInterlaceFlags(bool progressive, bool top_field_first, bool repeat_field, int mode) {
  H264DecPictureFlags f;
  if (progressive) return f;
  if (mode == 0) {
    // In dwInterlaceFlags, 0x61 is interlaced (0x01), regular field pattern (0x20) and weave-only
    // display (0x40); field 1 first adds 0x04, giving 0x65.
    f.interlace = top_field_first ? 0x65 : 0x61;
    f.type_specific = repeat_field ? 0x48 : 0x08;
  } else if (mode == 3) {
    f.interlace = top_field_first ? 0x05 : 0x01;
    f.type_specific = (top_field_first ? 0x04 : 0) | (repeat_field ? 0x40 : 0);
  }
  return f;
}

// At rate 2, a picture of 400000 lasts 200000: from base 0 the first runs from 0 to 200000 and the
// next starts at 200000. A rate of zero or below leaves the duration unscaled.
int64_t H264DecClock::Stamp(int64_t d, double rate, int64_t* start, int64_t* stop) {
  int64_t scaled = d;
  if (rate > 0) {
    const double q = static_cast<double>(d) / rate;
    // Converting a double outside the int64_t range is undefined, so quotients near the ends are
    // pinned before the cast.
    scaled = q >= 9.2e18 ? INT64_MAX : q <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(q);
  }
  *start = H264DecSatAdd(base, elapsed);
  *stop = H264DecSatAdd(*start, scaled);
  // A duration of zero or less still gets a stop one unit after its start, while elapsed grows by
  // the scaled duration alone.
  if (*stop <= *start) *stop = H264DecSatAdd(*start, 1);
  // Must be taken before last_stop is overwritten, or the result would be 0 each time.
  const int64_t aged = H264DecSatSub(*stop, last_stop);
  last_stop = *stop;
  elapsed = H264DecSatAdd(elapsed, scaled);
  return aged;
}

// The tests run from the highest level down and are strict. With t = 400000, a lateness of 4000000
// is still level 0; above it comes 1, above 20000000 2, and above 40000000 3.
int32_t H264DecLatenessLevel(int64_t late, int64_t t) {
  if (late <= 0) return 0;
  if (late > 100 * t) return 3;
  if (late > 50 * t) return 2;
  if (late > 10 * t) return 1;
  return 0;
}

namespace {

struct OutputRow {
  const GUID* subtype;
  int bits;
  DWORD compression;
};
// The order is the order in which H264DecOutputType offers the types. At 16 bits BI_RGB means
// 5-5-5, so the 565 row needs BI_BITFIELDS to be told apart.
const OutputRow kOutputRows[7] = {
    {&MEDIASUBTYPE_YV12, 12, MakeFourCC('Y', 'V', '1', '2')}, {&MEDIASUBTYPE_YUY2, 16, MakeFourCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, 16, MakeFourCC('U', 'Y', 'V', 'Y')}, {&MEDIASUBTYPE_RGB32, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB},                        {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 16, BI_RGB},
};

// biSizeImage of a picture: rows padded to four bytes for RGB, planes for YV12.
DWORD SizeImage(const OutputRow& r, int32_t w, int32_t h) {
  // Widened before the sign change, since the most negative int32_t has no positive counterpart in
  // 32 bits.
  const int64_t ah = h < 0 ? -int64_t(h) : h;
  // A format block's size is outside input: no picture is this large (nor of no width).
  if (w <= 0 || w > 65536 || ah > 65536) return 0;
  if (r.bits == 12) return static_cast<DWORD>(H264DecYv12LayoutOf(w, ah).bytes);
  if (*r.subtype == MEDIASUBTYPE_YUY2 || *r.subtype == MEDIASUBTYPE_UYVY) return static_cast<DWORD>(int64_t(w) * ah * 2);
  // A 5-pixel RGB24 row has 15 bytes and is padded to 16, so four rows take 64.
  return static_cast<DWORD>(((int64_t(w) * r.bits / 8 + 3) & ~int64_t(3)) * ah);
}

HRESULT BuildType(const OutputRow& r, bool info2, int mode, const H264DecStreamInfo& info, CMediaType* mt) {
  BITMAPINFOHEADER bmi{};
  bmi.biSize = sizeof bmi;
  bmi.biWidth = info.width;
  bmi.biHeight = info.height;
  bmi.biPlanes = 1;
  bmi.biBitCount = static_cast<WORD>(r.bits);
  bmi.biCompression = r.compression;
  bmi.biSizeImage = SizeImage(r, info.width, info.height);
  const RECT rect{0, 0, info.width, info.height};
  // 80000000 is 8 bits times the 10000000 units of 100 ns in a second. A 320x240 YV12 picture has
  // 115200 bytes; at 400000 per frame that gives 23040000 bits per second.
  const int64_t per_frame = info.frame_duration;
  // MulDiv by a zero frame duration has no value: the bit rate is then unknown (0).
  const DWORD bit_rate =
      per_frame > 0 ? static_cast<DWORD>(llMulDiv(bmi.biSizeImage, 80000000, per_frame, 0)) : 0;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(r.subtype);
  mt->SetSampleSize(bmi.biSizeImage);
  mt->SetTemporalCompression(FALSE);
  if (info2) {
    VIDEOINFOHEADER2 v{};
    v.rcSource = v.rcTarget = rect;
    v.dwBitRate = bit_rate;
    v.AvgTimePerFrame = per_frame;
    // 0x81 is interlaced (0x01) with bob or weave display (0x80), which leaves the choice to the
    // flags of each sample.
    v.dwInterlaceFlags = mode == 3 ? 0x81 : 0;
    v.dwPictAspectRatioX = static_cast<DWORD>(info.aspect_x);
    v.dwPictAspectRatioY = static_cast<DWORD>(info.aspect_y);
    v.bmiHeader = bmi;
    mt->SetFormatType(&FORMAT_VideoInfo2);
    // SetFormat copies the bytes into the media type's own block, so the local structure may go
    // out of scope; it returns null when that block cannot be allocated.
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v)) return E_OUTOFMEMORY;
  } else {
    VIDEOINFOHEADER v{};
    v.rcSource = v.rcTarget = rect;
    v.dwBitRate = bit_rate;
    v.AvgTimePerFrame = per_frame;
    v.bmiHeader = bmi;
    mt->SetFormatType(&FORMAT_VideoInfo);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v)) return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

// With both families on offer, positions 0 to 6 are VideoInfo2 and 7 to 13 repeat the rows as
// VideoInfo: position 9 is row 2, UYVY, in VideoInfo.
HRESULT H264DecOutputType(int position, int format_type, int mode, const H264DecStreamInfo& info, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  const int count = format_type == 2 ? 14 : 7;
  if (position >= count) return VFW_S_NO_MORE_ITEMS;
  const bool info2 = format_type == 1 || (format_type == 2 && position < 7);
  return BuildType(kOutputRows[position % 7], info2, mode, info, mt);
}

HRESULT H264DecOutputTypeFor(const GUID& subtype, bool info2, int mode, const H264DecStreamInfo& info, CMediaType* mt) {
  for (const OutputRow& r : kOutputRows)
    if (*r.subtype == subtype) return BuildType(r, info2, mode, info, mt);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

uint32_t H264DecOutputFourCC(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YV12) return MakeFourCC('Y', 'V', '1', '2');
  if (subtype == MEDIASUBTYPE_YUY2) return MakeFourCC('Y', 'U', 'Y', '2');
  if (subtype == MEDIASUBTYPE_UYVY) return MakeFourCC('U', 'Y', 'V', 'Y');
  if (subtype == MEDIASUBTYPE_RGB32) return MakeFourCC('B', 'G', 'R', '4');
  if (subtype == MEDIASUBTYPE_RGB24) return MakeFourCC('B', 'G', 'R', '3');
  if (subtype == MEDIASUBTYPE_RGB565) return MakeFourCC('R', '5', '6', '5');
  if (subtype == MEDIASUBTYPE_RGB555) return MakeFourCC('R', '5', '5', '5');
  return 0;
}

H264DecYv12Layout H264DecYv12LayoutOf(int64_t pitch, int64_t rows) {
  // Halves are rounded up: a pitch of 5 and 3 rows give chroma planes of 3 by 2, and 15 + 2 * 6 =
  // 27 bytes.
  const int64_t cp = (pitch + 1) / 2, cr = (rows + 1) / 2;
  return {cp, cr, pitch * rows + 2 * cp * cr};
}

int H264DecOutputBits(const GUID& subtype) {
  for (const OutputRow& r : kOutputRows)
    if (*r.subtype == subtype) return r.bits;
  return 0;
}

namespace {

// Bits of an entry read most significant first; reads past the end give 0 and mark it.
struct BitString {
  const uint8_t* p;
  uint32_t bits;
  uint32_t at = 0;
  bool over = false;
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (at >= bits) {
        over = true;
        return 0;
      }
      // Bit 10, for example, lies in byte 1 and is shifted down by 5.
      v = (v << 1) | ((p[at >> 3] >> (7 - (at & 7))) & 1);
      ++at;
    }
    return v;
  }
};

}  // namespace

// The "GA94" form is tried first, then the bit string; an entry of neither form gives 0. pairs
// needs room for 2 * max_pairs bytes, with max_pairs counted as 128 at most.
int H264DecCaptionPairs(const uint8_t* data, uint32_t size, uint8_t* pairs, int max_pairs) {
  if (!data || max_pairs <= 0) return 0;
  if (max_pairs > 128) max_pairs = 128;
  int found = 0;
  if (size >= 5 && std::memcmp(data, "GA94", 4) == 0) {
    const uint8_t* cc = data + 4;
    const uint32_t n = size - 4;
    if (n < 2 || cc[0] != 3 || !(cc[1] & 0x40)) return 0;
    const int count = cc[1] & 0x1F;
    for (int i = 0; i < count && found < max_pairs; ++i) {
      // The triples start after the type, the count and one more byte: triple 1 covers bytes 6 to
      // 8. A triple cut off by the end stops the loop, and the pairs already found are kept.
      const uint32_t at = 3 + 3u * static_cast<uint32_t>(i);
      if (at + 3 > n) break;
      // Triples without the valid bit are skipped and use no room in pairs.
      if (cc[at] & 0x04) {
        pairs[2 * found] = cc[at + 1];
        pairs[2 * found + 1] = cc[at + 2];
        ++found;
      }
    }
    return found;
  }
  if (size >= 6 && data[4] == 3 && (data[5] == 0x80 || data[5] == 0x81)) {
    BitString b{data + 6, (size - 6) * 8};
    // Whole bytes up to and including the first whose lowest bit is 1.
    while (true) {
      const uint32_t byte = b.Read(8);
      // Reads past the end give 0, whose lowest bit never ends the loop, so this test is what
      // stops it.
      if (b.over) return 0;
      if (byte & 1) break;
    }
    const int count = static_cast<int>(b.Read(5));
    b.Read(4);
    for (int i = 0; i < count && found < max_pairs && !b.over; ++i) {
      // Counted from the 5-bit count, pair 0 starts at bit 9 and pair 1 at bit 35: 16 bits of
      // pair, 1 bit after it and 9 before the next make a step of 26.
      if (i > 0) b.Read(9);
      const uint32_t first = b.Read(8), second = b.Read(8);
      // Checked before storing, so a pair cut off by the end is dropped. If only the single bit
      // after a pair is absent, that pair is kept and the loop ends.
      if (b.over) break;
      b.Read(1);
      pairs[2 * found] = static_cast<uint8_t>(first);
      pairs[2 * found + 1] = static_cast<uint8_t>(second);
      ++found;
    }
  }
  return found;
}
