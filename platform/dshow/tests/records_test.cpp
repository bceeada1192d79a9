// Record layouts, identifiers and CMediaType copy, compare and partial match.
#include <gtest/gtest.h>

#include "com/api.h"
#include "dshow/base.h"

// Checks the byte layout of the format records, the GUIDs built from codes, the copying and
// matching of CMediaType, and llMulDiv's rounding and limits. Apart from the copy test, each test
// walks a table of rows with non-fatal expectations, so one wrong row does not hide the rest. The
// media type tests build their inputs through MakeType, and partial matching is checked in one
// direction: a full type against a possibly incomplete one.
TEST(Records, FormatBlocksHaveTheirStoredLayouts) {
  struct Row {
    const char* name;
    size_t size, expected;
  } rows[] = {
      {"BITMAPINFOHEADER", sizeof(BITMAPINFOHEADER), 40},
      {"VIDEOINFOHEADER", sizeof(VIDEOINFOHEADER), 88},
      {"VIDEOINFOHEADER2", sizeof(VIDEOINFOHEADER2), 112},
      {"MPEG1VIDEOINFO", sizeof(MPEG1VIDEOINFO), 104},
      {"MPEG2VIDEOINFO", sizeof(MPEG2VIDEOINFO), 136},
      {"WAVEFORMATEX", sizeof(WAVEFORMATEX), 18},
      {"MPEG1WAVEFORMAT", sizeof(MPEG1WAVEFORMAT), 40},
      {"MPEGLAYER3WAVEFORMAT", sizeof(MPEGLAYER3WAVEFORMAT), 30},
      {"WAVEFORMATEXTENSIBLE", sizeof(WAVEFORMATEXTENSIBLE), 40},
      {"AM_MEDIA_TYPE", sizeof(AM_MEDIA_TYPE), 88},
      // What the video decoders read at fixed offsets of a format block.
      {"VIH AvgTimePerFrame", offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40},
      {"VIH bmiHeader", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
      {"MPEG1 cbSequenceHeader", offsetof(MPEG1VIDEOINFO, cbSequenceHeader), 92},
      {"MPEG1 bSequenceHeader", offsetof(MPEG1VIDEOINFO, bSequenceHeader), 96},
      {"VIH2 aspect X", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56},
      {"VIH2 aspect Y", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), 60},
      {"VIH2 bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
      {"MPEG2 cbSequenceHeader", offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116},
      {"MPEG2 dwFlags", offsetof(MPEG2VIDEOINFO, dwFlags), 128},
      {"MPEG2 dwSequenceHeader", offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132},
      {"WFEXT SubFormat", offsetof(WAVEFORMATEXTENSIBLE, SubFormat), 24},
  };
  for (const Row& r : rows) EXPECT_EQ(r.size, r.expected) << r.name;
}

TEST(Records, IdentifiersBuiltFromCodesMatchTheirPublishedText) {
  // The first field of a GUID prints as one 32-bit number, so a four-character code reads
  // backwards in the text: YV12 is stored as the bytes 59 56 31 32 and appears as 32315659.
  struct Row {
    GUID id;
    const char16_t* text;
  } rows[] = {
      {MEDIATYPE_Video, u"{73646976-0000-0010-8000-00AA00389B71}"},
      {MEDIATYPE_Audio, u"{73647561-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_YV12, u"{32315659-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_H264, u"{34363248-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_PCM, u"{00000001-0000-0010-8000-00AA00389B71}"},
      {IID_IPin, u"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
      {FORMAT_VideoInfo2, u"{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
  };
  for (const Row& r : rows) {
    GUID parsed{};
    // Parsing has to succeed before the compare means anything, because `parsed` starts as all
    // zeros.
    ASSERT_EQ(CLSIDFromString(r.text, &parsed), S_OK);
    EXPECT_TRUE(parsed == r.id);
  }
}

namespace {
// An empty block skips SetFormat and leaves the type without a format. The check inside is an
// EXPECT because gtest's ASSERT macros need a function that returns void.
CMediaType MakeType(GUID major, GUID sub, GUID format, std::vector<BYTE> block) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&format);
  if (!block.empty()) {
    EXPECT_TRUE(mt.SetFormat(block.data(), ULONG(block.size())));
  }
  return mt;
}
}  // namespace

TEST(MediaType, CopiesOwnTheirFormatBlocks) {
  CMediaType a = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, {1, 2, 3, 4});
  CMediaType b(a);
  // Two owners of one block would free it twice, and a write through either would show in both.
  ASSERT_NE(a.Format(), b.Format());
  EXPECT_TRUE(a == b);
  b.Format()[0] = 9;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Format()[0], 1);
  CMediaType c;
  c = a;
  EXPECT_TRUE(c == a);
  // An assignment that freed its own block before copying would lose the bytes here.
  c = c;  // self assignment keeps the block
  EXPECT_TRUE(c == a);
  // Growing from 4 to 8 bytes must keep the old content in front (index 3 still holds 4) and leave
  // the added tail zero (index 7).
  BYTE* grown = c.AllocFormatBuffer(8);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[3], 4);
  EXPECT_EQ(grown[7], 0);
  AM_MEDIA_TYPE* task = CreateMediaType(&a);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(CMediaType(*task) == a);
  DeleteMediaType(task);
}

TEST(MediaType, CompareAndPartialMatch) {
  const CMediaType full = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, {1, 2, 3});
  struct Row {
    const char* what;
    CMediaType other;
    bool equal;
    // A null GUID in `other` matches whatever `full` has. The block counts once a format type is
    // given: {1, 2, 4} under FORMAT_VideoInfo fails against {1, 2, 3}, while the same row with
    // equal bytes passes with major and subtype null.
    bool partial;  // full.MatchesPartial(other)
  } rows[] = {
      {"identical", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, {1, 2, 3}), true, true},
      {"all null", MakeType(GUID_NULL, GUID_NULL, GUID_NULL, {}), false, true},
      {"major only", MakeType(MEDIATYPE_Video, GUID_NULL, GUID_NULL, {}), false, true},
      {"other major", MakeType(MEDIATYPE_Audio, GUID_NULL, GUID_NULL, {}), false, false},
      {"other subtype", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, GUID_NULL, {}), false, false},
      {"format, other bytes", MakeType(GUID_NULL, GUID_NULL, FORMAT_VideoInfo, {1, 2, 4}), false, false},
      {"format, same bytes", MakeType(GUID_NULL, GUID_NULL, FORMAT_VideoInfo, {1, 2, 3}), false, true},
      {"other format type", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, {1, 2, 3}), false, false},
      {"shorter block", MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, {1, 2}), false, false},
  };
  for (Row& r : rows) {
    EXPECT_EQ(full == r.other, r.equal) << r.what;
    EXPECT_EQ(bool(full.MatchesPartial(&r.other)), r.partial) << r.what;
  }
}

TEST(MulDiv, WideIntermediateAndSaturation) {
  struct Row {
    // `rnd` is added to the product before the division: 10 * 3 + 2 = 32, and 32 / 4 gives 8,
    // where plain truncation of 30 / 4 would give 7.
    LONGLONG a, b, c, rnd, expected;
  } rows[] = {
      {900000, 1000, 9, 0, 100000000},
      {0x7FFFFFFFFFFFFFFFLL, 1000, 9, 0, 0x7FFFFFFFFFFFFFFFLL},
      {-0x7FFFFFFFFFFFFFFFLL, 1000, 9, 0, (-0x7FFFFFFFFFFFFFFFLL - 1)},
      {10, 3, 4, 2, 8},
      {1LL << 40, 1LL << 20, 1LL << 30, 0, 1LL << 30},
  };
  // The second and third rows overflow 64 bits in the product and still in the quotient, so the
  // result stops at the largest or smallest LONGLONG. The last row's product is 2^60, and dividing
  // by 2^30 leaves 2^30.
  for (const Row& r : rows) EXPECT_EQ(llMulDiv(r.a, r.b, r.c, r.rnd), r.expected);
}
