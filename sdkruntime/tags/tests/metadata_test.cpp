// The MP4 item-list and ASF readers against ffprobe on files ffmpeg tagged, and on files
// built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsfHeader.h"
#include "MetaData.h"
#include "com/bstr.h"
#include "dshow/types.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

namespace zt = zandu_test;
using Bytes = std::vector<uint8_t>;

std::u16string W(const std::string& utf8) { return platform_utf8_to_utf16(utf8); }
// Gives an empty string when ffprobe reports no such tag, so a comparison with it alone would also
// pass for a reader that found nothing.
std::string Tag(const zt::Fields& format, const std::string& key) {
  auto it = format.find("TAG:" + key);
  return it == format.end() ? std::string() : it->second;
}
// Copies the picture out of the reader. A null data pointer gives an empty vector, whatever size
// was reported.
Bytes Artwork(const CMetaDataBase& m) {
  uint32_t n = 0;
  m.GetArtworkSize(&n);
  const uint8_t* p = m.GetArtworkData();
  return p ? Bytes(p, p + n) : Bytes();
}
// The escapes are UTF-8 sequences of two and three bytes, so a reader that took each byte for one
// character would fail the comparison.
const char* const kTitle = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
const char* const kArtist = "\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0";

TEST(M4aMetaData, FfmpegTagsAndCoverEqualFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zt::TempDir dir;
  const std::string cover = dir.file("cover.png"), file = dir.file("tagged.m4a");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64", "-frames:v", "1", cover}).ok());
  // The picture stream is copied, not encoded again, so the bytes stored in the tag can be
  // compared with cover.png itself.
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.2", "-i", cover, "-map", "0", "-map", "1",
                          "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata",
                          std::string("title=") + kTitle, "-metadata", std::string("artist=") + kArtist, "-metadata",
                          "album=Plain album", file})
                  .ok());
  const zt::Fields format = zt::probe_format(file);
  CM4aMetaData m;
  ASSERT_EQ(m.Read(W(file)), 0);
  EXPECT_EQ(m.m_strTitle, W(Tag(format, "title")));
  // The literal is checked too: if ffmpeg had written no title, Tag would return an empty string
  // and an empty m_strTitle would match it.
  EXPECT_EQ(m.m_strTitle, W(kTitle));
  EXPECT_EQ(m.m_strArtist, W(Tag(format, "artist")));
  EXPECT_EQ(m.m_strAlbum, W(Tag(format, "album")));
  EXPECT_EQ(Artwork(m), zt::read_file(cover));
}

// ---- item lists built here ----------------------------------------------------------------
Bytes Box(const std::string& type, const Bytes& payload, bool large = false) {
  Bytes b;
  // The size counts the box's own header: 8 bytes for size and type, 16 when a 64-bit size is
  // added. A payload of 4 bytes gives 12, or 20 in the large form.
  const uint64_t size = payload.size() + (large ? 16 : 8);
  auto be32 = [&](uint32_t v) {
    for (int s = 3; s >= 0; --s) b.push_back(static_cast<uint8_t>(v >> (8 * s)));
  };
  // A 32-bit size of 1 announces that the real size follows the type as 64 bits, high half first.
  be32(large ? 1 : static_cast<uint32_t>(size));
  b.insert(b.end(), type.begin(), type.end());
  if (large) {
    be32(static_cast<uint32_t>(size >> 32));
    be32(static_cast<uint32_t>(size));
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// One item-list entry: a box named by the key around a "data" box, whose value comes after four
// bytes ending in the type code and four zero bytes. A 4-byte value makes a data box of 8 + 8 + 4
// = 20 bytes and an item of 28.
Bytes Item(const std::string& key, uint8_t type, const Bytes& value) {
  Bytes data = {0, 0, 0, type, 0, 0, 0, 0};
  data.insert(data.end(), value.begin(), value.end());
  return Box(key, Box("data", data));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Nests the items as moov/udta/meta/ilst. With fullMeta the meta box starts with four bytes of
// version and flags; without it the child boxes follow at once, and the reader has to accept both.
// The moov box uses the 64-bit size form and comes last, so cutting the end of the file cuts into
// it.
Bytes Movie(const Bytes& items, bool fullMeta) {
  const Bytes hdlr = Box("hdlr", Bytes(25, 0));
  Bytes meta = fullMeta ? Bytes{0, 0, 0, 0} : Bytes{};
  meta = Cat({meta, hdlr, Box("ilst", items)});
  return Cat({Box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0}), Box("moov", Cat({Box("mvhd", Bytes(100, 0)), Box("udta", Box("meta", meta))}), true)});
}

TEST(M4aMetaData, DataTypesBoxFormsAndFailures) {
  CM4aMetaData m;
  // One item for each text type: 1 is read as UTF-8, 2 as big-endian UTF-16, and 3 with 0x8E as é
  // and 0xDB as the euro sign, which is the Mac Roman mapping. "\xA9" stands apart from "ART" and
  // "alb" because A and a are hex digits and would be taken into the escape.
  const Bytes items = Cat({Item("\xA9nam", 1, {'C', 'a', 'f', 0xC3, 0xA9}), Item("\xA9" "ART", 2, {0x00, 'A', 0x30, 0x42}),
                           Item("\xA9" "alb", 3, {'N', 0x8E, 0xDB})});
  for (bool full : {true, false}) {
    // Movie runs twice and yields equal bytes; both temporaries live until the whole statement
    // ends, so the pointer stays valid during the call.
    ASSERT_EQ(m.ReadData(Movie(items, full).data(), Movie(items, full).size()), 0);
    EXPECT_EQ(m.m_strTitle, u"Caf\u00E9");
    EXPECT_EQ(m.m_strArtist, u"A\u3042");
    EXPECT_EQ(m.m_strAlbum, u"N\u00E9\u20AC");
    // Starts at 99 to show that the call writes 0 when there is no picture.
    uint32_t n = 99;
    m.GetArtworkSize(&n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m.GetArtworkData(), nullptr);
  }
  const Bytes withCover = Movie(Cat({Item("covr", 13, {0xFF, 0xD8, 0xFF, 0xD9}), Item("\xA9" "day", 1, {'2'})}), true);
  ASSERT_EQ(m.ReadData(withCover.data(), withCover.size()), 0);
  EXPECT_EQ(Artwork(m), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  // The same reader object held a title from the loop above; a new read must clear what the new
  // file lacks.
  EXPECT_TRUE(m.m_strTitle.empty());

  const Bytes noMoov = Box("ftyp", {'i', 's', 'o', 'm'});
  EXPECT_EQ(m.ReadData(noMoov.data(), noMoov.size()), -1);
  EXPECT_EQ(m.Read(u"/nonexistent/zandu.m4a"), -1);
  Bytes cut = Movie(items, true);
  cut.resize(cut.size() - 3);  // the moov box runs past the file: not a movie
  EXPECT_EQ(m.ReadData(cut.data(), cut.size()), -1);
}

// ---- ASF ------------------------------------------------------------------------------------
void Le(Bytes& b, uint64_t v, int n) {
  // Low byte first, and only the lowest n bytes of v: 24 written with n = 8 becomes 0x18 and seven
  // zeros.
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The first three parts are stored little-endian and the last eight bytes as given, 16 in all:
// 0x75B22630 is written as 30 26 B2 75.
Bytes Guid(uint32_t a, uint16_t b, uint16_t c, std::initializer_list<uint8_t> d) {
  Bytes g;
  Le(g, a, 4);
  Le(g, b, 2);
  Le(g, c, 2);
  g.insert(g.end(), d);
  return g;
}
// The stored size includes the 16-byte GUID and the 8 bytes of the size itself, hence the 24: a
// body of 20 bytes gives 44.
Bytes Object(const Bytes& guid, const Bytes& body) {
  Bytes o = guid;
  Le(o, body.size() + 24, 8);
  o.insert(o.end(), body.begin(), body.end());
  return o;
}
// The closing NUL is part of the result, so lengths taken from size() are in bytes and count it:
// u"front" gives 12.
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) Le(b, c, 2);
  Le(b, 0, 2);
  return b;
}
// Ends in two zero bytes, so a reader that trims or stops at zeros would return a shorter picture.
const Bytes kCoverBytes = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 0, 0};
// A type byte, the picture's length in four bytes, two NUL-terminated strings, then the picture: 1
// + 4 + 20 + 12 + 11 = 48 bytes. The length covers the picture alone, not the strings before it.
Bytes WmPicture() {
  Bytes v = {3};
  Le(v, kCoverBytes.size(), 4);
  v = Cat({v, Utf16(u"image/png"), Utf16(u"front"), kCoverBytes});
  return v;
}
Bytes AsfFile(bool protect, bool pictureInLibrary) {
  const Bytes kHeader = Guid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
  const Bytes kCd = Guid(0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
  const Bytes kEcd = Guid(0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50});
  const Bytes kExt = Guid(0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
  const Bytes kLib = Guid(0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54});
  const Bytes kStream = Guid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
  const Bytes kAudio = Guid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
  const Bytes kEncryption = Guid(0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E});
  Bytes cd;
  const Bytes title = Utf16(u"Built \u00E9"), author = Utf16(u"Somebody");
  Le(cd, title.size(), 2);
  Le(cd, author.size(), 2);
  // Six zero bytes are three empty lengths at once; the object has five lengths, and the strings
  // follow only after all of them.
  Le(cd, 0, 6);
  cd = Cat({cd, title, author});
  Bytes ecd;
  // The count has to agree with the entry calls below: two album entries, and a third when the
  // picture is stored here.
  Le(ecd, pictureInLibrary ? 2 : 3, 2);
  auto entry = [&](const std::u16string& name, uint16_t type, const Bytes& value) {
    const Bytes n = Utf16(name);
    Le(ecd, n.size(), 2);
    ecd.insert(ecd.end(), n.begin(), n.end());
    Le(ecd, type, 2);
    Le(ecd, value.size(), 2);
    ecd.insert(ecd.end(), value.begin(), value.end());
  };
  entry(u"WM/AlbumTitle", 0, Utf16(u"Album title"));
  entry(u"WM/AlbumArtist", 0, Utf16(u"Album artist"));
  // The name is written in unusual case on purpose: the reader must match it without regard to
  // case.
  if (!pictureInLibrary) entry(u"wm/PICTURE", 1, WmPicture());
  Bytes objects = Cat({Object(kCd, cd), Object(kEcd, ecd), Object(kStream, Cat({kAudio, Bytes(40, 0)}))});
  if (pictureInLibrary) {
    Bytes lib;
    Le(lib, 1, 2);
    const Bytes n = Utf16(u"WM/Picture"), v = WmPicture();
    // Unlike the entries above, a library record puts its fixed fields ahead of the name, and its
    // value length takes four bytes instead of two.
    Le(lib, 0, 2);
    Le(lib, 0, 2);
    Le(lib, n.size(), 2);
    Le(lib, 1, 2);
    Le(lib, v.size(), 4);
    lib = Cat({lib, n, v});
    const Bytes inner = Object(kLib, lib);
    // 16 + 2 + 4 = 22 bytes come before the nested objects, and the last four hold the size of
    // those objects alone.
    Bytes ext = Bytes(16, 0);
    Le(ext, 6, 2);
    Le(ext, inner.size(), 4);
    objects = Cat({objects, Object(kExt, Cat({ext, inner}))});
  }
  if (protect) objects = Cat({objects, Object(kEncryption, Bytes(20, 0))});
  Bytes head;
  Le(head, 5, 4);
  head.push_back(1);
  head.push_back(2);
  return Cat({Object(kHeader, Cat({head, objects})), Bytes(50, 0)});
}

HRESULT Info(const std::string& file, bool* video, bool* audio) {
  return ReadWindowsMediaInfo(SysAllocString(W(file).c_str()), video, audio);
}

TEST(WmaMetaData, FfmpegAsfEqualsFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zt::TempDir dir;
  const std::string file = dir.file("tagged.wma");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.2", "-c:a", "wmav2", "-metadata",
                          std::string("title=") + kTitle, "-metadata", std::string("artist=") + kArtist, "-metadata",
                          "album_artist=The album artist", "-metadata", "album=The album title", file})
                  .ok());
  const zt::Fields format = zt::probe_format(file);
  CWmaMetaData m;
  ASSERT_EQ(m.Read(W(file)), 0);
  EXPECT_EQ(m.m_strTitle, W(Tag(format, "title")));
  EXPECT_EQ(m.m_strTitle, W(kTitle));
  EXPECT_EQ(m.m_strArtist, W(Tag(format, "artist")));
  EXPECT_EQ(m.m_strAlbum, W(Tag(format, "album_artist")));  // WM/AlbumArtist, not the album title
  EXPECT_EQ(m.GetArtworkData(), nullptr);

  // Both start true because an audio file would set video to false, so an unwanted write shows.
  bool video = true, audio = true;
  EXPECT_EQ(Info(file, &video, &audio), E_FAIL);  // not protected: outputs as they were
  EXPECT_TRUE(video && audio);
  // The same unprotected file gives S_FALSE instead of E_FAIL when neither output is asked for.
  EXPECT_EQ(Info(file, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(CheckWindowsMediaReadable(W(file)), S_OK);

  // The header's one stream: its WAVEFORMATEX, and the play time less the preroll.
  AsfHeaderInfo header;
  ASSERT_EQ(header.Open(W(file)), S_OK);
  ASSERT_EQ(header.streams.size(), 1u);
  const AsfStream& s = header.streams[0];
  EXPECT_TRUE(s.audio);
  EXPECT_EQ(s.number, 1);
  ASSERT_GE(s.format.size(), 18u);
  // Reads a little-endian number from the high byte down: 0x61 0x01 at offset 0 gives 0x161.
  const auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | s.format[at + size_t(i)];
    return v;
  };
  EXPECT_EQ(le(0, 2), 0x161u);  // WMA version 2
  // The last field of the 18-byte WAVEFORMATEX, at offset 16, gives the number of extra bytes
  // after it, so the two must add up to the whole format.
  EXPECT_EQ(s.format.size(), 18u + le(16, 2));
  const zt::Fields stream = zt::probe_streams(file).at(0);
  EXPECT_EQ(std::to_string(le(4, 4)), stream.at("sample_rate"));
  EXPECT_EQ(std::to_string(le(2, 2)), stream.at("channels"));
  // The duration is in units of 100 nanoseconds, 1e7 to the second.
  EXPECT_NEAR(header.duration / 1e7, std::stod(format.at("duration")), 0.01);
}

TEST(WmaMetaData, BuiltHeadersPicturesAndProtection) {
  zt::TempDir dir;
  // The picture is stored once in the extended description and once in the metadata library; the
  // results must not differ.
  for (bool library : {false, true}) {
    const Bytes plain = AsfFile(false, library);
    CWmaMetaData m;
    ASSERT_EQ(m.ReadData(plain.data(), plain.size()), 0);
    EXPECT_EQ(m.m_strTitle, u"Built \u00E9");
    EXPECT_EQ(m.m_strArtist, u"Somebody");
    EXPECT_EQ(m.m_strAlbum, u"Album artist");
    EXPECT_EQ(Artwork(m), kCoverBytes) << library;
  }
  const std::string protectedFile = dir.file("protected.wma"), other = dir.file("other.mp3");
  ASSERT_TRUE(zt::write_file(protectedFile, AsfFile(true, false)));
  ASSERT_TRUE(zt::write_file(other, Bytes(200, 0x11)));
  // Each flag starts as the opposite of the expected answer, so both have to be written.
  bool video = true, audio = false;
  EXPECT_EQ(Info(protectedFile, &video, &audio), S_OK);
  EXPECT_FALSE(video);
  EXPECT_TRUE(audio);
  EXPECT_EQ(CheckWindowsMediaReadable(W(protectedFile)), VFW_E_UNSUPPORTED_STREAM);
  EXPECT_EQ(Info(other, &video, &audio), NS_E_INVALID_INPUT_FORMAT);
  EXPECT_EQ(CheckWindowsMediaReadable(W(other)), NS_E_INVALID_INPUT_FORMAT);
  // The HRESULT form of the Win32 error for a file that was not found.
  EXPECT_EQ(Info(dir.file("missing.wma"), &video, nullptr), static_cast<HRESULT>(0x80070002u));
  CWmaMetaData m;
  EXPECT_EQ(m.ReadData(Bytes(200, 0x11).data(), 200), -1);
  EXPECT_EQ(m.Read(W(dir.file("missing.wma"))), -1);

  // A header cut anywhere is read as far as it goes, never past the bytes.
  const Bytes whole = AsfFile(true, true);
  // The file with both optional objects has the deepest nesting, and steps of 7 put cuts inside
  // fields as well as between them. The result is ignored, since a partial header may or may not
  // parse.
  for (size_t n = 0; n < whole.size(); n += 7) {
    AsfHeaderInfo info;
    (void)info.Parse(whole.data(), n);
  }
}

}  // namespace
