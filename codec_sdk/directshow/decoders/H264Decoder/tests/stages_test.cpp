// The stages without a graph: input format blocks, the NAL rewriting across any cut, the
// caption pairs, picture flags, time stamps, quality levels and the output types.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "H264DecStages.h"

namespace {

// Builds an MPEG2VIDEOINFO block whose real size (`total`) and stated parameter set length
// (`declared`) are given separately, so that a test can make them disagree.
CMediaType Mpeg2Block(const std::vector<uint8_t>& sets, DWORD flags, ULONG declared, ULONG total) {
  std::vector<uint8_t> block(total, 0);
  MPEG2VIDEOINFO v{};
  v.hdr.AvgTimePerFrame = 400000;
  v.hdr.dwPictAspectRatioX = 16;
  v.hdr.dwPictAspectRatioY = 9;
  v.hdr.bmiHeader.biSize = 40;
  v.hdr.bmiHeader.biWidth = 176;
  v.hdr.bmiHeader.biHeight = 144;
  v.cbSequenceHeader = declared;
  v.dwFlags = flags;
  // The copy stops at the offset of dwSequenceHeader, 132, and not at the structure's full size,
  // because the parameter sets start inside its last member. With a total of 131 the header itself
  // is cut by one byte.
  std::memcpy(block.data(), &v, std::min<size_t>(total, offsetof(MPEG2VIDEOINFO, dwSequenceHeader)));
  if (total > 132) std::memcpy(block.data() + 132, sets.data(), std::min<size_t>(sets.size(), total - 132));
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_AVC1);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  mt.SetFormat(block.data(), total);
  return mt;
}

TEST(H264DecStages, InputFormatBlocks) {
  // Two units with 2-byte lengths: 3 bytes from 0x67, then 2 bytes from 0x68, 9 bytes in all. A
  // block that holds them is 132 + 9 = 141 bytes, so a declared length of 10 reaches one byte too
  // far.
  const std::vector<uint8_t> sets = {0, 3, 0x67, 1, 2, 0, 2, 0x68, 3};
  struct Case {
    const char* name;
    DWORD flags;
    ULONG declared, total;
    HRESULT hr;
    int length_size;
  } cases[] = {
      {"dwFlags 2: 2-byte lengths", 2, 9, 141, S_OK, 2},
      {"dwFlags 0 keeps 4", 0, 9, 141, S_OK, 4},
      {"dwFlags 5 keeps 4", 5, 9, 141, S_OK, 4},
      {"length past the block", 4, 10, 141, VFW_E_TYPE_NOT_ACCEPTED, 4},
      {"block shorter than its header", 4, 0, 131, VFW_E_TYPE_NOT_ACCEPTED, 4},
      {"no parameter sets", 4, 0, 132, S_OK, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264DecInputFormat f;
    EXPECT_EQ(H264DecAnalyseInput(Mpeg2Block(sets, c.flags, c.declared, c.total), &f), c.hr);
    // The output fields are checked only for accepted types.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(f.nal_length_size, c.length_size);
    EXPECT_TRUE(f.length_prefixed);
    EXPECT_EQ(f.parameter_sets.size(), c.declared);
    EXPECT_EQ(f.width, 176);
    EXPECT_EQ(f.aspect_x, 16);
    EXPECT_EQ(f.frame_duration, 400000);
  }
  // A VIDEOINFOHEADER too short for its bitmap header, and an unknown format type.
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_H264);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biWidth = 64;
  vih.bmiHeader.biHeight = 48;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih - 1);
  H264DecInputFormat f;
  EXPECT_EQ(H264DecAnalyseInput(mt, &f), VFW_E_TYPE_NOT_ACCEPTED);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  EXPECT_EQ(H264DecAnalyseInput(mt, &f), S_OK);
  EXPECT_FALSE(f.length_prefixed);
  // VIDEOINFOHEADER has no aspect ratio fields, so the picture size stands in for them.
  EXPECT_EQ(f.aspect_x, 64);
  EXPECT_EQ(f.aspect_y, 48);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  EXPECT_EQ(H264DecAnalyseInput(mt, &f), VFW_E_TYPE_NOT_ACCEPTED);
  // Subtypes: the lower-case avc1 is a start-code stream; rows that appear twice count twice.
  mt.SetFormatType(&FORMAT_VideoInfo);
  const GUID lower = FourCCGuid(MakeFourCC('a', 'v', 'c', '1'));
  mt.SetSubtype(&lower);
  EXPECT_EQ(H264DecInputRows(mt), 1);
  ASSERT_EQ(H264DecAnalyseInput(mt, &f), S_OK);
  EXPECT_FALSE(f.length_prefixed);
  const GUID x264 = FourCCGuid(MakeFourCC('X', '2', '6', '4'));
  mt.SetSubtype(&x264);
  EXPECT_EQ(H264DecInputRows(mt), 2);
  mt.SetSubtype(&MEDIASUBTYPE_YV12);
  EXPECT_EQ(H264DecInputRows(mt), 0);
}

// A decoder stand-in that takes at most `bite` bytes a call and records what it took.
struct Recorder {
  std::vector<uint8_t> taken;
  uint32_t bite = 7;
  // Answers the count taken, which may be less than offered; the rewriter must then offer the rest
  // again.
  uint32_t Copy(const uint8_t* p, uint32_t n) {
    const uint32_t k = std::min(n, bite);
    taken.insert(taken.end(), p, p + k);
    return k;
  }
};

TEST(H264DecStages, LengthPrefixedUnitsBecomeStartCodesAcrossAnyCut) {
  // The fixed seed gives the same units and cuts on each run, so a failure can be repeated.
  std::mt19937 rng(85);
  for (int size : {1, 2, 4}) {
    SCOPED_TRACE(size);
    // Units of random lengths (one of them empty), with `size`-byte lengths.
    std::vector<uint8_t> in, want;
    for (int u = 0; u < 40; ++u) {
      // A one-byte length can't state more than 255, hence the lower limit of 200 for that size.
      const uint32_t len = u == 7 ? 0 : 1 + rng() % (size == 1 ? 200 : 900);
      // Big-endian: a length of 300 in two bytes goes out as 0x01, 0x2C.
      for (int b = size - 1; b >= 0; --b) in.push_back(static_cast<uint8_t>(len >> (8 * b)));
      // An empty unit still has its length bytes in the input but must leave no start code in the
      // output.
      if (len) want.insert(want.end(), {0, 0, 0, 1});
      for (uint32_t i = 0; i < len; ++i) {
        const uint8_t v = static_cast<uint8_t>(rng());
        in.push_back(v);
        want.push_back(v);
      }
    }
    for (int trial = 0; trial < 20; ++trial) {
      Recorder r;
      r.bite = 1 + rng() % 50;
      H264DecNalRewriter w;
      w.Reset(true, size);
      int drains = 0;
      for (size_t at = 0; at < in.size();) {
        // Cuts of 1 to 300 bytes can fall inside a length field as well as inside a unit, so the
        // rewriter has to carry both states from one call to the next.
        const size_t n = std::min<size_t>(in.size() - at, 1 + rng() % 300);
        w.Feed(in.data() + at, static_cast<uint32_t>(n), [&](const uint8_t* p, uint32_t k) { return r.Copy(p, k); },
               [&] { return ++drains, false; });
        at += n;
      }
      ASSERT_EQ(r.taken, want);
      EXPECT_GT(drains, 0);
    }
  }
  // Start-code input goes through as it is; a decoder that takes nothing ends the call.
  H264DecNalRewriter w;
  w.Reset(false, 4);
  Recorder r;
  const uint8_t bytes[] = {0, 0, 1, 0x65, 1, 2, 3};
  w.Feed(bytes, 7, [&](const uint8_t* p, uint32_t k) { return r.Copy(p, k); }, [] { return false; });
  EXPECT_EQ(r.taken.size(), 7u);
  int calls = 0;
  // The decoder takes nothing and the drain callback frees nothing, so another try could go on
  // forever; Feed must give up after one.
  w.Feed(bytes, 7, [&](const uint8_t*, uint32_t) { return ++calls, 0u; }, [] { return false; });
  EXPECT_EQ(calls, 1);
}

TEST(H264DecStages, CaptionPairs) {
  // In the GA94 rows 0x43 holds the process flag 0x40 and a count of 3. Each triple is a marker
  // and two bytes: 0xFC and 0xFD are kept, 0xF8 is dropped. A count of 5 with one triple present
  // yields just that one.
  struct Case {
    const char* name;
    std::vector<uint8_t> entry;
    std::vector<uint8_t> pairs;
  } cases[] = {
      {"GA94 two valid pairs of three", {'G', 'A', '9', '4', 3, 0x43, 0xFF, 0xFC, 0x94, 0x20, 0xF8, 1, 2, 0xFD, 0x80, 0x80},
       {0x94, 0x20, 0x80, 0x80}},
      {"GA94 without process flag", {'G', 'A', '9', '4', 3, 0x03, 0xFF, 0xFC, 0x94, 0x20}, {}},
      {"GA94 wrong type code", {'G', 'A', '9', '4', 4, 0x41, 0xFF, 0xFC, 0x94, 0x20}, {}},
      {"GA94 count past the entry", {'G', 'A', '9', '4', 3, 0x45, 0xFF, 0xFC, 0x11, 0x22}, {0x11, 0x22}},
      // Bit-string form: bytes up to the first with its lowest bit set, 5 bits count (2), 4
      // bits, then pairs with one bit after each and nine before each later one.
      {"bit string two pairs",
       {0, 0, 0, 0, 3, 0x80, 0x00, 0x01, 0b00010'000, 0b0'1010101, 0b0'1100110, 0b0'0'000000, 0b000'10000,
        0b0001'0000, 0b0010'0000},
       {0xAA, 0xCC, 0x80, 0x81}},
      {"bit string cut", {0, 0, 0, 0, 3, 0x81, 0x01, 0b00001'000, 0b0'1010101}, {}},
      {"too short", {'G', 'A', '9', '4'}, {}},
      {"other user data", {1, 2, 3, 4, 5, 6, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit and the result count pairs, not bytes: 128 pairs fill the 256-byte buffer.
    uint8_t out[256];
    const int n = H264DecCaptionPairs(c.entry.data(), static_cast<uint32_t>(c.entry.size()), out, 128);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2 * n), c.pairs);
  }
}

TEST(H264DecStages, PictureFlagsTimesAndQualityLevels) {
  // Progressive pictures and modes 1 and 2 give no flags at all. For interlaced ones, top field
  // first adds 0x04 to the interlace flags in modes 0 and 3, but to the type-specific flags only
  // in mode 3.
  struct Flags {
    bool progressive, tff, rff;
    int mode;
    DWORD interlace, type_specific;
  } flags[] = {
      {true, true, true, 0, 0, 0},         {false, false, false, 0, 0x61, 0x08}, {false, true, true, 0, 0x65, 0x48},
      {false, false, true, 3, 0x01, 0x40}, {false, true, false, 3, 0x05, 0x04},  {false, true, true, 2, 0, 0},
      {false, true, true, 1, 0, 0},
  };
  for (const Flags& f : flags) {
    const H264DecPictureFlags got = H264DecInterlaceFlags(f.progressive, f.tff, f.rff, f.mode);
    EXPECT_EQ(got.interlace, f.interlace);
    EXPECT_EQ(got.type_specific, f.type_specific);
  }
  // Synchronizing off: the first picture starts at 0, each later one follows by its duration.
  H264DecClock clock;
  clock.Reset(true);
  int64_t start, stop;
  clock.Stamp(400000, 1.0, &start, &stop);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, 400000);
  // The rate divides the duration: 400000 at 2.0 lasts 200000, so the picture runs from 400000 to
  // 600000.
  clock.Stamp(400000, 2.0, &start, &stop);
  EXPECT_EQ(start, 400000);
  EXPECT_EQ(stop, 600000);
  clock.Stamp(0, 1.0, &start, &stop);
  EXPECT_EQ(stop, start + 1) << "a stop never equals its start";
  // Without synchronizing off the base is far negative until a timed picture comes.
  clock.Reset(false);
  clock.Stamp(400000, 1.0, &start, &stop);
  EXPECT_LT(start, 0);
  // A damaged stream's times near the ends of the range stay there instead of wrapping.
  clock.base = INT64_MAX - 10;
  clock.elapsed = 0;
  clock.last_stop = 0;
  EXPECT_EQ(clock.Stamp(400000, 1.0, &start, &stop), INT64_MAX);
  EXPECT_EQ(start, INT64_MAX - 10);
  EXPECT_EQ(stop, INT64_MAX);
  // The quotient is far beyond 64 bits and must be limited before it is converted to an integer.
  // Start and stop are then equal, as there is no room left for the usual one-unit gap.
  clock.Stamp(INT64_MAX, 1e-9, &start, &stop);
  EXPECT_EQ(start, INT64_MAX);
  EXPECT_EQ(stop, INT64_MAX);
  clock.last_stop = INT64_MIN;
  EXPECT_EQ(clock.Stamp(1, 1.0, &start, &stop), INT64_MAX) << "the aged time saturates";

  const int64_t t = 400000;
  // Levels rise after 10, 50 and 100 picture durations, and each limit still belongs to the lower
  // level. At 400000 units (40 ms) a picture, level 1 begins just past 400 ms.
  struct Level {
    int64_t late;
    int32_t level;
  } levels[] = {{-5, 0}, {0, 0}, {10 * t, 0}, {10 * t + 1, 1}, {50 * t, 1}, {50 * t + 1, 2}, {100 * t, 2}, {100 * t + 1, 3}};
  for (const Level& l : levels) EXPECT_EQ(H264DecLatenessLevel(l.late, t), l.level) << l.late;
}

TEST(H264DecStages, OutputTypes) {
  H264DecStreamInfo info;
  info.width = 176;
  info.height = 144;
  info.aspect_x = 4;
  info.aspect_y = 3;
  info.frame_duration = 400000;
  CMediaType mt;
  EXPECT_EQ(H264DecOutputType(7, 1, 2, info, &mt), VFW_S_NO_MORE_ITEMS) << "VideoInfo2 offers 0 to 6";
  EXPECT_EQ(H264DecOutputType(-1, 1, 2, info, &mt), E_INVALIDARG);
  ASSERT_EQ(H264DecOutputType(7, 2, 2, info, &mt), S_OK) << "Both offers a VIDEOINFOHEADER YV12 at 7";
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YV12);
  // Format type 2 offers the seven subtypes twice, VideoInfo2 at 0 to 6 and VIDEOINFOHEADER at 7
  // to 13, so 14 is the first index past the end.
  EXPECT_EQ(H264DecOutputType(14, 2, 2, info, &mt), VFW_S_NO_MORE_ITEMS);
  const GUID order[7] = {MEDIASUBTYPE_YV12,  MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_UYVY,  MEDIASUBTYPE_RGB32,
                         MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555};
  // Plain products are enough because no row needs padding at this width: 176 pixels of RGB24 take
  // 528 bytes, a multiple of four.
  const DWORD sizes[7] = {176 * 144 * 3 / 2, 176 * 144 * 2, 176 * 144 * 2, 176 * 144 * 4, 176 * 144 * 3, 176 * 144 * 2,
                          176 * 144 * 2};
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(H264DecOutputType(i, 1, 3, info, &mt), S_OK);
    EXPECT_EQ(mt.subtype, order[i]);
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    EXPECT_EQ(v->bmiHeader.biSizeImage, sizes[i]);
    EXPECT_EQ(v->dwInterlaceFlags, 0x81u) << "renderer-side deinterlacing";
    EXPECT_EQ(v->dwPictAspectRatioX, 4u);
    // Bytes times 8 bits times 10,000,000 time units a second, over the duration: YV12 gives 38016
    // * 200 = 7,603,200. The product before the division exceeds 32 bits, hence int64_t.
    EXPECT_EQ(v->dwBitRate, static_cast<DWORD>(int64_t(sizes[i]) * 80000000 / 400000));
    EXPECT_EQ(v->AvgTimePerFrame, 400000);
  }
  // A stream may state no duration; the bit rate must then be 0 instead of a division by zero.
  info.frame_duration = 0;
  ASSERT_EQ(H264DecOutputType(0, 0, 2, info, &mt), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->dwBitRate, 0u) << "no duration: no bit rate";
}

}  // namespace
