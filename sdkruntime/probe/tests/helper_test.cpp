// The media-type helpers: codec families, Windows Media kinds and the size of a format block.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "FGMediaHelper.h"
#include "dshow/base.h"

namespace {

// Everything beyond the three GUIDs stays zero, so cbFormat is 0 and pbFormat is null. Tests that
// use this can judge a type by its identifiers alone.
AM_MEDIA_TYPE Type(const GUID& major, const GUID& subtype, const GUID& format = GUID_NULL) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = major;
  mt.subtype = subtype;
  mt.formattype = format;
  return mt;
}

// Reads exactly four characters without checking the length, so the literal must hold at least
// four.
GUID F(const char* c) { return MakeFourCCSubtype(c[0], c[1], c[2], c[3]); }

TEST(FourCCSubtype, CharactersInFileOrder) {
  const GUID g = F("DIVX");
  // The first character lands in the lowest byte: D is 0x44, I 0x49, V 0x56 and X 0x58, giving
  // 0x58564944. Stored little-endian, the bytes read DIVX again.
  EXPECT_EQ(g.Data1, 0x58564944u);
  EXPECT_EQ(g.Data2, 0x0000);
  EXPECT_EQ(g.Data3, 0x0010);
  const BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0);
}

// Matching is by listed spelling, not by folding case. DIVX and divx both pass while DivX fails,
// and H264 passes while h264 fails. A change that compares without regard to case would break
// these rows.
TEST(CodecFamilies, RecognisedByExactFourCC) {
  struct Row {
    const char* fourcc;
    bool divx, xvid, avc, mjpg, yuv;
  };
  const Row rows[] = {
      {"DIVX", true, false, false, false, false}, {"divx", true, false, false, false, false},
      {"DivX", false, false, false, false, false}, {"DX50", true, false, false, false, false},
      {"div6", true, false, false, false, false}, {"DXM4", true, false, false, false, false},
      {"XVID", false, true, false, false, false}, {"xvid", false, true, false, false, false},
      {"XviD", false, false, false, false, false}, {"AVC1", false, false, true, false, false},
      {"avc1", false, false, true, false, false}, {"H264", false, false, true, false, false},
      {"h264", false, false, false, false, false}, {"MJPG", false, false, false, true, false},
      {"mjpg", false, false, false, false, false}, {"UYVY", false, false, false, false, true},
      {"YUY2", false, false, false, false, true},  {"Y41P", false, false, false, false, true},
      {"YUYV", false, false, false, false, true},  {"NV12", false, false, false, false, false},
  };
  for (const Row& r : rows) {
    // All rows share the same assertion lines, so the trace is what tells which code failed.
    SCOPED_TRACE(r.fourcc);
    // The format matters only to the MJPG row here: IsMjpegType also looks at the format type, as
    // the FORMAT_VideoInfo2 case after the loop shows.
    const AM_MEDIA_TYPE mt = Type(MEDIATYPE_Video, F(r.fourcc), FORMAT_VideoInfo);
    // These three helpers return an HRESULT and the other two a bool. S_OK is 0, so testing an
    // HRESULT as a truth value would turn the answer round.
    EXPECT_EQ(IsDivXType(&mt), r.divx ? S_OK : VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(IsXvidType(&mt), r.xvid ? S_OK : VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(IsAvcType(&mt), r.avc ? S_OK : VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(IsMjpegType(&mt), r.mjpg);
    EXPECT_EQ(IsPackedYuvType(&mt), r.yuv);
    // The same subtype under another major type is nothing.
    const AM_MEDIA_TYPE audio = Type(MEDIATYPE_Audio, F(r.fourcc), FORMAT_VideoInfo);
    EXPECT_EQ(IsDivXType(&audio), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(IsAvcType(&audio), VFW_E_INVALIDMEDIATYPE);
    EXPECT_FALSE(IsPackedYuvType(&audio));
  }
  // Motion JPEG only with a VIDEOINFOHEADER block.
  const AM_MEDIA_TYPE mjpg2 = Type(MEDIATYPE_Video, F("MJPG"), FORMAT_VideoInfo2);
  EXPECT_FALSE(IsMjpegType(&mjpg2));
}

// Two permissions steer the result. WMV1 and WMV3 pass with allowWmv alone, while MP43 with
// allowWmv 1 and allowMs 0 is refused and M4S2 passes with allowMs alone. The ASF rows follow
// allowWmv: video media with 0 and 1 is refused.
TEST(WindowsMediaVideoType, KindsAndPermissions) {
  struct Row {
    GUID major, subtype;
    BYTE allowWmv, allowMs;
    HRESULT hr;
    // The expected flag after the call, which is separate from the result: the MP43 row is refused
    // and still expects true.
    bool msMpeg4;
  };
  const Row rows[] = {
      {MEDIATYPE_AsfStream, ASF_Video_Media, 1, 1, S_OK, false},
      {MEDIATYPE_AsfStream, ASF_Audio_Media, 1, 0, S_OK, false},
      {MEDIATYPE_AsfStream, ASF_Video_Media, 0, 1, VFW_E_UNSUPPORTED_STREAM, false},
      {MEDIATYPE_AsfStream, F("WMV3"), 1, 1, VFW_E_UNSUPPORTED_STREAM, true},
      {MEDIATYPE_Audio, F("WMV3"), 1, 1, VFW_E_UNSUPPORTED_STREAM, true},
      {MEDIATYPE_Video, F("WMV1"), 1, 0, S_OK, false},
      {MEDIATYPE_Video, F("WMV3"), 1, 0, S_OK, false},
      {MEDIATYPE_Video, F("WMVP"), 0, 1, VFW_E_UNSUPPORTED_STREAM, false},
      {MEDIATYPE_Video, F("MP43"), 1, 0, VFW_E_UNSUPPORTED_STREAM, true},
      {MEDIATYPE_Video, F("mp43"), 1, 1, S_OK, true},
      {MEDIATYPE_Video, F("M4S2"), 0, 1, S_OK, true},
      {MEDIATYPE_Video, F("XVID"), 1, 1, VFW_E_UNSUPPORTED_STREAM, true},
  };
  for (const Row& r : rows) {
    const AM_MEDIA_TYPE mt = Type(r.major, r.subtype);
    BYTE wmv = r.allowWmv, ms = r.allowMs;
    // Starting from true means a row expecting false proves that the helper cleared the flag. A
    // row expecting true cannot tell a written true from an untouched one.
    bool isMs = true;  // "unchanged" is seen as true where no row sets it
    EXPECT_EQ(IsWindowsMediaVideoType(&mt, &wmv, &ms, &isMs), r.hr);
    EXPECT_EQ(isMs, r.msMpeg4);
  }
}

// A media type holding a block of `size` bytes (zeroed), freed by the test.
struct Block {
  // pbFormat points into the bytes vector of the same object, so the media type is valid only
  // while this Block lives, and a copied Block would still point at the first one's buffer.
  AM_MEDIA_TYPE mt{};
  std::vector<BYTE> bytes;
  Block(const GUID& format, size_t size, size_t bmiOffset, LONG width, LONG height) : bytes(size) {
    mt.majortype = MEDIATYPE_Video;
    mt.formattype = format;
    BITMAPINFOHEADER bih{};
    bih.biWidth = width;
    bih.biHeight = height;
    // A header that does not fit whole is left out, which keeps the copy inside the vector. The
    // short rows therefore carry a zeroed block.
    if (bmiOffset + sizeof(bih) <= size) std::memcpy(bytes.data() + bmiOffset, &bih, sizeof(bih));
    mt.cbFormat = ULONG(size);
    // data() of an empty vector need not be null, so the row of size 0 sets null explicitly.
    mt.pbFormat = size ? bytes.data() : nullptr;
  }
};

TEST(GetVideoSize, HeadersOfEveryFormatWithinTheBlock) {
  // MPEG1VIDEOINFO begins with a VIDEOINFOHEADER and MPEG2VIDEOINFO with a VIDEOINFOHEADER2, so
  // two offsets serve all four formats.
  const size_t vih = offsetof(VIDEOINFOHEADER, bmiHeader), vih2 = offsetof(VIDEOINFOHEADER2, bmiHeader);
  struct Row {
    GUID format;
    size_t size, offset;
    LONG w, h;
    HRESULT hr;
    LONG wantW, wantH;
  };
  // A negative height marks a top-down picture and is reported as its magnitude, -480 giving 480.
  // The smallest LONG has no positive counterpart, so it must fail instead of being negated.
  const Row rows[] = {
      {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), vih, 640, 480, S_OK, 640, 480},
      {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), vih, 640, -480, S_OK, 640, 480},
      {FORMAT_MPEGVideo, sizeof(MPEG1VIDEOINFO), vih, 352, 288, S_OK, 352, 288},
      {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), vih2, 1280, 720, S_OK, 1280, 720},
      {FORMAT_MPEG2Video, sizeof(MPEG2VIDEOINFO), vih2, 720, 576, S_OK, 720, 576},
      // Short blocks: the header is never read beyond cbFormat.
      {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER) - 1, vih, 640, 480, E_FAIL, -7, -7},
      {FORMAT_MPEG2Video, sizeof(VIDEOINFOHEADER), vih2, 720, 576, E_FAIL, -7, -7},
      {FORMAT_VideoInfo2, 8, vih2, 720, 576, E_FAIL, -7, -7},
      // A height of no size.
      {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), vih, 640, std::numeric_limits<LONG>::min(), E_FAIL, -7, -7},
      // Other formats and no block.
      {FORMAT_WaveFormatEx, sizeof(VIDEOINFOHEADER), vih, 640, 480, E_FAIL, -7, -7},
      {FORMAT_VideoInfo, 0, vih, 640, 480, E_FAIL, -7, -7},
  };
  for (const Row& r : rows) {
    Block b(r.format, r.size, r.offset, r.w, r.h);
    // No row expects -7 as a real size, so finding it after a failure shows that the call left
    // both outputs untouched.
    LONG w = -7, h = -7;
    EXPECT_EQ(GetVideoSize(&b.mt, &w, &h), r.hr) << r.size;
    EXPECT_EQ(w, r.wantW);
    EXPECT_EQ(h, r.wantH);
  }
  EXPECT_EQ(GetVideoSize(nullptr, nullptr, nullptr), E_POINTER);
}

}  // namespace
