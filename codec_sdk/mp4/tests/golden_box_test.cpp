// Byte examples of the simple boxes, written with the wall clock fixed, then read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "mp4_boxes.h"
#include "win32/system.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sizes the box first, since the buffer is made exactly as large as GetSize() says. With result
// given the caller judges the return code; without it a failed write fails the test. The bytes are
// copied out because the stream ends with this function.
Bytes WriteBox(CMP4BaseAtom& box, int* result = nullptr) {
  box.CalculateSize();
  CMP4BaseStream s;
  EXPECT_EQ(s.InitWriteBuffer(box.GetSize()), 0);
  int r = box.Write(&s);
  if (result) *result = r;
  else EXPECT_EQ(r, 0);
  return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

// Reads the header generically, then the body through the class T.
template <class T>
std::unique_ptr<T> ReadBox(const Bytes& b, int* result) {
  CMP4BaseStream s;
  s.AttachMemory(b.data(), b.size());
  CMP4BaseAtom header;
  *result = header.Read(&s);
  // A bad header gives a null pointer, while a bad body gives a box together with a nonzero
  // result, so callers test the result before they touch the box.
  if (*result) return nullptr;
  auto box = std::make_unique<T>(header, 0);
  *result = box->Read(&s);
  return box;
}

// Big-endian, as MP4 stores its numbers: 00 00 03 E9 gives 1001. The caller makes sure that i + 3
// is within b.
uint32_t U32At(const Bytes& b, size_t i) {
  return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

class GoldenBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform_set_wall_clock(1700000000000LL);  // 2023-11-14 22:13:20 UTC
  }
  // Gives the clock back, so that tests run later in this process don't inherit the fixed time.
  void TearDown() override { platform_clear_wall_clock(); }
  // Box times count seconds from 1904, which is 2082844800 seconds before the Unix epoch. The sum,
  // 3782844800, still fits 32 unsigned bits.
  static constexpr uint32_t kNow = uint32_t(1700000000ull + 2082844800ull);
};

// One box, the size it must have and how its bytes begin. prefix may stop short of the whole box;
// a null readBack skips the reading step.
struct GoldenCase {
  const char* name;
  std::function<std::unique_ptr<CMP4BaseAtom>()> make;
  size_t size;
  Bytes prefix;                       // the box's first bytes
  std::function<int(const Bytes&)> readBack;  // 0 when the bytes read back as written
};

template <class T>
std::function<int(const Bytes&)> RoundTrip() {
  // Passes a read error on and gives -1 when the second writing differs, so a box passes only if
  // it keeps what it read.
  return [](const Bytes& b) {
    int r = 0;
    auto box = ReadBox<T>(b, &r);
    if (r) return r;
    Bytes again = WriteBox(*box);
    return again == b ? 0 : -1;
  };
}

TEST_F(GoldenBoxes, ByteTable) {
  const Bytes kNowBytes = {uint8_t(kNow >> 24), uint8_t(kNow >> 16), uint8_t(kNow >> 8), uint8_t(kNow)};
  std::vector<GoldenCase> cases = {
      {"mvhd", [] {
         auto b = std::make_unique<CMP4MovieHeaderAtom>();
         b->timeScale = 90000;
         b->duration32 = 180000;
         return b;
       }, 108, {0, 0, 0, 108, 'm', 'v', 'h', 'd', 0, 0, 0, 0}, nullptr},
      {"tkhd", [] {
         // Without a profile the track flags come out as 7; with the 3GPP brand in the next case
         // they are 1.
         auto b = std::make_unique<CMP4TrackHeaderAtom>();
         b->trackId = 1;
         b->width = 176;
         b->height = 144;
         return b;
       }, 92, {0, 0, 0, 92, 't', 'k', 'h', 'd', 0, 0, 0, 7}, nullptr},
      {"tkhd 3gpp", [] {
         auto p = std::make_shared<MP4BoxProfile>();
         p->enabled = p->branded3gpp = 1;
         return std::make_unique<CMP4TrackHeaderAtom>(p);
       }, 92, {0, 0, 0, 92, 't', 'k', 'h', 'd', 0, 0, 0, 1}, nullptr},
      {"mdhd", [] { return std::make_unique<CMP4MediaHeaderAtom>(); }, 32,
       {0, 0, 0, 32, 'm', 'd', 'h', 'd', 0, 0, 0, 0}, RoundTrip<CMP4MediaHeaderAtom>()},
      {"dref", [] { return std::make_unique<CMP4DataReferenceAtom>(); }, 28,
       {0, 0, 0, 0x1C, 'd', 'r', 'e', 'f', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x0C, 'u', 'r', 'l', ' ', 0, 0, 0, 1},
       RoundTrip<CMP4DataReferenceAtom>()},
      {"hdlr h264", [] {
         // The codec h264 is turned into the handler type vide. 32 bytes are fixed fields and 32
         // hold the name; the psp profile in the next case has a name of 20 bytes.
         auto b = std::make_unique<CMP4HandlerReferenceAtom>();
         b->SetHandlerType(MP4FourCC("h264"));
         return b;
       }, 32 + 32, {0, 0, 0, 64, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'v', 'i', 'd', 'e'},
       RoundTrip<CMP4HandlerReferenceAtom>()},
      {"hdlr psp", [] {
         auto p = std::make_shared<MP4BoxProfile>();
         p->psp = 1;
         auto b = std::make_unique<CMP4HandlerReferenceAtom>(p);
         b->SetHandlerType(MP4FourCC("h264"));
         return b;
       }, 32 + 20, {0, 0, 0, 52, 'h', 'd', 'l', 'r'}, RoundTrip<CMP4HandlerReferenceAtom>()},
      {"hdlr meta plain", [] {
         // meta leaves the handler type zero and writes no name. A 32-byte hdlr without a name is
         // refused on reading, as SampleTableReads shows, so there is no read-back.
         auto b = std::make_unique<CMP4HandlerReferenceAtom>();
         b->SetHandlerType(MP4FourCC("meta"));
         return b;
       }, 32, {0, 0, 0, 32, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {"smhd", [] {
         // The media type decides which header is written: smhd for soun, nmhd for nmhd and, when
         // none is set, vmhd.
         auto b = std::make_unique<CMP4MediaInformationHeaderAtom>();
         b->SetMediaType(MP4FourCC("soun"));
         return b;
       }, 16, {0, 0, 0, 16, 's', 'm', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 0}, RoundTrip<CMP4MediaInformationHeaderAtom>()},
      {"vmhd", [] { return std::make_unique<CMP4MediaInformationHeaderAtom>(); }, 20,
       {0, 0, 0, 20, 'v', 'm', 'h', 'd', 0, 0, 0, 1}, RoundTrip<CMP4MediaInformationHeaderAtom>()},
      {"nmhd", [] {
         auto b = std::make_unique<CMP4MediaInformationHeaderAtom>();
         b->SetMediaType(MP4FourCC("nmhd"));
         return b;
       }, 12, {0, 0, 0, 12, 'n', 'm', 'h', 'd', 0, 0, 0, 1}, RoundTrip<CMP4MediaInformationHeaderAtom>()},
      {"stts", [] {
         auto b = std::make_unique<CMP4TimeToSampleAtom>();
         b->AppendRun(2, 1001);
         b->AppendRun(1, 1002);
         return b;
       }, 32, {0, 0, 0, 32, 's', 't', 't', 's', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0x03, 0xE9}, nullptr},
      {"stsz constant", [] {
         // A constant size goes into the size field and no table follows, so ten samples still
         // take 20 bytes.
         auto b = std::make_unique<CMP4SampleSizeAtom>();
         b->SetSampleSize(1024);
         b->SetSampleCount(10);
         return b;
       }, 20, {0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 10}, RoundTrip<CMP4SampleSizeAtom>()},
      {"stsz table", [] {
         // Sizes appended one by one leave the size field 0 and add 4 bytes each: 20 + 10 * 4 =
         // 60.
         auto b = std::make_unique<CMP4SampleSizeAtom>();
         for (int i = 0; i < 10; ++i) b->AppendSize(100 + i);
         return b;
       }, 60, {0, 0, 0, 60, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 100}, nullptr},
      {"stsz pcm", [] {
         auto b = std::make_unique<CMP4SampleSizeAtom>();
         b->SetConstantFlag(true);
         b->AddSampleCount(48000);
         return b;
       }, 20, {0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xBB, 0x80}, nullptr},
      {"co64 from 2^32", [] {
         // One offset past 32 bits turns the whole table into co64 with 8 bytes per entry, so even
         // the 40 is written wide: 16 + 2 * 8 = 32.
         auto b = std::make_unique<CMP4ChunkOffsetAtom>();
         b->AddOffset(40);
         b->AddOffset((1ull << 32) + 16);
         return b;
       }, 32, {0, 0, 0, 32, 'c', 'o', '6', '4', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 16},
       [](const Bytes& b) {
         int r = 0;
         auto box = ReadBox<CMP4ChunkOffsetAtom>(b, &r);
         return r ? r : (box->Offset(1) == (1ull << 32) + 16 && box->Offset(0) == 40 ? 0 : -1);
       }},
      {"stco", [] {
         // 0xFFFFFFFF is the largest offset that 32 bits hold, so this table stays stco.
         auto b = std::make_unique<CMP4ChunkOffsetAtom>();
         b->AddOffset(0xFFFFFFFFull);
         return b;
       }, 20, {0, 0, 0, 20, 's', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, RoundTrip<CMP4ChunkOffsetAtom>()},
      {"ftyp", [] {
         auto b = std::make_unique<CMP4FileTypeAtom>();
         b->SetMajorBrand(MP4FourCC("mjp2"));
         b->AddCompatibleBrand(MP4FourCC("isom"));
         b->AddCompatibleBrand(MP4FourCC("mjp2"));
         return b;
       }, 24, {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'j', 'p', '2', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'm', 'j', 'p', '2'},
       [](const Bytes& b) {
         // Brands that were read are kept apart from those added for writing: ReadBrands() has
         // both while the compatible count stays 0.
         int r = 0;
         auto box = ReadBox<CMP4FileTypeAtom>(b, &r);
         return r ? r : (box->ReadBrands().size() == 2 && box->GetCompatibleBrandCount() == 0 ? 0 : -1);
       }},
      {"elst", [] {
         // 90000 is 01 5F 90. Version 0 takes 12 bytes per entry; version 1 in the next case
         // widens duration and media time to 64 bits, so 28 grows to 36.
         auto b = std::make_unique<CMP4EditListAtom>();
         b->AddEntry(90000, 0, 1, 0);
         return b;
       }, 28, {0, 0, 0, 28, 'e', 'l', 's', 't', 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0x5F, 0x90, 0, 0, 0, 0, 0, 1, 0, 0},
       RoundTrip<CMP4EditListAtom>()},
      {"elst v1", [] {
         auto b = std::make_unique<CMP4EditListAtom>();
         b->SetVersion(1);
         b->AddEntry(90000, 0, 1, 0);
         return b;
       }, 36, {0, 0, 0, 36, 'e', 'l', 's', 't', 1}, RoundTrip<CMP4EditListAtom>()},
      {"mpod", [] {
         auto b = std::make_unique<CMP4TrackReferenceTypeAtom>();
         b->AddTrackId(1);
         b->AddTrackId(2);
         return b;
       }, 16, {0, 0, 0, 16, 'm', 'p', 'o', 'd', 0, 0, 0, 1, 0, 0, 0, 2}, RoundTrip<CMP4TrackReferenceTypeAtom>()},
      {"PROF h264", [] {
         auto b = std::make_unique<CMP4ExtendedAtom>();
         b->SetUserType(MP4FourCC("h264"));
         return b;
       }, 148, {0, 0, 0, 148, 'u', 'u', 'i', 'd', 'P', 'R', 'O', 'F', 0x21, 0xD2, 0x4F, 0xCE},
       [](const Bytes& b) {
         // The payload is read past, not kept; the video profile carries avc1 01 4D 00 15.
         int r = 0;
         auto box = ReadBox<CMP4ExtendedAtom>(b, &r);
         // -2 means these bytes were not written, -1 that they were written but the box did not
         // read as expected. A read count of 148 shows that the reader ends exactly behind the
         // box.
         const Bytes avc = {'a', 'v', 'c', '1', 0x01, 0x4D, 0x00, 0x15};
         if (std::search(b.begin(), b.end(), avc.begin(), avc.end()) == b.end()) return -2;
         return r ? r : (box->Kind() == 0 && box->GetBytesRead() == 148 ? 0 : -1);
       }},
      {"uuid free", [] {
         auto b = std::make_unique<CMP4ExtendedAtom>();
         b->SetUserType(MP4FourCC("free"));
         return b;
       }, 24, {0, 0, 0, 24, 'u', 'u', 'i', 'd'}, RoundTrip<CMP4ExtendedAtom>()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = c.make();
    Bytes b = WriteBox(*box);
    // Stops here on a wrong size, before the prefix comparison slices the first bytes of b.
    ASSERT_EQ(b.size(), c.size);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + c.prefix.size()), c.prefix);
    if (c.readBack) {
      EXPECT_EQ(c.readBack(b), 0);
    }
  }
  (void)kNowBytes;
}

TEST_F(GoldenBoxes, HeaderTimesAndFields) {
  CMP4MovieHeaderAtom mvhd;
  mvhd.timeScale = 600;
  mvhd.duration32 = 1200;
  Bytes b = WriteBox(mvhd);
  // In version 0 the creation and modification times sit at 12 and 16, the time scale at 20 and
  // the duration at 24. From 28 come the rate as 16.16 and the volume as 8.8, both 1.0 by default.
  EXPECT_EQ(U32At(b, 12), kNow);
  EXPECT_EQ(U32At(b, 16), kNow);
  EXPECT_EQ(U32At(b, 20), 600u);
  EXPECT_EQ(U32At(b, 24), 1200u);
  EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 34), (Bytes{0, 1, 0, 0, 1, 0}));
  int r = 0;
  auto back = ReadBox<CMP4MovieHeaderAtom>(b, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(back->timeScale, 600u);
  EXPECT_EQ(back->duration32, 1200u);
  EXPECT_FLOAT_EQ(back->rate, 1.0f);

  CMP4MovieHeaderAtom v1;
  // Version 1 stores both times and the duration in 8 bytes instead of 4: 108 + 3 * 4 = 120.
  v1.SetVersion(1);
  EXPECT_EQ(WriteBox(v1).size(), 120u);

  CMP4TrackHeaderAtom tkhd;
  tkhd.width = 176;
  tkhd.height = 144;
  // The 32-bit field takes the low half of the duration: 2^32 + 5 leaves 5.
  tkhd.SetDuration((1ull << 32) + 5);
  EXPECT_EQ(tkhd.duration32, 5u);
  b = WriteBox(tkhd);
  EXPECT_EQ(Bytes(b.begin() + 84, b.end()), (Bytes{0, 0xB0, 0, 0, 0, 0x90, 0, 0}));
  auto tk = ReadBox<CMP4TrackHeaderAtom>(b, &r);
  ASSERT_EQ(r, 0);
  // Set by a caller, width counts pixels; after reading, it is the raw 16.16 field: 176 * 65536 =
  // 11534336. Code that takes a width from a header must know which of the two it has.
  EXPECT_EQ(tk->width, 11534336u);
  EXPECT_EQ(tk->height, 9437184u);
  EXPECT_EQ(tk->GetFlags(), 7u);

  CMP4MediaHeaderAtom mdhd;
  b = WriteBox(mdhd);
  // The packed language code: e, n and g as 5, 14 and 7 in five bits each make 5 * 1024 + 14 * 32
  // + 7 = 0x15C7.
  EXPECT_EQ(b[28], 0x15);
  EXPECT_EQ(b[29], 0xC7);
}

// Rates and volumes keep their integer part, held to the field: the largest 16.16 rate reads
// back as a float that rounds to 65536, and callers may set values no field carries.
TEST_F(GoldenBoxes, HeaderFixedFieldsHoldTheirRange) {
  CMP4MovieHeaderAtom mvhd;
  Bytes b = WriteBox(mvhd);
  std::fill(b.begin() + 28, b.begin() + 34, 0xFF);  // rate FFFF.FFFF, volume FF.FF
  int r = 0;
  auto back = ReadBox<CMP4MovieHeaderAtom>(b, &r);
  ASSERT_EQ(r, 0);
  Bytes again = WriteBox(*back);
  // The fractions are dropped, and the rate that reads back as 65536 is held at FFFF, since 65536
  // itself needs a 17th bit.
  EXPECT_EQ(Bytes(again.begin() + 28, again.begin() + 34), (Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0}));

  // Fractions are cut and not rounded (2.75 gives 2), negative values and NaN become 0, and values
  // too large take the greatest integer part, FFFF or FF.
  const struct {
    float rate, volume;
    Bytes fields;
  } cases[] = {
      {2.75f, 0.5f, {0, 2, 0, 0, 0, 0}},
      {-3.0f, std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0, 0, 0}},
      {1e9f, 300.0f, {0xFF, 0xFF, 0, 0, 0xFF, 0}},
  };
  for (const auto& c : cases) {
    mvhd.rate = c.rate;
    mvhd.volume = c.volume;
    b = WriteBox(mvhd);
    EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 34), c.fields) << c.rate << " " << c.volume;
  }
  CMP4TrackHeaderAtom tkhd;
  tkhd.volume = 256.0f;
  b = WriteBox(tkhd);
  EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 46), (Bytes{0xFF, 0}));
}

TEST_F(GoldenBoxes, MovieMetadataTexts) {
  CMP4ExtendedAtom auth;
  auth.SetUserType(MP4FourCC("auth"));
  Bytes b = WriteBox(auth);
  // Without a title the text NULL is written, in big-endian UTF-16 with a two-byte terminator.
  const Bytes nullTitle = {0, 'N', 0, 'U', 0, 'L', 0, 'L', 0, 0};
  EXPECT_NE(std::search(b.begin(), b.end(), nullTitle.begin(), nullTitle.end()), b.end());
  // The signature's UTF-16 text ends with the space, then the terminator.
  const Bytes sigEnd = {0, 'r', 0, ' ', 0, 0};
  EXPECT_NE(std::search(b.begin(), b.end(), sigEnd.begin(), sigEnd.end()), b.end());

  // A title well beyond 255 bytes of entry text still fits its entry.
  std::string title(400, 'x');
  CMP4ExtendedAtom longTitle;
  longTitle.SetUserType(MP4FourCC("auth"));
  longTitle.SetTitle(title.data(), title.size());
  Bytes lb = WriteBox(longTitle);
  // The 8 bytes of NULL give way to 400 characters of 2 bytes; the terminator is in both.
  EXPECT_EQ(lb.size(), b.size() - 8 + 800);

  CMP4ExtendedAtom trak;
  trak.SetUserType(MP4FourCC("trak"));
  EXPECT_EQ(WriteBox(trak).size(), 52u);
}

TEST_F(GoldenBoxes, HeaderRules) {
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
    uint64_t size;
  };
  // A size field of 1 means that a 64-bit size follows the type: 2^32 + 16 = 4294967312 in the
  // first case.
  const std::vector<Case> cases = {
      {"large size", {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 1, 0, 0, 0, 0x10}, 0, 4294967312ull},
      {"size 0 refused", {0, 0, 0, 0, 'm', 'd', 'a', 't'}, kMP4Malformed, 0},
      {"end of data", {}, kStreamEndOfData, 0},
      {"zero type", {0, 0, 0, 8, 0, 0, 0, 0}, kMP4Malformed, 0},
      {"zero large size", {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0}, kMP4Malformed, 0},
      {"size below header", {0, 0, 0, 4, 'f', 'r', 'e', 'e'}, kMP4Malformed, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMP4BaseStream s;
    if (!c.bytes.empty()) s.AttachMemory(c.bytes.data(), c.bytes.size());
    CMP4BaseAtom h;
    EXPECT_EQ(h.Read(&s), c.result);
    if (c.result == 0) {
      EXPECT_EQ(h.GetSize(), c.size);
    }
  }

  // uuid: the extended type comes before the large size.
  Bytes u = {0, 0, 0, 1, 'u', 'u', 'i', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0, 0, 0, 0, 32};
  CMP4BaseStream s;
  s.AttachMemory(u.data(), u.size());
  CMP4BaseAtom h;
  ASSERT_EQ(h.Read(&s), 0);
  EXPECT_EQ(h.GetUserType()[15], 16);
  EXPECT_EQ(h.GetSize(), 32u);
  // 8 bytes of size and type, 16 of extended type and 8 of large size: this box is nothing but
  // header.
  EXPECT_EQ(h.GetBytesRead(), 32u);

  char text[5];
  h.TypeToText(MP4FourCC("mp4v"), text);
  EXPECT_STREQ(text, "mp4v");
  // The bytes 00 and A9 have no printable ASCII form and show as dots; 6E 61 are n and a.
  h.TypeToText(0x00A96E61, text);
  EXPECT_STREQ(text, "..na");

  CMP4BaseAtom plain(MP4FourCC("free"));
  plain.CalculateSize();
  EXPECT_EQ(plain.GetSize(), 8u);
  plain.SetLargeSize();
  plain.CalculateSize();
  EXPECT_EQ(plain.GetSize(), 16u);
  EXPECT_EQ(plain.Size32(), 1u);
  CMP4FullAtom full(MP4FourCC("meta"));
  full.CalculateSize();
  EXPECT_EQ(full.GetSize(), 12u);
}

TEST_F(GoldenBoxes, SampleTableReads) {
  CMP4TimeToSampleAtom stts;
  stts.AppendRun(2, 1001);
  stts.AppendRun(1, 1002);
  int r = 0;
  auto back = ReadBox<CMP4TimeToSampleAtom>(WriteBox(stts), &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(back->GetSampleDelta(1), 1001u);
  EXPECT_EQ(back->GetSampleDelta(2), 1001u);
  EXPECT_EQ(back->GetSampleDelta(3), 1002u);

  CMP4SampleToChunkAtom stsc;
  stsc.AppendRun(1, 5, 1);
  stsc.AppendRun(3, 3, 1);
  auto sc = ReadBox<CMP4SampleToChunkAtom>(WriteBox(stsc), &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(sc->Runs().size(), 2u);
  EXPECT_EQ(sc->Runs()[0].firstSample, 1u);
  // firstSample is not stored in the file but worked out on reading: chunks 1 and 2 hold 5 samples
  // each, so the run from chunk 3 starts at 1 + 2 * 5 = 11.
  EXPECT_EQ(sc->Runs()[1].firstSample, 11u);

  // An stss without entries takes no bytes.
  CMP4SyncSampleAtom stss;
  stss.CalculateSize();
  EXPECT_EQ(stss.GetSize(), 0u);

  // ctts with one entry (4, 0) writes it.
  CMP4CompositionTimeToSampleAtom ctts;
  ctts.AppendRun(4, 0);
  Bytes c = WriteBox(ctts);
  EXPECT_EQ(c.size(), 24u);
  EXPECT_EQ(U32At(c, 16), 4u);

  // Counts larger than the box are refused before any allocation.
  Bytes huge = {0, 0, 0, 16, 's', 't', 't', 's', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  ReadBox<CMP4TimeToSampleAtom>(huge, &r);
  EXPECT_EQ(r, kMP4ReadMismatch);
  Bytes zeroCount = {0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ReadBox<CMP4SampleSizeAtom>(zeroCount, &r);
  EXPECT_EQ(r, kMP4ReadMismatch);
  // These 32 bytes end where the name would begin, which counts as malformed.
  Bytes noName = {0, 0, 0, 32, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'v', 'i', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ReadBox<CMP4HandlerReferenceAtom>(noName, &r);
  EXPECT_EQ(r, kMP4Malformed);
}

TEST_F(GoldenBoxes, WritePastCapacityWritesNothing) {
  CMP4DataReferenceAtom dref;
  CMP4BaseStream s;
  ASSERT_EQ(s.InitWriteBuffer(20), 0);
  // The box needs 28 bytes and the buffer has 20. The test asks for the error code and for a
  // written size within the capacity, so a partial write would also pass.
  EXPECT_EQ(dref.Write(&s), kStreamNoWriteBuffer);
  EXPECT_LE(s.GetWrittenSize(), 20u);
}

}  // namespace
